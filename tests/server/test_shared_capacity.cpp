// No account holds up the others on the local backend, over raw sockets: clients that send their
// requests slowly hold up no one and are let go at their deadline, busy shops' long reads leave a
// read connection for another shop, each account imports one spreadsheet at a time (and a few
// workbooks are read at once) and an upload that comes too slowly is ended, one shop's long writes
// keep no other shop waiting, and a write whose Idempotency-Key is still being served never runs
// a second time. The backend's activity report says when a state is reached,
// and its test clock stands in for time passing.
#include "core/json.h"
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
    Json activity() { return Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false); }
    HttpAnswer exchange(const QByteArray& method, const QByteArray& target, const QString& token, const Json& body = nullptr,
                        const QByteArray& extraHeaders = {}) {
        const QByteArray text = body.is_null() ? QByteArray() : json::dumpBytes(body);
        auto socket = connectAndWrite(server.port(), requestHead(method, target, token, "application/json", text.size(), extraHeaders) + text);
        return readWholeAnswer(*socket);
    }

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init() { QVERIFY(server.reset()); }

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

    // A body sent slowly but within its deadline is served: the deadline grows with what it
    // announces.
    void aSlowBodyWithinItsDeadlineIsServed() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QByteArray body = QByteArray(2000000, ' ') + json::dumpBytes(Json{{"id", "v-slow"}, {"user_id", "shop-a"}, {"name", "Slow"}});
        // Two million bytes: 30 s and 31 more.
        auto sender = connectAndWrite(server.port(), requestHead("POST", "/api/vendors", a, "application/json", body.size()) + body.left(100));
        QTRY_COMPARE(activity()["requests_arriving"], Json(1));
        QVERIFY(server.advanceClock(31));
        sender->write(body.mid(100));
        QVERIFY(sender->waitForBytesWritten(10000));
        const HttpAnswer answer = readWholeAnswer(*sender);
        QVERIFY2(answer.status == 201, answer.raw.left(300).constData());
        QCOMPARE(exchange("GET", "/api/vendors/v-slow", a).status, 200);
    }


    // --- what arriving requests hold is bounded for all of them together -----------------------------

    // A client at its bound of connections has its next one turned away at once, while another
    // client is served and the first one's connections are still held.
    void aClientAtItsBoundOfConnectionsIsTurnedAway() {
        const int bound = 256;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < bound; ++i) {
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
        // the next client is told to come back, as a client would be.)
        const auto nextServed = [&] {
            auto next = connectAndWrite(limited.port(), requestHead("GET", "/updates/version.json", {}, "application/json", 0),
                                        QStringLiteral("127.0.0.6"));
            const HttpAnswer answer = readWholeAnswer(*next);
            return answer.status == 200;
        };
        QTRY_VERIFY_WITH_TIMEOUT(nextServed(), 60000);
        QVERIFY(held.front()->state() == QAbstractSocket::UnconnectedState || held.front()->waitForDisconnected(10000));
    }

    // Clients announce bodies of 4 MB and send all but the last byte, from five addresses, 32
    // connections each: 640 MB if all were held. The server holds at most its budget of buffered
    // bytes (256 MB for all clients, 64 MB for one), answers the others 503 without keeping their
    // bodies, and serves another client meanwhile.
    void bodiesAnnouncedAndHeldBackStayWithinTheBudget_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("credential");
        QTest::addColumn<QByteArray>("turnedAway");
        QTest::newRow("any Bearer text") << QByteArray("/api/vendors") << true << QByteArray("HTTP/1.1 503 ");
        // An open path takes small bodies: every one of these is refused from its head.
        QTest::newRow("an open path") << QByteArray("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k") << false
                                      << QByteArray("HTTP/1.1 413 ");
    }
    void bodiesAnnouncedAndHeldBackStayWithinTheBudget() {
        QFETCH(QByteArray, target);
        QFETCH(bool, credential);
        QFETCH(QByteArray, turnedAway);
        QVERIFY(server.processId() > 0);
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();
        QVERIFY(before > 0);
        const qint64 length = 4 * 1024 * 1024;
        const QByteArray request = requestHead("POST", target, credential ? QStringLiteral("any text") : QString(), "application/json", length) +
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
        QVERIFY2(grown < 320 * 1024, qPrintable(QStringLiteral("the server grew by %1 MB").arg(grown / 1024)));
        for (int i = addresses * perAddress; i < addresses * (perAddress + 1); ++i) {
            const QByteArray answer = readRaw(attack.fds[i], "}");
            QVERIFY2(answer.startsWith(turnedAway) && (turnedAway != "HTTP/1.1 503 " || answer.contains("Retry-After: 5\r\n")),
                     answer.left(300).constData());
        }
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

    // An upload still arriving shortly before its deadline goes on: 4 MB have 30 s and 62 more.
    void anUploadStillArrivingBeforeItsDeadlineGoesOn() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n" +
                                QByteArray(4000000, 'x') + "\r\n--b--\r\n";
        auto upload = connectAndWrite(server.port(), requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=shop-a", a,
                                                                 "multipart/form-data; boundary=b", form.size()) +
                                                         form.left(1000));
        QTRY_COMPARE(activity()["uploads_arriving"], Json(1));
        QVERIFY(server.advanceClock(80));
        upload->write(form.mid(1000));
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
