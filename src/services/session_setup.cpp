/*
 * Restores the signed-in session at start: who the account is, which shop it works for, and that
 * shop's details. initializeSession sends the caller down ownerBranch or accountBranch; each asks
 * the remote services, writes what it learns to the preferences and loads the currency for the
 * shop's owner. The preferences are both the output and the fallback, so a start without a
 * connection can still answer from the last stored values. An empty result means that there is no
 * session to resume.
 */
#include "services/session_setup.h"

#include "core/api_service.h"
#include "core/credentials.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/owner_user_document.h"
#include "models/user_record.h"
#include "platform/firestore_client.h"
#include "services/currency_provider.h"

#include <stdexcept>

namespace {

Preferences& prefs() {
    return Preferences::instance();
}

std::optional<QString> stored(const char* key) {
    return prefs().getString(QLatin1String(key));
}

// Throws when the preferences refuse a value. Inside the two branches this ends in
// initializeSession's catch, which answers from the stored values; keys written before the refusal
// keep their new values.
void store(const char* key, const QString& value) {
    if (!prefs().setString(QLatin1String(key), value))
        throw std::runtime_error(std::string("the preferences store refused the key ") + key);
}

// Picks the first value that is present, not the first that has text: a present but empty string
// wins over everything after it. Callers that want an empty value passed over must turn it into
// nullopt first, as is done with `user.email`. With nothing present the result is an empty string.
template <class... Rest> QString firstOf(const std::optional<QString>& first, const Rest&... rest) {
    if (first) return *first;
    if constexpr (sizeof...(rest) == 0)
        return QString();
    else
        return firstOf(rest...);
}

// An answer holds an account's record when it names it (`id`) or gives its role. The backend
// answers an id it does not know with a body that has neither.
bool holdsRecord(const Json& data) {
    return data.is_object() && (json::has(data, "id") || json::has(data, "account_type"));
}

// A record read through the REST client, whether it was answered and where from.
bool usableRecord(const ApiResponse& r) {
    // Success alone is not enough: the client's offline answer can also be ok(), and the server
    // can answer an unknown id successfully without a record.
    return r.ok() && !r.isOfflineAnswer() && holdsRecord(r.data);
}

// An answer can be ok() and still be unusable, in which case `errorText` is not consulted and the
// lack of a record is itself the reason logged.
QString failureText(const ApiResponse& r) {
    if (!r.ok()) return r.errorText;
    const QString msg = r.message();
    return msg.isEmpty() ? QStringLiteral("no record in the answer") : msg;
}

// The owner link of a record: a text that is neither empty nor "null".
std::optional<QString> linkText(const std::optional<QString>& v) {
    // The word "null" counts as no link too; otherwise it would be taken for an owner's id and
    // requested as "/api/users/null".
    if (!v || v->isEmpty() || *v == QLatin1String("null")) return std::nullopt;
    return v;
}

} // namespace

QString SessionResult::shopName() const {
    return json::text(document, "shopName");
}

SessionSetup::SessionSetup()
    : SessionSetup(FirebaseAuth::instance(), FirestoreClient::instance(), ApiService::instance()) {}

// Only these three services can be replaced by the caller. The preferences, the credentials and
// the currency are reached through their shared instances, whichever constructor is used.
SessionSetup::SessionSetup(FirebaseAuth& auth, FirestoreClient& firestore, ApiService& api)
    : m_auth(auth), m_firestore(firestore), m_api(api) {}

// `uid` comes first because ownerBranch stores the account's own id there, while `userId` holds
// the id of the shop's owner, which differs for a linked account.
QString SessionSetup::storedSessionId() {
    const QString uid = prefs().stringOr(QLatin1String(prefkeys::uid));
    return uid.isEmpty() ? prefs().stringOr(QLatin1String(prefkeys::userId)) : uid;
}

// Removes every key that the branches store, along with the staff token and the currency. With
// `uid` and `userId` gone, storedSessionId is empty and the next start cannot resume this session
// from stored values. A new session key stored below must be added to this list too.
void SessionSetup::endSession(const QString& reason) {
    logLine(lcAuth, QStringLiteral("🔒 Session ended, signing in again is needed: ") + reason);
    for (const char* key :
         {prefkeys::uid, prefkeys::userId, prefkeys::ownerId, prefkeys::branchId, prefkeys::accountType,
          prefkeys::staffPermissions, prefkeys::shopName, prefkeys::shopNameSnake, prefkeys::shopAddress,
          prefkeys::shopAddressSnake, prefkeys::shopContactNumber, prefkeys::shopContactNumberSnake,
          prefkeys::shopContact, prefkeys::shopEmail, prefkeys::currency, prefkeys::countryCode})
        prefs().remove(QLatin1String(key));
    Credentials::instance().clearStaffToken();
    CurrencyProvider::instance().reset();
}

QCoro::Task<void> SessionSetup::loadCurrency(QString ownerId) {
    // Without a callback the currency is always loaded. The callback is asked only here, after the
    // branch's requests, so it can reflect what changed while they ran.
    if (m_currencyWanted && !m_currencyWanted()) co_return;
    co_await CurrencyProvider::instance().loadCurrency(ownerId);
}

// Chooses the branch and catches what either throws. The branches are awaited inside the try,
// since returning their tasks unawaited would let an exception pass the handler by.
QCoro::Task<std::optional<SessionResult>> SessionSetup::initializeSession(FirebaseUser user) {
    QString failure;
    try {
        std::optional<QString> role = stored(prefkeys::accountType);
        if (role && role->isEmpty()) role.reset();
        const QString storedId = storedSessionId();
        // A Firebase user is treated as an owner when no role is stored, the role is "owner", or
        // no id is stored. So role "staff" with stored id "42" goes to accountBranch, while
        // "staff" without an id goes to ownerBranch. Without a Firebase user it is always
        // accountBranch.
        const bool owner = !user.isNull() && (!role || *role == QLatin1String("owner") || storedId.isEmpty());
        if (owner) co_return co_await ownerBranch(user, storedId);
        co_return co_await accountBranch(user, storedId);
    } catch (const std::exception& e) {
        // C++ allows no co_await inside a handler, so only the text is kept here and the fallback
        // runs after the block.
        failure = QString::fromUtf8(e.what());
    }

    // A failure of anything else: the stored values answer, if there are any.
    logLine(lcAuth, QStringLiteral("Initialization error (activating offline session fallback): ") + failure);
    const QString id = storedSessionId();
    if (id.isEmpty()) co_return std::nullopt;
    const QString userId = prefs().stringOr(QLatin1String(prefkeys::userId));
    // The currency belongs to the shop, so the owner's id in `userId` is preferred to the
    // account's own.
    co_await loadCurrency(userId.isEmpty() ? id : userId);
    SessionResult result;
    result.document["shopName"] = firstOf(stored(prefkeys::shopName), stored(prefkeys::shopNameSnake),
                                          std::optional<QString>(QStringLiteral("Quorvel Ridadi")))
                                      .toStdString();
    co_return result;
}

// Gathers the account and shop details from Firestore, the REST service and the preferences. A
// failed read is logged and the next source used. Preferences are written only after the last
// read, so an exception before that leaves the former values whole for the fallback.
QCoro::Task<std::optional<SessionResult>> SessionSetup::ownerBranch(FirebaseUser user, QString storedId) {
    const AuthResult reloaded = co_await m_auth.reload();
    // The reloaded user is taken only under the same uid, so the id used for all later reads and
    // writes cannot change halfway.
    if (!reloaded.ok())
        logLine(lcAuth, QStringLiteral("User reload notice (likely offline): ") + reloaded.message);
    else if (reloaded.user.uid == user.uid)
        user = reloaded.user;
    // The reload may leave nobody signed in. With a stored id the work goes on with the user
    // passed in; without one there is nothing to resume.
    if (m_auth.currentUser().isNull() && storedId.isEmpty()) co_return std::nullopt;

    const FirestoreDocument read = co_await m_firestore.getDocument(
        QString::fromLatin1(OwnerUserDocument::kCollection), user.uid, FirestoreClient::sessionReadTimeout());
    if (!read.ok())
        logLine(lcAuth, QStringLiteral("Firestore fetch notice (likely offline): ") +
                            (read.message.isEmpty() ? read.code : read.message));
    Json doc;
    if (read.ok() && read.exists) {
        doc = read.data;
    } else {
        doc = Json::object();
        doc["email"] = firstOf(user.email.isEmpty() ? std::nullopt : std::optional<QString>(user.email),
                               stored(prefkeys::shopEmail))
                           .toStdString();
        doc["shopName"] =
            firstOf(stored(prefkeys::shopName), stored(prefkeys::shopNameSnake),
                    user.displayName.isEmpty() ? std::nullopt : std::optional<QString>(user.displayName),
                    std::optional<QString>(QStringLiteral("Quorvel Ridadi")))
                .toStdString();
    }
    const OwnerUserDocument document = OwnerUserDocument::fromJson(doc);

    // This is only the starting value: the account's own REST record, when it can be read and
    // names a role, replaces it below.
    QString role = firstOf(document.accountType(), stored(prefkeys::accountType),
                           std::optional<QString>(QStringLiteral("owner")));
    std::optional<QString> link;
    std::optional<Json> permissions;

    // The account's own record: its role and owner link.
    const ApiResponse own = co_await m_api.get(QStringLiteral("/api/users/") + user.uid);
    // A fresh answer that holds no record is passed over without a log line, and the values found
    // so far stand.
    if (usableRecord(own)) {
        const UserRecord record = UserRecord::fromJson(own.data);
        if (record.accountType) role = *record.accountType;
        link = linkText(json::optionalText(own.data, "branch_id"));
        permissions = record.permissions;
        // Not waited for: the merge's outcome changes nothing here, and an unreachable
        // document store must not hold the shop's start.
        const OwnerDocumentWrite setUp = ownerdoc::sessionSetUp(role, link);
        // Merge mode leaves the document's other fields in place, where a plain set would replace
        // the whole document.
        [[maybe_unused]] auto merge = m_firestore.setDocument(
            QString::fromLatin1(OwnerUserDocument::kCollection), user.uid,
            FirestoreClient::withServerTimestamps(setUp.fields, setUp.serverTimestamps),
            FirestoreClient::SetMode::Merge);
    } else if (!own.ok() || own.isOfflineAnswer()) {
        logLine(lcAuth, QStringLiteral("Node.js User Fetch Error (offline mode): ") + failureText(own));
    }

    std::optional<QString> storedUserId = stored(prefkeys::userId);
    // An empty id must not win in firstOf, or the shop would be requested under no id at all.
    if (storedUserId && storedUserId->isEmpty()) storedUserId.reset();
    // The link decides first: link "7" with stored "12" gives "7", no link gives "12", and with
    // neither the account's uid makes it its own shop.
    const QString ownerId = firstOf(link, storedUserId, std::optional<QString>(user.uid));

    const std::optional<QString> none;
    // These four are provisional: the Firestore document comes before the stored values, and the
    // shop's REST record, if usable, overrides them field by field below.
    QString name = firstOf(document.shopName(), document.shopNameSnake(), stored(prefkeys::shopName),
                           stored(prefkeys::shopNameSnake),
                           user.email.isEmpty() ? none : std::optional<QString>(user.email),
                           std::optional<QString>(QStringLiteral("MyShop")));
    QString address =
        firstOf(document.shopAddress(), document.shopAddressSnake(), stored(prefkeys::shopAddress),
                stored(prefkeys::shopAddressSnake), std::optional<QString>(QString()));
    QString contact =
        firstOf(document.shopContactNumber(), document.shopContactNumberSnake(), document.shopContact(),
                stored(prefkeys::shopContactNumber), stored(prefkeys::shopContactNumberSnake),
                stored(prefkeys::shopContact), std::optional<QString>(QString()));
    QString email = firstOf(document.email(), stored(prefkeys::shopEmail), std::optional<QString>(QString()));

    // The shop's record (the owner's own, or the one the account is linked to).
    const ApiResponse shop = co_await m_api.get(QStringLiteral("/api/users/") + ownerId);
    if (usableRecord(shop)) {
        const Json& r = shop.data;
        // The value found so far goes in last, so a field that the record lacks does not erase it.
        name = firstOf(json::optionalText(r, "shop_name"), json::optionalText(r, "shopName"),
                       std::optional<QString>(name));
        address = firstOf(json::optionalText(r, "shop_address"), json::optionalText(r, "shopAddress"),
                          std::optional<QString>(address));
        contact = firstOf(json::optionalText(r, "shop_contact_number"), json::optionalText(r, "shop_contact"),
                          json::optionalText(r, "shopContactNumber"), std::optional<QString>(contact));
        email = firstOf(json::optionalText(r, "email"), std::optional<QString>(email));
    } else if (!shop.ok() || shop.isOfflineAnswer()) {
        logLine(lcAuth, QStringLiteral("Failed to fetch Owner Details (offline mode): ") + failureText(shop));
    }

    store(prefkeys::uid, user.uid);
    store(prefkeys::userId, ownerId);
    store(prefkeys::ownerId, ownerId);
    store(prefkeys::accountType, role);
    // Without permissions, for instance when the own record could not be read, the stored list
    // stays as it was. accountBranch instead resets it to "[]" when its record has none.
    if (permissions) store(prefkeys::staffPermissions, json::dump(*permissions));
    store(prefkeys::shopEmail, email);
    // Each detail is written under all its spellings because readers differ: the statement's
    // heading, for one, reads only the `shopNameSnake` key. Writing one alone would let the copies
    // drift apart.
    store(prefkeys::shopName, name);
    store(prefkeys::shopNameSnake, name);
    store(prefkeys::shopAddress, address);
    store(prefkeys::shopAddressSnake, address);
    store(prefkeys::shopContactNumber, contact);
    store(prefkeys::shopContactNumberSnake, contact);
    store(prefkeys::shopContact, contact);

    co_await loadCurrency(ownerId);
    SessionResult result;
    result.document = doc;
    co_return result;
}

// Refreshes a session from the account's REST record, with or without a Firebase user. Unlike
// ownerBranch it stores role and owner before it asks for the shop, so these are kept even if that
// second request fails.
QCoro::Task<std::optional<SessionResult>> SessionSetup::accountBranch(FirebaseUser user, QString storedId) {
    const QString accountId = user.isNull() ? storedId : user.uid;
    if (accountId.isEmpty()) co_return std::nullopt;
    logLine(lcAuth, QStringLiteral("📡 Hot Reload / Sync: Refreshing profile variables from SQL Server..."));

    const ApiResponse own = co_await m_api.get(QStringLiteral("/api/users/") + accountId);
    if (usableRecord(own)) {
        const UserRecord record = UserRecord::fromJson(own.data);
        const QString role = record.accountType.value_or(QStringLiteral("staff"));
        // An account without an owner link works under its own id: it is never attached to
        // another shop by its name.
        const std::optional<QString> link = linkText(record.ownerLink);
        // With link "7" account "42" works under "7"; without a link it works under "42".
        const QString ownerId = link.value_or(accountId);

        store(prefkeys::userId, ownerId);
        store(prefkeys::ownerId, ownerId);
        store(prefkeys::accountType, role);
        // The empty list overwrites permissions left from an earlier start, so rights that the
        // record no longer gives do not linger.
        store(prefkeys::staffPermissions,
              record.permissions ? json::dump(*record.permissions) : QStringLiteral("[]"));

        const ApiResponse shop = co_await m_api.get(QStringLiteral("/api/users/") + ownerId);
        // A usable record replaces all four details, with defaults for fields it lacks; an
        // unusable one leaves the stored details untouched.
        if (usableRecord(shop)) {
            const Json& r = shop.data;
            store(prefkeys::shopName, json::optionalText(r, "shop_name").value_or(QStringLiteral("MyShop")));
            store(prefkeys::shopAddress, json::optionalText(r, "shop_address").value_or(QString()));
            store(prefkeys::shopContactNumber,
                  json::optionalText(r, "shop_contact_number").value_or(QString()));
            store(prefkeys::shopEmail, json::optionalText(r, "email").value_or(QString()));
        }

        co_await loadCurrency(ownerId);
        SessionResult result;
        result.document["shopName"] =
            firstOf(stored(prefkeys::shopName), std::optional<QString>(QStringLiteral("Staff Account")))
                .toStdString();
        co_return result;
    }

    // A session that rests on the REST service alone (no Firebase user) ends when the server
    // itself says that the account is gone or refused. Only an answer that did not come fresh
    // from the server falls back to the stored values.
    const bool fresh = own.fromServer();
    // Two cases count as gone: a fresh, successful answer without a record, and an error answer
    // with 404, 401 or 403. A 500 or a lost connection says nothing about the account, so the
    // stored values are used instead.
    const bool gone = (own.ok() && fresh && !holdsRecord(own.data)) ||
                      (own.error == ApiResponse::Error::ErrorAnswer &&
                       (own.status == 404 || own.status == 401 || own.status == 403));
    // With a Firebase user present the same answer does not end the session; it goes on to the
    // stored values below.
    if (user.isNull() && gone) {
        endSession(own.ok() ? QStringLiteral("the account's record is gone") : own.errorText);
        co_return std::nullopt;
    }

    logLine(lcAuth, QStringLiteral("SQL Silent Session Error (Offline Mode): ") + failureText(own));
    if (storedId.isEmpty()) co_return std::nullopt;
    const QString userId = prefs().stringOr(QLatin1String(prefkeys::userId));
    co_await loadCurrency(userId.isEmpty() ? accountId : userId);
    SessionResult result;
    result.document["shopName"] = firstOf(stored(prefkeys::shopName), stored(prefkeys::shopNameSnake),
                                          std::optional<QString>(QStringLiteral("Staff Account")))
                                      .toStdString();
    co_return result;
}
