/*
 * Signs in staff through the REST login and owners through Firebase Authentication, and stores the
 * session in the preference keys. The REST login goes first: a staff answer builds the staff
 * session, a refusal with status 400 or 401 ends the attempt, and other results lead to the
 * owner's sign-in, apart from a request that could not be sent. Either session stores its user id
 * before the currency is loaded, because the currency step reads the shop from that key. The
 * owner's path depends on the owner document, whereas trouble with the REST record is only logged.
 */
#include "services/sign_in_service.h"

#include "core/credentials.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "models/owner_user_document.h"
#include "models/user_record.h"
#include "platform/firestore_client.h"
#include "services/currency_provider.h"

namespace {

Preferences& signInPrefs() {
    return Preferences::instance();
}

void keep(const char* key, const QString& value) {
    signInPrefs().setString(QLatin1String(key), value);
}

// Puts the code in front, as in "unavailable: no answer", so that failureMessage can still
// recognise a known code inside the text.
QString firestoreFailure(const QString& code, const QString& message) {
    if (message.isEmpty()) return code;
    return code + QStringLiteral(": ") + message;
}

SignInOutcome failed(const QString& text) {
    SignInOutcome out;
    out.kind = SignInOutcome::Kind::Failed;
    out.message = SignInService::failureMessage(text);
    return out;
}

} // namespace

SignInService::SignInService()
    : SignInService(FirebaseAuth::instance(), FirestoreClient::instance(), ApiService::instance()) {}

SignInService::SignInService(FirebaseAuth& auth, FirestoreClient& firestore, ApiService& api)
    : m_auth(auth), m_firestore(firestore), m_api(api) {}

// Chooses the text by words in the server's message, whatever their case. "password" is tested
// first, so a message with both "password" and "not found" is shown as a password mismatch. A
// message that matches nothing is shown as the server wrote it, apart from the clean-up in
// failureMessage.
QString SignInService::refusalMessage(const ApiResponse& refusal) {
    QString message = refusal.message();
    if (message.isEmpty()) message = QStringLiteral("Authentication rejected.");
    if (message.contains(QLatin1String("password"), Qt::CaseInsensitive))
        message =
            QStringLiteral("❌ Password Mismatch!\nThe password you entered is incorrect. Please try again.");
    else if (message.contains(QLatin1String("not found"), Qt::CaseInsensitive) ||
             message.contains(QLatin1String("exist"), Qt::CaseInsensitive))
        message = QStringLiteral("🔍 Account Not Found!\nThis email is not registered in our system.");
    return failureMessage(message);
}

// Looks for Firebase's error codes anywhere in the text and replaces the whole text when one is
// found. Otherwise the text comes back without its "Exception: " prefixes. The codes are matched
// in exact case, so the friendly texts built by refusalMessage pass through unchanged.
QString SignInService::failureMessage(const QString& text) {
    QString out = text;
    out.remove(QStringLiteral("Exception: "));
    if (out.contains(QLatin1String("user-not-found")) || out.contains(QLatin1String("invalid-email")))
        return QStringLiteral(
            "🔍 Account Not Found!\nThere is no registered account matching this email address.");
    if (out.contains(QLatin1String("wrong-password")))
        return QStringLiteral("❌ Password Mismatch!\nThe password you entered is incorrect.");
    return out;
}

// Email and password are taken by value: they are trimmed in place and used again after the first
// wait, when the owner's sign-in follows the REST login.
QCoro::Task<SignInOutcome> SignInService::signIn(QString email, QString password) {
    email = email.trimmed();
    password = password.trimmed();
    logLine(lcAuth, QStringLiteral("📡 Initiating dynamic database verification for: ") + email);

    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    // Carries a password: never kept in the write queue, a failure without an answer comes back.
    const ApiResponse login =
        co_await m_api.post(QStringLiteral("/api/users/login"), body, OfflineFallback::Skip);
    if (login.ok()) {
        const Json* isStaff = json::member(login.data, "isStaff");
        const Json* data = json::member(login.data, "data");
        // All the conditions have to hold for a staff session: isStaff must be a real boolean, so
        // "true" as a text does not count, and there must be account data. A successful login
        // without them falls through to the owner's sign-in below.
        if (isStaff && isStaff->is_boolean() && isStaff->get<bool>() && data && !data->is_null()) {
            auto staff = staffSession(*data, json::text(login.data, "token"), email);
            SignInOutcome out = co_await std::move(staff);
            // Has to follow staffSession, which stores the user id that the currency step reads.
            if (out.kind == SignInOutcome::Kind::Staff) co_await loadShopCurrency();
            co_return out;
        }
    } else if (login.error == ApiResponse::Error::Invalid) {
        // Not sent at all: no connection is tried, so "check your internet" would send the shop
        // looking in the wrong place. The reason (the network module cannot be loaded) is said.
        SignInOutcome out;
        out.kind = SignInOutcome::Kind::CannotSend;
        out.message = login.errorText;
        // Only these two statuses count as the server's verdict on the account. Another error,
        // such as 500 or no answer at all, goes to the last branch and lets Firebase decide.
        co_return out;
    } else if (login.error == ApiResponse::Error::ErrorAnswer &&
               (login.status == 401 || login.status == 400)) {
        SignInOutcome out;
        out.kind = SignInOutcome::Kind::Refused;
        out.message = refusalMessage(login);
        co_return out;
    } else {
        logLine(lcAuth, QStringLiteral("⚠️ SQL Login endpoint fallback redirection mode activated."));
    }
    // Reached after a login answer that was not a staff one and after failures that say nothing
    // about the account, so an owner can sign in while the REST server is down.
    auto owner = ownerSignIn(email, password);
    SignInOutcome out = co_await std::move(owner);
    if (out.kind == SignInOutcome::Kind::Owner) co_await loadShopCurrency();
    co_return out;
}

QCoro::Task<void> SignInService::loadShopCurrency() {
    // The shop of this session, not of whoever signed in before in this run: the session gate's
    // set-up, which loads it otherwise, is no longer shown once the sign-in screen replaced it.
    const QString ownerId = signInPrefs().stringOr(QLatin1String(prefkeys::userId));
    // Without a stored shop there is nothing to load for, and the currency stays as it is.
    if (ownerId.isEmpty()) co_return;
    co_await CurrencyProvider::instance().loadCurrency(ownerId);
}

// Sets the credentials first, then reads the owner's record with them, and writes the session keys
// last. The keys are written after the only wait in this method, so no half-written session is
// visible while the request runs.
QCoro::Task<SignInOutcome> SignInService::staffSession(Json data, QString token, QString typedEmail) {
    logLine(lcAuth,
            QStringLiteral("✅ Native SQL Staff Authorized successfully! Mapping environment permissions..."));

    // A staff session has no Firebase identity: a Firebase user still signed in on this machine
    // (an unverified owner, say) must not stand in for it later.
    if (!m_auth.currentUser().isNull()) {
        // A failed sign-out is logged and the staff session goes on.
        QString error;
        if (!m_auth.signOut(&error))
            logLine(lcAuth, QStringLiteral("Non-blocking firebase signout note: ") + error);
    }
    // The staff session's credential goes with every request from here on, the owner's record
    // read just below included.
    if (token.isEmpty()) {
        Credentials::instance().clearStaffToken();
    } else if (!Credentials::instance().setStaffToken(token)) {
        logLine(lcAuth, QStringLiteral("⚠️ The staff session token could not be kept in ") +
                            Credentials::staffTokenPath());
    }

    const UserRecord record = UserRecord::fromJson(data);
    const QString staffId = json::valueText(data.is_object() ? data.value("id", Json()) : Json());
    // An account without a type is stored as "staff", so the account type key does not keep the
    // value of an earlier session.
    const QString role = record.accountType.value_or(QStringLiteral("staff"));
    // Without an owner link the account works under its own id; it is never attached to a shop
    // by a matching name.
    QString ownerId = record.ownerLink.value_or(QString());
    // An empty link counts like a missing one. Staff id 7 with owner link 12 works under 12; with
    // no link or "" it works under 7.
    if (ownerId.isEmpty()) ownerId = staffId;
    const QString permissions = record.permissions ? json::dump(*record.permissions) : QString();

    // The login answer supplies the starting values, and the owner's record overrides them member
    // by member. If the record gives a name but no address, the name is the owner's and the
    // address stays the one from the login.
    QString shopName = json::optionalText(data, "shop_name").value_or(QStringLiteral("Branch Staff"));
    QString shopAddress = json::optionalText(data, "shop_address").value_or(QString());
    QString shopContact = json::optionalText(data, "shop_contact_number").value_or(QString());
    const ApiResponse owner = co_await m_api.get(QStringLiteral("/api/users/") + ownerId);
    // A failed read is not an error here: the values from the login answer remain.
    if (owner.ok() && owner.data.is_object()) {
        if (auto v = json::optionalText(owner.data, "shop_name")) shopName = *v;
        if (auto v = json::optionalText(owner.data, "shop_address")) shopAddress = *v;
        if (auto v = json::optionalText(owner.data, "shop_contact_number")) shopContact = *v;
    }

    // The user id and owner id both name the shop, while uid names the person. For staff 7 of
    // owner 12 the keys hold 12, 12 and 7.
    keep(prefkeys::userId, ownerId);
    keep(prefkeys::ownerId, ownerId);
    keep(prefkeys::uid, staffId);
    keep(prefkeys::accountType, role);
    keep(prefkeys::shopEmail, json::optionalText(data, "email").value_or(typedEmail));
    keep(prefkeys::shopNameSnake, shopName);
    keep(prefkeys::shopAddressSnake, shopAddress);
    keep(prefkeys::shopContact, shopContact);
    // Missing permissions are stored as an empty JSON list, which also overwrites the permissions
    // of an earlier staff session.
    keep(prefkeys::staffPermissions, permissions.isEmpty() ? QStringLiteral("[]") : permissions);

    SignInOutcome out;
    out.kind = SignInOutcome::Kind::Staff;
    co_return out;
}

// Runs in a fixed order: Firebase sign-in, email check, owner document, profile keys, REST record,
// session keys. Failures up to the owner document end the sign-in; from the REST record on they
// become a warning, and the outcome is still Owner.
QCoro::Task<SignInOutcome> SignInService::ownerSignIn(QString email, QString password) {
    logLine(lcAuth, QStringLiteral("🔗 Fallback triggered: Processing Firebase Auth loop context..."));
    const AuthResult signedIn = co_await m_auth.signInWithEmailAndPassword(email, password);
    // A success that brings no user is turned into the code "user-not-found", so the caller gets a
    // code and a message in both cases.
    if (!signedIn.ok() || signedIn.user.isNull()) {
        SignInOutcome out;
        out.kind = SignInOutcome::Kind::AuthError;
        out.code = signedIn.ok() ? QStringLiteral("user-not-found") : signedIn.code;
        out.message = signedIn.ok() ? QStringLiteral("Account record target boundary parameter not found.")
                                    : signedIn.message;
        co_return out;
    }
    const FirebaseUser user = signedIn.user;
    // The owner's ID token is the credential from here on; a staff token left behind would
    // otherwise go first.
    Credentials::instance().clearStaffToken();

    // Comes before the first write to the preferences, so an unverified owner leaves the stored
    // profile as it was. The Firebase user is not signed out here.
    if (!user.emailVerified) {
        const AuthResult sent = co_await m_auth.sendEmailVerification();
        SignInOutcome out;
        if (!sent.ok()) {
            out.kind = SignInOutcome::Kind::AuthError;
            out.code = sent.code;
            out.message = sent.message;
            co_return out;
        }
        out.kind = SignInOutcome::Kind::Unverified;
        out.email = user.email;
        co_return out;
    }

    const QString collection = QString::fromLatin1(OwnerUserDocument::kCollection);
    // Read before the merge below, so `read` holds the document as it was before this sign-in and
    // tells whether it existed. A failed read ends the sign-in, while a missing document does not.
    const FirestoreDocument read = co_await m_firestore.getDocument(collection, user.uid);
    if (!read.ok()) co_return failed(firestoreFailure(read.code, read.message));
    const OwnerDocumentWrite signIn = ownerdoc::signIn();
    // Merge mode changes only the given fields and creates the document when there is none; a
    // plain set would wipe the shop's profile from it.
    const FirestoreResult merged = co_await m_firestore.setDocument(
        collection, user.uid, FirestoreClient::withServerTimestamps(signIn.fields, signIn.serverTimestamps),
        FirestoreClient::SetMode::Merge);
    if (!merged.ok()) co_return failed(firestoreFailure(merged.code, merged.message));

    // A first value that holds even when the REST record cannot be read, so the currency has a
    // shop to load for. A branch id found further down replaces it.
    keep(prefkeys::userId, user.uid);
    // A missing document is read as an empty object, so each value below takes its default, and
    // the email that of the Firebase user.
    const OwnerUserDocument doc = OwnerUserDocument::fromJson(read.exists ? read.data : Json::object());
    const QString shopName = doc.shopName().value_or(QStringLiteral("Ridadi Shop"));
    const QString shopAddress = doc.shopAddress().value_or(QStringLiteral("Address not found"));
    const QString shopContact = doc.shopContactNumber().value_or(QStringLiteral("N/A"));
    const QString shopEmail = doc.email().value_or(user.email);
    keep(prefkeys::shopEmail, shopEmail);
    keep(prefkeys::shopNameSnake, shopName);
    keep(prefkeys::shopAddressSnake, shopAddress);
    keep(prefkeys::shopContact, shopContact);

    // The owner's REST record: created at the first sign-in, updated at the next ones. Only a
    // fresh answer of the server decides which: the read cache and the offline answer do not
    // show whether the record exists now.
    const QString path = QStringLiteral("/api/users/") + user.uid;
    const ApiResponse own = co_await m_api.get(path);
    // Stays empty as long as the record could be read and written; its emptiness alone decides
    // below whether the role and ids are stored.
    QString warning;
    QString role = QStringLiteral("owner");
    std::optional<QString> branch;
    if (!own.ok()) {
        warning = own.errorText;
    } else if (own.isOfflineAnswer()) {
        warning = QStringLiteral("the user record could not be read (offline)");
    } else if (json::member(own.data, "account_type")) {
        role = json::optionalText(own.data, "account_type").value_or(QStringLiteral("owner"));
        const auto b = json::optionalText(own.data, "branch_id");
        // An empty text and the literal text "null" both mean that there is no branch; without
        // this test the session would work under the id "null".
        if (b && !b->isEmpty() && *b != QLatin1String("null")) branch = b;
        // A cached record still supplies the role and the branch, but it is not written back, and
        // that is no warning: the session keys are stored all the same.
        if (own.fromServer()) {
            const Json body = UserRecord::ownerSignInBody(
                false, user.uid, shopEmail, shopName, shopContact, shopAddress,
                seams::clock().now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            const ApiResponse updated = co_await m_api.put(path, body);
            if (!updated.ok()) warning = updated.errorText;
        }
    } else if (own.fromServer()) {
        const Json body = UserRecord::ownerSignInBody(
            true, user.uid, user.email, shopName, shopContact, shopAddress,
            seams::clock().now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        // A refused creation sets the warning, so the session keys below are not written in this
        // run.
        const ApiResponse created = co_await m_api.post(QStringLiteral("/api/users"), body);
        if (!created.ok()) warning = created.errorText;
    } else {
        warning = QStringLiteral("the cached answer holds no user record");
    }

    if (warning.isEmpty()) {
        // With a branch id "B2" and the user "U1", the owner id and user id become "B2" and uid
        // stays "U1"; without a branch all three are "U1".
        const QString ownerId = branch.value_or(user.uid);
        keep(prefkeys::accountType, role);
        keep(prefkeys::ownerId, ownerId);
        keep(prefkeys::userId, ownerId);
        keep(prefkeys::uid, user.uid);
        // Permissions belong to staff sessions; a list left by an earlier staff sign-in must not
        // apply to this account.
        signInPrefs().remove(QLatin1String(prefkeys::staffPermissions));
        logLine(lcAuth, QStringLiteral("✅ Owner session verified: REST user record in place."));
    } else {
        logLine(lcAuth, QStringLiteral("⚠️ Non-blocking database registry warning: ") + warning);
    }

    // Owner is answered with or without a warning, so trouble with the REST record does not keep
    // an owner out.
    SignInOutcome out;
    out.kind = SignInOutcome::Kind::Owner;
    co_return out;
}
