/*
 * Reads, checks and saves the shop profile. A load takes the owner's document or the REST record,
 * depending on the editor, and passes each field through a chain that falls back to the stored
 * preference keys. A save trims the fields once and uses that one copy for the REST record, the
 * owner document, the preference keys and the currency, in that order. Nothing is rolled back when
 * a later step fails, so the earlier writes stay.
 */
#include "services/shop_profile.h"

#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/owner_user_document.h"
#include "platform/firestore_client.h"
#include "services/currency_provider.h"
#include "services/staff_service.h"
#include "services/whatsapp_template.h"

namespace {

// The first of `keys` that the object holds with a value that is not null.
std::optional<QString> firstMember(const Json& obj, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json* v = json::member(obj, key);
        if (v && !v->is_null()) return json::valueText(*v);
    }
    return std::nullopt;
}

// A stored empty text ends the search just as a filled one does; only a key without a value passes
// on to the next.
QString firstPref(std::initializer_list<const char*> keys) {
    const Preferences& prefs = Preferences::instance();
    for (const char* key : keys)
        if (auto v = prefs.getString(QLatin1String(key))) return *v;
    return {};
}

// With members shopName and shop_name, {"shopName": null, "shop_name": "Corner"} gives "Corner",
// while {"shopName": ""} gives "" and the preference keys are not asked.
QString chain(const Json& obj, std::initializer_list<const char*> members, std::initializer_list<const char*> prefs) {
    if (auto v = firstMember(obj, members)) return *v;
    return firstPref(prefs);
}

} // namespace

ShopProfileFields ShopProfileFields::trimmed() const {
    return {shopName.trimmed(), email.trimmed(),    contactNumber.trimmed(),
            address.trimmed(),  currency.trimmed(), countryCode.trimmed()};
}

namespace shopprofile {

// A missing account type compares as a text other than "admin", so such a session counts as an
// owner's.
bool signedInAsAdmin() {
    return Preferences::instance().stringOr(QLatin1String(prefkeys::accountType)) == QLatin1String("admin");
}

QString storedOwnerId() { return staff::ownerId(); }

// The camel-case spelling goes first, so when a document holds both spellings with different
// values, the snake-case one is ignored.
ShopProfileFields fromDocument(const Json& d) {
    using namespace prefkeys;
    ShopProfileFields f;
    f.shopName = chain(d, {"shopName", "shop_name"}, {shopName, shopNameSnake});
    f.email = chain(d, {"email"}, {shopEmail});
    f.contactNumber = chain(d, {"shopContactNumber", "shop_contact_number", "shop_contact"},
                            {shopContactNumber, shopContactNumberSnake, shopContact});
    f.address = chain(d, {"shopAddress", "shop_address"}, {shopAddress, shopAddressSnake});
    f.currency = chain(d, {"currency"}, {prefkeys::currency});
    f.countryCode = chain(d, {"countryCode"}, {prefkeys::countryCode});
    return f;
}

// Differs from the document's chain in its member names: the country code is country_code here and
// countryCode there. The preference fallbacks are the same.
ShopProfileFields fromOwnerRecord(const Json& r) {
    using namespace prefkeys;
    ShopProfileFields f;
    f.shopName = chain(r, {"shop_name"}, {shopName, shopNameSnake});
    f.email = chain(r, {"email"}, {shopEmail});
    f.contactNumber = chain(r, {"shop_contact_number", "shop_contact"},
                            {shopContactNumber, shopContactNumberSnake, shopContact});
    f.address = chain(r, {"shop_address"}, {shopAddress, shopAddressSnake});
    f.currency = chain(r, {"currency"}, {prefkeys::currency});
    f.countryCode = chain(r, {"country_code"}, {prefkeys::countryCode});
    return f;
}

// Each value goes out under every spelling that the chains look for. Were only shop_name written,
// an older shopName in the document would still win at the next load.
Json profileMap(const QString& id, const ShopProfileFields& t) {
    Json m = Json::object();
    m["id"] = id.toStdString();
    m["shopName"] = t.shopName.toStdString();
    m["shop_name"] = t.shopName.toStdString();
    m["email"] = t.email.toStdString();
    m["shopContactNumber"] = t.contactNumber.toStdString();
    m["shop_contact_number"] = t.contactNumber.toStdString();
    m["shop_contact"] = t.contactNumber.toStdString();
    m["shopAddress"] = t.address.toStdString();
    m["shop_address"] = t.address.toStdString();
    m["currency"] = t.currency.toStdString();
    m["countryCode"] = t.countryCode.toStdString();
    return m;
}

// The text is tested as typed, so a single blank passes here although a save trims it to "".
QString requiredError(const QString& text) { return text.isEmpty() ? QStringLiteral("required") : QString(); }

QString emailError(const QString& text) {
    // Empty is tested first so that a blank form reports "required" and not a malformed address.
    // Beyond that only the presence of an @ counts: "a@" passes.
    if (text.isEmpty()) return QStringLiteral("required");
    if (!text.contains(QLatin1Char('@'))) return QStringLiteral("invalid_email");
    return {};
}

QString maxFiveError(const QString& text, const char* tooLongKey) {
    if (text.isEmpty()) return QStringLiteral("required");
    // The size counts UTF-16 units: five letters pass and six are refused, while a symbol outside
    // the basic plane counts as two.
    if (text.size() > 5) return QString::fromUtf8(tooLongKey);
    return {};
}

// The editor is taken by value because the coroutine goes on using it after it has been suspended,
// when the caller's own object may be gone.
QCoro::Task<LoadResult> load(Editor editor) {
    LoadResult out;
    if (editor.admin) {
        auto request = ApiService::instance().get(staff::userPath(editor.id));
        const ApiResponse r = co_await std::move(request);
        if (!r.ok()) {
            out.error = r.message().isEmpty() ? r.errorText : r.message();
            co_return out;
        }
        // An answer that is not an object is read as an empty one, so every field then comes from
        // the preference keys and the load still succeeds.
        out.fields = fromOwnerRecord(r.data.is_object() ? r.data : Json::object());
        out.ok = true;
        co_return out;
    }
    auto read = FirestoreClient::instance().getDocument(QLatin1String(OwnerUserDocument::kCollection), editor.id);
    const FirestoreDocument doc = co_await std::move(read);
    // A failed read is an error, unlike a document that does not exist: that one passes here and
    // gets its fields from the preference keys below.
    if (!doc.ok()) {
        out.error = doc.message.isEmpty() ? doc.code : doc.message;
        co_return out;
    }
    out.fields = fromDocument(doc.exists ? doc.data : Json::object());
    out.ok = true;
    co_return out;
}

QCoro::Task<SaveResult> save(Editor editor, ShopProfileFields fields, std::optional<QString> templateText) {
    SaveResult out;
    const ShopProfileFields t = fields.trimmed();
    // Built from the trimmed fields, and the same map serves the REST write and the document
    // update, so both receive equal values.
    const Json map = profileMap(editor.id, t);

    auto put = ApiService::instance().put(staff::userPath(editor.id), map);
    const ApiResponse rest = co_await std::move(put);
    // A refusal is recorded in the result but does not end the save, so `ok` can be true together
    // with Rest::Refused. Callers have to look at both.
    if (!rest.ok()) {
        logLine(lcShop, QStringLiteral("❌ SQL Server Error: ") + rest.errorText);
        out.rest = SaveResult::Rest::Refused;
        out.restMessage = rest.message().isEmpty() ? rest.errorText : rest.message();
    } else if (rest.isOfflineAnswer()) {
        out.rest = SaveResult::Rest::Queued;
    } else if (rest.status == 200 || rest.status == 201) {
        logLine(lcShop, QStringLiteral("✅ SQL Server Sync Successful"));
    } else {
        logLine(lcShop, QStringLiteral("❌ SQL Server Sync Failed: ") + json::dump(rest.data));
    }

    // Captures the result by reference. It only fills the result; each caller must still leave the
    // coroutine with co_return.
    const auto fail = [&out](const QString& error) {
        logLine(lcShop, QStringLiteral("❌ Save Profile Error: ") + error);
        out.ok = false;
        out.error = error;
    };

    // This must succeed before any preference key is touched: when the owner document cannot be
    // updated, the stored profile keeps its former values.
    if (!editor.admin) {
        auto update =
            FirestoreClient::instance().updateDocument(QLatin1String(OwnerUserDocument::kCollection), editor.id, map);
        const FirestoreResult written = co_await std::move(update);
        if (!written.ok()) {
            fail(written.message.isEmpty() ? written.code : written.message);
            co_return out;
        }
    }

    Preferences& prefs = Preferences::instance();
    // All spellings are stored together because readers try them in turn: leaving out shopName
    // would let its old value hide a new shop_name.
    const std::pair<const char*, QString> keys[] = {
        {prefkeys::shopName, t.shopName},
        {prefkeys::shopNameSnake, t.shopName},
        {prefkeys::shopEmail, t.email},
        {prefkeys::shopContactNumber, t.contactNumber},
        {prefkeys::shopContactNumberSnake, t.contactNumber},
        {prefkeys::shopContact, t.contactNumber},
        {prefkeys::shopAddress, t.address},
        {prefkeys::shopAddressSnake, t.address},
        {prefkeys::currency, t.currency},
        {prefkeys::countryCode, t.countryCode},
    };
    // Stops at the first key that cannot be stored; the keys before it in the list already hold
    // the new values.
    for (const auto& [key, value] : keys) {
        if (!prefs.setString(QLatin1String(key), value)) {
            fail(QStringLiteral("the preference %1 could not be stored").arg(QLatin1String(key)));
            co_return out;
        }
    }

    auto currency = CurrencyProvider::instance().setCurrency(t.countryCode, t.currency, editor.id);
    const CurrencyChange changed = co_await std::move(currency);
    if (!changed.ok) {
        fail(changed.message);
        co_return out;
    }

    // A template that is present but empty is still handed to the store; only an absent one skips
    // this step.
    if (templateText && !WhatsappTemplate::save(*templateText)) {
        fail(QStringLiteral("the message template could not be stored"));
        co_return out;
    }
    out.ok = true;
    co_return out;
}

} // namespace shopprofile
