#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Staff accounts of the shop on the REST service (`/api/users`): the list, the record the staff
// form writes, its checks, and the texts the staff screens show. No widgets.
namespace staff {

// The shop's owner id for the staff screens: the stored `owner_id`, else `user_id`; "" when
// neither is stored.
QString ownerId();

// `/api/users/` + the id as one percent-encoded path segment (an id holding "/" or "?" must not
// name another path).
QString userPath(const QString& id, const QString& suffix = {});

// The staff form's e-mail pattern, case-sensitive and anchored at the start only.
bool emailMatches(const QString& email);
// The form's field check: "" when the text passes, else the label key of the refusal
// (`required`, `password_length_error`). Every new password needs six characters after
// trimming, also when it changes an existing account's.
QString fieldError(const QString& text, bool optional, bool password);

// The local time of the save as the record keeps it: "2025-03-05T10:20:30.123456" (the clock
// seam gives milliseconds; the microseconds below them are 0).
QString joiningDateNow();
// The compact JSON text {"permissions":{...},"joiningDate":"..."}.
QString subscriptionText(const Json& permissions, const QString& joiningDate);

// The staff form's body. `password` is added only when given (a new account).
Json accountBody(const QString& ownerId, const QString& name, const QString& email, const QString& phone,
                 const QString& subscription, const std::optional<QString>& password);

// `created_at` written with the date as the text states it ("MMM dd, yyyy" on a card,
// "dd MMM, yyyy" in the details), month names in the shown language; "N/A" when missing or unreadable.
QString joinedDate(const Json& row, const QString& pattern);
// A member as text, `fallback` when missing or null.
QString member(const Json& row, const char* key, const QString& fallback);
// A role as shown, in capitals: the known roles (owner, admin, staff) by their names in the
// language shown; another as the account gives it.
QString roleLabel(const QString& role);
// The badge initial: the name's first character in upper case, "S" without a name.
QString initial(const Json& row);

// What a refused or failed request tells the user: the server's `message`, else the failure's
// text; an e-mail already registered becomes the text of `email_already_registered`.
QString failureMessage(const ApiResponse& response);

// Columns of the staff grid for an available width: 1 below 600, 2 below 900, 3 below 1300,
// else 4.
int gridColumns(int width);

struct ListResult {
    bool ok = false;    // false: an error answer, or `data` that is not a list
    Json rows = Json::array();
    // Why the list could not be loaded (offline with nothing kept, or the failure).
    std::optional<NotLoaded> notLoaded;
};

// GET /api/users?parent_id=ownerId.
QCoro::Task<ListResult> fetchStaff(QString ownerId);
// POST /api/users, never queued (it carries the password).
QCoro::Task<ApiResponse> createAccount(Json body);
// PUT /api/users/{id} (queued by the REST client without an answer).
QCoro::Task<ApiResponse> updateAccount(QString id, Json body);
// PUT /api/users/{id}/password, never queued.
QCoro::Task<ApiResponse> changePassword(QString id, QString password);
// DELETE /api/users/{id}. An answer that did not come from the server deleted nothing.
QCoro::Task<ApiResponse> deleteAccount(QString id);

} // namespace staff
