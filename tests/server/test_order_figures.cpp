// Glasses orders in the local backend's figures and stock, over plain HTTP: every figure counts
// an order for what the customer pays, a cancelled order (however its status is spelt) counts
// nowhere and holds no stock, whatever write cancels it and however often it comes; the audit's
// cancelled serials are each shop's own; the check-up reminders pass over a cancelled order; a
// sale's item quantities are bounded and the reports' sums of them never wrap; an idempotency key
// names one request on one route.
#include "core/json.h"
#include "support/records_file.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>

class TestOrderFigures : public QObject {
    Q_OBJECT
    TestServer server;
    TestServer* current = &server; // the server that call() speaks to
    QNetworkAccessManager nam;
    QString token;

    struct Answer {
        int status = 0;
        Json json;
        QString message() const { return json.is_object() ? QString::fromStdString(json.value("message", "")) : QString(); }
    };

    Answer call(const QByteArray& method, const QString& path, const Json& body = nullptr, const QByteArray& key = {}) {
        QNetworkRequest req{QUrl(current->baseUrl() + path)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (!key.isEmpty()) req.setRawHeader("Idempotency-Key", key);
        QNetworkReply* reply = body.is_null() ? nam.sendCustomRequest(req, method)
                                              : nam.sendCustomRequest(req, method, json::dumpBytes(body));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return a;
    }
    // Creates a record of the signed-in shop; its answer's status.
    int create(const char* path, Json record) {
        record["user_id"] = shop;
        return call("POST", QString::fromLatin1(path), record).status;
    }
    void actAs(const char* uid) {
        shop = uid;
        token = current->tokenFor(QString::fromLatin1(uid));
    }
    std::string shop = "shop-a";

    Json get(const QString& path) { return call("GET", path).json; }
    Json figures(const char* path) { return get(QString::fromLatin1(path) + QStringLiteral("?user_id=") + QString::fromStdString(shop)); }
    qint64 frameStock(const char* id) { return get(QStringLiteral("/api/inventory/frames/") + QLatin1String(id)).value("stock_quantity", Json(-999)).get<qint64>(); }
    qint64 lensStock(const char* id) { return get(QStringLiteral("/api/inventory/lens/") + QLatin1String(id)).value("quantity", Json(-999)).get<qint64>(); }
    // The one order of the shop, as stored.
    Json order(const char* id) { return get(QStringLiteral("/api/prescriptions/") + QLatin1String(id)); }

    bool startOn(TestServer& disk, const QString& file) {
        if (!disk.start({QStringLiteral("--db"), file})) return false;
        current = &disk;
        token = disk.tokenFor(QString::fromStdString(shop));
        return true;
    }
    // Runs one statement on the file of a stopped server; false when it failed.
    static bool sqlOn(const QString& file, const QString& statement) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("order-figures"));
            db.setDatabaseName(file);
            QSqlQuery q(db);
            ok = db.open() && q.exec(statement);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("order-figures"));
        return ok;
    }

    // A sale taken for the order of `serial` (its advance or its balance), of one item.
    static Json orderSale(const char* serial, double amount, const char* item) {
        return Json{{"type", "prescription"}, {"serial", serial}, {"amount", amount},
                    {"products_json", Json::array({{{"product", item}, {"amount", amount}, {"quantity", 1}}}).dump()}};
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        current = &server;
        QVERIFY(server.reset());
        actAs("shop-a");
        QCOMPARE(create("/api/inventory/frames", Json{{"id", "F1"}, {"stock_quantity", 3}, {"purchase_price", 1000}}), 201);
        QCOMPARE(create("/api/inventory/lens", Json{{"id", "R1"}, {"quantity", 5}}), 201);
        QCOMPARE(create("/api/inventory/lens", Json{{"id", "L1"}, {"quantity", 5}}), 201);
    }

    // Each figure against its hand sum, over an order of 10,500 with 300 off.
    void everyFigureCountsWhatTheCustomerPays() {
        QCOMPARE(create("/api/sales", Json{{"type", "product"}, {"amount", 3250},
                                           {"products_json", R"([{"product":"Case","amount":3250,"quantity":1}])"}}),
                 201);
        // `discount` holds what is payable after the discount: 10,200.
        QCOMPARE(create("/api/prescriptions", Json{{"serial", "7"}, {"name", "A"}, {"contact_number", "0300-1"},
                                                   {"total_amount", 10500}, {"discount", 10200}, {"advance_amount", 2000},
                                                   {"balance", 8200}, {"status", "pending"}}),
                 201);
        QCOMPARE(create("/api/sales", orderSale("7", 2000, "Prescription Frame & Lens (Advance Deposit)")), 201);
        QCOMPARE(create("/api/sales", orderSale("7", 8200, "Prescription Glasses (Balance Clearance)")), 201);
        // No discount (0), one of nothing (equal to the total), one above the total, and one
        // written as texts; a repair job counts its total.
        QCOMPARE(create("/api/prescriptions", Json{{"name", "B"}, {"total_amount", 400}, {"discount", 0}}), 201);
        QCOMPARE(create("/api/prescriptions", Json{{"name", "C"}, {"total_amount", 300}, {"discount", 300}}), 201);
        QCOMPARE(create("/api/prescriptions", Json{{"name", "D"}, {"total_amount", 300}, {"discount", 350}}), 201);
        QCOMPARE(create("/api/prescriptions", Json{{"name", "E"}, {"total_amount", "300"}, {"discount", " 250 "}}), 201);
        QCOMPARE(create("/api/repairing", Json{{"name", "R"}, {"total_amount", "100"}}), 201);

        const double sold = 3250 + 10200 + 400 + 300 + 300 + 250 + 100; // what was sold and booked
        const double cash = 3250 + 2000 + 8200;                           // what came in
        const Json totals = figures("/api/sales/totals");
        QCOMPARE(totals["monthlyRevenue"].get<double>(), sold);
        QCOMPARE(totals["weeklyRevenue"][3].get<double>(), sold);
        QCOMPARE(totals["totalCashIn"].get<double>(), cash);
        QCOMPARE(totals["pendingAccounts"].get<double>(), 8200.0);
        const Json desk = figures("/api/sales/stats");
        QCOMPARE(desk["totalAmountSold"].get<double>(), sold);
        QCOMPARE(desk["totalRevenue"].get<double>(), cash);
        QCOMPARE(figures("/api/inventory/financial-audit")["actualTotalRevenue"].get<double>(), cash);
        // The products sold: the money paid on the order (its advance and balance) is no product.
        double performance = 0;
        const Json report = figures("/api/inventory/product-performance");
        for (const Json& row : report["stats"]) performance += row["totalRevenue"].get<double>();
        QCOMPARE(performance, 3250.0);
        // The statement adds up the rows of the sales list.
        double statement = 0;
        const Json list = figures("/api/sales");
        for (const Json& row : list["data"]) statement += row["amount"].get<double>();
        QCOMPARE(statement, cash);
    }

    // The dashboard's facts kept by the version before this one booked an order's total, and
    // took an order whose status ends in a line break for one that is not cancelled: they are
    // built again when the server starts on such a database.
    void factsOfTheVersionBeforeAreBuiltAgain() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.sqlite"));
        TestServer disk;
        QVERIFY(startOn(disk, file));
        QCOMPARE(create("/api/prescriptions", Json{{"id", "o1"}, {"total_amount", 10500}, {"discount", 10200}}), 201);
        QCOMPARE(create("/api/prescriptions", Json{{"id", "o2"}, {"total_amount", 900}, {"status", "cancelled\n"}}), 201);
        QCOMPARE(figures("/api/sales/totals")["monthlyRevenue"].get<double>(), 10200.0);
        disk.stop();
        QVERIFY(sqlOn(file, QStringLiteral("UPDATE dashboard_facts SET amount = 10500 WHERE amount = 10200")));
        QVERIFY(sqlOn(file, QStringLiteral("UPDATE dashboard_facts SET kind = '' WHERE amount = 900")));
        QVERIFY(sqlOn(file, QStringLiteral("PRAGMA user_version = 3")));
        QVERIFY(startOn(disk, file));
        QCOMPARE(figures("/api/sales/totals")["monthlyRevenue"].get<double>(), 10200.0);
        QCOMPARE(figures("/api/sales/stats")["totalAmountSold"].get<double>(), 10200.0);
    }

    // However a cancellation arrives, and however often: the frame and lenses go back once, and
    // setting the order back to pending takes them once.
    void cancellingPutsTheStockBackOnce_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("whole");   // the whole record is sent, as the status change does
        QTest::addColumn<QByteArray>("key"); // sent twice with an idempotency key, as a replay does
        QTest::newRow("status change") << QByteArray("PUT") << "cancelled" << true << QByteArray();
        QTest::newRow("replayed with its key") << QByteArray("PUT") << "cancelled" << true << QByteArray("queued-1");
        QTest::newRow("status alone") << QByteArray("PATCH") << " Cancelled" << false << QByteArray();
        QTest::newRow("with a line break") << QByteArray("PUT") << "canceled\n" << false << QByteArray();
    }
    void cancellingPutsTheStockBackOnce() {
        QFETCH(QByteArray, method);
        QFETCH(QString, status);
        QFETCH(bool, whole);
        QFETCH(QByteArray, key);
        QCOMPARE(create("/api/prescriptions", Json{{"id", "o1"}, {"name", "A"}, {"total_amount", 5000}, {"balance", 5000},
                                                   {"frame_id", "F1"}, {"lens_id", "R1|||L1"}, {"status", "pending"}}),
                 201);
        QCOMPARE(frameStock("F1"), 2);
        // A key comes back with the body it was first sent with, as a replay sends it.
        std::map<QByteArray, Json> sentWith;
        const auto setStatus = [&](const QString& to, const QByteArray& withKey) {
            Json body = whole ? order("o1") : Json::object();
            body["status"] = to.toStdString();
            if (!withKey.isEmpty()) body = sentWith.try_emplace(withKey, body).first->second;
            return call(method, QStringLiteral("/api/prescriptions/o1"), body, withKey).status;
        };
        const auto stock = [&] { return QList<qint64>{frameStock("F1"), lensStock("R1"), lensStock("L1")}; };
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(setStatus(status, key), 200);
            QCOMPARE(setStatus(status, key), 200);
            QCOMPARE(stock(), (QList<qint64>{3, 5, 5}));
            // The stock report holds the frame on the shelf; the order counts in no figure.
            QCOMPARE(figures("/api/inventory/financial-audit")["framesStats"]["totalPhysicalQty"].get<qint64>(), 3);
            QCOMPARE(figures("/api/sales/totals")["monthlyRevenue"].get<double>(), 0.0);
            QCOMPARE(figures("/api/sales/totals")["pendingAccounts"].get<double>(), 0.0);
            QCOMPARE(setStatus(QStringLiteral("pending"), key.isEmpty() ? key : key + "-back"), 200);
            QCOMPARE(setStatus(QStringLiteral("pending"), key.isEmpty() ? key : key + "-back"), 200);
            QCOMPARE(stock(), (QList<qint64>{2, 4, 4}));
            QCOMPARE(figures("/api/sales/totals")["monthlyRevenue"].get<double>(), 5000.0);
            key += "-again";
        }
        // An edit that leaves it pending moves nothing: the order form sends its corrections.
        QCOMPARE(create("/api/inventory/frames", Json{{"id", "F2"}, {"stock_quantity", 3}}), 201);
        QCOMPARE(call("PATCH", QStringLiteral("/api/prescriptions/o1"), Json{{"status", "ready"}, {"frame_id", "F2"}}).status, 200);
        QCOMPARE(stock(), (QList<qint64>{2, 4, 4}));
        QCOMPARE(frameStock("F2"), 3);
        QCOMPARE(call("POST", QStringLiteral("/api/inventory/frames/adjust-stock"), Json{{"frameId", "F1"}, {"delta", 1}}).status, 200);
        QCOMPARE(call("POST", QStringLiteral("/api/inventory/frames/adjust-stock"), Json{{"frameId", "F2"}, {"delta", -1}}).status, 200);
        // Cancelled, it gives back the frame it now names; the form's edit of a cancelled order
        // (saved as pending, with the first frame again) takes what the order then names.
        QCOMPARE(call("PATCH", QStringLiteral("/api/prescriptions/o1"), Json{{"status", "cancelled"}}).status, 200);
        QCOMPARE(stock(), (QList<qint64>{3, 5, 5}));
        QCOMPARE(frameStock("F2"), 3);
        QCOMPARE(call("PUT", QStringLiteral("/api/prescriptions/o1"), Json{{"status", "pending"}, {"frame_id", "F1"}}).status, 200);
        QCOMPARE(stock(), (QList<qint64>{2, 4, 4}));
        QCOMPARE(frameStock("F2"), 3);
    }

    // One reading of "cancelled" in every list, figure and stock move: any letter case, either
    // spelling, blanks, tabs and line breaks around it.
    void cancelledReadsAlikeEverywhere_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("line break") << "cancelled\n" << true;
        QTest::newRow("tab and capitals") << "\tCanceled" << true;
        QTest::newRow("blanks and CR LF") << " CANCELLED\r\n" << true;
        QTest::newRow("pending with a line break") << "pending\n" << false;
    }
    void cancelledReadsAlikeEverywhere() {
        QFETCH(QString, status);
        QFETCH(bool, cancelled);
        QCOMPARE(create("/api/prescriptions", Json{{"serial", "9"}, {"name", "A"}, {"contact_number", "0300-1"},
                                                   {"total_amount", 500}, {"balance", 400}, {"frame_id", "F1"},
                                                   {"status", status.toStdString()}}),
                 201);
        QCOMPARE(create("/api/sales", orderSale("9", 100, "Prescription Frame & Lens (Advance Deposit)")), 201);
        const Json list = get(QStringLiteral("/api/prescriptions?user_id=shop-a&status=cancelled"));
        QCOMPARE(list["total"].get<int>(), cancelled ? 1 : 0);
        const Json totals = figures("/api/sales/totals");
        QCOMPARE(totals["monthlyRevenue"].get<double>(), cancelled ? 0.0 : 500.0);
        QCOMPARE(totals["pendingAccounts"].get<double>(), cancelled ? 0.0 : 400.0);
        QCOMPARE(totals["customerGrowth"].get<int>(), cancelled ? 0 : 1);
        QCOMPARE(figures("/api/sales/stats")["totalAmountSold"].get<double>(), cancelled ? 0.0 : 500.0);
        const Json audit = figures("/api/inventory/financial-audit");
        QCOMPARE(audit["actualTotalRevenue"].get<double>(), cancelled ? 0.0 : 100.0);
        QCOMPARE(audit["actualTotalCOGS"].get<double>(), cancelled ? 0.0 : 1000.0);
        QCOMPARE(frameStock("F1"), cancelled ? 3 : 2);
    }

    // The check-up reminders read "cancelled" as the figures do: a customer whose latest order,
    // three months old, is cancelled (however spelt) is not reminded; one whose order is not is.
    void checkupRemindersPassOverACancelledLatestOrder_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("reminded");
        QTest::newRow("blanks and capitals") << " CANCELLED" << 0;
        QTest::newRow("the other spelling") << "Canceled" << 0;
        QTest::newRow("with a line break") << "cancelled\n" << 0;
        QTest::newRow("pending with a blank") << "pending " << 1;
    }
    void checkupRemindersPassOverACancelledLatestOrder() {
        QFETCH(QString, status);
        QFETCH(int, reminded);
        int linked = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), R"({"shop_id":"shop-a","status":"CONNECTED"})", &linked);
        QCOMPARE(linked, 200);
        QCOMPARE(create("/api/prescriptions", Json{{"name", "Amna"}, {"contact_number", "03001234567"},
                                                   {"date", "2020-01-15 10:00:00"}, {"status", status.toStdString()}}),
                 201);
        const Answer a = call("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), Json::object());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json.value("total_eligible", Json(-1)).get<int>(), reminded);
        QCOMPARE(a.json.value("sent_count", Json(-1)).get<int>(), reminded);
    }

    // Serials count from 1 in every shop: one shop's cancelled order 12 leaves another shop's
    // order 12 and its sales in that shop's audit.
    void cancelledSerialsAreEachShopsOwn() {
        QCOMPARE(create("/api/prescriptions", Json{{"serial", "12"}, {"total_amount", 700}, {"status", "cancelled"}}), 201);
        QCOMPARE(create("/api/sales", orderSale("12", 100, "Prescription Frame & Lens (Advance Deposit)")), 201);
        actAs("shop-b");
        QCOMPARE(create("/api/prescriptions", Json{{"serial", "12"}, {"total_amount", 900}, {"status", "pending"}}), 201);
        QCOMPARE(create("/api/sales", orderSale("12", 500, "Prescription Frame & Lens (Advance Deposit)")), 201);
        Json audit = figures("/api/inventory/financial-audit");
        QCOMPARE(audit["actualTotalRevenue"].get<double>(), 500.0);
        QCOMPARE(audit["actualItemsSold"].get<qint64>(), 0); // an advance is money, no unit
        actAs("shop-a");
        audit = figures("/api/inventory/financial-audit");
        QCOMPARE(audit["actualTotalRevenue"].get<double>(), 0.0);
        QCOMPARE(audit["actualItemsSold"].get<qint64>(), 0);
    }

    // An item that names no stock record is held to the counts the stock routes keep, and the
    // reports add up the largest ones without wrapping.
    void saleItemQuantitiesAreBounded_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("status");
        QTest::newRow("largest count") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":2147483647})") << 201;
        QTest::newRow("a text of a whole number") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":" 3 "})") << 201;
        QTest::newRow("no quantity") << QByteArray(R"({"product":"Cloth","amount":1})") << 201;
        QTest::newRow("past 32 bits") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":2147483648})") << 400;
        QTest::newRow("largest int64") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":9223372036854775807})") << 400;
        QTest::newRow("1e308") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":1e308})") << 400;
        QTest::newRow("a text past 32 bits") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":"9223372036854775807"})") << 400;
        QTest::newRow("zero") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":0})") << 400;
        QTest::newRow("a text of zero") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":"0"})") << 400;
        QTest::newRow("a half") << QByteArray(R"({"product":"Cloth","amount":1,"quantity":2.5})") << 400;
        QTest::newRow("a gone product past its top")
            << QByteArray(R"({"id":"gone","inventory_type":"product","product":"Case","amount":1,"quantity":1000000})") << 400;
        QTest::newRow("in an expense") << QByteArray(R"({"product":"Tea","amount":1,"quantity":-5})") << 400;
    }
    void saleItemQuantitiesAreBounded() {
        QFETCH(QByteArray, item);
        QFETCH(int, status);
        const std::string type = QByteArray(QTest::currentDataTag()) == "in an expense" ? "expense" : "product";
        const std::string items = "[" + item.toStdString() + "," + item.toStdString() + "]";
        const Answer a = call("POST", QStringLiteral("/api/sales"),
                              Json{{"user_id", "shop-a"}, {"type", type}, {"amount", 2}, {"products_json", items}});
        QCOMPARE(a.status, status);
        if (status == 400) {
            QVERIFY2(a.message().startsWith(QStringLiteral("products_json[0].quantity must be a whole number")), qPrintable(a.message()));
            QCOMPARE(figures("/api/sales")["total"].get<int>(), 0);
            // Nor through an edit of a stored sale.
            QCOMPARE(create("/api/sales", Json{{"id", "s1"}, {"type", "product"}, {"amount", 1}}), 201);
            QCOMPARE(call("PUT", QStringLiteral("/api/sales/s1"), Json{{"products", Json::parse(items)}}).status, 400);
            return;
        }
        const Json stats = figures("/api/inventory/product-performance")["stats"];
        QCOMPARE(stats.size(), std::size_t(1));
        if (QByteArray(QTest::currentDataTag()) == "largest count") {
            QCOMPARE(stats[0]["unitsSold"].get<qint64>(), 2 * qint64(2147483647));
            QCOMPARE(figures("/api/inventory/financial-audit")["actualItemsSold"].get<qint64>(), 2 * qint64(2147483647));
        }
    }

    // Sales kept before quantities were bounded: the product report's sum stops at its largest
    // number instead of wrapping (undefined in C++), and the audit's stays a number.
    void unboundedQuantitiesStoredEarlierSumWithoutWrapping() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("old.sqlite"));
        const Json item{{"product", "Cloth"}, {"amount", 1}, {"quantity", std::numeric_limits<qint64>::max()}};
        const QByteArray sale = json::dumpBytes(
            Json{{"user_id", "shop-a"}, {"type", "product"}, {"amount", 1}, {"products_json", Json::array({item}).dump()}});
        QVERIFY(writeRecordsFile(file,
                                 QStringLiteral("CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
                                                " id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL"
                                                " DEFAULT '', data TEXT NOT NULL, readable INTEGER NOT NULL DEFAULT 1,"
                                                " UNIQUE (collection, user_id, id))"),
                                 QStringLiteral("sales"), {{QStringLiteral("s1"), sale}, {QStringLiteral("s2"), sale}}));
        TestServer disk;
        QVERIFY(startOn(disk, file));
        const Json stats = figures("/api/inventory/product-performance")["stats"];
        QCOMPARE(stats.size(), std::size_t(1));
        QCOMPARE(stats[0]["unitsSold"].get<qint64>(), std::numeric_limits<qint64>::max());
        QCOMPARE(figures("/api/inventory/financial-audit")["actualItemsSold"].get<qint64>(), std::numeric_limits<qint64>::max());
    }

    // A key names one request of one account on one route, whichever way the route is spelt; a
    // key too long to keep is refused, not ignored.
    void idempotencyKeyNamesOneRequestOnOneRoute() {
        QCOMPARE(create("/api/inventory/products", Json{{"id", "p1"}, {"name", "Case"}, {"quantity", 20}}), 201);
        const auto productStock = [&] { return get(QStringLiteral("/api/inventory/products/p1"))["data"]["quantity"].get<int>(); };
        const Json sale{{"user_id", "shop-a"}, {"type", "product"}, {"amount", 10},
                        {"products_json", R"([{"id":"p1","inventory_type":"product","product":"Case","amount":5,"quantity":2}])"}};
        QCOMPARE(call("POST", QStringLiteral("/api/sales"), sale, "sale-1").status, 201);
        QCOMPARE(call("POST", QStringLiteral("/api/sales/"), sale, "sale-1").status, 201);
        QCOMPARE(figures("/api/sales")["total"].get<int>(), 1);
        QCOMPARE(productStock(), 18);

        Json other = sale;
        other["name"] = "Another";
        const QByteArray longest(200, 'k');
        QCOMPARE(call("POST", QStringLiteral("/api/sales"), other, longest).status, 201);
        QCOMPARE(call("POST", QStringLiteral("/api/sales/"), other, longest).status, 201);
        const Answer tooLong = call("POST", QStringLiteral("/api/sales"), other, longest + "k");
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.message(), QStringLiteral("The Idempotency-Key must be at most 200 characters long"));
        QCOMPARE(figures("/api/sales")["total"].get<int>(), 2);
        QCOMPARE(productStock(), 16);
    }

    // An answer kept by the version before under the path spelt with its trailing "/" still
    // answers the same request.
    void keyKeptUnderItsEarlierSpellingStillAnswers() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("keys.sqlite"));
        TestServer disk;
        QVERIFY(startOn(disk, file));
        const Json sale{{"user_id", "shop-a"}, {"type", "product"}, {"amount", 10}};
        QCOMPARE(call("POST", QStringLiteral("/api/sales/"), sale, "sale-1").status, 201);
        disk.stop();
        QVERIFY(sqlOn(file, QStringLiteral("UPDATE idempotency_answers SET scoped_key ="
                                           " replace(scoped_key, 'POST /api/sales' || char(10), 'POST /api/sales/' || char(10))")));
        QVERIFY(startOn(disk, file));
        QCOMPARE(call("POST", QStringLiteral("/api/sales/"), sale, "sale-1").status, 201);
        QCOMPARE(call("POST", QStringLiteral("/api/sales"), sale, "sale-1").status, 201);
        QCOMPARE(figures("/api/sales")["total"].get<int>(), 1);
    }
};

QRD_TEST_GUILESS_MAIN(TestOrderFigures)
#include "test_order_figures.moc"
