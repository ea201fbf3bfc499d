// No account holds up the others on the local backend, over raw sockets: one shop's long reads
// leave a read connection for another shop, each account imports one spreadsheet at a time and
// an upload that comes too slowly is ended, and a write whose Idempotency-Key is still being
// served never runs a second time. The backend's activity report says when a state is reached,
// and its test clock stands in for time passing.
#include "core/json.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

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

    void oneShopsLongReadsLeaveAReaderForAnother() {
        const QString a = server.tokenFor(QStringLiteral("shop-a"));
        const QString b = server.tokenFor(QStringLiteral("shop-b"));
        // Every read of shop-a's sales holds a read connection for a minute, as a long list would.
        int status = 0;
        server.control("POST", QStringLiteral("faults"),
                       json::dumpBytes(Json{{"method", "GET"}, {"path", "/api/sales"}, {"delay_ms", 60000}, {"hold_reader", true},
                                            {"query", {{"user_id", "shop-a"}}}}),
                       &status);
        QCOMPARE(status, 200);
        std::vector<std::unique_ptr<QTcpSocket>> reads;
        for (int i = 0; i < 4; ++i)
            reads.push_back(connectAndWrite(server.port(), requestHead("GET", "/api/sales?user_id=shop-a", a, "application/json", 0)));
        // Of the four connections shop-a holds three; its fourth read waits while one stays free.
        QTRY_VERIFY2(activity()["readers"] == Json({{"idle", 1}, {"waiting", 1}}), activity().dump().c_str());
        // Another shop's read is served meanwhile, and shop-a's still waits.
        const HttpAnswer other = exchange("GET", "/api/sales?user_id=shop-b", b);
        QCOMPARE(other.status, 200);
        QCOMPARE(other.json["total"], Json(0));
        QCOMPARE(activity()["readers"]["waiting"], Json(1));
        // The held reads end with the server.
        reads.clear();
        QVERIFY(startServer());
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
        // The first request's body is still arriving: it holds its key.
        auto first = connectAndWrite(server.port(), head + sale.left(10));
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
        first->write(sale.mid(10));
        QVERIFY(first->waitForBytesWritten(5000));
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
