// What the messaging gateway stores and how long its work holds others up: a template or message
// past the bound of its kind is refused naming it; the check-up reminders keep one copy of their
// template per run, not per customer; a run reads the shop's orders without holding the database's
// writer, and a shop's runs go one at a time; password hashes take their turns, server-wide.
// States are read from the backend's activity report, never from the time taken.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <sqlite3.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The bytes in use in the database file, read as a reader of it.
qint64 bytesInUse(const QString& file) {
    sqlite3* db = nullptr;
    qint64 out = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count, pragma_freelist_count,"
                                   " pragma_page_size",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

class TestMessagingRuns : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TestServer server;
    QNetworkAccessManager nam;
    QString file;
    int written = 0;

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const char* uid) {
        return sendJsonRequest(nam, server.baseUrl() + path, method, body, server.tokenFor(QString::fromLatin1(uid)));
    }
    // A request left to run while the test goes on.
    QNetworkReply* start(const QByteArray& method, const QString& path, const QByteArray& body, const char* uid,
                         const QByteArray& key = {}) {
        QNetworkRequest req{QUrl(server.baseUrl() + path)};
        if (!key.isEmpty()) req.setRawHeader("Idempotency-Key", key);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer " + server.tokenFor(QString::fromLatin1(uid)).toUtf8());
        req.setTransferTimeout(0);
        return nam.sendCustomRequest(req, method, body);
    }
    static Json answerOf(QNetworkReply* reply) { return Json::parse(reply->readAll().toStdString(), nullptr, false); }
    static int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    Json activity() {
        const Json report = Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false);
        return report.is_object() ? report : Json::object();
    }
    bool anotherShopWrites() {
        return send("POST", QStringLiteral("/api/prescriptions"),
                    json::dumpBytes(Json{{"user_id", "shop-b"}, {"name", "B" + std::to_string(++written)}}), "shop-b")
                   .status == 201;
    }
    void link(const char* shop) {
        int linked = 0;
        server.control("POST", QStringLiteral("whatsapp/state"),
                       json::dumpBytes(Json{{"shop_id", shop}, {"status", "CONNECTED"}}), &linked);
        QCOMPARE(linked, 200);
    }
    // `count` customers of shop-a, each with an order of 2020: due for their check-up.
    void customersDue(int count) {
        for (int i = 0; i < count; ++i)
            QCOMPARE(send("POST", QStringLiteral("/api/prescriptions"),
                          json::dumpBytes(Json{{"user_id", "shop-a"}, {"name", "Customer " + std::to_string(i)},
                                               {"whatsapp_number", "0300" + std::to_string(1000000 + i)},
                                               {"date", "2020-01-15 10:00:00"}, {"status", "completed"}}),
                          "shop-a")
                         .status,
                     201);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        file = dir.filePath(QStringLiteral("messaging.sqlite"));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
    }
    void init() { QVERIFY(server.reset()); }

    // Each text the gateway keeps is refused past the bound of its kind, naming it, and nothing of
    // the request is kept; at the bound it is kept.
    // A text of its bound exactly is taken, and where it is read back (the templates) it reads
    // back whole.
    void aTextPastItsBoundIsRefusedNamingIt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QByteArray>("named");
        QTest::addColumn<QString>("readBack"); // where it is read back, under /templates/<member>
        QTest::newRow("a template") << "/api/whatsapp/templates/shop-a" << QByteArray("checkup") << 16 * 1024
                                    << QByteArray("A message template may hold at most 16384 bytes")
                                    << QStringLiteral("/api/whatsapp/templates/shop-a");
        QTest::newRow("a message") << "/api/whatsapp/send" << QByteArray("message") << 64 * 1024
                                   << QByteArray("A message may hold at most 65536 bytes") << QString();
        QTest::newRow("a number to pair") << "/api/whatsapp/pair/shop-a" << QByteArray("phone_number") << 64
                                          << QByteArray("A phone number may hold at most 64 bytes") << QString();
    }
    void aTextPastItsBoundIsRefusedNamingIt() {
        QFETCH(QString, path);
        QFETCH(QByteArray, member);
        QFETCH(int, bound);
        QFETCH(QByteArray, named);
        QFETCH(QString, readBack);
        if (!path.contains(QStringLiteral("pair"))) link("shop-a");
        const auto body = [&](int size) {
            Json b{{"shop_id", "shop-a"}, {"phone_number", "923001234567"}, {"message", "hi"}};
            b[member.toStdString()] = std::string(std::size_t(size), '7');
            return json::dumpBytes(b);
        };
        const qint64 before = bytesInUse(file);
        const HttpAnswer past = send("POST", path, body(bound + 1), "shop-a");
        QCOMPARE(past.status, 400);
        QCOMPARE(QByteArray::fromStdString(past.json.value("message", std::string())), named);
        QVERIFY(bytesInUse(file) - before < bound);
        const HttpAnswer at = send("POST", path, body(bound), "shop-a");
        QCOMPARE(at.status, 200);
        if (readBack.isEmpty()) return;
        const HttpAnswer read = send("GET", readBack, {}, "shop-a");
        QCOMPARE(read.json["templates"].value(member.toStdString(), Json()), Json(std::string(std::size_t(bound), '7')));
    }

    // A template an earlier version stored past its bound (written here straight into the file,
    // as that version wrote it) is answered as none, the run reminds with the default text, and
    // the shop's change of another template is taken.
    void aTemplateStoredPastItsBoundIsReadAsNone() {
        link("shop-a");
        customersDue(1);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 60000);
        const std::string big(4 * 1024 * 1024, 'c');
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO whatsapp_templates (shop_id, checkup) VALUES ('shop-a', ?)", -1, &st, nullptr),
                 SQLITE_OK);
        sqlite3_bind_text(st, 1, big.data(), int(big.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_DONE);

        const HttpAnswer read = send("GET", QStringLiteral("/api/whatsapp/templates/shop-a"), {}, "shop-a");
        QCOMPARE(read.status, 200);
        QVERIFY(read.json["templates"]["checkup"].is_null());
        QCOMPARE(read.json["too_long"], Json::array({"checkup"}));
        QVERIFY(read.raw.size() < 4096);
        const HttpAnswer changed = send("POST", QStringLiteral("/api/whatsapp/templates/shop-a"), R"({"receipt":"R"})", "shop-a");
        QCOMPARE(changed.status, 200);
        QCOMPARE(changed.json["templates"]["receipt"], Json("R"));
        QCOMPARE(changed.json["too_long"], Json::array({"checkup"}));
        QCOMPARE(send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), "{}", "shop-a").json.value("sent_count", Json(-1)),
                 Json(1));
        const Json sent = Json::parse(server.control("GET", QStringLiteral("whatsapp/messages?shop_id=shop-a")).toStdString());
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY(sent[0]["message"].get<std::string>().rfind("Dear Customer 0! ", 0) == 0);
    }

    // A phone number an earlier version stored past its bound (written here straight into the
    // file) holds up no change of the link that leaves it as it is: a QR code is asked for and the
    // state forced; a new pairing or a disconnection, which change the number, clear it.
    void aNumberStoredPastItsBoundHoldsUpNoOtherChange() {
        const std::string longNumber(200, '3');
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 60000);
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO whatsapp_links (shop_id, status, is_active, phone_number, pending, pair_phone,"
                                        " updated_at) VALUES ('shop-a', 'DISCONNECTED', 0, ?, '', '', '2024-05-01T10:00:00Z')",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        sqlite3_bind_text(st, 1, longNumber.data(), int(longNumber.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_DONE);

        const HttpAnswer qr = send("POST", QStringLiteral("/api/whatsapp/qr/shop-a"), "{}", "shop-a");
        QVERIFY2(qr.status == 200, qr.raw.left(300).constData());
        QCOMPARE(qr.json["status"], Json("AWAITING_SCAN"));
        int forced = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), R"({"shop_id":"shop-a","status":"DISCONNECTED"})", &forced);
        QCOMPARE(forced, 200);
        // Kept as it was stored: no change wrote it.
        QCOMPARE(send("GET", QStringLiteral("/api/whatsapp/status/shop-a"), {}, "shop-a").json["phone_number"], Json(longNumber));

        const HttpAnswer paired = send("POST", QStringLiteral("/api/whatsapp/pair/shop-a"), R"({"phone_number":"03001234567"})", "shop-a");
        QVERIFY2(paired.status == 200, paired.raw.left(300).constData());
        int linked = 0;
        const Json state = Json::parse(server.control("POST", QStringLiteral("whatsapp/link/shop-a"), "{}", &linked).toStdString());
        QCOMPARE(linked, 200);
        QCOMPARE(state["phone_number"], Json("03001234567"));
        QCOMPARE(send("POST", QStringLiteral("/api/whatsapp/disconnect/shop-a"), "{}", "shop-a").status, 200);
        QCOMPARE(send("GET", QStringLiteral("/api/whatsapp/status/shop-a"), {}, "shop-a").json["phone_number"], Json());
    }

    // The reminders go by each customer's latest order, whichever was entered first: a customer
    // whose latest order is recent is not reminded for an older one; one whose orders are all due
    // is reminded once, for the latest.
    void remindersGoByEachCustomersLatestOrder_data() {
        QTest::addColumn<QStringList>("days"); // the customer's orders, in the order they are entered
        QTest::addColumn<int>("remindedFor");   // the index of the order reminded for; -1: none
        const QString recent = QDate::currentDate().addDays(-7).toString(QStringLiteral("yyyy-MM-dd"));
        QTest::newRow("an old order, then a recent one") << QStringList{QStringLiteral("2020-01-15"), recent} << -1;
        QTest::newRow("a recent order, then an old one") << QStringList{recent, QStringLiteral("2020-01-15")} << -1;
        QTest::newRow("two old orders, the older first")
            << QStringList{QStringLiteral("2019-03-10"), QStringLiteral("2020-01-15")} << 1;
        QTest::newRow("two old orders, the later first")
            << QStringList{QStringLiteral("2020-01-15"), QStringLiteral("2019-03-10")} << 0;
    }
    void remindersGoByEachCustomersLatestOrder() {
        QFETCH(QStringList, days);
        QFETCH(int, remindedFor);
        link("shop-a");
        for (int i = 0; i < days.size(); ++i)
            QCOMPARE(send("POST", QStringLiteral("/api/prescriptions"),
                          json::dumpBytes(Json{{"id", "order-" + std::to_string(i)}, {"user_id", "shop-a"}, {"name", "Amna"},
                                               {"whatsapp_number", "03001234567"},
                                               {"date", days[i].toStdString() + " 10:00:00"}, {"status", "completed"}}),
                          "shop-a")
                         .status,
                     201);
        const HttpAnswer run = send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), "{}", "shop-a");
        QCOMPARE(run.status, 200);
        QCOMPARE(run.json.value("sent_count", Json(-1)), Json(remindedFor < 0 ? 0 : 1));
        const Json sent = Json::parse(server.control("GET", QStringLiteral("whatsapp/messages?shop_id=shop-a")).toStdString());
        QCOMPARE(sent.size(), std::size_t(remindedFor < 0 ? 0 : 1));
        if (remindedFor >= 0) QCOMPARE(sent[0]["order_id"], Json("order-" + std::to_string(remindedFor)));
    }

    // A run of the check-up reminders keeps its template once, however many customers it
    // reminds: the database grows by far less than a copy per customer (a copy each grew it by
    // 40 x 16 KB), and each reminder still reads as the template made for its customer.
    void remindersKeepOneCopyOfTheirTemplate() {
        link("shop-a");
        customersDue(40);
        const std::string tpl = "Dear {customer_name}, " + std::string(16 * 1024 - 64, '.');
        QCOMPARE(send("POST", QStringLiteral("/api/whatsapp/templates/shop-a"), json::dumpBytes(Json{{"checkup", tpl}}), "shop-a")
                     .status,
                 200);
        const qint64 before = bytesInUse(file);
        const HttpAnswer run = send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), "{}", "shop-a");
        QCOMPARE(run.status, 200);
        QCOMPARE(run.json.value("sent_count", Json(-1)), Json(40));
        const qint64 grown = bytesInUse(file) - before;
        qInfo("the database grew by %lld bytes", grown);
        QVERIFY2(grown < 4 * 16 * 1024, qPrintable(QString::number(grown)));
        const Json sent = Json::parse(server.control("GET", QStringLiteral("whatsapp/messages?shop_id=shop-a")).toStdString());
        QCOMPARE(sent.size(), std::size_t(40));
        for (const Json& m : sent) {
            QCOMPARE(m["kind"], Json("checkup"));
            const std::string text = m["message"].get<std::string>();
            const std::string name = text.substr(5, text.find(',') - 5);
            QVERIFY2(name.rfind("Customer ", 0) == 0, text.substr(0, 40).c_str());
            QCOMPARE(text, "Dear " + name + tpl.substr(tpl.find(',')));
        }
    }

    // A run of the reminders, held while it has read the shop's orders, holds no writer, with an
    // Idempotency-Key or without: another shop's write is served meanwhile. Another run of the
    // same shop is answered 429 at once rather than kept waiting, and none is reminded twice.
    void aRunHoldsNoWriterAndAShopRunsOneAtATime() {
        link("shop-a");
        customersDue(300);
        Json fault{{"method", "POST"}, {"path", "/api/whatsapp/send-checkup-reminders/shop-a"}, {"hold_run", true},
                   {"delay_ms", 600000}, {"times", 1}};
        int placed = 0;
        server.control("POST", QStringLiteral("faults"), json::dumpBytes(fault), &placed);
        QCOMPARE(placed, 200);

        // As the application sends a write: with its Idempotency-Key.
        std::unique_ptr<QNetworkReply> first(
            start("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), "{}", "shop-a", "run-1"));
        QTRY_COMPARE_WITH_TIMEOUT(activity()["runs_held"], Json(1), 120000);
        QCOMPARE(activity()["reminder_runs"], Json(1));
        QByteArray retryAfter;
        const HttpAnswer second = sendJsonRequest(nam, server.baseUrl() + QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"),
                                                  "POST", "{}", server.tokenFor(QStringLiteral("shop-a")), &retryAfter);
        QCOMPARE(second.status, 429);
        QVERIFY(!retryAfter.isEmpty());
        // Measured while the run is held: another shop's write is served (a run holding the
        // writer would hold it until the run goes on).
        std::unique_ptr<QNetworkReply> other(start("POST", QStringLiteral("/api/prescriptions"),
                                                   R"({"user_id":"shop-b","name":"B"})", "shop-b"));
        QTRY_VERIFY_WITH_TIMEOUT(other->isFinished(), 120000);
        QCOMPARE(statusOf(other.get()), 201);
        QCOMPARE(activity()["runs_held"], Json(1));
        QVERIFY(!first->isFinished());

        server.control("POST", QStringLiteral("delays/end"));
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), 180000);
        QCOMPARE(statusOf(first.get()), 200);
        QCOMPARE(answerOf(first.get()).value("sent_count", Json(-1)), Json(300));
        QCOMPARE(activity()["reminder_runs"], Json(0));
        const HttpAnswer again = send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), "{}", "shop-a");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value("sent_count", Json(-1)), Json(0));
        QCOMPARE(again.json.value("total_eligible", Json(-1)), Json(300));
        const Json sent = Json::parse(server.control("GET", QStringLiteral("whatsapp/messages?shop_id=shop-a")).toStdString());
        QCOMPARE(sent.size(), std::size_t(300));
    }

    // Passwords set by one owner all at once take their turns: no more hashes run at once than
    // the bound (half the processors), the others wait, and another shop's write is served while
    // they wait. Every password is set.
    void passwordHashesTakeTheirTurns() {
        const Json report = activity()["password_hashes"];
        const int bound = report.value("bound", 0);
        QVERIFY(bound >= 1);
        const int count = 3 * bound + 2;
        std::vector<std::unique_ptr<QNetworkReply>> sets;
        QStringList clerks;
        for (int i = 0; i < count; ++i) {
            const HttpAnswer made = send("POST", QStringLiteral("/api/users"),
                                         json::dumpBytes(Json{{"accountType", "staff"}, {"branchId", "shop-a"},
                                                              {"email", "clerk" + std::to_string(i) + "@shop.test"},
                                                              {"subscription", "{}"}}),
                                         "shop-a");
            QCOMPARE(made.status, 201);
            clerks << QString::fromStdString(made.json["data"].value("id", std::string()));
        }
        for (const QString& clerk : clerks)
            sets.emplace_back(start("PUT", QStringLiteral("/api/users/%1/password").arg(clerk),
                                    R"({"password":"a long enough password"})", "shop-a"));
        QTRY_VERIFY_WITH_TIMEOUT(activity()["password_hashes"].value("waiting", 0) > 0, 120000);
        QVERIFY(anotherShopWrites());
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sets.begin(), sets.end(), [](const auto& r) { return r->isFinished(); }), 300000);
        for (const auto& r : sets) QCOMPARE(statusOf(r.get()), 200);
        const Json after = activity()["password_hashes"];
        QCOMPARE(after.value("most_at_once", 0), bound);
        QCOMPARE(after.value("running", -1), 0);
        QCOMPARE(after.value("waiting", -1), 0);
    }
};

QRD_TEST_GUILESS_MAIN(TestMessagingRuns)
#include "test_messaging_runs.moc"
