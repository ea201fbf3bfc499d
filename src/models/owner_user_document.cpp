#include "models/owner_user_document.h"

OwnerUserDocument OwnerUserDocument::fromJson(const Json& fields) {
    OwnerUserDocument d;
    if (fields.is_object()) d.fields = fields;
    return d;
}

namespace ownerdoc {

OwnerDocumentWrite signUp(const QString& email, const QString& shopName, const QString& shopContactNumber,
                          const QString& shopAddress) {
    OwnerDocumentWrite w;
    w.fields["email"] = email.trimmed().toStdString();
    w.fields["role"] = "user";
    w.fields["shopName"] = shopName.trimmed().toStdString();
    w.fields["shopContactNumber"] = shopContactNumber.trimmed().toStdString();
    w.fields["shopAddress"] = shopAddress.trimmed().toStdString();
    w.serverTimestamps << QStringLiteral("createdAt");
    return w;
}

OwnerDocumentWrite signIn() {
    OwnerDocumentWrite w;
    w.serverTimestamps << QStringLiteral("lastSignedIn");
    w.fields["version"] = 1.1;
    return w;
}

OwnerDocumentWrite sessionSetUp(const QString& accountType, const std::optional<QString>& branchId) {
    OwnerDocumentWrite w;
    w.fields["account_type"] = accountType.toStdString();
    w.fields["branch_id"] = branchId ? Json(branchId->toStdString()) : Json(nullptr);
    return w;
}

} // namespace ownerdoc
