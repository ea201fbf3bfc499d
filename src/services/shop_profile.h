#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The shop profile as the profile screen edits it: where each field is read from, the checks,
// the map a save writes and the save's steps (REST record, owner document, preference keys,
// currency, order-receipt template). No widgets.
struct ShopProfileFields {
    QString shopName;
    QString email;
    QString contactNumber;
    QString address;
    QString currency;
    QString countryCode;

    ShopProfileFields trimmed() const;
    friend bool operator==(const ShopProfileFields&, const ShopProfileFields&) = default;
};

namespace shopprofile {

// Who edits the profile. An owner reads and writes its own document and record under its
// hosted user id; an admin has no document of the shop and works on the owner's REST record.
struct Editor {
    bool admin = false;
    QString id; // the owner's hosted user id, or for an admin the stored owner id

    bool valid() const { return !id.isEmpty(); }
};

// Whether the signed-in account is the shop's admin (stored `account_type`).
bool signedInAsAdmin();
// The admin's shop: the stored `owner_id`, else `user_id`.
QString storedOwnerId();

// The fields by their chains: the first present and non-null member wins (an empty text is
// used as it is), then the preference keys, then "". `fromDocument` reads the owner document's
// members, `fromOwnerRecord` the REST record's snake-case members.
ShopProfileFields fromDocument(const Json& document);
ShopProfileFields fromOwnerRecord(const Json& record);

// The eleven members a save writes, in order, from the trimmed fields.
Json profileMap(const QString& id, const ShopProfileFields& trimmed);

// The form's checks (untrimmed): "" when the text passes, else the label key of the refusal.
QString requiredError(const QString& text);
QString emailError(const QString& text);
// `tooLongKey`: `max_5_chars` for the currency symbol, `too_long` for the country code.
QString maxFiveError(const QString& text, const char* tooLongKey);

struct LoadResult {
    bool ok = false;
    QString error; // why the profile could not be read
    ShopProfileFields fields;
};

// Reads the fields for the editor: an owner's document (a missing one counts as empty), an
// admin's shop record (GET /api/users/{owner id}); then the preference keys.
QCoro::Task<LoadResult> load(Editor editor);

struct SaveResult {
    // What became of the REST record's write; the save goes on whatever it is.
    enum class Rest { Sent, Queued, Refused };
    Rest rest = Rest::Sent;
    QString restMessage; // the server's message or the failure's text when refused
    bool ok = false;
    QString error; // why a later step failed: the profile is then only partly saved
};

// The save after the form's checks: PUT /api/users/{id} with the profile map, the owner
// document's update (owners only), the preference keys, the currency and the template (stored
// as typed; none leaves the stored template as it is). Stops at the first failing step after the
// REST write.
QCoro::Task<SaveResult> save(Editor editor, ShopProfileFields fields, std::optional<QString> templateText);

} // namespace shopprofile
