// No account holds up the others on the local backend, over raw sockets: clients that send their
// requests slowly hold up no one and are let go at their deadline, busy shops' long reads leave a
// read connection for another shop, each account imports one spreadsheet at a time (and a few
// workbooks are read at once) and an upload that comes too slowly is ended, one shop's long writes
// keep no other shop waiting, and a write whose Idempotency-Key is still being served never runs
// a second time. The backend's activity report says when a state is reached,
// and its test clock stands in for time passing. Every scenario ends with the arrival budget whole
// again once its clients are gone, or fails naming what is held.
#include "core/json.h"
#include "support/memory_bounds.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The start of a request whose head is still coming.
const QByteArray kHeadComing = "GET /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Whether an answer is the arrivals' refusal for want of room: 503, come back later.
bool noRoom(const HttpAnswer& answer) {
    return answer.status == 503 && answer.raw.contains("Retry-After: 5\r\n") &&
           answer.json["message"] == Json("The server is busy: try again in a few seconds.");
}

// The target of a spreadsheet upload to `shop`.
QByteArray uploadTarget(const QString& shop) {
    return "/api/inventory/bulk-import?category=products&user_id=" + shop.toUtf8();
}

// An upload's form of `bytes` bytes in all, whose file is no workbook.
QByteArray uploadForm(qint64 bytes) {
    const QByteArray start = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n";
    const QByteArray end = "\r\n--b--\r\n";
    return start + QByteArray(bytes - start.size() - end.size(), 'x') + end;
}

// A new vendor of `shop` as a JSON body of `bytes` bytes (blanks before the object).
QByteArray vendorBody(const char* id, const char* shop, qint64 bytes) {
    const QByteArray object = json::dumpBytes(Json{{"id", id}, {"user_id", shop}, {"name", "Vendor"}});
    return QByteArray(bytes - object.size(), ' ') + object;
}

// Writes all that a socket was given, however large (a guard of minutes against a hang).
bool writeAll(QTcpSocket& socket) {
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(120000)) return false;
    return true;
}

// The whole answer to a request written with "Connection: close", however long a busy machine
// takes, up to a bound that only guards against a hang.
HttpAnswer closedAnswer(QTcpSocket& socket) {
    QDeadlineTimer limit(std::chrono::minutes(3));
    while (socket.state() == QAbstractSocket::ConnectedState && !limit.hasExpired()) socket.waitForReadyRead(1000);
    HttpAnswer answer;
    answer.raw = socket.readAll();
    const qsizetype headEnd = answer.raw.indexOf("\r\n\r\n");
    if (headEnd < 0) return answer;
    answer.status = answer.raw.mid(9, 3).toInt();
    answer.json = Json::parse(answer.raw.mid(headEnd + 4).toStdString(), nullptr, false);
    return answer;
}

} // namespace

// The server's open-file limit, as a desktop's often is: a soft limit far below the hard one.
class LowFileLimit {
public:
    static void apply() {
        rlimit files{128, 640};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(120);
    }
};

class TestSharedCapacity : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TestServer server;

    bool startServer() { return server.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("shops.sqlite"))}); }
    // The activity report, asked for from an address of its own: the clients' addresses may be at
    // their bound of connections (or, should one leak, past it for good).
    Json activity() {
        auto socket = connectAndWrite(server.port(), requestHead("GET", "/__control/activity", {}, "application/json", 0, "Connection: close\r\n"),
                                      QStringLiteral("127.0.0.250"));
        const Json report = readWholeAnswer(*socket).json;
        return report.is_object() ? report : Json::object();
    }
    // Whether the arrival budget holds what the request asking holds and nothing more: its own
    // connection, and the room of its head.
    bool budgetIsWhole(int connections = 1) {
        const Json report = activity();
        const Json budget = report.value("arrival_budget", Json());
        return budget.is_object() && budget.value("connections", Json()) == Json(connections) &&
               budget.value("bytes", Json()).is_number_unsigned() && budget["bytes"].get<std::size_t>() <= 64 * 1024 &&
               report.value("body_bytes_arriving", Json()) == Json(0);
    }
    HttpAnswer exchange(const QByteArray& method, const QByteArray& target, const QString& token, const Json& body = nullptr,
                        const QByteArray& extraHeaders = {}) {
        const QByteArray text = body.is_null() ? QByteArray() : json::dumpBytes(body);
        auto socket = connectAndWrite(server.port(), requestHead(method, target, token, "application/json", text.size(), extraHeaders) + text);
        return readWholeAnswer(*socket);
    }

    // What the arrival budget holds, and what is still arriving, as the activity report says.
    QByteArray heldInTheBudget() {
        const Json report = activity();
        if (!report.contains("arrival_budget"))
            return "no activity report: the server turns away even a new address's connection (its table of connections is full)";
        Json held = Json::object();
        for (const char* member : {"arrival_budget", "requests_arriving", "body_bytes_arriving", "uploads_arriving"})
            held[member] = report.value(member, Json());
        return json::dumpBytes(held);
    }
    // Waits for the budget to be whole (budgetIsWhole), and answers "" or what it holds: at once
    // when no connection but the report's own is left and no request is arriving, since nothing
    // is left then to give back what it holds; else once the connections still held have had
    // minutes to end (a guard against a busy machine, not a margin), seconds once a scenario has
    // been seen to leak, the run having failed.
    QByteArray budgetComesWhole(int connections = 1) {
        bool whole = false;
        const auto nothingLeftToEnd = [&] {
            const Json report = activity();
            const Json budget = report.value("arrival_budget", Json());
            return budget.is_object() && budget.value("connections", Json()) == Json(1) &&
                   report.value("requests_arriving", Json()) == Json(0);
        };
        QTest::qWaitFor([&] { return (whole = budgetIsWhole(connections)) || nothingLeftToEnd(); }, leakSeen ? 5000 : 120000);
        if (whole || budgetIsWhole(connections)) return {};
        leakSeen = true;
        return "the arrival budget is not whole again once the clients are gone: " + heldInTheBudget();
    }
    bool leakSeen = false;

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init() { QVERIFY(server.reset()); }
    // Whatever a scenario did, the arrival budget is whole again once its clients are gone: a
    // scenario that leaves anything held fails, naming what is held (budgetComesWhole), and the
    // next one starts on a server of its own rather than wait for room that never comes back.
    void cleanup() {
        const QByteArray held = budgetComesWhole();
        if (held.isEmpty()) return;
        server.stop();
        QVERIFY(startServer());
        QFAIL(held.constData());
    }

    // --- the read connections are shared between shops --------------------------------------------

    void busyShopsLongReadsLeaveAReaderForAnother_data() {
        QTest::addColumn<int>("otherBusyShops");
        QTest::addColumn<int>("idleReaders");
        QTest::newRow("one busy shop") << 0 << 1;
        QTest::newRow("two busy shops hold every reader") << 1 << 0;
    }
    void busyShopsLongReadsLeaveAReaderForAnother() {
        QFETCH(int, otherBusyShops);
        QFETCH(int, idleReaders);
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        const QString c = server.tokenFor(QStringLiteral("shop-c"));
        // Every read of the busy shops' sales holds a read connection for a minute, as a long
        // list would.
        for (const char* shop : {"shop-a", "shop-b"}) {
            if (shop == std::string("shop-b") && !otherBusyShops) break;
            int status = 0;
            server.control("POST", QStringLiteral("faults"),
                           json::dumpBytes(Json{{"method", "GET"}, {"path", "/api/sales"}, {"delay_ms", 60000}, {"hold_reader", true},
                                                {"query", {{"user_id", shop}}}}),
                           &status);
            QCOMPARE(status, 200);
        }
        std::vector<std::unique_ptr<QTcpSocket>> reads;
        for (int i = 0; i < 4; ++i)
            reads.push_back(connectAndWrite(server.port(), requestHead("GET", "/api/sales?user_id=shop-a", a, "application/json", 0)));
        // Of the four connections shop-a holds three; its fourth read waits while one stays free.
        QTRY_VERIFY2(activity()["readers"] == Json({{"idle", 1}, {"waiting", 1}}), activity().dump().c_str());
        // shop-b takes the last one.
        if (otherBusyShops) reads.push_back(connectAndWrite(server.port(), requestHead("GET", "/api/sales?user_id=shop-b", b, "application/json", 0)));
        QTRY_VERIFY2(activity()["readers"] == Json({{"idle", idleReaders}, {"waiting", 1}}), activity().dump().c_str());
        // Another shop's read is served meanwhile, and shop-a's still waits.
        const HttpAnswer other = exchange("GET", "/api/sales?user_id=shop-c", c);
        QCOMPARE(other.status, 200);
        QCOMPARE(other.json["total"], Json(0));
        QCOMPARE(activity()["readers"], Json({{"idle", idleReaders}, {"waiting", 1}}));
        // So is a read that calls the server's own SQL functions (a period's figures), on a
        // reader opened for it as on any other.
        const HttpAnswer figures = exchange(
            "GET", "/api/sales/stats?user_id=shop-c&from=2026-12-01T00:00:00.000&to=2026-12-31T23:59:59.999", c);
        QCOMPARE(figures.status, 200);
        QCOMPARE(figures.json["totalRevenue"], Json(0));
        QCOMPARE(activity()["readers"], Json({{"idle", idleReaders}, {"waiting", 1}}));
        // The held reads end with the server.
        reads.clear();
        QVERIFY(startServer());
    }

    // --- a request that comes slowly holds up no one, and is let go at its deadline -----------------

    // Many clients send a request slowly, some its head, some its body (announced as 60,000
    // bytes): more of them than there are workers to serve requests. Another client's request is
    // served meanwhile; at its deadline (30 s from its first byte, and a second for every 64 KB
    // announced) each slow one is answered 408 and its connection ended.
    void slowSendersAreLetGoAndHoldUpNoOne() {
        const int slow = 600;
        const QByteArray signUp = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";
        std::vector<std::unique_ptr<QTcpSocket>> senders;
        for (int i = 0; i < slow; ++i) {
            const QByteArray bytes = i % 2 ? requestHead("POST", signUp, {}, "application/json", 60000) + "{\"email\":"
                                           : QByteArray("POST ") + signUp + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
            // From three client addresses, each within its own bound of connections.
            senders.push_back(connectAndWrite(server.port(), bytes, QStringLiteral("127.0.0.%1").arg(2 + i % 3)));
            QVERIFY(senders.back()->state() == QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE(activity()["requests_arriving"], Json(slow));
        const HttpAnswer other = exchange("GET", "/updates/version.json", {});
        QCOMPARE(other.status, 200);
        QVERIFY(other.json.contains("version"));
        QCOMPARE(activity()["requests_arriving"], Json(slow));
        // A byte more keeps none of them past its deadline.
        for (auto& sender : senders) sender->write(" ");
        for (auto& sender : senders) QVERIFY(sender->waitForBytesWritten(5000));
        QVERIFY(server.advanceClock(32));
        for (auto& sender : senders) {
            const HttpAnswer ended = readWholeAnswer(*sender);
            QVERIFY2(ended.status == 408, ended.raw.constData());
            QCOMPARE(ended.json["message"], Json("The request came too slowly: send it again."));
            QVERIFY(sender->state() == QAbstractSocket::UnconnectedState || sender->waitForDisconnected(10000));
        }
        QTRY_COMPARE(activity()["requests_arriving"], Json(0));
        QCOMPARE(exchange("GET", "/updates/version.json", {}).status, 200);
    }

    // A body sent slowly but at the least rate is served: past the first 30 s, each 64 KB that
    // has come gives it a second more.
    void aSlowBodyWithinItsDeadlineIsServed() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QByteArray body = QByteArray(2000000, ' ') + json::dumpBytes(Json{{"id", "v-slow"}, {"user_id", "shop-a"}, {"name", "Slow"}});
        // A million bytes have come by the 31st second: 30 s and 15 more.
        auto sender = connectAndWrite(server.port(), requestHead("POST", "/api/vendors", a, "application/json", body.size()) + body.left(1000000));
        QTRY_COMPARE_WITH_TIMEOUT(activity()["body_bytes_arriving"], Json(1000000), 120000);
        QVERIFY(server.advanceClock(31));
        sender->write(body.mid(1000000));
        QVERIFY(sender->waitForBytesWritten(10000));
        const HttpAnswer answer = readWholeAnswer(*sender);
        QVERIFY2(answer.status == 201, answer.raw.left(300).constData());
        QCOMPARE(exchange("GET", "/api/vendors/v-slow", a).status, 200);
    }


    // --- a client slower than the server is still answered ------------------------------------------

    // A client that pauses for longer than a kept-alive connection is kept idle: one that opened
    // its connection and writes its request only then, and one whose body, refused from its
    // head, goes on coming after the answer. The first is served; the second has the rest of its
    // body taken (not reset) and the connection ended after it. The pause is waited for, not
    // timed: another connection, kept alive after its answer, is let go first.
    void aClientThatPausesIsStillAnswered_data() {
        QTest::addColumn<bool>("refusedBody");
        QTest::newRow("a request written after a pause") << false;
        QTest::newRow("a refused body written on after a pause") << true;
    }
    void aClientThatPausesIsStillAnswered() {
        QFETCH(bool, refusedBody);
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } paused{rawConnect(server.port(), "127.0.0.2")};
        QVERIFY(paused.fd >= 0);
        const qint64 length = 4 * 1024 * 1024;
        const QByteArray body(length, ' ');
        if (refusedBody) {
            // The sign-up takes small bodies: 413 from the head, the body not wanted.
            const QByteArray start = requestHead("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k", {},
                                                 "application/json", length) + body.left(1000);
            QVERIFY(sendAll(paused.fd, start.constData(), start.size()));
            const QByteArray refusal = readRaw(paused.fd, "}");
            QVERIFY2(refusal.startsWith("HTTP/1.1 413 "), refusal.constData());
        }
        auto keptAlive = connectAndWrite(server.port(), requestHead("GET", "/updates/version.json", {}, "application/json", 0),
                                         QStringLiteral("127.0.0.3"));
        QCOMPARE(readWholeAnswer(*keptAlive).status, 200);
        QVERIFY(keptAlive->waitForDisconnected(120000));
        if (refusedBody) {
            QVERIFY(sendAll(paused.fd, body.constData() + 1000, length - 1000));
            // Then the server ends the connection, having sent nothing more.
            QCOMPARE(readRaw(paused.fd, {}, 120), QByteArray());
        } else {
            const QByteArray request = requestHead("GET", "/updates/version.json", {}, "application/json", 0);
            QVERIFY(sendAll(paused.fd, request.constData(), request.size()));
            const QByteArray answer = readRaw(paused.fd, "}", 120);
            QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        }
    }

    // --- what arriving requests hold is bounded for all of them together -----------------------------

    // A client at its bound of connections has its next one turned away at once, while another
    // client is served and the first one's connections are still held. Connections that it let go
    // while others were held (refused, then ended by the client) each gave their place back once:
    // they leave it no place past its bound.
    void aClientAtItsBoundOfConnectionsIsTurnedAway_data() {
        QTest::addColumn<int>("letGo");
        QTest::newRow("all held") << 0;
        QTest::newRow("some let go while half are held") << 16;
    }
    void aClientAtItsBoundOfConnectionsIsTurnedAway() {
        QFETCH(int, letGo);
        const int bound = 256;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < bound; ++i) {
            if (i == bound / 2) {
                QTRY_COMPARE(activity()["requests_arriving"], Json(bound / 2));
                const int before = activity()["arrival_budget"]["connections"].get<int>();
                for (int j = 0; j < letGo; ++j) {
                    auto refused = connectAndWrite(server.port(), kHeadComing + "Expect: 200-ok\r\n\r\n", QStringLiteral("127.0.0.2"));
                    QCOMPARE(readWholeAnswer(*refused).status, 417);
                }
                // Ended by their client, each is closed by the server too.
                QTRY_VERIFY(activity()["arrival_budget"]["connections"].get<int>() <= before);
            }
            held.push_back(connectAndWrite(server.port(), kHeadComing, QStringLiteral("127.0.0.2")));
            QVERIFY(held.back()->state() == QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE(activity()["requests_arriving"], Json(bound));
        auto over = connectAndWrite(server.port(), kHeadComing, QStringLiteral("127.0.0.2"));
        const HttpAnswer refused = readWholeAnswer(*over);
        QVERIFY2(noRoom(refused), refused.raw.constData());
        QVERIFY(over->state() == QAbstractSocket::UnconnectedState || over->waitForDisconnected(10000));
        // Another client is served, and so is this one once a connection of its own has ended.
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        auto other = connectAndWrite(server.port(), requestHead("GET", "/api/vendors?user_id=shop-a", a, "application/json", 0),
                                     QStringLiteral("127.0.0.3"));
        QCOMPARE(readWholeAnswer(*other).status, 200);
        QCOMPARE(activity()["requests_arriving"], Json(bound));
        held.pop_back();
        QTRY_COMPARE(activity()["requests_arriving"], Json(bound - 1));
        auto again = connectAndWrite(server.port(), requestHead("GET", "/updates/version.json", {}, "application/json", 0),
                                     QStringLiteral("127.0.0.2"));
        QCOMPARE(readWholeAnswer(*again).status, 200);
    }

    // Connections refused and let go are read on for a while (here clients keep them open and
    // send on after the answer), yet give up their address's places at once: more of them than
    // one address may hold are refused in turn, and that address's next request, another shop's
    // list, is served while they are all still held.
    void connectionsLetGoHoldNoPlaceOfTheirAddress_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("refused from its head") << kHeadComing + "Expect: 200-ok\r\n\r\n" << 417;
        QTest::newRow("a body refused after its head")
            << requestHead("POST", "/api/vendors", {}, "application/json", 4 * 1024 * 1024) + QByteArray(1000, ' ') << 401;
    }
    void connectionsLetGoHoldNoPlaceOfTheirAddress() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const int letGo = 256 + 16;
        struct Closer {
            std::vector<int> fds;
            ~Closer() {
                for (const int fd : fds) close(fd);
            }
        } lingering;
        const QByteArray refused = "HTTP/1.1 " + QByteArray::number(status) + ' ';
        for (int i = 0; i < letGo; ++i) {
            const int fd = rawConnect(server.port(), "127.0.0.2");
            QVERIFY(fd >= 0);
            lingering.fds.push_back(fd);
            QVERIFY(sendAll(fd, request.constData(), request.size()));
            const QByteArray answer = readRaw(fd, "}", 120);
            QVERIFY2(answer.startsWith(refused), answer.left(300).constData());
            QVERIFY(sendAll(fd, " ", 1));
        }
        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        auto next = connectAndWrite(server.port(), requestHead("GET", "/api/vendors?user_id=shop-b", b, "application/json", 0),
                                    QStringLiteral("127.0.0.2"));
        const HttpAnswer answer = readWholeAnswer(*next);
        QVERIFY2(answer.status == 200, answer.raw.left(300).constData());
        QCOMPARE(answer.json["total"], Json(0));
        // (The refused ones were still held meanwhile.)
        QVERIFY2(activity()["arrival_budget"]["connections"].get<int>() > letGo, activity().dump().c_str());
    }

    // With a desktop's open-file limit (a soft limit of 128, a hard one of 640) the server raises
    // its limit and holds as many connections as the raised one leaves room for (640 less 256
    // kept for the database and its own files). With the table full a new client is turned away;
    // once a connection in it is idle, that one is closed to make room for the next client.
    void theOpenFileLimitIsRaisedAndBoundsTheConnections() {
        rlimit files{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 640) QSKIP("the hard open-file limit here is below 640");
        TestServer limited;
        limited.setBeforeStart(&LowFileLimit::apply);
        QVERIFY(limited.start());
        const auto limitedActivity = [&] {
            const Json report = Json::parse(limited.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false);
            return report.is_object() ? report : Json::object();
        };
        // 383 requests come slowly; the test's own control connection takes the last place.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 383; ++i) {
            held.push_back(connectAndWrite(limited.port(), kHeadComing, QStringLiteral("127.0.0.%1").arg(2 + i % 2)));
            QVERIFY(held.back()->state() == QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE(limitedActivity()["requests_arriving"], Json(383));
        QCOMPARE(limitedActivity()["arrival_budget"]["connection_bound"], Json(384));
        // Of two more clients, one takes the place of the idle control connection and the other
        // is turned away.
        auto fourth = connectAndWrite(limited.port(), kHeadComing, QStringLiteral("127.0.0.4"));
        auto fifth = connectAndWrite(limited.port(), kHeadComing, QStringLiteral("127.0.0.5"));
        QTRY_VERIFY(fourth->bytesAvailable() || fifth->bytesAvailable() || fourth->state() != QAbstractSocket::ConnectedState ||
                    fifth->state() != QAbstractSocket::ConnectedState);
        auto& turnedAway = fourth->bytesAvailable() || fourth->state() != QAbstractSocket::ConnectedState ? fourth : fifth;
        const HttpAnswer refused = readWholeAnswer(*turnedAway);
        QVERIFY2(noRoom(refused), refused.raw.constData());
        // One request comes whole and is answered; its connection stays open, idle, and is
        // closed to make room for the next client.
        held.front()->write("\r\n");
        QCOMPARE(readWholeAnswer(*held.front()).status, 200);
        // (It is idle once its worker has handed it back, a moment after the answer: until then
        // the next client is told to come back, as a client would be.) QTRY evaluates its
        // condition again after it held: once served, the next client asks no more (another
        // connection would find the table full again, the one just served not yet let go).
        const auto nextServed = [&] {
            auto next = connectAndWrite(limited.port(), requestHead("GET", "/updates/version.json", {}, "application/json", 0),
                                        QStringLiteral("127.0.0.6"));
            const HttpAnswer answer = readWholeAnswer(*next);
            return answer.status == 200;
        };
        bool served = false;
        QTRY_VERIFY_WITH_TIMEOUT(served || (served = nextServed()), 60000);
        QVERIFY(held.front()->state() == QAbstractSocket::UnconnectedState || held.front()->waitForDisconnected(10000));
    }

    // Clients announce bodies of 4 MB and send all but the last byte, from five addresses, 32
    // connections each: 640 MB if all were held. The server holds at most its budget of buffered
    // bytes (256 MB for all clients, 64 MB for one), answers the others 503 without keeping their
    // bodies, and serves another client meanwhile.
    void bodiesAnnouncedAndHeldBackStayWithinTheBudget_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("credential"); // "owner": the owner's; else the Bearer text
        QTest::addColumn<QByteArray>("turnedAway");
        QTest::newRow("a signed-in owner") << QByteArray("/api/vendors") << QStringLiteral("owner") << QByteArray("HTTP/1.1 503 ");
        // A Bearer text that is no credential is refused from its head: none of these is held.
        QTest::newRow("any Bearer text") << QByteArray("/api/vendors") << QStringLiteral("any text") << QByteArray("HTTP/1.1 401 ");
        // An open path takes small bodies: every one of these is refused from its head.
        QTest::newRow("an open path") << QByteArray("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k") << QString()
                                      << QByteArray("HTTP/1.1 413 ");
    }
    void bodiesAnnouncedAndHeldBackStayWithinTheBudget() {
        QFETCH(QByteArray, target);
        QFETCH(QString, credential);
        QFETCH(QByteArray, turnedAway);
        if (credential == QLatin1String("owner")) credential = server.tokenFor(QStringLiteral("shop-a"));
        QVERIFY(server.processId() > 0);
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();
        QVERIFY(before > 0);
        const qint64 length = 4 * 1024 * 1024;
        const QByteArray request = requestHead("POST", target, credential, "application/json", length) +
                                   QByteArray(length - 1, ' ');
        struct Closer {
            std::vector<int> fds;
            ~Closer() {
                for (const int fd : fds) close(fd);
            }
        } attack;
        const int addresses = 5, perAddress = 32;
        for (int i = 0; i < addresses * perAddress; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % addresses);
            const int fd = rawConnect(server.port(), from.constData());
            QVERIFY(fd >= 0);
            attack.fds.push_back(fd);
            // A connection turned away ends while it is written to: that is fine.
            sendAll(fd, request.constData(), request.size());
        }
        // Each address is turned away now: its next request is answered from its head.
        for (int i = 0; i < addresses; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i);
            const int fd = rawConnect(server.port(), from.constData());
            QVERIFY(fd >= 0);
            attack.fds.push_back(fd);
            QVERIFY(sendAll(fd, request.constData(), request.size() - length + 1));
        }
        // Another client is served while the others are held.
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        QCOMPARE(exchange("GET", "/api/vendors?user_id=shop-a", a).status, 200);
        const qint64 grown = server.peakMemoryKb() - before;
        QVERIFY2(!memorybounds::kMeasured || grown < 320 * 1024, qPrintable(QStringLiteral("the server grew by %1 MB").arg(grown / 1024)));
        for (int i = addresses * perAddress; i < addresses * (perAddress + 1); ++i) {
            const QByteArray answer = readRaw(attack.fds[i], "}");
            QVERIFY2(answer.startsWith(turnedAway) && (turnedAway != "HTTP/1.1 503 " || answer.contains("Retry-After: 5\r\n")),
                     answer.left(300).constData());
        }
    }

    // A caller nobody has checked takes no room for a body: 64 connections from four addresses,
    // each with a Bearer text that is no credential (or none at all), send all of a body of 4 MB
    // but its last byte. Each is answered from its head as its route answers such a caller, its
    // body unread (read on and dropped), and none of it is held: while they are all still open,
    // eight signed-in sales of 900 KB sent at once from the same addresses and a spreadsheet
    // upload are served.
    void uncheckedCallersTakeNoRoomForBodies_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QByteArray>("refusal"); // its status line and a text of its body
        QTest::addColumn<QByteArray>("message");
        const QByteArray commit = "/firestore.googleapis.com/v1/projects/p/databases/(default)/documents:commit";
        QTest::newRow("sales, a Bearer text") << QByteArray("/api/sales") << QStringLiteral("not-a-token")
                                              << QByteArray("HTTP/1.1 401 ") << QByteArray("Sign-in required");
        QTest::newRow("Firestore commits, a Bearer text") << commit << QStringLiteral("not-a-token") << QByteArray("HTTP/1.1 401 ")
                                                          << QByteArray("UNAUTHENTICATED");
        QTest::newRow("Firestore commits, no credential") << commit << QString() << QByteArray("HTTP/1.1 403 ")
                                                          << QByteArray("PERMISSION_DENIED");
        QTest::newRow("a path no route takes") << QByteArray("/nowhere") << QString() << QByteArray("HTTP/1.1 413 ")
                                               << QByteArray("16 KB");
    }
    void uncheckedCallersTakeNoRoomForBodies() {
        QFETCH(QByteArray, target);
        QFETCH(QString, credential);
        QFETCH(QByteArray, refusal);
        QFETCH(QByteArray, message);
        const qint64 length = 4 * 1024 * 1024;
        const QByteArray attack = requestHead("POST", target, credential, "application/json", length) + QByteArray(length - 1, ' ');
        struct Closer {
            std::vector<int> fds;
            ~Closer() {
                for (const int fd : fds) close(fd);
            }
        } attackers;
        for (int i = 0; i < 64; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 4);
            const int fd = rawConnect(server.port(), from.constData());
            QVERIFY(fd >= 0);
            attackers.fds.push_back(fd);
            QVERIFY(sendAll(fd, attack.constData(), attack.size()));
        }
        for (const int fd : attackers.fds) {
            const QByteArray answer = readRaw(fd, "}", 120);
            QVERIFY2(answer.startsWith(refusal) && answer.contains(message), answer.left(300).constData());
        }
        const Json held = activity();
        QCOMPARE(held["body_bytes_arriving"], Json(0));
        QVERIFY2(held["arrival_budget"]["bytes"].get<qint64>() < length, held.dump().c_str());

        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        std::vector<std::unique_ptr<QTcpSocket>> sales;
        for (int i = 0; i < 8; ++i) {
            const QByteArray sale = QByteArray(900 * 1024, ' ') +
                                    json::dumpBytes(Json{{"id", "large-" + std::to_string(i)}, {"user_id", "shop-b"}, {"type", "product"},
                                                         {"amount", 100}});
            sales.push_back(connectAndWrite(server.port(), requestHead("POST", "/api/sales", b, "application/json", sale.size()) + sale,
                                            QStringLiteral("127.0.0.%1").arg(2 + i % 4)));
        }
        const QByteArray form = uploadForm(2000000);
        auto upload = connectAndWrite(server.port(), requestHead("POST", uploadTarget(QStringLiteral("shop-b")), b,
                                                                 "multipart/form-data; boundary=b", form.size()) + form,
                                      QStringLiteral("127.0.0.2"));
        for (auto& sale : sales) QVERIFY(writeAll(*sale));
        QVERIFY(writeAll(*upload));
        for (auto& sale : sales) {
            const HttpAnswer stored = readWholeAnswer(*sale);
            QVERIFY2(stored.status == 201, stored.raw.left(300).constData());
        }
        const HttpAnswer imported = readWholeAnswer(*upload);
        QVERIFY2(imported.status == 422, imported.raw.left(300).constData());
        QCOMPARE(exchange("GET", "/api/sales?user_id=shop-b&limit=1", b).json["total"], Json(8));
    }

    // Many accounts upload a spreadsheet and send it slowly: a few uploads arrive at once, the
    // others are asked to come back before their bodies are read, and another shop is served.
    void uploadsTricklingFromManyAccountsHoldUpNoOne() {
        const int trickling = 8;
        const auto start = [&](int i) {
            const QString shop = QStringLiteral("shop-%1").arg(i);
            return connectAndWrite(server.port(),
                                   requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=" + shop.toUtf8(),
                                               server.tokenFor(shop), "multipart/form-data; boundary=b", 2000000) +
                                       "--b\r\nContent-Disposition: form-data; name=\"file\"",
                                   QStringLiteral("127.0.0.%1").arg(10 + i));
        };
        std::vector<std::unique_ptr<QTcpSocket>> uploads;
        for (int i = 0; i < trickling; ++i) uploads.push_back(start(i));
        QTRY_COMPARE(activity()["uploads_arriving"], Json(trickling));
        for (int i = trickling; i < trickling + 4; ++i) {
            auto more = start(i);
            const HttpAnswer busy = readWholeAnswer(*more);
            QVERIFY2(busy.status == 503 && busy.raw.contains("Retry-After: 5\r\n"), busy.raw.constData());
            QCOMPARE(busy.json["message"], Json("Other spreadsheets are being imported: try again in a few seconds."));
        }
        const QString other = server.tokenFor(QStringLiteral("shop-other"));
        QCOMPARE(exchange("GET", "/api/vendors?user_id=shop-other", other).status, 200);
        QCOMPARE(activity()["uploads_arriving"], Json(trickling));
        uploads.clear();
        QTRY_COMPARE(activity()["uploads_arriving"], Json(0));
    }

    // --- each account imports one spreadsheet at a time, and in time --------------------------------

    void anAccountsSlowUploadHoldsUpNoOneElse() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        const QByteArray type = "multipart/form-data; boundary=b";
        const auto target = [](const char* shop) {
            return QByteArray("/api/inventory/bulk-import?category=products&user_id=") + shop;
        };
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n"
                                "not a workbook\r\n--b--\r\n";
        const auto upload = [&](const char* shop, const QString& token) {
            auto socket = connectAndWrite(server.port(), requestHead("POST", target(shop), token, type, form.size()) + form);
            return readWholeAnswer(*socket);
        };
        // shop-a's upload of 1,000,000 bytes trickles: its first bytes only.
        auto slow = connectAndWrite(server.port(), requestHead("POST", target("shop-a"), a, type, 1000000) + form.left(20));
        QTRY_COMPARE(activity()["uploads_arriving"], Json(1));
        // shop-a's next upload is asked to come back; shop-b's goes in and is read.
        const HttpAnswer again = upload("shop-a", a);
        QCOMPARE(again.status, 503);
        QVERIFY2(again.raw.contains("Retry-After: 5\r\n"), again.raw.constData());
        QCOMPARE(again.json["message"], Json("Other spreadsheets are being imported: try again in a few seconds."));
        QCOMPARE(upload("shop-b", b).status, 422);
        QCOMPARE(upload("shop-b", b).status, 422);
        // Past its time (30 s, and a second for every 64 KB announced) the slow upload is ended and
        // answered; shop-a may import again.
        QVERIFY(server.advanceClock(47));
        const HttpAnswer ended = readWholeAnswer(*slow);
        QVERIFY2(ended.status == 408, ended.raw.constData());
        QCOMPARE(ended.json["message"], Json("The spreadsheet came too slowly: send it again."));
        QCOMPARE(upload("shop-a", a).status, 422);
        QTRY_COMPARE(activity()["uploads_arriving"], Json(0));
    }

    // An upload still arriving past its first 30 s goes on while it keeps the least rate: the
    // 3,000,000 bytes that have come give it 30 s and 45 more, so a minute on it is still taken
    // (what is left of its time allows for a busy machine between the test's steps).
    void anUploadStillArrivingBeforeItsDeadlineGoesOn() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n" +
                                QByteArray(4000000, 'x') + "\r\n--b--\r\n";
        auto upload = connectAndWrite(server.port(), requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=shop-a", a,
                                                                 "multipart/form-data; boundary=b", form.size()) +
                                                         form.left(3000000));
        QTRY_COMPARE(activity()["uploads_arriving"], Json(1));
        QTRY_COMPARE_WITH_TIMEOUT(activity()["body_bytes_arriving"], Json(3000000), 120000);
        QVERIFY(server.advanceClock(60));
        upload->write(form.mid(3000000));
        QVERIFY(upload->waitForBytesWritten(10000));
        const HttpAnswer answer = readWholeAnswer(*upload);
        QVERIFY2(answer.status == 422, answer.raw.left(300).constData());
        QCOMPARE(activity()["uploads_arriving"], Json(0));
    }

    // However many accounts upload at once, two workbooks are read at a time: a third whose body
    // has come meanwhile is asked to come back.
    void aThirdWorkbookWaitsForItsTurn() {
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n"
                                "not a workbook\r\n--b--\r\n";
        const auto upload = [&](const char* shop) {
            return connectAndWrite(server.port(), requestHead("POST", QByteArray("/api/inventory/bulk-import?category=products&user_id=") + shop,
                                                              server.tokenFor(QString::fromLatin1(shop)), "multipart/form-data; boundary=b",
                                                              form.size()) +
                                                      form);
        };
        // The first two readings last a minute.
        int status = 0;
        server.control("POST", QStringLiteral("faults"),
                       json::dumpBytes(Json{{"method", "POST"}, {"path", "/api/inventory/bulk-import"}, {"delay_ms", 60000},
                                            {"hold_import", true}, {"times", 2}}),
                       &status);
        QCOMPARE(status, 200);
        auto first = upload("shop-a");
        auto second = upload("shop-b");
        QTRY_COMPARE(activity()["imports_reading"], Json(2));
        auto third = upload("shop-c");
        const HttpAnswer busy = readWholeAnswer(*third);
        QCOMPARE(busy.status, 503);
        QVERIFY2(busy.raw.contains("Retry-After: 5\r\n"), busy.raw.constData());
        QCOMPARE(busy.json["message"], Json("Other spreadsheets are being imported: try again in a few seconds."));
        // Once they are read, the next one goes in.
        server.control("POST", QStringLiteral("delays/end"));
        QCOMPARE(readWholeAnswer(*first).status, 422);
        QCOMPARE(readWholeAnswer(*second).status, 422);
        QCOMPARE(readWholeAnswer(*upload("shop-c")).status, 422);
        QCOMPARE(activity()["imports_reading"], Json(0));
    }

    // --- a body takes room as it comes, and must keep coming -------------------------------------

    // Heads that announce large bodies and send nothing of them take no room: however many, from
    // four addresses, another client's body of 3 MB is taken meanwhile. Past 30 s without a byte
    // of their bodies each is answered 408, and the budget is whole again.
    void headsAnnouncingLargeBodiesHoldNoRoom_data() {
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<int>("count");
        QTest::newRow("eight uploads announcing 25 MB") << true << 8;
        QTest::newRow("sixty-four signed-in bodies announcing 4 MB") << false << 64;
    }
    void headsAnnouncingLargeBodiesHoldNoRoom() {
        QFETCH(bool, uploads);
        QFETCH(int, count);
        std::vector<std::unique_ptr<QTcpSocket>> heads;
        for (int i = 0; i < count; ++i) {
            const QString shop = QStringLiteral("shop-%1").arg(i);
            const QByteArray head = uploads ? requestHead("POST", uploadTarget(shop), server.tokenFor(shop), "multipart/form-data; boundary=b", 25000000)
                                            : requestHead("POST", "/api/vendors", server.tokenFor(shop), "application/json", 4 * 1024 * 1024);
            heads.push_back(connectAndWrite(server.port(), head, QStringLiteral("127.0.0.%1").arg(2 + i % 4)));
            QVERIFY(heads.back()->state() == QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE_WITH_TIMEOUT(activity()[uploads ? "uploads_arriving" : "requests_arriving"], Json(count), 120000);
        const QString other = server.tokenFor(QStringLiteral("shop-other"));
        const QByteArray body = vendorBody("v-other", "shop-other", 3000000);
        auto taken = connectAndWrite(server.port(), requestHead("POST", "/api/vendors", other, "application/json", body.size()) + body,
                                     QStringLiteral("127.0.0.20"));
        QVERIFY(writeAll(*taken));
        const HttpAnswer stored = readWholeAnswer(*taken);
        QVERIFY2(stored.status == 201, stored.raw.left(300).constData());
        QVERIFY(server.advanceClock(31));
        for (auto& head : heads) {
            const HttpAnswer ended = readWholeAnswer(*head);
            QVERIFY2(ended.status == 408, ended.raw.constData());
        }
        heads.clear();
        taken.reset();
        QCOMPARE(budgetComesWhole(), QByteArray());
    }

    // Past its first 30 s a body must keep coming at 64 KB a second, counted from then: by the
    // 50th second, of two bodies of 4,000,000 bytes the one of which 1,000,000 bytes have come
    // (30 s and 15 more) is answered 408, and the one of which 2,000,000 have come (30 s and 30
    // more) goes on and is served.
    void aSenderBelowTheLeastRateIsLetGo_data() {
        QTest::addColumn<bool>("upload");
        QTest::newRow("a JSON body") << false;
        QTest::newRow("a spreadsheet upload, read by its worker") << true;
    }
    void aSenderBelowTheLeastRateIsLetGo() {
        QFETCH(bool, upload);
        const auto start = [&](const char* shop, const QByteArray& body, qint64 sent) {
            const QString token = server.tokenFor(QString::fromLatin1(shop));
            const QByteArray head = upload ? requestHead("POST", uploadTarget(QString::fromLatin1(shop)), token, "multipart/form-data; boundary=b", body.size())
                                           : requestHead("POST", "/api/vendors", token, "application/json", body.size());
            return connectAndWrite(server.port(), head + body.left(sent));
        };
        const QByteArray keptBody = upload ? uploadForm(4000000) : vendorBody("v-kept", "shop-a", 4000000);
        const QByteArray behindBody = upload ? uploadForm(4000000) : vendorBody("v-behind", "shop-b", 4000000);
        auto kept = start("shop-a", keptBody, 2000000);
        auto behind = start("shop-b", behindBody, 1000000);
        QTRY_COMPARE_WITH_TIMEOUT(activity()["body_bytes_arriving"], Json(3000000), 120000);
        QVERIFY(server.advanceClock(50));
        const HttpAnswer ended = readWholeAnswer(*behind);
        QVERIFY2(ended.status == 408, ended.raw.constData());
        QCOMPARE(ended.json["message"], Json(upload ? "The spreadsheet came too slowly: send it again." : "The request came too slowly: send it again."));
        kept->write(keptBody.mid(2000000));
        QVERIFY(writeAll(*kept));
        const HttpAnswer served = readWholeAnswer(*kept);
        QVERIFY2(served.status == (upload ? 422 : 201), served.raw.left(300).constData());
    }

    // Arrival deadlines are spans of time: a step of the wall clock, forward or back, neither
    // ends a request on its way nor gives it longer.
    void aStepOfTheWallClockNeitherEndsNorStretchesAnArrival_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("an hour forward") << 3600;
        QTest::newRow("an hour back") << -3600;
    }
    void aStepOfTheWallClockNeitherEndsNorStretchesAnArrival() {
        QFETCH(int, step);
        auto coming = connectAndWrite(server.port(), kHeadComing);
        QTRY_COMPARE_WITH_TIMEOUT(activity()["requests_arriving"], Json(1), 120000);
        int status = 0;
        server.control("POST", QStringLiteral("clock"), json::dumpBytes(Json{{"step_wall_seconds", step}}), &status);
        QCOMPARE(status, 200);
        if (step > 0) {
            coming->write("\r\n");
            const HttpAnswer served = readWholeAnswer(*coming);
            QVERIFY2(served.status == 200, served.raw.constData());
        } else {
            QVERIFY(server.advanceClock(31));
            const HttpAnswer ended = readWholeAnswer(*coming);
            QVERIFY2(ended.status == 408, ended.raw.constData());
        }
    }

    // What a request took from the arrival budget comes back once it has been served or its
    // connection has ended, whatever became of it: a kept-alive connection holds nothing between
    // requests, and neither refused nor abandoned bodies leave anything held (were four abandoned
    // uploads of 16 MB still counted, this address could send no body of 4 MB).
    void theBudgetIsWholeAgainOnceRequestsEnd_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a large body on a kept-alive connection") << QStringLiteral("kept alive");
        QTest::newRow("bodies refused from their heads or after them") << QStringLiteral("refused");
        QTest::newRow("four uploads abandoned on their way") << QStringLiteral("abandoned uploads");
        QTest::newRow("four bodies abandoned on their way") << QStringLiteral("abandoned bodies");
    }
    void theBudgetIsWholeAgainOnceRequestsEnd() {
        QFETCH(QString, what);
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        if (what == QLatin1String("kept alive")) {
            const QByteArray body = vendorBody("v-kept", "shop-a", 3000000);
            sockets.push_back(connectAndWrite(server.port(), requestHead("POST", "/api/vendors", a, "application/json", body.size()) + body));
            QVERIFY(writeAll(*sockets.back()));
            QCOMPARE(readWholeAnswer(*sockets.back()).status, 201);
            // The connection stays open, idle: its own and the report's are all that is held.
            QCOMPARE(budgetComesWhole(2), QByteArray());
            QVERIFY(sockets.back()->state() == QAbstractSocket::ConnectedState);
            sockets.clear();
        } else if (what == QLatin1String("refused")) {
            const QByteArray signUp = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";
            const QList<std::pair<QByteArray, int>> refused = {
                {requestHead("POST", "/api/vendors", a, "application/json", 5 * 1024 * 1024), 413},
                {requestHead("POST", "/api/vendors", {}, "application/json", 1000000) + QByteArray(1000000, ' '), 401},
                {requestHead("POST", signUp, {}, "application/json", 20000) + QByteArray(20000, ' '), 413},
            };
            // Each of them a dozen times: the room of a refused head alone (4 KB) kept by each
            // would be more than the report's own.
            for (int round = 0; round < 12; ++round)
                for (const auto& [request, status] : refused) {
                    auto socket = connectAndWrite(server.port(), request);
                    const HttpAnswer answer = readWholeAnswer(*socket);
                    QVERIFY2(answer.status == status, answer.raw.constData());
                }
        } else {
            const bool uploads = what == QLatin1String("abandoned uploads");
            for (int i = 0; i < 4; ++i) {
                const QString shop = QStringLiteral("shop-%1").arg(i);
                const QByteArray head = uploads ? requestHead("POST", uploadTarget(shop), server.tokenFor(shop), "multipart/form-data; boundary=b", 16000000)
                                                : requestHead("POST", "/api/vendors", a, "application/json", 4000000);
                sockets.push_back(connectAndWrite(server.port(), head + uploadForm(1000000)));
            }
            QTRY_COMPARE_WITH_TIMEOUT(activity()["body_bytes_arriving"], Json(4000000), 120000);
            for (auto& socket : sockets) socket->abort();
            sockets.clear();
        }
        QCOMPARE(budgetComesWhole(), QByteArray());
        // This address sends a body of 4 MB, and it is taken.
        const QByteArray body = vendorBody("v-after", "shop-a", 4000000);
        auto after = connectAndWrite(server.port(), requestHead("POST", "/api/vendors", a, "application/json", body.size()) + body);
        QVERIFY(writeAll(*after));
        QCOMPARE(readWholeAnswer(*after).status, 201);
    }

    // Bodies take the budget as they come, one address no more than its 64 MB and all of them no
    // more than the 192 MB that the room kept for heads leaves (MB of 2^20 bytes): uploads of
    // 26,000,000 bytes each sent whole but for their last byte, the one whose bytes do not fit
    // is answered 503 and the others still arrive, while another client's request without a body
    // is served.
    void bodiesTakeNoMoreThanTheirShare_data() {
        QTest::addColumn<int>("uploads");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("three uploads from one address") << 3 << 1 << qint64(64) * 1024 * 1024;
        QTest::newRow("eight uploads from four addresses") << 8 << 4 << qint64(192) * 1024 * 1024;
    }
    void bodiesTakeNoMoreThanTheirShare() {
        QFETCH(int, uploads);
        QFETCH(int, addresses);
        QFETCH(qint64, bound);
        const QByteArray form = uploadForm(26000000);
        struct Closer {
            std::vector<int> fds;
            ~Closer() {
                for (const int fd : fds) close(fd);
            }
        } sent;
        for (int i = 0; i < uploads; ++i) {
            const QString shop = QStringLiteral("shop-%1").arg(i);
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % addresses);
            const int fd = rawConnect(server.port(), from.constData());
            QVERIFY(fd >= 0);
            sent.fds.push_back(fd);
            const QByteArray head = requestHead("POST", uploadTarget(shop), server.tokenFor(shop), "multipart/form-data; boundary=b", form.size());
            // The one refused is answered from its head, or once its bytes do not fit, and the
            // rest it sends is read and dropped (or its connection ends while it is written to).
            const bool last = i == uploads - 1;
            QVERIFY(sendAll(fd, head.constData(), head.size()) || last);
            QVERIFY(sendAll(fd, form.constData(), form.size() - 1) || last);
        }
        const auto othersArriving = [&] {
            const Json report = activity();
            return report["uploads_arriving"] == Json(uploads - 1) && report["body_bytes_arriving"] == Json((uploads - 1) * (form.size() - 1));
        };
        QTRY_VERIFY_WITH_TIMEOUT(othersArriving(), 120000);
        const QByteArray refused = readRaw(sent.fds.back(), "}");
        QVERIFY2(refused.startsWith("HTTP/1.1 503 ") && refused.contains("Retry-After: 5\r\n"), refused.constData());
        const Json budget = activity()["arrival_budget"];
        QVERIFY2(budget["bytes"].get<qint64>() <= bound + 64 * 1024, budget.dump().c_str());
        // One more upload from the first address, whose body could not be held now, is answered
        // from its head.
        const int again = rawConnect(server.port(), "127.0.0.2");
        QVERIFY(again >= 0);
        sent.fds.push_back(again);
        const QString shop = QStringLiteral("shop-%1").arg(uploads);
        const QByteArray head = requestHead("POST", uploadTarget(shop), server.tokenFor(shop), "multipart/form-data; boundary=b", form.size());
        QVERIFY(sendAll(again, head.constData(), head.size()));
        const QByteArray fromHead = readRaw(again, "}");
        QVERIFY2(fromHead.startsWith("HTTP/1.1 503 ") && fromHead.contains("Retry-After: 5\r\n"), fromHead.constData());
        auto other = connectAndWrite(server.port(), requestHead("GET", "/updates/version.json", {}, "application/json", 0),
                                     QStringLiteral("127.0.0.20"));
        QCOMPARE(readWholeAnswer(*other).status, 200);
    }

    // With the table full, a new client takes the place of a connection that is idle. Every
    // place is held by a request being served (each held up for ten minutes), by a watcher that
    // reads the activity report on a kept-alive connection, or by one more kept-alive connection,
    // idle once its request is answered: the next new client is served, and that idle connection
    // is closed for it.
    void aFullTableClosesAnIdleConnectionForANewClient() {
        rlimit files{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 640) QSKIP("the hard open-file limit here is below 640");
        TestServer limited;
        limited.setBeforeStart(&LowFileLimit::apply);
        QVERIFY(limited.start());
        QVERIFY(limited.fault(QStringLiteral("GET"), QStringLiteral("/updates/version.json"), 0, 600000));
        const QByteArray reportRequest = "GET /__control/activity HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QTcpSocket watcher;
        watcher.connectToHost(QStringLiteral("127.0.0.1"), limited.port());
        QVERIFY(watcher.waitForConnected(30000));
        const auto budget = [&] {
            watcher.write(reportRequest);
            const Json report = readWholeAnswer(watcher).json;
            return report.is_object() && report["arrival_budget"].is_object() ? report["arrival_budget"] : Json::object();
        };
        const QByteArray held = requestHead("GET", "/updates/version.json", {}, "application/json", 0);
        std::vector<std::unique_ptr<QTcpSocket>> served;
        for (int i = 0; i < 382; ++i) {
            served.push_back(connectAndWrite(limited.port(), held, QStringLiteral("127.0.0.%1").arg(2 + i % 2)));
            QVERIFY(served.back()->state() == QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE_WITH_TIMEOUT(budget()["connections"], Json(383), 120000);
        auto idle = connectAndWrite(limited.port(), reportRequest, QStringLiteral("127.0.0.4"));
        QCOMPARE(readWholeAnswer(*idle).status, 200);
        // (Idle once its worker has handed it back; were it closed at its keep-alive's end
        // meanwhile, its place is free.)
        const auto idleOrGone = [&] {
            const Json now = budget();
            return (now["connections"] == Json(384) && now["idle"] == Json(1)) || now["connections"] == Json(383);
        };
        QTRY_VERIFY_WITH_TIMEOUT(idleOrGone(), 120000);
        auto next = connectAndWrite(limited.port(), reportRequest, QStringLiteral("127.0.0.5"));
        const HttpAnswer answer = readWholeAnswer(*next);
        QVERIFY2(answer.status == 200, answer.raw.constData());
        QVERIFY(idle->state() == QAbstractSocket::UnconnectedState || idle->waitForDisconnected(30000));
        limited.control("POST", QStringLiteral("delays/end"));
    }

    // --- one shop's writes hold up no other shop ---------------------------------------------------

    // One shop writes sales as large as a sale may be, each taking its 1,000 items out of stock,
    // and the first of them holds the writing connection for as long as the test says, as a long
    // write would. Another shop's signed-in reads are served while it is held: the credential
    // check reads what was last committed and never waits for the writer. Then, while sale after
    // sale is written on three connections, that shop's reads and its new repair job are served
    // between them.
    void anotherShopIsServedWhileSalesAreWritten() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        QCOMPARE(exchange("POST", "/api/inventory/products", a,
                          Json{{"id", "p1"}, {"user_id", "shop-a"}, {"name", "Case"}, {"quantity", 999999}, {"purchase_price", 50},
                               {"selling_price", 100}})
                     .status,
                 201);
        Json items = Json::array();
        for (int i = 0; i < 1000; ++i)
            items.push_back(Json{{"id", "p1"}, {"inventory_type", "product"}, {"product", "Case"}, {"amount", 100}, {"quantity", 1}});
        const QByteArray sale = json::dumpBytes(
            Json{{"user_id", "shop-a"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 100000}, {"products_json", items.dump()}});
        const QByteArray saleRequest =
            requestHead("POST", "/api/sales", a, "application/json", sale.size(), "Connection: close\r\n") + sale;
        const auto sendAsB = [&](const QByteArray& method, const QByteArray& target, const Json& body = nullptr) {
            const QByteArray text = body.is_null() ? QByteArray() : json::dumpBytes(body);
            return connectAndWrite(server.port(),
                                   requestHead(method, target, b, "application/json", text.size(), "Connection: close\r\n") + text);
        };
        const QList<QByteArray> reads{"/api/sales?user_id=shop-b", "/api/inventory/products?user_id=shop-b&limit=10",
                                      "/api/repairing/stats?user_id=shop-b"};

        int status = 0;
        server.control("POST", QStringLiteral("faults"),
                       json::dumpBytes(Json{{"method", "POST"}, {"path", "/api/sales"}, {"delay_ms", 600000}, {"hold_writer", true}, {"times", 1}}),
                       &status);
        QCOMPARE(status, 200);
        // However the test ends, the held write goes on.
        struct EndDelays {
            TestServer& server;
            ~EndDelays() { server.control("POST", QStringLiteral("delays/end")); }
        } endDelays{server};
        auto held = connectAndWrite(server.port(), saleRequest);
        QTRY_COMPARE_WITH_TIMEOUT(activity()["writes_held"], Json(1), 120000);
        for (const QByteArray& target : reads) {
            const HttpAnswer read = closedAnswer(*sendAsB("GET", target));
            QVERIFY2(read.status == 200, target.constData());
        }
        QCOMPARE(activity()["writes_held"], Json(1));
        server.control("POST", QStringLiteral("delays/end"));
        QCOMPARE(closedAnswer(*held).status, 201);

        std::atomic<bool> stop{false};
        std::atomic<int> taken{1}, failed{0};
        std::vector<std::thread> writers;
        // However the test ends, the writers stop before what they use is gone.
        struct Stop {
            std::atomic<bool>& stop;
            std::vector<std::thread>& writers;
            ~Stop() {
                stop = true;
                for (std::thread& writer : writers)
                    if (writer.joinable()) writer.join();
            }
        } stopWriters{stop, writers};
        for (int i = 0; i < 3; ++i)
            writers.emplace_back([&, port = server.port()] {
                while (!stop) {
                    const int fd = rawConnect(port, "127.0.0.1", 180);
                    const bool sent = fd >= 0 && sendAll(fd, saleRequest.constData(), saleRequest.size());
                    const QByteArray answer = sent ? readRaw(fd, {}, 180) : QByteArray();
                    if (fd >= 0) ::close(fd);
                    ++(answer.startsWith("HTTP/1.1 201") ? taken : failed);
                }
            });
        QTRY_VERIFY_WITH_TIMEOUT(taken >= 3, 180000);
        // The sales go on while the other shop is served.
        const HttpAnswer job = closedAnswer(*sendAsB("POST", "/api/repairing",
                                                     Json{{"user_id", "shop-b"}, {"name", "Bilal"}, {"total_amount", 300}}));
        QCOMPARE(job.status, 201);
        for (const QByteArray& target : reads) QCOMPARE(closedAnswer(*sendAsB("GET", target)).status, 200);
        QCOMPARE(closedAnswer(*sendAsB("GET", "/api/repairing/stats?user_id=shop-b")).json["todayCount"], Json(1));
        stop = true;
        for (std::thread& writer : writers) writer.join();
        QCOMPARE(failed.load(), 0);
        // Every sale took its items out of stock, once.
        QCOMPARE(exchange("GET", "/api/sales?user_id=shop-a&limit=1", a).json["total"], Json(taken.load()));
        QCOMPARE(exchange("GET", "/api/inventory/products/p1", a).json["data"]["quantity"], Json(999999 - 1000 * taken.load()));
    }

    // --- a key still being served runs once -------------------------------------------------------

    void aKeyStillBeingServedNeverRunsTwice_data() {
        QTest::addColumn<bool>("firstTooLong");
        QTest::newRow("the second waits for the first's answer") << false;
        QTest::newRow("the first is under way too long") << true;
    }
    void aKeyStillBeingServedNeverRunsTwice() {
        QFETCH(bool, firstTooLong);
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        QCOMPARE(exchange("POST", "/api/inventory/products", a,
                          Json{{"id", "p1"}, {"user_id", "shop-a"}, {"name", "Case"}, {"quantity", 20}, {"purchase_price", 50},
                               {"selling_price", 100}})
                     .status,
                 201);
        const Json items = Json::array({{{"id", "p1"}, {"inventory_type", "product"}, {"product", "Case"}, {"amount", 100}, {"quantity", 2}}});
        const QByteArray sale = json::dumpBytes(
            Json{{"user_id", "shop-a"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 200}, {"products_json", items.dump()}});
        const QByteArray head = requestHead("POST", "/api/sales", a, "application/json", sale.size(), "Idempotency-Key: sale-1\r\n");
        // The first request is held on its way, as a long write would be: it holds its key.
        int status = 0;
        server.control("POST", QStringLiteral("faults"),
                       json::dumpBytes(Json{{"method", "POST"}, {"path", "/api/sales"}, {"delay_ms", 60000}, {"hold_reader", true}, {"times", 1}}),
                       &status);
        QCOMPARE(status, 200);
        auto first = connectAndWrite(server.port(), head + sale);
        QTRY_COMPARE(activity()["idempotency_keys_in_flight"], Json(1));
        std::unique_ptr<QTcpSocket> second;
        if (firstTooLong) {
            // Under way for longer than a second one waits: that one is told so, and runs not.
            QVERIFY(server.advanceClock(31));
            auto busySocket = connectAndWrite(server.port(), head + sale);
            const HttpAnswer busy = readWholeAnswer(*busySocket);
            QCOMPARE(busy.status, 429);
            QVERIFY2(busy.raw.contains("Retry-After: 5\r\n"), busy.raw.constData());
            QCOMPARE(busy.json["message"],
                     Json("A request with the Idempotency-Key \"sale-1\" is still being served: try again in a few seconds"));
        } else {
            // Sent while the first is under way, it waits for the first's answer.
            second = connectAndWrite(server.port(), head + sale);
        }
        server.control("POST", QStringLiteral("delays/end"));
        const HttpAnswer made = readWholeAnswer(*first);
        QCOMPARE(made.status, 201);
        // The second gets the first's answer, and the sale took its stock once.
        if (!second) second = connectAndWrite(server.port(), head + sale);
        const HttpAnswer repeated = readWholeAnswer(*second);
        QCOMPARE(repeated.status, 201);
        QCOMPARE(repeated.json, made.json);
        QCOMPARE(exchange("GET", "/api/sales?user_id=shop-a", a).json["total"], Json(1));
        QCOMPARE(exchange("GET", "/api/inventory/products/p1", a).json["data"]["quantity"], Json(18));
    }
};

QRD_TEST_GUILESS_MAIN(TestSharedCapacity)
#include "test_shared_capacity.moc"
