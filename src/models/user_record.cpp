/*
 * Turns a user record received as JSON into optional fields, and builds the bodies sent at sign-in
 * and for a currency change. Reading is tolerant: a member that is missing leaves its field absent
 * rather than failing the whole record. The bodies use camel-case names, while fromJson tries the
 * snake-case form of a name first.
 */
#include "models/user_record.h"

namespace {

// The order of `keys` is the order of preference. The test is whether a value was read, not
// whether its text is non-empty.
std::optional<QString> firstText(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (auto v = json::optionalText(map, key)) return v;
    }
    return std::nullopt;
}

} // namespace

// Input that is not an object leaves `raw` as an empty object, so code using `raw` can rely on its
// being one.
UserRecord UserRecord::fromJson(const Json& map) {
    UserRecord r;
    if (map.is_object()) r.raw = map;
    r.id = json::text(map, "id");
    r.accountType = json::optionalText(map, "account_type");
    // The text "null" is skipped so that a later key can still supply the link: a `branch_id` of
    // "null" with a `parent_id` of "u7" gives "u7".
    for (const char* key : {"branch_id", "branchId", "parent_id", "parentId", "owner_id", "ownerId"}) {
        auto v = json::optionalText(map, key);
        if (v && *v != QLatin1String("null")) {
            r.ownerLink = v;
            break;
        }
    }
    // Text is parsed first and an object is taken as it is, so both end in the same lookup. Text
    // that does not parse, or a result that is not an object, leaves `permissions` absent.
    if (const Json* sub = json::member(map, "subscription"); sub && !sub->is_null()) {
        std::optional<Json> decoded;
        if (sub->is_string()) decoded = json::parse(QString::fromStdString(sub->get<std::string>()));
        else decoded = *sub;
        if (decoded && decoded->is_object()) {
            const Json* perms = json::member(*decoded, "permissions");
            if (perms && !perms->is_null()) r.permissions = *perms;
        }
    }
    r.shopName = firstText(map, {"shop_name", "shopName"});
    r.shopAddress = firstText(map, {"shop_address", "shopAddress"});
    r.shopContactNumber = firstText(map, {"shop_contact_number", "shop_contact", "shopContactNumber"});
    r.email = json::optionalText(map, "email");
    r.currency = json::optionalText(map, "currency");
    return r;
}

// An update leaves out `id` and `accountType`, so a later sign-in does not send them again.
Json UserRecord::ownerSignInBody(bool creating, const QString& id, const QString& email, const QString& shopName,
                                 const QString& shopContactNumber, const QString& shopAddress,
                                 const QString& lastSignedIn) {
    Json j = Json::object();
    if (creating) j["id"] = id.toStdString();
    j["email"] = email.toStdString();
    j["shopName"] = shopName.toStdString();
    j["shopContactNumber"] = shopContactNumber.toStdString();
    j["shopAddress"] = shopAddress.toStdString();
    j["lastSignedIn"] = lastSignedIn.toStdString();
    if (creating) j["accountType"] = "owner";
    return j;
}

Json UserRecord::currencyBody(const QString& currency, const QString& countryCode) {
    Json j = Json::object();
    j["currency"] = currency.toStdString();
    j["countryCode"] = countryCode.toStdString();
    return j;
}
