/*
 * Makes owner and staff accounts by running the app's own auth, Firestore and API singletons
 * against a local test server. pointFirebaseAt redirects the service settings, so it belongs
 * before the calls that create accounts. createOwner returns the uid, email and password that
 * createStaff then uses to sign in. Both block on coroutines with QCoro::waitFor and share the
 * single FirebaseAuth session, signing out again once they have signed in.
 */
#include "support/auth_accounts.h"

#include "core/api_service.h"
#include "core/credentials.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "platform/firestore_client.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace testauth {

void pointFirebaseAt(const QString& base) {
    Settings& s = Settings::instance();
    s.set(QStringLiteral("firebase_api_key"), QStringLiteral("test-key"));
    s.set(QStringLiteral("firebase_project_id"), QStringLiteral("qrd-test"));
    // The service host names become path segments below base, so one local server can answer for
    // all three services.
    s.set(QStringLiteral("firebase_auth_url"), base + QStringLiteral("/identitytoolkit.googleapis.com/v1"));
    s.set(QStringLiteral("firebase_token_url"), base + QStringLiteral("/securetoken.googleapis.com/v1"));
    s.set(QStringLiteral("firestore_url"), base + QStringLiteral("/firestore.googleapis.com/v1"));
}

bool followVerificationLink(TestServer& server, const QString& email) {
    const Json outbox =
        Json::parse(server.control("GET", QStringLiteral("outbox")).toStdString(), nullptr, false);
    QString link;
    // There is no break, so the last match wins: after two mails to the same address, the later
    // link is followed.
    for (const Json& m : outbox)
        if (json::text(m, "to") == email && json::text(m, "type") == "VERIFY_EMAIL")
            link = json::text(m, "link");
    if (link.isEmpty()) return false;
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(link)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the wait at ten seconds. Without an answer by then the status attribute is unset and
    // reads as 0, so the function returns false.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status == 200;
}

Owner createOwner(TestServer& server, const QString& email, const QString& password, bool verified,
                  const Json& document) {
    FirebaseAuth& auth = FirebaseAuth::instance();
    // The uid stays empty until the last step, so every early return hands back an Owner that
    // reads as failed.
    Owner owner{QString(), email, password};
    const AuthResult created = QCoro::waitFor(auth.createUserWithEmailAndPassword(email, password));
    if (!created.ok()) {
        qWarning("owner sign-up failed: %s", qPrintable(created.code));
        return owner;
    }
    // The default document is a null Json, not an object, so nothing is written for it.
    if (document.is_object()) {
        const FirestoreResult written = QCoro::waitFor(FirestoreClient::instance().setDocument(
            QStringLiteral("users"), created.user.uid, document, FirestoreClient::SetMode::Replace));
        if (!written.ok()) qWarning("owner document not written: %s", qPrintable(written.code));
    }
    // Runs before signOut because the verification mail is sent for the signed-in user. The link
    // is looked for only when sending succeeded.
    if (verified &&
        (!QCoro::waitFor(auth.sendEmailVerification()).ok() || !followVerificationLink(server, email))) {
        qWarning("owner not verified");
        auth.signOut();
        return owner;
    }
    auth.signOut();
    owner.uid = created.user.uid;
    return owner;
}

QString createStaff(const Owner& owner, Json body) {
    FirebaseAuth& auth = FirebaseAuth::instance();
    installFirebaseCredentials(auth);
    Credentials::instance().clearStaffToken();
    if (!QCoro::waitFor(auth.signInWithEmailAndPassword(owner.email, owner.password)).ok()) return {};
    // Defaults fill only absent keys; a key the caller set to null counts as present and is kept.
    if (!body.contains("accountType")) body["accountType"] = "staff";
    if (!body.contains("parentId")) body["parentId"] = nullptr;
    if (!body.contains("branchId")) body["branchId"] = owner.uid.toStdString();
    if (!body.contains("password")) body["password"] = "staff-pass-1";
    const ApiResponse r = QCoro::waitFor(
        ApiService::instance().post(QStringLiteral("/api/users"), body, OfflineFallback::Skip));
    // Signs out before looking at the result, so a refused request ends the owner's session too.
    auth.signOut();
    if (!r.ok()) {
        qWarning("staff account not created: %s", qPrintable(r.errorText));
        return {};
    }
    return json::text(json::member(r.data, "data") ? r.data["data"] : Json(), "id");
}

} // namespace testauth
