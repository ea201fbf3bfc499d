#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// The owner's profile document in the document store: collection "users", document id = the
// owner's Firebase user id. Held as its plain fields (the document-store client converts to and
// from the store's typed values). Sign-up writes the whole document, sign-in and session set-up
// merge their fields, the shop profile updates its own.
struct OwnerUserDocument {
    static constexpr auto kCollection = "users";

    Json fields = Json::object();

    static OwnerUserDocument fromJson(const Json& fields);

    // Read-back members; absent when missing or null.
    std::optional<QString> email() const { return json::optionalText(fields, "email"); }
    std::optional<QString> shopName() const { return json::optionalText(fields, "shopName"); }
    std::optional<QString> shopContactNumber() const { return json::optionalText(fields, "shopContactNumber"); }
    std::optional<QString> shopAddress() const { return json::optionalText(fields, "shopAddress"); }
    std::optional<QString> accountType() const { return json::optionalText(fields, "account_type"); }
    // Second choices that the shop profile writes beside the camel-case ones.
    std::optional<QString> shopNameSnake() const { return json::optionalText(fields, "shop_name"); }
    std::optional<QString> shopContactNumberSnake() const { return json::optionalText(fields, "shop_contact_number"); }
    std::optional<QString> shopContact() const { return json::optionalText(fields, "shop_contact"); }
    std::optional<QString> shopAddressSnake() const { return json::optionalText(fields, "shop_address"); }
    std::optional<QString> currency() const { return json::optionalText(fields, "currency"); }
    std::optional<QString> countryCode() const { return json::optionalText(fields, "countryCode"); }
};

// One write to the owner document: the plain fields, and the fields the store sets to its own
// server time.
struct OwnerDocumentWrite {
    Json fields = Json::object();
    QStringList serverTimestamps;
};

namespace ownerdoc {
// Sign-up, the whole document: email, role "user", shopName, shopContactNumber, shopAddress
// (each trimmed) and createdAt as server time.
OwnerDocumentWrite signUp(const QString& email, const QString& shopName, const QString& shopContactNumber,
                          const QString& shopAddress);
// Merged at every owner sign-in: lastSignedIn as server time and version 1.1.
OwnerDocumentWrite signIn();
// Merged at session set-up: the role and the branch (null when the record has none).
OwnerDocumentWrite sessionSetUp(const QString& accountType, const std::optional<QString>& branchId);
} // namespace ownerdoc
