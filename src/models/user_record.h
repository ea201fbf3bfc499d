#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

// An account's record on the REST service at /api/users/<id>: an owner's (id = the Firebase
// user id) or a staff member's. The backend answers with snake-case members; the readers still
// try the camel-case forms that older records carry.
struct UserRecord {
    QString id;
    std::optional<QString> accountType; // absent when the record has none (no record at all)
    // The owner link of a staff record: the first present of branch_id, branchId, parent_id,
    // parentId, owner_id, ownerId whose text is not "null" (it may be empty).
    std::optional<QString> ownerLink;
    // `subscription`.`permissions` (the subscription may be an object or its JSON text).
    std::optional<Json> permissions;
    std::optional<QString> shopName;          // shop_name, else shopName
    std::optional<QString> shopAddress;       // shop_address, else shopAddress
    std::optional<QString> shopContactNumber; // shop_contact_number, else shop_contact, else shopContactNumber
    std::optional<QString> email;
    std::optional<QString> currency;
    Json raw = Json::object(); // the answer's object as received

    static UserRecord fromJson(const Json& map);

    // The owner's record as sign-in writes it, members in this order: `id` (creation only),
    // `email`, `shopName`, `shopContactNumber`, `shopAddress`, `lastSignedIn`, `accountType`
    // ("owner", creation only).
    static Json ownerSignInBody(bool creating, const QString& id, const QString& email, const QString& shopName,
                                const QString& shopContactNumber, const QString& shopAddress,
                                const QString& lastSignedIn);
    // The currency state's update: {"currency", "countryCode"}.
    static Json currencyBody(const QString& currency, const QString& countryCode);
};
