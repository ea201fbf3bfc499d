// The owner's Firebase ID token as the credential of backend requests, while the token service
// is out: reads come from the read cache, writes wait in the write queue, the session stays, and
// no request reaches the backend without the owner's token.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/shortcuts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QFile>
#include <QtTest>

using shortcuts::offlineQueue;

namespace {

const QString kTokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");
const QString kRecords = QStringLiteral("/api/prescriptions");


} // namespace

class TestFirebaseCredentials : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    FakeClock* clock = nullptr;

    // The requests that reached a path.
    QList<Json> received(const QString& method, const QString& path) {
        QList<Json> out;
        for (const Json& e : Json::parse(server.requestLog().toStdString()))
            if (json::text(e, "method") == method && json::text(e, "path") == path) out << e;
        return out;
    }

    bool faultTokenService(int status, const Json& body) {
        Json f{{"method", "POST"}, {"path", kTokenPath.toStdString()}, {"status", status}};
        if (!body.is_null()) f["body"] = body;
        int st = 0;
        server.control("POST", QStringLiteral("faults"), json::dumpBytes(f), &st);
        return st == 200;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        testauth::pointFirebaseAt(server.baseUrl());
        QVERIFY(server.reset());
        auto fake = std::make_unique<FakeClock>();
        clock = fake.get();
        seams::setClock(std::move(fake));
    }
    void cleanup() {
        Credentials::instance().setIdTokenProvider({});
        fx.reset();
    }

    void tokenServiceOutageKeepsTheShopWorking() {
        FirebaseAuth auth(nullptr, fx->dir() + QStringLiteral("/firebase_session.json"));
        installFirebaseCredentials(auth);
        const AuthResult signedUp = QCoro::waitFor(
            auth.createUserWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")));
        QVERIFY2(signedUp.ok(), qPrintable(signedUp.code));
        const QString uid = signedUp.user.uid;
        Preferences::instance().setString(QLatin1String(prefkeys::uid), uid);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), uid);
        ApiService& api = ApiService::instance();
        const Json params{{"user_id", uid.toStdString()}};

        // Online with a fresh token: the list is read, and kept in the read cache.
        const ApiResponse fresh = QCoro::waitFor(api.get(kRecords, params));
        QVERIFY2(fresh.ok() && fresh.fromServer(), qPrintable(fresh.errorText));

        // An hour later the token has expired, and the token service answers 503, then 429.
        clock->current = clock->current.addSecs(2 * 3600);
        const QList<std::pair<int, Json>> outages{
            {503, Json()},
            {429, Json{{"error", Json{{"code", 429}, {"message", "TOO_MANY_ATTEMPTS_TRY_LATER"},
                                      {"status", "RESOURCE_EXHAUSTED"}}}}},
        };
        int written = 0;
        for (const auto& [status, body] : outages) {
            QVERIFY(server.control("DELETE", QStringLiteral("faults")).contains("true"));
            QVERIFY(faultTokenService(status, body));
            const ApiResponse read = QCoro::waitFor(api.get(kRecords, params));
            QVERIFY(read.ok());
            QCOMPARE(read.source, ApiResponse::Source::Cache);
            QCOMPARE(json::dump(read.data), json::dump(fresh.data));

            const Json record{{"user_id", uid.toStdString()}, {"customer_name", "Ayesha"}, {"total", ++written}};
            const ApiResponse write = QCoro::waitFor(api.post(kRecords, record));
            QVERIFY(write.ok());
            QVERIFY(write.isOfflineAnswer());
            QCOMPARE(write.message(), QStringLiteral("Saved locally for offline sync"));
            QCOMPARE(int(offlineQueue().size()), written);

            // A replay while the token service is still out sends nothing and keeps the queue.
            QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
            QCOMPARE(int(offlineQueue().size()), written);

            QCOMPARE(auth.currentUser().uid, uid); // the session stays
            QVERIFY(QFile::exists(fx->dir() + QStringLiteral("/firebase_session.json")));
        }
        QCOMPARE(received(QStringLiteral("GET"), kRecords).size(), 1);
        QVERIFY(received(QStringLiteral("POST"), kRecords).isEmpty());
        QVERIFY(received(QStringLiteral("POST"), kTokenPath).size() >= 4); // every request tried again

        // The token service answers again: the queue goes out, with the owner's new token.
        QVERIFY(server.control("DELETE", QStringLiteral("faults")).contains("true"));
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        QVERIFY(offlineQueue().isEmpty());
        const QList<Json> posts = received(QStringLiteral("POST"), kRecords);
        QCOMPARE(posts.size(), 2);
        const QString bearer = QStringLiteral("Bearer ") + QCoro::waitFor(auth.getIdToken()).token;
        for (const Json& p : posts) QCOMPARE(json::text(p["headers"], "Authorization"), bearer);

        // Nothing ever reached the backend without the credential.
        for (const Json& e : Json::parse(server.requestLog().toStdString()))
            if (json::text(e, "path").startsWith(QLatin1String("/api/")))
                QVERIFY2(!json::text(e["headers"], "Authorization").isEmpty(), qPrintable(json::dump(e)));
    }

    // A token service that ends the session drops the credential: the requests that follow go as
    // a signed-out client's (and are refused), not as unanswered ones that would wait in the queue.
    void endedSessionDropsTheCredential() {
        FirebaseAuth auth(nullptr, fx->dir() + QStringLiteral("/firebase_session.json"));
        installFirebaseCredentials(auth);
        QVERIFY(QCoro::waitFor(auth.createUserWithEmailAndPassword(QStringLiteral("gone@shop.test"),
                                                                   QStringLiteral("secret-1")))
                    .ok());
        clock->current = clock->current.addSecs(2 * 3600);
        QVERIFY(faultTokenService(400, Json{{"error", Json{{"code", 400}, {"message", "USER_DISABLED"},
                                                           {"status", "INVALID_ARGUMENT"}}}}));
        const BearerToken token = QCoro::waitFor(Credentials::instance().bearerToken());
        QVERIFY(token.token.isEmpty());
        QVERIFY(!token.noAnswer);
        QVERIFY(auth.currentUser().isNull());
        QVERIFY(!QFile::exists(fx->dir() + QStringLiteral("/firebase_session.json")));
    }
};

QRD_TEST_GUILESS_MAIN(TestFirebaseCredentials)
#include "test_firebase_credentials.moc"
