// Firebase Authentication and Cloud Firestore clients against the local backend's stand-in.
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firestore_client.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("secret-1");

void pointAt(const QString& base) {
    Settings& s = Settings::instance();
    s.set(QStringLiteral("firebase_api_key"), QStringLiteral("test-key"));
    s.set(QStringLiteral("firebase_project_id"), QStringLiteral("qrd-test"));
    s.set(QStringLiteral("firebase_auth_url"), base + QStringLiteral("/identitytoolkit.googleapis.com/v1"));
    s.set(QStringLiteral("firebase_token_url"), base + QStringLiteral("/securetoken.googleapis.com/v1"));
    s.set(QStringLiteral("firestore_url"), base + QStringLiteral("/firestore.googleapis.com/v1"));
}

struct RawAnswer {
    int status = 0;
    QByteArray body;
};

// A plain blocking request, for what a person's browser or another program would send.
RawAnswer raw(const QByteArray& verb, const QString& url, const QByteArray& body = {},
              const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    QNetworkReply* reply = body.isNull() ? nam.sendCustomRequest(req, verb) : nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    RawAnswer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return a;
}

int countRequests(TestServer& server, const QString& path) {
    const Json log = Json::parse(server.requestLog().toStdString());
    int n = 0;
    for (const Json& e : log)
        if (json::text(e, "path") == path) ++n;
    return n;
}

FirebaseUser userOf(const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<FirebaseUser>(); }

} // namespace

class TestFirebase : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    QString sessionFile() const { return fx->dir() + QStringLiteral("/firebase_session.json"); }

    Json outbox() { return Json::parse(server.control("GET", QStringLiteral("outbox")).toStdString()); }

    // The last e-mail of a kind sent to an address.
    Json lastMail(const QString& to, const QString& type) {
        Json found;
        for (const Json& m : outbox())
            if (json::text(m, "to") == to && json::text(m, "type") == type) found = m;
        return found;
    }

    FirebaseUser signUp(FirebaseAuth& auth, const QString& email) {
        const AuthResult r = QCoro::waitFor(auth.createUserWithEmailAndPassword(email, kPassword));
        if (!r.ok()) qWarning("sign-up failed: %s", qPrintable(r.code));
        return r.user;
    }

    // Sends the verification e-mail and follows its link, as the owner would in a browser.
    bool verify(FirebaseAuth& auth, const QString& email) {
        if (!QCoro::waitFor(auth.sendEmailVerification()).ok()) return false;
        const Json mail = lastMail(email, QStringLiteral("VERIFY_EMAIL"));
        return raw("GET", json::text(mail, "link")).status == 200;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        QVERIFY(server.reset());
        pointAt(server.baseUrl());
    }
    void cleanup() { fx.reset(); }

    // --- error codes and values, without a server ---------------------------------------------

    void serverErrorsMapToSdkCodes_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("code");
        QTest::newRow("exists") << "EMAIL_EXISTS" << "email-already-in-use";
        QTest::newRow("no email") << "EMAIL_NOT_FOUND" << "user-not-found";
        QTest::newRow("password") << "INVALID_PASSWORD" << "wrong-password";
        QTest::newRow("credentials") << "INVALID_LOGIN_CREDENTIALS" << "invalid-credential";
        QTest::newRow("disabled") << "USER_DISABLED : The user account has been disabled by an administrator."
                                  << "user-disabled";
        QTest::newRow("bad email") << "INVALID_EMAIL" << "invalid-email";
        QTest::newRow("throttled") << "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled"
                                   << "too-many-requests";
        QTest::newRow("weak") << "WEAK_PASSWORD : Password should be at least 6 characters" << "weak-password";
        QTest::newRow("expired") << "TOKEN_EXPIRED" << "user-token-expired";
        QTest::newRow("unknown") << "SOMETHING_NEW : with a tail" << "something-new";
    }
    void serverErrorsMapToSdkCodes() {
        QFETCH(QString, server);
        QFETCH(QString, code);
        const auto [mapped, message] = FirebaseAuth::mapServerError(server);
        QCOMPARE(mapped, code);
        QVERIFY(!message.isEmpty());
        QVERIFY2(!message.contains(QLatin1String("_")) || code == QLatin1String("something-new"), qPrintable(message));
    }

    void typedValuesRoundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("typed");
        QTest::newRow("text") << R"("a")" << R"({"stringValue":"a"})";
        QTest::newRow("integer") << "3" << R"({"integerValue":"3"})";
        QTest::newRow("real stays real") << "3.0" << R"({"doubleValue":3.0})";
        QTest::newRow("version") << "1.1" << R"({"doubleValue":1.1})";
        QTest::newRow("flag") << "true" << R"({"booleanValue":true})";
        QTest::newRow("null") << "null" << R"({"nullValue":null})";
        QTest::newRow("list") << R"([1,"x"])" << R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"}]}})";
        QTest::newRow("empty list") << "[]" << R"({"arrayValue":{}})";
        QTest::newRow("map keeps order") << R"({"z":1,"a":{"b":false}})"
                                         << R"({"mapValue":{"fields":{"z":{"integerValue":"1"},"a":{"mapValue":{"fields":{"b":{"booleanValue":false}}}}}}})";
        QTest::newRow("empty map") << "{}" << R"({"mapValue":{}})";
    }
    void typedValuesRoundTrip() {
        QFETCH(QString, plain);
        QFETCH(QString, typed);
        const Json p = Json::parse(plain.toStdString());
        QCOMPARE(json::dump(FirestoreClient::toValue(p)), typed);
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(typed.toStdString()))), plain);
    }

    void otherTypedValuesReadAsPlain() {
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"timestampValue":"2026-01-02T03:04:05.678Z"})"))),
                 QStringLiteral(R"("2026-01-02T03:04:05.678Z")"));
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"geoPointValue":{"latitude":1.5,"longitude":-2.0}})"))),
                 QStringLiteral(R"({"latitude":1.5,"longitude":-2.0})"));
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"integerValue":"-9007199254740993"})"))),
                 QStringLiteral("-9007199254740993"));
        QCOMPARE(FirestoreClient::fieldPath({QStringLiteral("shop-name"), QStringLiteral("a`b")}),
                 QStringLiteral("`shop-name`.`a\\`b`"));
    }

    // --- start-up and the sign-in state stream -------------------------------------------------

    void firstEventIsNoneWhenNothingPersisted() {
        FirebaseAuth auth;
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        QVERIFY(auth.currentUser().isNull());
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(userOf(spy, 0).isNull());
        QVERIFY(auth.initialStateSent());

        // A listener that comes later still starts with a first event.
        QObject late;
        QList<FirebaseUser> seen;
        auth.subscribe(&late, [&seen](const FirebaseUser& u) { seen << u; });
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(seen.first().isNull());
    }

    void persistedSignInIsRestoredWithoutNetwork() {
        FirebaseUser user;
        {
            FirebaseAuth first;
            user = signUp(first, QStringLiteral("owner@shop.test"));
            QVERIFY(!user.isNull());
        }
        // Nothing answers now: starting must not need to.
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        FirebaseAuth restored;
        QCOMPARE(restored.currentUser(), user);
        QSignalSpy spy(&restored, &FirebaseAuth::authStateChanged);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(userOf(spy, 0), user);
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
    }

    void restoredSessionStillGetsFreshTokens() {
        FirebaseUser user;
        {
            FirebaseAuth first;
            user = signUp(first, QStringLiteral("owner@shop.test"));
        }
        FirebaseAuth restored;
        const IdTokenResult token = QCoro::waitFor(restored.getIdToken(true));
        QVERIFY2(token.ok(), qPrintable(token.code));
        QCOMPARE(countRequests(server, QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
        const FirestoreDocument doc = QCoro::waitFor(FirestoreClient(restored).getDocument(QStringLiteral("users"), user.uid));
        QVERIFY2(doc.ok(), qPrintable(doc.code + doc.message));
    }

    // --- accounts ----------------------------------------------------------------------------

    void signUpSignsInUnverifiedAndKeepsTokensOutOfThePreferences() {
        FirebaseAuth auth;
        QTRY_VERIFY(auth.initialStateSent());
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const AuthResult r = QCoro::waitFor(auth.createUserWithEmailAndPassword(QStringLiteral("new@shop.test"), kPassword));
        QVERIFY2(r.ok(), qPrintable(r.code));
        QVERIFY(!r.user.uid.isEmpty());
        QCOMPARE(r.user.email, QStringLiteral("new@shop.test"));
        QVERIFY(!r.user.emailVerified);
        QCOMPARE(auth.currentUser(), r.user);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(userOf(spy, 0), r.user);

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(sessionFile()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json stored = Json::parse(f.readAll().toStdString());
        const QString refresh = json::text(stored, "refreshToken");
        QVERIFY(!refresh.isEmpty());
        for (const QString& key : Preferences::instance().keys())
            QVERIFY(!Preferences::instance().stringOr(key).contains(refresh));

        // The answer to another program holds no password hash either.
        const RawAnswer lookup = raw("POST", Settings::instance().value(QStringLiteral("firebase_auth_url")) +
                                                 QStringLiteral("/accounts:lookup?key=k"),
                                     json::dumpBytes(Json{{"idToken", json::text(stored, "idToken").toStdString()}}),
                                     {{"Content-Type", "application/json"}});
        QCOMPARE(lookup.status, 200);
        QVERIFY(!lookup.body.contains("password_hash") && !lookup.body.contains("passwordHash") &&
                !lookup.body.contains(kPassword.toUtf8()));
    }

    void signUpRefusals_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("address in use") << "taken@shop.test" << "another1" << "email-already-in-use";
        QTest::newRow("same address other case") << "TAKEN@shop.test" << "another1" << "email-already-in-use";
        QTest::newRow("not an address") << "no-at-sign" << "another1" << "invalid-email";
        QTest::newRow("five characters") << "fresh@shop.test" << "12345" << "weak-password";
    }
    void signUpRefusals() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        FirebaseAuth auth;
        QVERIFY(!signUp(auth, QStringLiteral("taken@shop.test")).isNull());
        QVERIFY(auth.signOut());
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const AuthResult r = QCoro::waitFor(auth.createUserWithEmailAndPassword(email, password));
        QCOMPARE(r.code, code);
        QVERIFY(!r.message.isEmpty());
        QVERIFY(auth.currentUser().isNull());
        QCOMPARE(spy.count(), 0);
    }

    void verificationIsRequiredAndReloadSeesIt() {
        FirebaseAuth auth;
        const FirebaseUser created = signUp(auth, QStringLiteral("verify@shop.test"));
        QVERIFY(QCoro::waitFor(auth.sendEmailVerification()).ok());
        const Json mail = lastMail(QStringLiteral("verify@shop.test"), QStringLiteral("VERIFY_EMAIL"));
        QVERIFY2(json::text(mail, "link").contains(QLatin1String("/__/auth/action?mode=verifyEmail&oobCode=")),
                 qPrintable(json::dump(mail)));
        QVERIFY(auth.signOut());

        // Not yet verified: the sign-in works, and says so.
        AuthResult in = QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("verify@shop.test"), kPassword));
        QVERIFY2(in.ok(), qPrintable(in.code));
        QCOMPARE(in.user.uid, created.uid);
        QVERIFY(!in.user.emailVerified);

        // The owner follows the link; a reload sees it, without a sign-in event.
        QCOMPARE(raw("GET", json::text(mail, "link")).status, 200);
        QCOMPARE(raw("GET", json::text(mail, "link")).status, 400); // a link works once
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const AuthResult reloaded = QCoro::waitFor(auth.reload());
        QVERIFY2(reloaded.ok(), qPrintable(reloaded.code));
        QVERIFY(reloaded.user.emailVerified);
        QVERIFY(auth.currentUser().emailVerified);
        QCOMPARE(spy.count(), 0);

        QVERIFY(auth.signOut());
        in = QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("verify@shop.test"), kPassword));
        QVERIFY(in.user.emailVerified);
    }

    void wrongPasswordAndUnknownAddress_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong password") << "known@shop.test" << "not-it!" << "wrong-password";
        QTest::newRow("unknown address") << "nobody@shop.test" << kPassword << "user-not-found";
        QTest::newRow("empty address") << "" << kPassword << "invalid-email";
    }
    void wrongPasswordAndUnknownAddress() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        {
            FirebaseAuth maker(nullptr, fx->dir() + QStringLiteral("/other_session.json"));
            QVERIFY(!signUp(maker, QStringLiteral("known@shop.test")).isNull());
        }
        FirebaseAuth auth;
        QTRY_VERIFY(auth.initialStateSent());
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const AuthResult r = QCoro::waitFor(auth.signInWithEmailAndPassword(email, password));
        QCOMPARE(r.code, code);
        QCOMPARE(r.message, FirebaseAuth::messageFor(code));
        QVERIFY(auth.currentUser().isNull());
        QVERIFY(!QFile::exists(sessionFile()));
        QCOMPARE(spy.count(), 0);
    }

    void passwordResetMailEndsOldSessions() {
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("reset@shop.test"));
        QVERIFY(!user.isNull());

        FirebaseAuth other(nullptr, fx->dir() + QStringLiteral("/other_session.json"));
        QCOMPARE(QCoro::waitFor(other.sendPasswordResetEmail(QStringLiteral("nobody@shop.test"))).code,
                 QStringLiteral("user-not-found"));
        const AuthResult sent = QCoro::waitFor(other.sendPasswordResetEmail(QStringLiteral("reset@shop.test")));
        QVERIFY2(sent.ok(), qPrintable(sent.code));
        const Json mail = lastMail(QStringLiteral("reset@shop.test"), QStringLiteral("PASSWORD_RESET"));
        const QString code = json::text(mail, "oobCode");
        QVERIFY(json::text(mail, "link").contains(QLatin1String("mode=resetPassword&oobCode=") + code));

        // The person opens the link and chooses a new password.
        const RawAnswer form = raw("GET", json::text(mail, "link"));
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.contains("newPassword"));
        const QByteArray post = "mode=resetPassword&oobCode=" + code.toUtf8() + "&newPassword=brand-new";
        QCOMPARE(raw("POST", server.baseUrl() + QStringLiteral("/__/auth/action"), post,
                     {{"Content-Type", "application/x-www-form-urlencoded"}})
                     .status,
                 200);

        QCOMPARE(QCoro::waitFor(other.signInWithEmailAndPassword(QStringLiteral("reset@shop.test"), kPassword)).code,
                 QStringLiteral("wrong-password"));
        QVERIFY(QCoro::waitFor(other.signInWithEmailAndPassword(QStringLiteral("reset@shop.test"), QStringLiteral("brand-new"))).ok());

        // The session from before the reset can no longer refresh: it is signed out.
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const IdTokenResult token = QCoro::waitFor(auth.getIdToken(true));
        QCOMPARE(token.code, QStringLiteral("user-token-expired"));
        QVERIFY(auth.currentUser().isNull());
        QCOMPARE(spy.count(), 1);
        QVERIFY(userOf(spy, 0).isNull());
        QVERIFY(!QFile::exists(sessionFile()));
    }

    void signOutDeletesTheSessionFile() {
        {
            FirebaseAuth auth;
            signUp(auth, QStringLiteral("out@shop.test"));
            QVERIFY(QFile::exists(sessionFile()));
            QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
            QVERIFY(auth.signOut());
            QCOMPARE(spy.count(), 1);
            QVERIFY(userOf(spy, 0).isNull());
            QVERIFY(!QFile::exists(sessionFile()));
            QVERIFY(auth.signOut()); // nobody signed in: no event
            QCOMPARE(spy.count(), 1);
            QCOMPARE(QCoro::waitFor(auth.sendEmailVerification()).code, QStringLiteral("no-current-user"));
        }
        FirebaseAuth next;
        QVERIFY(next.currentUser().isNull());
    }

    // --- ID tokens ---------------------------------------------------------------------------

    void tokenIsRefreshedWhenItNearsExpiry() {
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("token@shop.test"));
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const QString path = QStringLiteral("/securetoken.googleapis.com/v1/token");

        const IdTokenResult first = QCoro::waitFor(auth.getIdToken());
        QVERIFY(first.ok());
        QCOMPARE(first.expiresAt, clock->current.addSecs(3600));
        QCOMPARE(countRequests(server, path), 0);

        clock->current = clock->current.addSecs(54 * 60); // six minutes left: still good
        QCOMPARE(QCoro::waitFor(auth.getIdToken()).token, first.token);
        QCOMPARE(countRequests(server, path), 0);

        clock->current = clock->current.addSecs(2 * 60); // four minutes left: refreshed
        // Three callers at once share one refresh.
        auto a = auth.getIdToken();
        auto b = auth.getIdToken();
        auto c = auth.getIdToken();
        const IdTokenResult ra = QCoro::waitFor(std::move(a));
        const IdTokenResult rb = QCoro::waitFor(std::move(b));
        const IdTokenResult rc = QCoro::waitFor(std::move(c));
        QVERIFY2(ra.ok() && rb.ok() && rc.ok(), qPrintable(ra.code + rb.code + rc.code));
        QCOMPARE(rb.token, ra.token);
        QCOMPARE(rc.token, ra.token);
        QCOMPARE(ra.expiresAt, clock->current.addSecs(3600));
        QCOMPARE(countRequests(server, path), 1);
        QCOMPARE(spy.count(), 0); // a refresh is no sign-in

        // The refreshed token opens the user's document.
        const FirestoreDocument doc = QCoro::waitFor(FirestoreClient(auth).getDocument(QStringLiteral("users"), user.uid));
        QVERIFY2(doc.ok(), qPrintable(doc.code + doc.message));
        QCOMPARE(countRequests(server, path), 1);
    }

    void backendRejectsExpiredAndForgedTokens() {
        TestServer shortLived;
        qputenv("QRD_SERVER_ID_TOKEN_TTL", "1");
        const bool started = shortLived.start();
        qunsetenv("QRD_SERVER_ID_TOKEN_TTL");
        QVERIFY(started);
        pointAt(shortLived.baseUrl());
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("short@shop.test"));
        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray token = json::text(Json::parse(f.readAll().toStdString()), "idToken").toUtf8();
        const QString docUrl = shortLived.baseUrl() +
                               QStringLiteral("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents/users/") +
                               user.uid;

        QCOMPARE(raw("GET", docUrl, {}, {{"Authorization", "Bearer " + token}}).status, 404); // allowed, no document
        QByteArray forged = token;
        forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
        QCOMPARE(raw("GET", docUrl, {}, {{"Authorization", "Bearer " + forged}}).status, 401);
        QCOMPARE(raw("GET", docUrl).status, 403);
        QTest::qWait(2100);
        QCOMPARE(raw("GET", docUrl, {}, {{"Authorization", "Bearer " + token}}).status, 401);
        // The client refreshes the short-lived token before use.
        const FirestoreDocument doc = QCoro::waitFor(FirestoreClient(auth).getDocument(QStringLiteral("users"), user.uid));
        QVERIFY2(doc.ok(), qPrintable(doc.code + doc.message));
    }

    // --- documents ---------------------------------------------------------------------------

    void missingDocumentIsNoDocument() {
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("doc@shop.test"));
        const FirestoreDocument doc = QCoro::waitFor(FirestoreClient(auth).getDocument(QStringLiteral("users"), user.uid));
        QVERIFY(doc.ok());
        QVERIFY(!doc.exists);
        QVERIFY(doc.data.is_object() && doc.data.empty());
    }

    void documentSetMergeUpdateAndTimestamps() {
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("owner@shop.test"));
        FirestoreClient fs(auth);
        const QString users = QStringLiteral("users");

        // Sign-up writes the whole document, the creation time by the server.
        Json whole = Json::object();
        whole["email"] = "owner@shop.test";
        whole["role"] = "user";
        whole["shopName"] = "Clear View";
        whole["shopContactNumber"] = "0300 1234567";
        whole["shopAddress"] = "Main Road";
        whole["createdAt"] = FirestoreClient::serverTimestamp();
        FirestoreResult w = QCoro::waitFor(fs.setDocument(users, user.uid, whole));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        FirestoreDocument doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QVERIFY(doc.exists);
        QStringList keys;
        for (auto it = doc.data.begin(); it != doc.data.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"email", "role", "shopName", "shopContactNumber", "shopAddress", "createdAt"}));
        QVERIFY(QDateTime::fromString(json::text(doc.data, "createdAt"), Qt::ISODateWithMs).isValid());

        // Sign-in merges its fields; the rest stays. Nested maps merge too.
        Json merge = Json::object();
        merge["lastSignedIn"] = FirestoreClient::serverTimestamp();
        merge["version"] = 1.1;
        merge["limits"] = Json{{"staff", 3}};
        w = QCoro::waitFor(fs.setDocument(users, user.uid, merge, FirestoreClient::SetMode::Merge));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        w = QCoro::waitFor(fs.setDocument(users, user.uid, Json{{"limits", Json{{"branches", 1}}}, {"branch_id", nullptr}},
                                          FirestoreClient::SetMode::Merge));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QCOMPARE(json::text(doc.data, "shopName"), QStringLiteral("Clear View"));
        QCOMPARE(json::dump(doc.data["version"]), QStringLiteral("1.1"));
        QCOMPARE(json::dump(doc.data["limits"]), QStringLiteral(R"({"staff":3,"branches":1})"));
        QVERIFY(doc.data.contains("branch_id") && doc.data["branch_id"].is_null());
        QVERIFY(!json::text(doc.data, "lastSignedIn").isEmpty());

        // The shop profile updates fields of the existing document.
        w = QCoro::waitFor(fs.updateDocument(users, user.uid, Json{{"shopName", "New Name"}, {"currency", "PKR"}, {"limits", Json{{"staff", 5}}}}));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QCOMPARE(json::text(doc.data, "shopName"), QStringLiteral("New Name"));
        QCOMPARE(json::text(doc.data, "currency"), QStringLiteral("PKR"));
        QCOMPARE(json::text(doc.data, "email"), QStringLiteral("owner@shop.test"));
        QCOMPARE(json::dump(doc.data["limits"]), QStringLiteral(R"({"staff":5})")); // update replaces a field whole

        // A set without merge replaces everything.
        w = QCoro::waitFor(fs.setDocument(users, user.uid, Json{{"only", 3.0}}));
        QVERIFY(w.ok());
        doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QCOMPARE(json::dump(doc.data), QStringLiteral(R"({"only":3.0})"));
    }

    void updateOfAMissingDocumentFails_data() {
        QTest::addColumn<bool>("withTimestamp");
        QTest::newRow("patch") << false;
        QTest::newRow("commit") << true;
    }
    void updateOfAMissingDocumentFails() {
        QFETCH(bool, withTimestamp);
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("nodoc@shop.test"));
        FirestoreClient fs(auth);
        Json data = Json{{"shopName", "X"}};
        if (withTimestamp) data["updatedAt"] = FirestoreClient::serverTimestamp();
        const FirestoreResult r = QCoro::waitFor(fs.updateDocument(QStringLiteral("users"), user.uid, data));
        QCOMPARE(r.code, QStringLiteral("not-found"));
        QVERIFY(!QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid)).exists);
    }

    void documentsOfOthersAreRefused() {
        FirebaseAuth auth;
        const FirebaseUser mine = signUp(auth, QStringLiteral("mine@shop.test"));
        FirestoreClient fs(auth);
        QCOMPARE(QCoro::waitFor(fs.getDocument(QStringLiteral("users"), QStringLiteral("someone-else"))).code,
                 QStringLiteral("permission-denied"));
        QCOMPARE(QCoro::waitFor(fs.setDocument(QStringLiteral("users"), QStringLiteral("someone-else"), Json{{"a", 1}})).code,
                 QStringLiteral("permission-denied"));
        QVERIFY(auth.signOut());
        QCOMPARE(QCoro::waitFor(fs.getDocument(QStringLiteral("users"), mine.uid)).code, QStringLiteral("permission-denied"));
    }

    // --- no answer -----------------------------------------------------------------------------

    void serverThatNeverAnswers() {
        StallServer stall;
        pointAt(stall.baseUrl());
        seams::setTimeout(QStringLiteral("firebase.request"), 300ms);
        FirebaseAuth auth;
        LogCapture log;
        const AuthResult r = QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("a@shop.test"), kPassword));
        QCOMPARE(r.code, QStringLiteral("network-request-failed"));
        QVERIFY(log.contains(QStringLiteral("Firebase request without answer: No answer within 300 ms")));
        QVERIFY(auth.currentUser().isNull());
        QCOMPARE(QCoro::waitFor(auth.sendPasswordResetEmail(QStringLiteral("a@shop.test"))).code,
                 QStringLiteral("network-request-failed"));
        for (const QString& line : log.lines()) QVERIFY2(!line.contains(kPassword), qPrintable(line));
    }

    void closedPortIsNetworkFailure() {
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        FirebaseAuth auth;
        QCOMPARE(QCoro::waitFor(auth.createUserWithEmailAndPassword(QStringLiteral("a@shop.test"), kPassword)).code,
                 QStringLiteral("network-request-failed"));
    }

    void reloadAndDocumentReadGiveUpAtTheirLimits() {
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("slow@shop.test"));
        StallServer stall;
        pointAt(stall.baseUrl());
        seams::setTimeout(QStringLiteral("firebase.reload"), 300ms);
        seams::setTimeout(QStringLiteral("firestore.get"), 300ms);
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const AuthResult reloaded = QCoro::waitFor(auth.reload());
        QCOMPARE(reloaded.code, QStringLiteral("network-request-failed"));
        QCOMPARE(auth.currentUser(), user); // offline is no reason to sign out
        FirestoreClient fs(auth);
        const FirestoreDocument doc =
            QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid, FirestoreClient::sessionReadTimeout()));
        QCOMPARE(doc.code, QStringLiteral("unavailable"));
        QVERIFY(!doc.exists);
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFirebase)
#include "test_firebase.moc"
