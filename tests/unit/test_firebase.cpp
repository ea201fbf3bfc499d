// Firebase Authentication and Cloud Firestore clients against the local backend's stand-in.
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firestore_client.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/test_main.h"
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

// Eight characters, so it passes the six-character minimum the backend enforces. Two tests also
// search for this text in the log and in an account lookup, so it should stay something that would
// not turn up there by chance.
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
    // Stays 0 when no HTTP status line arrived, as after a refused connection, because an unset
    // reply attribute converts to 0. A comparison with a real status then fails cleanly.
    int status = 0;
    QByteArray body;
};

// A plain blocking request, for what a person's browser or another program would send.
RawAnswer raw(const QByteArray& verb, const QString& url, const QByteArray& body = {},
              const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    // A default-constructed QByteArray is null and means no body at all. An empty but non-null
    // array would still be sent as a body, so callers that only need headers pass {} here.
    QNetworkReply* reply = body.isNull() ? nam.sendCustomRequest(req, verb) : nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds if finished() never comes. The caller then gets status 0 and
    // whatever bytes had arrived, so its check fails instead of the whole run hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    RawAnswer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return a;
}

// Counts the log entries whose path equals the given one exactly, whatever their method. Callers
// compare with absolute numbers such as 1, which relies on init() resetting the server before each
// test.
int countRequests(TestServer& server, const QString& path) {
    const Json log = Json::parse(server.requestLog().toStdString());
    int n = 0;
    for (const Json& e : log)
        if (json::text(e, "path") == path) ++n;
    return n;
}

// Takes the first argument of the i-th recorded authStateChanged. A null user there means signed
// out. The index must exist, so tests check the spy's count first.
FirebaseUser userOf(const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<FirebaseUser>(); }

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each test
// function and each row of its _data table. One backend process serves the whole class and is
// reset between tests, while the application fixture is built anew each time.
class TestFirebase : public QObject {
    Q_OBJECT
    TestServer server;
    // Lives from init() to cleanup(). Clients created inside a test function are destroyed when
    // that function returns, so they are gone before the directory that holds their session files.
    std::unique_ptr<AppFixture> fx;

    // Where a FirebaseAuth built without arguments keeps its session. Tests that need a second,
    // independent client pass it another file name, since two clients on this one would share a
    // sign-in.
    QString sessionFile() const { return fx->dir() + QStringLiteral("/firebase_session.json"); }

    Json outbox() { return Json::parse(server.control("GET", QStringLiteral("outbox")).toStdString()); }

    // The stand-in's e-mail enumeration protection (on after every reset).
    bool setEnumerationProtection(bool on) {
        // Starts at 0 so that a control call which leaves it untouched counts as a failure. The
        // callers wrap this helper in QVERIFY, so a test stops before it can run under the wrong
        // setting.
        int status = 0;
        server.control("POST", QStringLiteral("firebase/settings"),
                       json::dumpBytes(Json{{"email_enumeration_protection", on}}), &status);
        return status == 200;
    }

    // Makes the next requests to `path` answer `status` with `body` (or drop the connection).
    bool fault(const QString& path, int status, const Json& body, bool drop = false, const QString& method = "POST") {
        // The fault answers repeated requests until the faults are deleted: failedRefreshes()
        // meets the same one at each try and then removes it. With a null body the key is left
        // out, which gives an answer without a Google error body.
        Json f{{"method", method.toStdString()}, {"path", path.toStdString()}, {"status", status}, {"drop", drop}};
        if (!body.is_null()) f["body"] = body;
        int st = 0;
        server.control("POST", QStringLiteral("faults"), json::dumpBytes(f), &st);
        return st == 200;
    }

    // The last e-mail of a kind sent to an address.
    Json lastMail(const QString& to, const QString& type) {
        // There is no break in the loop, so a later match replaces an earlier one and the newest
        // mail wins, given an outbox in sending order. Without a match the result is a null Json.
        Json found;
        for (const Json& m : outbox())
            if (json::text(m, "to") == to && json::text(m, "type") == type) found = m;
        return found;
    }

    // Leaves the client signed in as the new user. waitFor() blocks by running an event loop, so
    // queued events, the first sign-in state among them, can be delivered during the call. After a
    // failure the code is only logged, and callers notice it through isNull() on the returned
    // user.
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
    // If this check fails Qt Test runs none of the tests, which beats having each of them fail on
    // an unreachable server.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        // A failed reset returns from init() at once and the test function is then not run, so no
        // test starts on data that an earlier one left behind.
        fx = std::make_unique<AppFixture>();
        QVERIFY(server.reset());
        pointAt(server.baseUrl());
    }
    void cleanup() { fx.reset(); }

    // --- error codes and values, without a server ---------------------------------------------

    void serverErrorsMapToSdkCodes_data() {
        // Each row holds the raw text of a server error. Where it has the form "CODE : detail",
        // the part after the colon becomes the message: "WEAK_PASSWORD : Password should be at
        // least 6 characters" gives weak-password with just that sentence.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // empty: the code's own sentence
        QTest::newRow("exists") << "EMAIL_EXISTS" << "email-already-in-use" << QString();
        QTest::newRow("no email") << "EMAIL_NOT_FOUND" << "user-not-found" << QString();
        QTest::newRow("password") << "INVALID_PASSWORD" << "wrong-password" << QString();
        QTest::newRow("credentials") << "INVALID_LOGIN_CREDENTIALS" << "invalid-credential" << QString();
        QTest::newRow("disabled") << "USER_DISABLED : The user account has been disabled by an administrator."
                                  << "user-disabled" << "The user account has been disabled by an administrator.";
        QTest::newRow("bad email") << "INVALID_EMAIL" << "invalid-email" << QString();
        QTest::newRow("throttled") << "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled"
                                   << "too-many-requests" << "Access to this account has been temporarily disabled";
        QTest::newRow("weak") << "WEAK_PASSWORD : Password should be at least 6 characters" << "weak-password"
                              << "Password should be at least 6 characters";
        QTest::newRow("weak without detail") << "WEAK_PASSWORD" << "weak-password" << QString();
        QTest::newRow("requirements")
            << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS : Missing password requirements: [Password must contain a numeric character]"
            << "password-does-not-meet-requirements" << "Missing password requirements: [Password must contain a numeric character]";
        QTest::newRow("requirements without detail") << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS"
                                                     << "password-does-not-meet-requirements"
                                                     << "The password does not meet the requirements.";
        QTest::newRow("expired") << "TOKEN_EXPIRED" << "user-token-expired" << QString();
        // A code missing from the mapping is not lost: it is put in lower case with hyphens, so
        // SOMETHING_NEW becomes something-new. Its detail is used as the message if there is one,
        // otherwise a general sentence that quotes the raw code.
        QTest::newRow("unknown with detail") << "SOMETHING_NEW : with a tail" << "something-new" << "with a tail";
        QTest::newRow("unknown") << "SOMETHING_NEW" << "something-new" << "An internal error has occurred. [ SOMETHING_NEW ]";
    }
    void serverErrorsMapToSdkCodes() {
        QFETCH(QString, server);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto [mapped, text] = FirebaseAuth::mapServerError(server);
        QCOMPARE(mapped, code);
        // Rows without a message expect exactly what messageFor() gives for the code, so the two
        // static functions have to agree on the wording.
        QCOMPARE(text, message.isEmpty() ? FirebaseAuth::messageFor(code) : message);
        // The comparison above would also pass if messageFor() answered a known code with the
        // general sentence, because both sides would then hold it. This check catches a mapped
        // code that has no sentence of its own.
        QVERIFY2(!text.startsWith(QLatin1String("An internal error")) || code == QLatin1String("something-new"),
                 qPrintable(text));
    }

    void typedValuesRoundTrip_data() {
        // Both columns are JSON text, so the comparison sees what a comparison of values could
        // miss: the order of keys, and whether a number is written as 3 or 3.0.
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("typed");
        QTest::newRow("text") << R"("a")" << R"({"stringValue":"a"})";
        // Firestore's REST format carries integers as strings, since a 64-bit integer may not fit
        // exactly into the double that many JSON readers use.
        QTest::newRow("integer") << "3" << R"({"integerValue":"3"})";
        // A real number with no fraction must keep its type. Written as an integer it would come
        // back as 3, and the stored field would have changed its kind.
        QTest::newRow("real stays real") << "3.0" << R"({"doubleValue":3.0})";
        QTest::newRow("version") << "1.1" << R"({"doubleValue":1.1})";
        QTest::newRow("flag") << "true" << R"({"booleanValue":true})";
        QTest::newRow("null") << "null" << R"({"nullValue":null})";
        QTest::newRow("list") << R"([1,"x"])" << R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"}]}})";
        // An empty list has no "values" key and an empty map no "fields" key. Reading must accept
        // that short form and still give [] and {} rather than null.
        QTest::newRow("empty list") << "[]" << R"({"arrayValue":{}})";
        QTest::newRow("map keeps order") << R"({"z":1,"a":{"b":false}})"
                                         << R"({"mapValue":{"fields":{"z":{"integerValue":"1"},"a":{"mapValue":{"fields":{"b":{"booleanValue":false}}}}}}})";
        QTest::newRow("empty map") << "{}" << R"({"mapValue":{}})";
    }
    void typedValuesRoundTrip() {
        QFETCH(QString, plain);
        QFETCH(QString, typed);
        const Json p = Json::parse(plain.toStdString());
        // One table checks both directions: the plain value is encoded and compared with the typed
        // text, then the typed text is decoded and compared with the plain one.
        QCOMPARE(json::dump(FirestoreClient::toValue(p)), typed);
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(typed.toStdString()))), plain);
    }

    // These are checked in the reading direction only. Timestamps turn into their text and geo
    // points into a plain map, so the plain result no longer tells which type it came from.
    void otherTypedValuesReadAsPlain() {
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"timestampValue":"2026-01-02T03:04:05.678Z"})"))),
                 QStringLiteral(R"("2026-01-02T03:04:05.678Z")"));
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"geoPointValue":{"latitude":1.5,"longitude":-2.0}})"))),
                 QStringLiteral(R"({"latitude":1.5,"longitude":-2.0})"));
        // This is -(2^53 + 1), the first negative integer a double cannot hold. A detour through
        // floating point would give -9007199254740992, so the string must be parsed as a 64-bit
        // integer.
        QCOMPARE(json::dump(FirestoreClient::fromValue(Json::parse(R"({"integerValue":"-9007199254740993"})"))),
                 QStringLiteral("-9007199254740993"));
        // A name with a hyphen has to stand in backticks, and a backtick inside a name is escaped
        // with a backslash. The segments are then joined with dots, so the field a`b becomes
        // `a\`b` within the path.
        QCOMPARE(FirestoreClient::fieldPath({QStringLiteral("shop-name"), QStringLiteral("a`b")}),
                 QStringLiteral("`shop-name`.`a\\`b`"));
    }

    // --- start-up and the sign-in state stream -------------------------------------------------

    void firstEventIsNoneWhenNothingPersisted() {
        FirebaseAuth auth;
        // The spy is attached after construction and still records the first event, so the
        // constructor must not emit it directly: it has to come from a later turn of the event
        // loop, which QTRY_COMPARE runs.
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        QVERIFY(auth.currentUser().isNull());
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(userOf(spy, 0).isNull());
        QVERIFY(auth.initialStateSent());

        // A listener that comes later still starts with a first event.
        QObject late;
        // The signal has already fired by now, so connecting to it would bring nothing until the
        // next change. subscribe() gives each new listener a first call of its own, tied to the
        // lifetime of the context object.
        QList<FirebaseUser> seen;
        auth.subscribe(&late, [&seen](const FirebaseUser& u) { seen << u; });
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(seen.first().isNull());
    }

    void persistedSignInIsRestoredWithoutNetwork() {
        FirebaseUser user;
        {
            // The inner block destroys the first client before the second is built, so the
            // restored user can only come from the session file.
            FirebaseAuth first;
            user = signUp(first, QStringLiteral("owner@shop.test"));
            QVERIFY(!user.isNull());
        }
        // Nothing answers now: starting must not need to.
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        FirebaseAuth restored;
        // Read before any event loop has run: the constructor itself loads the session, and
        // currentUser() is right from the first moment, ahead of the first event.
        QCOMPARE(restored.currentUser(), user);
        QSignalSpy spy(&restored, &FirebaseAuth::authStateChanged);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(userOf(spy, 0), user);
        // Gives a late second event time to show up, for instance from a background request that
        // fails on the closed port. One start must bring exactly one event.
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
        // The token from sign-up still has time left and would be handed out without a request.
        // Insisting on a new one shows that the refresh token was stored too and still works after
        // a restart.
        const IdTokenResult token = QCoro::waitFor(restored.getIdToken(true));
        QVERIFY2(token.ok(), qPrintable(token.code));
        QCOMPARE(countRequests(server, QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
        // Nothing was written for this user, so the document does not exist, yet ok() holds: the
        // backend accepted the new token, and a missing document is not an error.
        const FirestoreDocument doc = QCoro::waitFor(FirestoreClient(restored).getDocument(QStringLiteral("users"), user.uid));
        QVERIFY2(doc.ok(), qPrintable(doc.code + doc.message));
    }

    // --- accounts ----------------------------------------------------------------------------

    void signUpSignsInUnverifiedAndKeepsTokensOutOfThePreferences() {
        FirebaseAuth auth;
        // Waits for the first event before the spy is attached. Otherwise that event could be
        // recorded as well, and the count of 1 below would no longer speak of the sign-up alone.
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
        // The mask drops the file type bits and keeps the permissions. 0600 lets only the owning
        // user read and write the file, which holds the refresh token and the ID token in plain
        // JSON.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json stored = Json::parse(f.readAll().toStdString());
        const QString refresh = json::text(stored, "refreshToken");
        QVERIFY(!refresh.isEmpty());
        // Goes through the values of all stored preferences, not one known key, so the token is
        // found under whatever name it might be written.
        for (const QString& key : Preferences::instance().keys())
            QVERIFY(!Preferences::instance().stringOr(key).contains(refresh));

        // The answer to another program holds no password hash either.
        const RawAnswer lookup = raw("POST", Settings::instance().value(QStringLiteral("firebase_auth_url")) +
                                                 QStringLiteral("/accounts:lookup?key=k"),
                                     json::dumpBytes(Json{{"idToken", json::text(stored, "idToken").toStdString()}}),
                                     {{"Content-Type", "application/json"}});
        // The status is checked first, because an error answer would hold none of the texts looked
        // for below and the test would pass without having seen a user record.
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
        // The account has to exist while nobody is signed in. The spy comes after this call
        // because signOut() emits its event before it returns, and only the refused sign-up should
        // be measured.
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
        // Signing out before the link is followed makes the next sign-in read the account anew, so
        // its unverified flag is the server's answer and not left over from sign-up.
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
        // reload() has to update the stored user as well as its own result. No authStateChanged
        // goes out, so code that waits for verification must call reload() and look at the user
        // itself.
        QVERIFY(auth.currentUser().emailVerified);
        QCOMPARE(spy.count(), 0);

        QVERIFY(auth.signOut());
        in = QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("verify@shop.test"), kPassword));
        QVERIFY(in.user.emailVerified);
    }

    void wrongPasswordAndUnknownAddress_data() {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        // Three cases for each setting make six rows. With protection on, a wrong password and an
        // unknown address give the same code, so the answer does not tell which addresses have
        // accounts. With it off the two differ. An empty address is invalid-email either way.
        for (const bool protection : {true, false}) {
            const char* way = protection ? "protected: " : "unprotected: ";
            QTest::addRow("%swrong password", way) << protection << "known@shop.test" << "not-it!"
                                                  << (protection ? "invalid-credential" : "wrong-password");
            QTest::addRow("%sunknown address", way) << protection << "nobody@shop.test" << kPassword
                                                   << (protection ? "invalid-credential" : "user-not-found");
            QTest::addRow("%sempty address", way) << protection << "" << kPassword << "invalid-email";
        }
    }
    void wrongPasswordAndUnknownAddress() {
        QFETCH(bool, protection);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        // Set for each row, since init() resets the backend before each of them and thereby turns
        // the protection on again.
        QVERIFY(setEnumerationProtection(protection));
        {
            // Creates the account through a client with its own session file. The client under
            // test then starts with nobody signed in, and the check that the default session file
            // does not exist keeps its meaning.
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

        // Plays a second device: with its own session file it can sign in and out without touching
        // the session of auth, which stays open from before the reset.
        FirebaseAuth other(nullptr, fx->dir() + QStringLiteral("/other_session.json"));
        const AuthResult sent = QCoro::waitFor(other.sendPasswordResetEmail(QStringLiteral("reset@shop.test")));
        QVERIFY2(sent.ok(), qPrintable(sent.code));
        const Json mail = lastMail(QStringLiteral("reset@shop.test"), QStringLiteral("PASSWORD_RESET"));
        const QString code = json::text(mail, "oobCode");
        QVERIFY(json::text(mail, "link").contains(QLatin1String("mode=resetPassword&oobCode=") + code));

        // The person opens the link and chooses a new password.
        const RawAnswer form = raw("GET", json::text(mail, "link"));
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.contains("newPassword"));
        // The form body is what the page from the link would submit. The code from the mail is all
        // that authorises the change: no ID token goes with it.
        const QByteArray post = "mode=resetPassword&oobCode=" + code.toUtf8() + "&newPassword=brand-new";
        QCOMPARE(raw("POST", server.baseUrl() + QStringLiteral("/__/auth/action"), post,
                     {{"Content-Type", "application/x-www-form-urlencoded"}})
                     .status,
                 200);

        // The old password gives invalid-credential and not wrong-password because enumeration
        // protection is on after the reset in init().
        QCOMPARE(QCoro::waitFor(other.signInWithEmailAndPassword(QStringLiteral("reset@shop.test"), kPassword)).code,
                 QStringLiteral("invalid-credential"));
        QVERIFY(QCoro::waitFor(other.signInWithEmailAndPassword(QStringLiteral("reset@shop.test"), QStringLiteral("brand-new"))).ok());

        // The session from before the reset can no longer refresh: it is signed out.
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        // The ID token from sign-up still has time left, so a plain call would return it and never
        // ask the server. Insisting on a new one forces the refresh, and only that reveals the
        // revoked session.
        const IdTokenResult token = QCoro::waitFor(auth.getIdToken(true));
        QCOMPARE(token.code, QStringLiteral("user-token-expired"));
        QVERIFY(auth.currentUser().isNull());
        // The refused refresh acts as a sign-out: by the time the result is there, the user is
        // cleared, one event with a null user has gone out and the session file is deleted.
        QCOMPARE(spy.count(), 1);
        QVERIFY(userOf(spy, 0).isNull());
        QVERIFY(!QFile::exists(sessionFile()));
    }

    // A project with enumeration protection does not say whether an address has an account.
    void passwordResetForAnUnknownAddress_data() {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        // An empty code means success. The caller gets the same answer as for a real account,
        // while a malformed address is refused under both settings because that says nothing about
        // accounts.
        QTest::newRow("protected") << true << "nobody@shop.test" << QString();
        QTest::newRow("unprotected") << false << "nobody@shop.test" << "user-not-found";
        QTest::newRow("protected, not an address") << true << "no-at-sign" << "invalid-email";
        QTest::newRow("unprotected, not an address") << false << "no-at-sign" << "invalid-email";
    }
    void passwordResetForAnUnknownAddress() {
        QFETCH(bool, protection);
        QFETCH(QString, email);
        QFETCH(QString, code);
        QVERIFY(setEnumerationProtection(protection));
        FirebaseAuth auth;
        QCOMPARE(QCoro::waitFor(auth.sendPasswordResetEmail(email)).code, code);
        // Holds for all four rows: even where the request reports success, no mail is sent to an
        // address without an account.
        QVERIFY(outbox().empty());
    }

    void enumerationProtectionComesBackOnAtReset() {
        // Turned off first, so the test shows that the reset itself restores the setting. If it
        // stayed off, the sign-in below would give user-not-found.
        QVERIFY(setEnumerationProtection(false));
        QVERIFY(server.reset());
        FirebaseAuth auth;
        QCOMPARE(QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("nobody@shop.test"), kPassword)).code,
                 QStringLiteral("invalid-credential"));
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
            // Without a user the call is answered with a code of its own, so callers can tell this
            // case from a network failure.
            QCOMPARE(QCoro::waitFor(auth.sendEmailVerification()).code, QStringLiteral("no-current-user"));
        }
        // A new client stands for the next start of the application: with the file gone it finds
        // nobody to restore.
        FirebaseAuth next;
        QVERIFY(next.currentUser().isNull());
    }

    // --- ID tokens ---------------------------------------------------------------------------

    void tokenIsRefreshedWhenItNearsExpiry() {
        // seams owns the clock, and the raw pointer is kept only to move the time. It is installed
        // before the client is built, so the expiry of the first token is already reckoned in fake
        // time.
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("token@shop.test"));
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        const QString path = QStringLiteral("/securetoken.googleapis.com/v1/token");

        const IdTokenResult first = QCoro::waitFor(auth.getIdToken());
        QVERIFY(first.ok());
        // An exact comparison works because the fake clock stands still between the steps: a token
        // lasts 3600 seconds from the moment it was received.
        QCOMPARE(first.expiresAt, clock->current.addSecs(3600));
        QCOMPARE(countRequests(server, path), 0);

        // 54 minutes of 60 have passed, so 360 seconds are left. Two more minutes leave 240. The
        // point at which the client starts to refresh therefore lies between four and six minutes
        // before expiry.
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
        // Still 1: the document read used the token just fetched, as it has a full hour left.
        QCOMPARE(countRequests(server, path), 1);
    }

    // A caller that waits for another caller's refresh goes on once: with the refresh's answer, or
    // with the end of its own time limit, whichever came first, also when both come in one turn
    // of the event loop. (The waiter insists on a new token, so a token in hand does not stand in
    // for the answer.)
    void refreshWaiterGoesOnOnce_data() {
        QTest::addColumn<bool>("limitFirst");
        QTest::newRow("answer, then the limit") << false;
        QTest::newRow("limit, then the answer") << true;
    }
    void refreshWaiterGoesOnOnce() {
        QFETCH(bool, limitFirst);
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        QVERIFY(!signUp(auth, QStringLiteral("together@shop.test")).isNull());
        // 7200 seconds on a token that lasts 3600, so even the first caller, who does not insist
        // on a new token, has to start a refresh.
        clock->current = clock->current.addSecs(2 * 3600); // the ID token has expired
        // Installed after the sign-up, so the timers created from here on end only when the test
        // fires them. The ten-minute limit of the waiter can then run out at a chosen moment and
        // without real waiting.
        ManualTimers* timers = ManualTimers::install();

        // The waiter's limit ends while the refresh tells that it is done: before the waiter hears
        // it when connected first; after it, when connected last, there is no limit left to end.
        QObject endsLimit;
        // -1 shows that the handler never ran. Afterwards it holds the number of timers fired, so
        // 0 says that the waiter's timer was already gone.
        int ended = -1;
        const auto endLimit = [&] {
            // Direct connections are called in the order in which they were made. Connected before
            // the waiter, this handler ends the limit first; connected after it, the waiter has
            // already taken the answer. The whole test rests on that order.
            connect(&auth, &FirebaseAuth::tokenRefreshFinished, &endsLimit, [&] { ended = timers->fireAll(); });
        };
        if (limitFirst) endLimit();
        auto refreshing = auth.getIdToken();
        // Joins the refresh that the line above has started and brings its own limit of ten
        // minutes. This call is what connects the waiter to tokenRefreshFinished, so it must stand
        // between the two possible endLimit() calls.
        auto waiting = auth.getIdToken(true, 10min);
        if (!limitFirst) endLimit();

        const IdTokenResult refreshed = QCoro::waitFor(std::move(refreshing));
        const IdTokenResult waited = QCoro::waitFor(std::move(waiting));
        QVERIFY2(refreshed.ok(), qPrintable(refreshed.code));
        QCOMPARE(ended, limitFirst ? 1 : 0);
        // When the limit comes first the waiter fails with no token, although the refresh itself
        // succeeded and its own caller gets one. The answer that follows in the same turn must not
        // change that result.
        if (limitFirst) {
            QCOMPARE(waited.code, QStringLiteral("network-request-failed"));
            QVERIFY(waited.token.isEmpty());
        } else {
            QVERIFY2(waited.ok(), qPrintable(waited.code));
            QCOMPARE(waited.token, refreshed.token);
        }
        // The waiter has to drop its timer whichever way it ends. One left running could later
        // resume a coroutine that has already finished.
        QCOMPARE(timers->activeCount(), 0);
        // Two more turns of the event loop let anything still queued for the waiter run, so a
        // second resumption would surface here and not in a later test.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(countRequests(server, QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
        QVERIFY(!auth.currentUser().isNull());
    }

    // Only a refusal of the refresh token itself ends the session. Anything else (server
    // trouble, throttling, a quota, a key or project problem, no answer) keeps the owner signed
    // in; a signed-in user's document request then does not go out at all, and once the token
    // service answers again the same session carries on.
    void failedRefreshes_data() {
        // The message decides, not the status alone: 400 with TOO_MANY_ATTEMPTS_TRY_LATER keeps
        // the session while 400 with TOKEN_EXPIRED ends it, and 403 goes either way depending on
        // whether the text names the token or a blocked service.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // the error message of a Google error body; empty: none
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("endsSession");
        QTest::newRow("503") << 503 << QString() << false << false;
        QTest::newRow("503 unavailable") << 503 << "The service is currently unavailable." << false << false;
        QTest::newRow("500") << 500 << "INTERNAL_ERROR" << false << false;
        QTest::newRow("429 throttled") << 429 << "TOO_MANY_ATTEMPTS_TRY_LATER" << false << false;
        QTest::newRow("400 throttled") << 400 << "TOO_MANY_ATTEMPTS_TRY_LATER : Try again later" << false << false;
        QTest::newRow("quota") << 429 << "QUOTA_EXCEEDED" << false << false;
        QTest::newRow("key") << 400 << "API key not valid. Please pass a valid API key." << false << false;
        QTest::newRow("service blocked")
            << 403 << "Requests to this API securetoken.googleapis.com method GrantToken are blocked." << false << false;
        // Here the connection is dropped, so no status arrives at all. The 0 is only a filler for
        // the fault request.
        QTest::newRow("no answer") << 0 << QString() << true << false;
        QTest::newRow("expired") << 400 << "TOKEN_EXPIRED" << false << true;
        QTest::newRow("disabled") << 400 << "USER_DISABLED" << false << true;
        QTest::newRow("deleted") << 400 << "USER_NOT_FOUND" << false << true;
        QTest::newRow("revoked") << 400 << "INVALID_REFRESH_TOKEN" << false << true;
        QTest::newRow("grant type") << 400 << "INVALID_GRANT_TYPE" << false << true;
        QTest::newRow("missing") << 400 << "MISSING_REFRESH_TOKEN" << false << true;
        QTest::newRow("401 naming the token") << 401 << "Invalid refresh token" << false << true;
        QTest::newRow("403 naming the token") << 403 << "INVALID_ID_TOKEN : bad signature" << false << true;
    }
    void failedRefreshes() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, drop);
        QFETCH(bool, endsSession);
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("outage@shop.test"));
        QVERIFY(!user.isNull());
        clock->current = clock->current.addSecs(2 * 3600); // the ID token has expired
        const QString tokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");
        const QString docPath =
            QStringLiteral("/firestore.googleapis.com/v1/projects/qrd-test/databases/(default)/documents/users/") + user.uid;
        Json body;
        // The inner "status" is the same for all rows, so the different outcomes cannot come from
        // it. Rows without a message send no body, as a proxy or an overloaded front end might.
        if (!message.isEmpty())
            body = Json{{"error", Json{{"code", status}, {"message", message.toStdString()}, {"status", "UNAVAILABLE"}}}};
        QVERIFY(fault(tokenPath, status, body, drop));
        QSignalSpy spy(&auth, &FirebaseAuth::authStateChanged);
        LogCapture log;

        FirestoreClient fs(auth);
        // The document read is what sets off the refresh, since it needs an ID token first. The
        // two codes let the caller tell a lost session, which needs a new sign-in, from an outage
        // that may pass.
        const FirestoreDocument doc = QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid));
        QCOMPARE(doc.code, endsSession ? QStringLiteral("unauthenticated") : QStringLiteral("unavailable"));
        QCOMPARE(countRequests(server, docPath), 0); // never sent without the owner's token
        // (A dropped connection may be tried twice by the network stack itself.)
        const int tries = countRequests(server, tokenPath);
        QVERIFY(tries >= 1);
        QCOMPARE(auth.currentUser().isNull(), endsSession);
        QCOMPARE(QFile::exists(sessionFile()), !endsSession);
        QCOMPARE(spy.count(), endsSession ? 1 : 0);

        const IdTokenResult again = QCoro::waitFor(auth.getIdToken());
        QVERIFY(!again.ok());
        // sessionEnded belongs to the call that ended the session, and that was the one behind the
        // document read. This later call either finds no user or meets another passing failure.
        QCOMPARE(again.sessionEnded, false); // the second call finds nobody signed in, or fails the same way
        if (endsSession) {
            QCOMPARE(countRequests(server, tokenPath), tries); // nobody left to refresh for
            return;
        }
        QVERIFY(countRequests(server, tokenPath) > tries); // each request tries again
        QVERIFY(log.containsPrefix(QStringLiteral("Firebase token refresh failed, session kept: ")));

        // The token service is back: the same session gets a fresh token and its document.
        QVERIFY(server.control("DELETE", QStringLiteral("faults")).contains("true"));
        const FirestoreDocument back = QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid));
        QVERIFY2(back.ok(), qPrintable(back.code + back.message));
        // Exactly one document request in the whole test: the read during the outage was held
        // back, and this one went out with a fresh token.
        QCOMPARE(countRequests(server, docPath), 1);
        QCOMPARE(auth.currentUser(), user);
        QCOMPARE(spy.count(), 0);
    }

    // Refreshing comes early: while the token service is out, a token with minutes left still
    // serves, unless the caller insists on a new one.
    void tokenWithTimeLeftOutlivesAFailedRefresh() {
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        QVERIFY(!signUp(auth, QStringLiteral("early@shop.test")).isNull());
        const IdTokenResult first = QCoro::waitFor(auth.getIdToken());
        QVERIFY(first.ok());
        QVERIFY(fault(QStringLiteral("/securetoken.googleapis.com/v1/token"), 503, Json()));

        // 180 seconds left is inside the period in which the client tries to refresh. The try
        // fails with 503 and the old token is handed out, because it can still serve a request.
        clock->current = clock->current.addSecs(57 * 60); // three minutes left
        const IdTokenResult kept = QCoro::waitFor(auth.getIdToken());
        QVERIFY2(kept.ok(), qPrintable(kept.code));
        QCOMPARE(kept.token, first.token);
        // Insisting means that the old token was not good enough, for instance after a change to
        // the account, so there is no falling back on it here.
        QVERIFY(!QCoro::waitFor(auth.getIdToken(true)).ok());

        // Adds 150 seconds, so 30 are left of the hour. A token this close to its end might expire
        // on the way to the server, so the call fails, yet the owner stays signed in.
        clock->current = clock->current.addSecs(2 * 60 + 30); // thirty seconds left: too late to use
        QVERIFY(!QCoro::waitFor(auth.getIdToken()).ok());
        QVERIFY(!auth.currentUser().isNull());
    }

    void backendRejectsExpiredAndForgedTokens() {
        // The token's life passes on the backend's test clock and on the application's clock, not
        // in real time: nothing here depends on how fast the machine is.
        TestServer shortLived;
        // The server process takes its environment from this one when it starts, so the variable
        // has to be set before start(). It is removed again before the result is checked, because
        // a failed QVERIFY returns at once and would leave it to later tests.
        qputenv("QRD_SERVER_ID_TOKEN_TTL", "60");
        const bool started = shortLived.start();
        qunsetenv("QRD_SERVER_ID_TOKEN_TTL");
        QVERIFY(started);
        auto clock = std::make_unique<FakeClock>();
        // Taken before the unique_ptr is moved into the seam; afterwards clock is null and this is
        // the only way to move the time.
        FakeClock* appClock = clock.get();
        appClock->current = QDateTime::currentDateTime();
        seams::setClock(std::move(clock));
        pointAt(shortLived.baseUrl());
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("short@shop.test"));
        QFile f(sessionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read from the session file and not through getIdToken(), which could refresh it. The
        // test needs this very token later, after it has expired.
        const QByteArray token = json::text(Json::parse(f.readAll().toStdString()), "idToken").toUtf8();
        const QString docUrl = shortLived.baseUrl() +
                               QStringLiteral("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents/users/") +
                               user.uid;

        QCOMPARE(raw("GET", docUrl, {}, {{"Authorization", "Bearer " + token}}).status, 404); // allowed, no document
        QByteArray forged = token;
        // Swapping in A or B guarantees a different character. The last one is left alone because
        // in base64url it may carry spare bits that decoding ignores, and the signature could then
        // stay the same.
        forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
        QCOMPARE(raw("GET", docUrl, {}, {{"Authorization", "Bearer " + forged}}).status, 401);
        // A request without a token is anonymous and gets 403 from the access rules, while a token
        // that is present but invalid gets 401.
        QCOMPARE(raw("GET", docUrl).status, 403);
        // 61 seconds is just past the 60 the token lasts. Both clocks must move: the backend's to
        // refuse the old token, the application's so that the client sees it needs a new one.
        QVERIFY(shortLived.advanceClock(61));
        appClock->current = appClock->current.addSecs(61);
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
        // The data is an empty object and not null, so callers can look up fields without first
        // asking whether the document exists.
        QVERIFY(doc.data.is_object() && doc.data.empty());
    }

    // Only a 404 about the document itself means "no document". One about the database or the
    // project (a wrong project id or base URL) is a failure, logged as a configuration error,
    // for reads and writes alike.
    void missingDatabaseIsNoMissingDocument_data() {
        // Both methods are covered because reads and writes treat a 404 differently in the
        // ordinary case: for a read it means no document and success, for an update it is a
        // failure.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message"); // empty: a 404 without a Google error body
        const QString database = QStringLiteral(
            "The database (default) does not exist for project qrd-test Please visit "
            "https://console.cloud.google.com/datastore/setup?project=qrd-test to add a Cloud Datastore or Cloud "
            "Firestore database.");
        const QString project = QStringLiteral("Project 'qrd-test' not found or permission denied.");
        QTest::newRow("read, no database") << "GET" << database;
        QTest::newRow("read, no project") << "GET" << project;
        QTest::newRow("read, bare 404") << "GET" << QString();
        QTest::newRow("update, no database") << "PATCH" << database;
    }
    void missingDatabaseIsNoMissingDocument() {
        QFETCH(QString, method);
        QFETCH(QString, message);
        FirebaseAuth auth;
        const FirebaseUser user = signUp(auth, QStringLiteral("config@shop.test"));
        const QString docPath =
            QStringLiteral("/firestore.googleapis.com/v1/projects/qrd-test/databases/(default)/documents/users/") + user.uid;
        Json body;
        if (!message.isEmpty())
            body = Json{{"error", Json{{"code", 404}, {"message", message.toStdString()}, {"status", "NOT_FOUND"}}}};
        // The fault is bound to one path and method, so the sign-up above and the token service
        // work as usual.
        QVERIFY(fault(docPath, 404, body, false, method));
        LogCapture log;
        FirestoreClient fs(auth);
        QString code;
        QString text;
        if (method == QLatin1String("GET")) {
            const FirestoreDocument doc = QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid));
            QVERIFY(!doc.exists);
            code = doc.code;
            text = doc.message;
        } else {
            const FirestoreResult r = QCoro::waitFor(fs.updateDocument(QStringLiteral("users"), user.uid, Json{{"a", 1}}));
            code = r.code;
            text = r.message;
        }
        // An update of a missing document gives this same code, so the log line below is what
        // marks the configuration error. For the bare 404 no wording is fixed, only that the log
        // repeats the message the caller got.
        QCOMPARE(code, QStringLiteral("not-found"));
        if (!message.isEmpty()) QCOMPARE(text, message);
        QVERIFY(log.contains(QStringLiteral("Cloud Firestore configuration error (check the project id and base URL): ") + text));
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
        // A marker and not a time: the server puts its own clock's value in its place, so a wrong
        // clock on this machine does not matter. The read below must give a valid date.
        whole["createdAt"] = FirestoreClient::serverTimestamp();
        FirestoreResult w = QCoro::waitFor(fs.setDocument(users, user.uid, whole));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        FirestoreDocument doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QVERIFY(doc.exists);
        // Fields are read by name: Firestore keeps no order.
        QCOMPARE(doc.data.size(), size_t(6));
        for (const char* key : {"email", "role", "shopName", "shopContactNumber", "shopAddress"})
            QCOMPARE(json::text(doc.data, key), json::text(whole, key));
        QVERIFY(QDateTime::fromString(json::text(doc.data, "createdAt"), Qt::ISODateWithMs).isValid());

        // Sign-in merges its fields; the rest stays. Nested maps merge too.
        Json merge = Json::object();
        merge["lastSignedIn"] = FirestoreClient::serverTimestamp();
        merge["version"] = 1.1;
        merge["limits"] = Json{{"staff", 3}};
        w = QCoro::waitFor(fs.setDocument(users, user.uid, merge, FirestoreClient::SetMode::Merge));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        // The earlier merge set limits.staff to 3. This one names only limits.branches, so both
        // must be there afterwards. The null is stored as a value and does not remove the field.
        w = QCoro::waitFor(fs.setDocument(users, user.uid, Json{{"limits", Json{{"branches", 1}}}, {"branch_id", nullptr}},
                                          FirestoreClient::SetMode::Merge));
        QVERIFY2(w.ok(), qPrintable(w.code + w.message));
        doc = QCoro::waitFor(fs.getDocument(users, user.uid));
        QCOMPARE(json::text(doc.data, "shopName"), QStringLiteral("Clear View"));
        QCOMPARE(json::dump(doc.data["version"]), QStringLiteral("1.1"));
        QCOMPARE(doc.data["limits"].size(), size_t(2));
        QCOMPARE(json::dump(doc.data["limits"]["staff"]), QStringLiteral("3"));
        QCOMPARE(json::dump(doc.data["limits"]["branches"]), QStringLiteral("1"));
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
        // Comparing the whole document as text shows that all earlier fields are gone, and that
        // 3.0 came back as a real number.
        QCOMPARE(json::dump(doc.data), QStringLiteral(R"({"only":3.0})"));
    }

    void updateOfAMissingDocumentFails_data() {
        QTest::addColumn<bool>("withTimestamp");
        // The timestamp makes the update take another route: a server-side value cannot be sent in
        // a plain PATCH and goes through a commit. Each route has to demand an existing document
        // on its own.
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
        // A failed update must leave nothing behind. Otherwise a half-filled document with only
        // shopName would look like a finished profile at the next read.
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
        // After signing out the request still goes out, without a token, and the rules refuse it.
        // That differs from a session that ends during a refresh, where the client itself answers
        // unauthenticated.
        QCOMPARE(QCoro::waitFor(fs.getDocument(QStringLiteral("users"), mine.uid)).code, QStringLiteral("permission-denied"));
    }

    // --- no answer -----------------------------------------------------------------------------

    void serverThatNeverAnswers() {
        StallServer stall;
        pointAt(stall.baseUrl());
        // Shortens the limit so that the test takes fractions of a second. The log line checked
        // below quotes this value, so the two have to be changed together.
        seams::setTimeout(QStringLiteral("firebase.request"), 300ms);
        FirebaseAuth auth;
        LogCapture log;
        const AuthResult r = QCoro::waitFor(auth.signInWithEmailAndPassword(QStringLiteral("a@shop.test"), kPassword));
        QCOMPARE(r.code, QStringLiteral("network-request-failed"));
        QVERIFY(log.contains(QStringLiteral("Firebase request without answer: No answer within 300 ms")));
        QVERIFY(auth.currentUser().isNull());
        QCOMPARE(QCoro::waitFor(auth.sendPasswordResetEmail(QStringLiteral("a@shop.test"))).code,
                 QStringLiteral("network-request-failed"));
        // The sign-in request carries the password in its body, so an error report that logged the
        // request would give it away.
        for (const QString& line : log.lines()) QVERIFY2(!line.contains(kPassword), qPrintable(line));
    }

    void closedPortIsNetworkFailure() {
        // Refused at once, unlike the stalled server, where the time limit has to run out. Callers
        // get the same code for both and need no separate handling.
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        FirebaseAuth auth;
        QCOMPARE(QCoro::waitFor(auth.createUserWithEmailAndPassword(QStringLiteral("a@shop.test"), kPassword)).code,
                 QStringLiteral("network-request-failed"));
    }

    void reloadAndDocumentReadGiveUpAtTheirLimits() {
        FirebaseAuth auth;
        // The sign-up needs a backend that answers, so the switch to the stalled one comes after
        // it. The token is fresh, which means that the document read below does not wait for a
        // refresh first and runs into its own limit.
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
        // The read gets its limit from sessionReadTimeout(), called here after the 300 ms were
        // set. exists is false in this failure too, so callers must look at the code before they
        // conclude that there is no document.
        const FirestoreDocument doc =
            QCoro::waitFor(fs.getDocument(QStringLiteral("users"), user.uid, FirestoreClient::sessionReadTimeout()));
        QCOMPARE(doc.code, QStringLiteral("unavailable"));
        QVERIFY(!doc.exists);
        QCOMPARE(spy.count(), 0);
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc has to be included
// here, after the class is complete. Without it the meta-object would be missing and the test
// would not link.
QRD_TEST_GUILESS_MAIN(TestFirebase)
#include "test_firebase.moc"
