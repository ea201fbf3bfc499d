// The REST client against the real local backend: read cache, offline answers, write queue.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using jsontext::obj;
using shortcuts::offlineQueue;

using namespace std::chrono_literals;

namespace {
// Answers each request's status line and headers at once and holds its body until the test
// releases it: a request that reached this server never runs into its time limit, and the test
// sees how many requests are on the wire at a time.
class HoldServer : public QObject {
public:
    HoldServer() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int received() const { return m_received; }
    int onTheWire() const { return int(m_held.size()); }
    int mostOnTheWire() const { return m_most; }
    // Sends the held bodies, and answers every later request whole.
    void releaseAll() {
        m_released = true;
        for (QTcpSocket* s : std::as_const(m_held))
            s->write(kBody.toByteArray());
        m_held.clear();
    }

private:
    static constexpr QByteArrayView kBody = R"({"data":[{"id":"r1"}]})";
    void read(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
            buffer.remove(0, end + 4); // GET requests carry no body
            ++m_received;
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(kBody.size()) + "\r\n\r\n");
            if (m_released) {
                s->write(kBody.toByteArray());
            } else {
                m_held << s;
                m_most = qMax(m_most, int(m_held.size()));
            }
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QTcpSocket*> m_held;
    int m_received = 0;
    int m_most = 0;
    bool m_released = false;
};

} // namespace

class TestApiService : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void cacheKeysKeepTheCallersOrder() {
        ApiService api;
        const QString a = api._getCacheKey(QStringLiteral("/api/sales"), obj(R"({"page":1,"limit":10})"));
        const QString b = api._getCacheKey(QStringLiteral("/api/sales"), obj(R"({"limit":10,"page":1})"));
        QCOMPARE(a, QStringLiteral(R"(http_cache_/api/sales_{"page":1,"limit":10})"));
        QVERIFY(a != b);
        QCOMPARE(api._getCacheKey(QStringLiteral("/api/sales"), std::nullopt), QStringLiteral("http_cache_/api/sales_"));
        QCOMPARE(api._getCacheKey(QStringLiteral("/api/sales"), Json::object()), QStringLiteral("http_cache_/api/sales_{}"));
    }

    void getCachesAndAnswersFromCacheOnServerError() {
        ApiService api;
        const Json params = obj(R"({"user_id":"shop-1","page":1,"limit":10})");
        const Json params2 = obj(R"({"limit":10,"page":1,"user_id":"shop-1"})");
        auto created = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), obj(R"({"id":"s1","user_id":"shop-1","total":5})")));
        QVERIFY2(created.ok(), qPrintable(created.errorText));
        auto fresh = QCoro::waitFor(api.get(QStringLiteral("/api/sales"), params));
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.fromServer());
        QCOMPARE(fresh.data["data"].size(), size_t(1));
        QVERIFY(Preferences::instance().contains(api._getCacheKey(QStringLiteral("/api/sales"), params)));

        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales"), 500));
        LogCapture log;
        auto cached = QCoro::waitFor(api.get(QStringLiteral("/api/sales"), params));
        QVERIFY(cached.ok());
        QCOMPARE(cached.status, 200);
        QCOMPARE(cached.source, ApiResponse::Source::Cache);
        QCOMPARE(cached.data, fresh.data);
        QVERIFY(!cached.data.contains("offline"));
        QVERIFY(log.containsPrefix(QStringLiteral("📡 Offline Mode Notice for GET /api/sales: ")));
        QVERIFY(log.contains(QStringLiteral("📦 [Offline Cache Hit] Returning cached data for /api/sales")));

        // The same parameters in another order are another entry: nothing cached for it.
        auto other = QCoro::waitFor(api.get(QStringLiteral("/api/sales"), params2));
        QCOMPARE(other.source, ApiResponse::Source::Offline);
        QCOMPARE(json::dump(other.data),
                 QStringLiteral(R"({"data":[],"success":true,"offline":true,"message":"Operating in offline mode"})"));
        // No parameters after a call with an empty map (and the reverse) finds nothing either.
        auto none = QCoro::waitFor(api.get(QStringLiteral("/api/sales")));
        QCOMPARE(none.source, ApiResponse::Source::Offline);
    }

    void get404ReachesTheCaller() {
        ApiService api;
        LogCapture log;
        auto r = QCoro::waitFor(api.get(QStringLiteral("/api/sales/missing-id")));
        QCOMPARE(r.error, ApiResponse::Error::ErrorAnswer);
        QCOMPARE(r.status, 404);
        QVERIFY(!log.containsPrefix(QStringLiteral("📡")));
    }

    // Only an answer of exactly 200 is remembered: a 201 or 204 is returned as it came and a later
    // failure finds no entry.
    void onlyA200IsCached_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("201 with data") << 201 << R"({"data":[{"id":"x"}]})";
        QTest::newRow("204") << 204 << QString();
    }
    void onlyA200IsCached() {
        QFETCH(int, status);
        QFETCH(QString, body);
        Json fault{{"method", "GET"}, {"path", "/api/sales"}, {"status", status}, {"times", 1}};
        fault["body"] = body.isEmpty() ? Json::object() : Json::parse(body.toStdString());
        int st = 0;
        server.control("POST", QStringLiteral("faults"), json::dumpBytes(fault), &st);
        QCOMPARE(st, 200);
        ApiService api;
        auto r = QCoro::waitFor(api.get(QStringLiteral("/api/sales")));
        QVERIFY(r.ok());
        QCOMPARE(r.status, status);
        QVERIFY(r.fromServer());
        if (!body.isEmpty()) QCOMPARE(r.data, Json::parse(body.toStdString()));
        QVERIFY(!Preferences::instance().contains(api._getCacheKey(QStringLiteral("/api/sales"), std::nullopt)));
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales"), 500));
        QCOMPARE(QCoro::waitFor(api.get(QStringLiteral("/api/sales"))).source, ApiResponse::Source::Offline);
    }

    // Qt opens at most six connections to a host and queues the rest. Reads that wait for a
    // connection must not spend their time limit waiting: ten parallel reads, four of them held
    // back longer than the limit, all get the server's answer.
    void parallelReadsWaitForAConnectionWithoutATimeLimit() {
        HoldServer hold;
        seams::setTimeout(QStringLiteral("api.connect"), 1000ms);
        seams::setTimeout(QStringLiteral("api.receive"), 60s);
        ApiService api;
        std::vector<QCoro::Task<ApiResponse>> reads;
        for (int i = 0; i < 10; ++i)
            reads.push_back(api.get(hold.baseUrl() + QStringLiteral("/api/sales"), Json{{"page", i}}));
        QTRY_COMPARE(hold.onTheWire(), ApiService::kMaxPerHost);
        // Twice the connect limit, and four reads still wait for a place.
        QTest::qWait(2000);
        QCOMPARE(hold.received(), ApiService::kMaxPerHost);
        hold.releaseAll();
        for (auto& read : reads) {
            const ApiResponse r = QCoro::waitFor(std::move(read));
            QVERIFY2(r.fromServer(), qPrintable(r.errorText));
            QCOMPARE(r.data, Json::parse(R"({"data":[{"id":"r1"}]})"));
        }
        QCOMPARE(hold.received(), 10);
        QCOMPARE(hold.mostOnTheWire(), ApiService::kMaxPerHost);
    }

    void getWithoutServerAnswersOfflineOrCache() {
        signInAsOwner(server, QStringLiteral("u"));
        ApiService api;
        auto first = QCoro::waitFor(api.get(QStringLiteral("/api/prescriptions"), obj(R"({"user_id":"u"})")));
        QVERIFY(first.fromServer());
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto cached = QCoro::waitFor(api.get(QStringLiteral("/api/prescriptions"), obj(R"({"user_id":"u"})")));
        QCOMPARE(cached.source, ApiResponse::Source::Cache);
        QCOMPARE(cached.data, first.data);
    }

    // A read the server answered with an error, nothing kept: the stand-in answer is a failure
    // in the server's words, not "offline", and the connection stays live. A read that got no
    // answer is offline, and the connection says so once.
    void aServerErrorIsNotOffline() {
        ApiService api;
        QSignalSpy changes(&api, &ApiService::reachabilityChanged);
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), 500));
        const ApiResponse failed = QCoro::waitFor(api.get(QStringLiteral("/api/sales/totals")));
        QCOMPARE(failed.source, ApiResponse::Source::Offline);
        const auto why = failed.notLoaded();
        QVERIFY(why && !why->isOffline());
        QCOMPARE(why->reason, QStringLiteral("Simulated failure"));
        QCOMPARE(api.connection(), ApiService::Connection::Live);
        QVERIFY(changes.isEmpty());

        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const ApiResponse none = QCoro::waitFor(api.get(QStringLiteral("/api/sales/totals")));
        QVERIFY(none.notLoaded() && none.notLoaded()->isOffline());
        QCOMPARE(api.connection(), ApiService::Connection::Offline);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), false);
    }

    void unreadableCacheEntryCountsAsNone() {
        ApiService api;
        Preferences::instance().setString(QStringLiteral("http_cache_/api/sales_"), QStringLiteral("{not json"));
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales"), 503));
        LogCapture log;
        auto r = QCoro::waitFor(api.get(QStringLiteral("/api/sales")));
        QCOMPARE(r.source, ApiResponse::Source::Offline);
        QVERIFY(log.containsPrefix(QStringLiteral("Disk cache load notice: ")));
    }

    void queryKeepsPlusSigns() {
        ApiService api;
        QCoro::waitFor(api.get(QStringLiteral("/api/inventory/lens"), obj(R"({"q":"+0.50","user_id":"a b&c"})")));
        const Json log = Json::parse(server.requestLog().toStdString());
        QCOMPARE(log.back()["query"]["q"].get<std::string>(), std::string("+0.50"));
        QCOMPARE(log.back()["query"]["user_id"].get<std::string>(), std::string("a b&c"));
    }

    void writeRefusedIsNotQueued() {
        ApiService api;
        auto r = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), Json::parse("[1,2]")));
        QCOMPARE(r.error, ApiResponse::Error::Invalid);
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400));
        r = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), obj(R"({"total":1})")));
        QCOMPARE(r.error, ApiResponse::Error::ErrorAnswer);
        QCOMPARE(r.status, 400);
        QVERIFY(offlineQueue().isEmpty());
    }

    void writeWithoutAnswerIsQueued_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");
        QTest::newRow("POST") << "POST" << "Saved locally for offline sync";
        QTest::newRow("PUT") << "PUT" << "Updated locally for offline sync";
        QTest::newRow("PATCH") << "PATCH" << "Patched locally for offline sync";
    }
    void writeWithoutAnswerIsQueued() {
        QFETCH(QString, method);
        QFETCH(QString, message);
        FakeClock* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        Preferences::instance().setString(QStringLiteral("uid"), QStringLiteral("acct-1"));
        ApiService api;
        LogCapture log;
        auto r = QCoro::waitFor(api.write(method, QStringLiteral("/api/prescriptions/p1"), obj(R"({"name":"Ali","total":1500.0})"),
                                          OfflineFallback::Use));
        QVERIFY(r.ok());
        QCOMPARE(r.status, 200);
        QCOMPARE(json::dump(r.data), QStringLiteral(R"({"success":true,"message":"%1","offline":true})").arg(message));
        QCOMPARE(offlineQueue().size(), 1);
        const QString entry = offlineQueue().first();
        const QString expectedStart =
            QStringLiteral("{\"endpoint\":\"/api/prescriptions/p1\",\"method\":\"%1\",\"body\":{\"name\":\"Ali\","
                           "\"total\":1500.0},\"timestamp\":%2,\"uid\":\"acct-1\",\"idempotency_key\":\"")
                .arg(method)
                .arg(clock->current.toMSecsSinceEpoch());
        QVERIFY2(entry.startsWith(expectedStart), qPrintable(entry));
        // The write's idempotency key went out as a header and is kept for the replay.
        const Json stored = Json::parse(entry.toStdString());
        QVERIFY(!json::text(stored, "idempotency_key").isEmpty());
        QVERIFY(log.containsPrefix(QStringLiteral("📡 Offline Mode Notice for %1 /api/prescriptions/p1: ").arg(method)));
        QVERIFY(log.contains(QStringLiteral("📥 Offline action queued successfully (1 in queue).")));
    }

    void deleteOfflineQueuesNothing() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        ApiService api;
        auto r = QCoro::waitFor(api.del(QStringLiteral("/api/prescriptions/p1?user_id=u")));
        QCOMPARE(json::dump(r.data), QStringLiteral(R"({"success":true,"message":"Deleted locally","offline":true})"));
        QVERIFY(offlineQueue().isEmpty());
    }

    void passwordBodiesAreNeverQueued() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        ApiService api;
        auto login = QCoro::waitFor(api.post(QStringLiteral("/api/users/login"), obj(R"({"email":"a@b.c","password":"secret"})")));
        QCOMPARE(login.error, ApiResponse::Error::NoAnswer);
        auto staff = QCoro::waitFor(api.put(QStringLiteral("/api/users/s1"), obj(R"({"password":"secret"})")));
        QCOMPARE(staff.error, ApiResponse::Error::NoAnswer);
        QVERIFY(offlineQueue().isEmpty());
    }

    void tenUnansweredWritesLeaveTenEntries() {
        StallServer stall;
        fx->setBackend(stall.baseUrl());
        seams::setTimeout(QStringLiteral("api.connect"), 300ms);
        seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        ApiService api;
        std::vector<QCoro::Task<ApiResponse>> tasks;
        for (int i = 0; i < 10; ++i)
            tasks.push_back(api.post(QStringLiteral("/api/sales"), Json{{"n", i}}));
        for (auto& t : tasks) QVERIFY(QCoro::waitFor(std::move(t)).isOfflineAnswer());
        QCOMPARE(offlineQueue().size(), 10);
    }

    void aStoredQueueThatIsNotAListIsKept() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        Preferences::instance().setString(QLatin1String(prefkeys::offlineSyncQueue), QStringLiteral("garbage"));
        ApiService api;
        LogCapture log;
        auto r = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), obj(R"({"n":1})")));
        QCOMPARE(r.error, ApiResponse::Error::NoAnswer); // not reported as saved
        QVERIFY(log.containsPrefix(QStringLiteral("Error queueing offline request: ")));
        QCOMPARE(Preferences::instance().stringOr(QLatin1String(prefkeys::offlineSyncQueue)), QStringLiteral("garbage"));
    }
};

QRD_TEST_GUILESS_MAIN(TestApiService)
#include "test_api_service.moc"
