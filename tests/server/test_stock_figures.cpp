// Stock that sales take and give back, and the counts and amounts every write is held to, on the
// local backend over plain HTTP: a sale's stock items leave stock with it (once, however often an
// idempotent request is repeated), its deletion or edit puts them back, and the lists and the
// financial report follow; a count or amount that does not read is refused with its member named;
// every list pages alike; the bulk import refuses what the entry forms refuse; vendors kept
// without a balance have it worked out when the server starts.
#include "core/json.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/xlsx_sheet.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct FigureAnswer {
    int status = 0;
    Json json;
    QString message() const { return json.is_object() ? QString::fromStdString(json.value("message", "")) : QString(); }
};

} // namespace

class TestStockFigures : public QObject {
    Q_OBJECT
    TestServer server;
    TestServer* current = &server; // the server that call() speaks to
    QNetworkAccessManager nam;
    QString token;

    FigureAnswer call(const QByteArray& method, const QString& path, const QByteArray& body = {}, const QByteArray& key = {}) {
        QNetworkRequest req{QUrl(current->baseUrl() + path)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (!key.isEmpty()) req.setRawHeader("Idempotency-Key", key);
        QNetworkReply* reply = body.isEmpty() && method != "POST" && method != "PUT" && method != "PATCH"
                                   ? nam.sendCustomRequest(req, method)
                                   : nam.sendCustomRequest(req, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        FigureAnswer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return a;
    }
    FigureAnswer post(const QString& path, const Json& body, const QByteArray& key = {}) {
        return call("POST", path, json::dumpBytes(body), key);
    }

    // The stored count of one record, and the count its list shows.
    qint64 stored(const QString& path, const char* member) { return call("GET", path).json.value(member, Json(-1)).get<qint64>(); }
    qint64 listed(const QString& list, const QString& id, const char* member) {
        const FigureAnswer a = call("GET", list + QStringLiteral("?user_id=shop"));
        for (const Json& row : a.json["data"])
            if (row.value("id", "") == id.toStdString()) return row.value(member, Json(-1)).get<qint64>();
        return -1;
    }
    // The product's single read answers it under `data`.
    qint64 productCount() { return call("GET", QStringLiteral("/api/inventory/products/p1")).json["data"].value("quantity", Json(-1)).get<qint64>(); }
    Json audit() { return call("GET", QStringLiteral("/api/inventory/financial-audit?user_id=shop")).json; }

    // Starts `disk` on the database file and speaks to it.
    bool startOn(TestServer& disk, const QString& file) {
        if (!disk.start({QStringLiteral("--db"), file})) return false;
        current = &disk;
        token = disk.tokenFor(QStringLiteral("shop"));
        return true;
    }
    // Runs one statement on the file of a stopped server; its first value, or an invalid one.
    static QVariant sqlOn(const QString& file, const QString& statement) {
        QVariant answer = QStringLiteral("failed");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("derived"));
            db.setDatabaseName(file);
            QSqlQuery q(db);
            if (db.open() && q.exec(statement)) answer = q.next() ? q.value(0) : QVariant();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("derived"));
        return answer;
    }

    static Json sale(const char* id, const Json& items, const char* type = "product") {
        return Json{{"id", id}, {"user_id", "shop"}, {"name", "Walk-in"}, {"type", type}, {"amount", 1000},
                    {"products_json", items.dump()}};
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        current = &server;
        QVERIFY(server.reset());
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(post(QStringLiteral("/api/inventory/products"),
                      Json{{"id", "p1"}, {"user_id", "shop"}, {"name", "Case"}, {"quantity", 20}, {"purchase_price", 50},
                           {"selling_price", 100}})
                     .status,
                 201);
        QCOMPARE(post(QStringLiteral("/api/inventory/contact-lenses"),
                      Json{{"id", "c1"}, {"user_id", "shop"}, {"brand", "Acuvue"}, {"quantity", 5}, {"price", 300},
                           {"purchase_price", 200}})
                     .status,
                 201);
    }

    void saleTakesItsStockItemsOnceAndItsDeletionPutsThemBack() {
        const Json items = Json::parse(R"([
            {"id":"p1","inventory_type":"product","product":"Case","amount":100,"quantity":4},
            {"id":"c1","inventory_type":"contact_lens","product":"Acuvue","amount":300,"quantity":2},
            {"id":null,"inventory_type":null,"product":"Typed by hand","amount":10,"quantity":3},
            {"id":"gone","inventory_type":"product","product":"No longer stocked","amount":5,"quantity":1}])");
        // The same idempotent request twice: one sale, one move.
        QCOMPARE(post(QStringLiteral("/api/sales"), sale("s1", items), "sale-key-1").status, 201);
        QCOMPARE(post(QStringLiteral("/api/sales"), sale("s1", items), "sale-key-1").status, 201);
        QCOMPARE(productCount(), 16);
        QCOMPARE(stored(QStringLiteral("/api/inventory/contact-lenses/c1"), "quantity"), 3);
        // The lists and the report's stock count the same.
        QCOMPARE(listed(QStringLiteral("/api/inventory/products"), QStringLiteral("p1"), "quantity"), 16);
        QCOMPARE(listed(QStringLiteral("/api/inventory/contact-lenses"), QStringLiteral("c1"), "quantity"), 3);
        QCOMPARE(audit()["productsStats"]["totalPhysicalQty"].get<qint64>(), 16);
        QCOMPARE(audit()["contactLensesStats"]["totalPhysicalQty"].get<qint64>(), 3);

        // An edit of the items gives back what the sale took and takes the new items.
        const Json fewer = Json::parse(R"([{"id":"p1","inventory_type":"product","product":"Case","amount":100,"quantity":1}])");
        QCOMPARE(call("PUT", QStringLiteral("/api/sales/s1"), json::dumpBytes(Json{{"products_json", fewer.dump()}})).status, 200);
        QCOMPARE(productCount(), 19);
        QCOMPARE(stored(QStringLiteral("/api/inventory/contact-lenses/c1"), "quantity"), 5);

        QCOMPARE(call("DELETE", QStringLiteral("/api/sales/s1")).status, 200);
        QCOMPARE(listed(QStringLiteral("/api/inventory/products"), QStringLiteral("p1"), "quantity"), 20);
        QCOMPARE(stored(QStringLiteral("/api/inventory/contact-lenses/c1"), "quantity"), 5);
        QCOMPARE(call("DELETE", QStringLiteral("/api/sales/s1")).status, 404);
        QCOMPARE(listed(QStringLiteral("/api/inventory/products"), QStringLiteral("p1"), "quantity"), 20);
    }

    void saleMayTakeMoreThanIsInStockButNotAnUnreadableQuantity() {
        QCOMPARE(post(QStringLiteral("/api/sales"),
                      sale("s2", Json::parse(R"([{"id":"c1","inventory_type":"contact_lens","quantity":7}])")))
                     .status,
                 201);
        QCOMPARE(stored(QStringLiteral("/api/inventory/contact-lenses/c1"), "quantity"), -2);
        // An expense takes nothing.
        QCOMPARE(post(QStringLiteral("/api/sales"),
                      sale("e1", Json::parse(R"([{"id":"p1","inventory_type":"product","quantity":1}])"), "expense"))
                     .status,
                 201);
        for (const char* quantity : {"2.5", "\"4\"", "0", "-1", "1e12"}) {
            const Json items = Json::parse(std::string(R"([{"id":"p1","inventory_type":"product","quantity":)") + quantity + "}]");
            const FigureAnswer a = post(QStringLiteral("/api/sales"), sale("s3", items));
            QVERIFY2(a.status == 400, quantity);
            QVERIFY2(a.message().contains(QStringLiteral("products_json[0].quantity")), qPrintable(a.message()));
        }
        QCOMPARE(call("GET", QStringLiteral("/api/sales/s3")).status, 404);
        QCOMPARE(productCount(), 20);
    }

    // A sale holds at most 1,000 items in a list, far more than a point of sale's hand-added
    // lines; one past it is refused before anything is written, naming the list, whether it comes
    // as a JSON text or a list, with a new sale or an edit.
    void aSaleHoldsAtMostItsBoundOfItems_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a new sale at the bound") << QByteArray("POST") << "products_json" << 1000 << true;
        QTest::newRow("a new sale past the bound") << QByteArray("POST") << "products_json" << 1001 << false;
        QTest::newRow("an edit at the bound") << QByteArray("PUT") << "products_json" << 1000 << true;
        QTest::newRow("an edit past the bound") << QByteArray("PUT") << "products_json" << 1001 << false;
        QTest::newRow("a list of items past the bound") << QByteArray("POST") << "products" << 1001 << false;
    }
    void aSaleHoldsAtMostItsBoundOfItems() {
        QFETCH(QByteArray, method);
        QFETCH(QString, member);
        QFETCH(int, items);
        QFETCH(bool, taken);
        const auto itemList = [](int n) {
            Json list = Json::array();
            for (int i = 0; i < n; ++i)
                list.push_back(Json{{"id", "p1"}, {"inventory_type", "product"}, {"product", "Case"}, {"amount", 100}, {"quantity", 1}});
            return list;
        };
        // The sale as it stands before the write: none, or one of a single case.
        const int before = method == "PUT" ? 1 : 0;
        if (before) QCOMPARE(post(QStringLiteral("/api/sales"), sale("s1", itemList(1))).status, 201);
        Json body = method == "PUT" ? Json::object() : sale("s1", Json::array());
        if (method == "POST") body.erase("products_json");
        const Json list = itemList(items);
        body[member.toStdString()] = member == QLatin1String("products_json") ? Json(list.dump()) : list;
        const FigureAnswer a = call(method, method == "PUT" ? QStringLiteral("/api/sales/s1") : QStringLiteral("/api/sales"),
                                    json::dumpBytes(body));
        const int sold = taken ? items : before;
        if (taken) {
            QVERIFY2(a.status == 200 || a.status == 201, qPrintable(a.message()));
        } else {
            QCOMPARE(a.status, 400);
            QCOMPARE(a.message(), QStringLiteral("%1 holds %2 items: a sale holds at most 1000").arg(member).arg(items));
            QCOMPARE(call("GET", QStringLiteral("/api/sales/s1")).status, before ? 200 : 404);
        }
        // Every item is in the figures, once: what left stock, the units the reports count.
        QCOMPARE(productCount(), 20 - sold);
        QCOMPARE(audit()["actualItemsSold"], Json(sold));
        const Json performance = call("GET", QStringLiteral("/api/inventory/product-performance?user_id=shop")).json;
        QCOMPARE(performance["stats"].size(), std::size_t(sold ? 1 : 0));
        if (sold) QCOMPARE(performance["stats"][0]["unitsSold"], Json(sold));
    }

    void countsAndAmountsAreReadOneWayOnEveryRoute_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("member"); // named by the refusal; "" for a write that is taken
        QTest::newRow("frame count of a half") << QByteArray("PUT") << "/api/inventory/frames/f1" << QByteArray(R"({"stock_quantity":1.5})") << "stock_quantity";
        QTest::newRow("frame count with letters") << QByteArray("PUT") << "/api/inventory/frames/f1" << QByteArray(R"({"stock_quantity":"12abc"})") << "stock_quantity";
        QTest::newRow("frame count in a list") << QByteArray("PATCH") << "/api/inventory/frames/f1" << QByteArray(R"({"stock_quantity":[3]})") << "stock_quantity";
        QTest::newRow("frame count written 7.0") << QByteArray("PUT") << "/api/inventory/frames/f1" << QByteArray(R"({"stock_quantity":7.0})") << "";
        QTest::newRow("frame delta past 32 bits") << QByteArray("POST") << "/api/inventory/frames/adjust-stock" << QByteArray(R"({"frameId":"f1","delta":5e9})") << "delta";
        QTest::newRow("negative product count") << QByteArray("PUT") << "/api/inventory/products/p1" << QByteArray(R"({"quantity":-50})") << "quantity";
        QTest::newRow("product count past its top") << QByteArray("POST") << "/api/inventory/products" << QByteArray(R"({"name":"X","quantity":1000000})") << "quantity";
        QTest::newRow("negative contact-lens count") << QByteArray("PUT") << "/api/inventory/contact-lenses/c1" << QByteArray(R"({"quantity":-50})") << "quantity";
        QTest::newRow("contact-lens delta far below") << QByteArray("PATCH") << "/api/inventory/contact-lenses/c1/stock" << QByteArray(R"({"stock_quantity":5,"delta":-9e15})") << "delta";
        QTest::newRow("lens price with a currency") << QByteArray("PUT") << "/api/inventory/lens/l1" << QByteArray(R"({"price":"Rs 500"})") << "price";
        QTest::newRow("lens count of a text") << QByteArray("POST") << "/api/inventory/lens" << QByteArray(R"({"brand":"B","quantity":"4"})") << "quantity";
        QTest::newRow("opening balance past its cents") << QByteArray("POST") << "/api/vendors" << QByteArray(R"({"name":"V","opening_balance":1e17})") << "opening_balance";
        QTest::newRow("sale amount of 1e308") << QByteArray("POST") << "/api/sales" << QByteArray(R"({"type":"product","amount":1e308})") << "amount";
        QTest::newRow("sale amount in hexadecimal") << QByteArray("POST") << "/api/sales" << QByteArray(R"({"type":"product","amount":"0x10"})") << "amount";
        QTest::newRow("sale amount as a text") << QByteArray("POST") << "/api/sales" << QByteArray(R"({"type":"product","amount":" 30.5 "})") << "";
        QTest::newRow("order total of letters") << QByteArray("POST") << "/api/prescriptions" << QByteArray(R"({"name":"A","total_amount":"abc"})") << "total_amount";
        QTest::newRow("repair balance of 1e308") << QByteArray("POST") << "/api/repairing" << QByteArray(R"({"name":"A","balance":1e308})") << "balance";
        QTest::newRow("repair fields left empty") << QByteArray("POST") << "/api/repairing" << QByteArray(R"({"name":"A","total_amount":"","balance":""})") << "";
    }
    void countsAndAmountsAreReadOneWayOnEveryRoute() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, member);
        QCOMPARE(post(QStringLiteral("/api/inventory/frames"), Json{{"id", "f1"}, {"user_id", "shop"}, {"stock_quantity", 12}}).status, 201);
        QCOMPARE(post(QStringLiteral("/api/inventory/lens"), Json{{"id", "l1"}, {"user_id", "shop"}, {"quantity", 2}}).status, 201);
        Json sent = Json::parse(body.toStdString());
        if (method == "POST") sent["user_id"] = "shop";
        const FigureAnswer a = call(method, path, json::dumpBytes(sent));
        if (member.isEmpty()) {
            QVERIFY2(a.status == 200 || a.status == 201, qPrintable(QString::number(a.status) + a.message()));
            return;
        }
        QCOMPARE(a.status, 400);
        QVERIFY2(a.message().startsWith(member + QLatin1Char(' ')), qPrintable(a.message()));
        // Nothing was stored: the counts stand, and every figure is still a number.
        QCOMPARE(stored(QStringLiteral("/api/inventory/frames/f1"), "stock_quantity"), 12);
        QCOMPARE(productCount(), 20);
        QCOMPARE(stored(QStringLiteral("/api/inventory/contact-lenses/c1"), "quantity"), 5);
        QCOMPARE(call("GET", QStringLiteral("/api/sales?user_id=shop")).json["total"], Json(0));
        QVERIFY(call("GET", QStringLiteral("/api/sales/stats?user_id=shop")).json["totalRevenue"].is_number());
        QVERIFY(call("GET", QStringLiteral("/api/sales/totals?user_id=shop")).json["monthlyRevenue"].is_number());
        QVERIFY(audit()["actualTotalRevenue"].is_number());
    }

    // Every list reads page and limit alike: a page past the end, however far, is an empty page.
    void everyListPagesAlike_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("create"); // where its records are written
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("products") << "/api/inventory/products" << "/api/inventory/products" << QByteArray(R"({"name":"N"})");
        QTest::newRow("contact lenses") << "/api/inventory/contact-lenses" << "/api/inventory/contact-lenses" << QByteArray(R"({"brand":"B"})");
        QTest::newRow("frames") << "/api/inventory/frames" << "/api/inventory/frames" << QByteArray(R"({"brand":"B"})");
        QTest::newRow("lenses") << "/api/inventory/lens" << "/api/inventory/lens" << QByteArray(R"({"brand":"B"})");
        QTest::newRow("sales") << "/api/sales" << "/api/sales" << QByteArray(R"({"type":"product","amount":1})");
        QTest::newRow("orders") << "/api/prescriptions" << "/api/prescriptions" << QByteArray(R"({"name":"N"})");
        QTest::newRow("repairs") << "/api/repairing" << "/api/repairing" << QByteArray(R"({"name":"N"})");
        QTest::newRow("vendors") << "/api/vendors" << "/api/vendors" << QByteArray(R"({"name":"N"})");
        QTest::newRow("ledger entries") << "/api/vendors/ledger" << "/api/vendors/ledger"
                                        << QByteArray(R"({"vendor_id":"v1","transaction_type":"Purchase","amount":5})");
        QTest::newRow("one vendor's ledger") << "/api/vendors/v1/ledger" << "/api/vendors/ledger"
                                             << QByteArray(R"({"vendor_id":"v1","transaction_type":"Payment","amount":5})");
    }
    void everyListPagesAlike() {
        QFETCH(QString, list);
        QFETCH(QString, create);
        QFETCH(QByteArray, record);
        QCOMPARE(post(QStringLiteral("/api/vendors"), Json{{"id", "v1"}, {"user_id", "shop"}, {"name", "Lab"}}).status, 201);
        for (int i = 0; i < 3; ++i) {
            Json body = Json::parse(record.toStdString());
            body["user_id"] = "shop";
            QCOMPARE(post(create, body).status, 201);
        }
        const auto rows = [&](const char* paging) {
            const FigureAnswer a = call("GET", list + QStringLiteral("?user_id=shop&") + QLatin1String(paging));
            return a.status == 200 && a.json["data"].is_array() ? int(a.json["data"].size()) : -1;
        };
        const int all = rows("");
        QVERIFY(all >= 3);
        QCOMPARE(rows("page=2&limit=2"), all - 2);
        QCOMPARE(rows("page=9223372036854775807&limit=10"), 0);
        QCOMPARE(rows("page=99999999999999999999999&limit=10"), 0);
        QCOMPARE(rows("page=0&limit=2"), 2);
        QCOMPARE(rows("page=two&limit=0"), 1);
        QCOMPARE(rows("page=1&limit=99999999999999999999999"), all);
        QCOMPARE(call("GET", list + QStringLiteral("?user_id=shop&page=9223372036854775807&limit=10")).json["total"], Json(all));
    }

    // The bulk import holds each row to its entry form's rules and names why a row is refused.
    void importRefusesWhatTheFormRefuses() {
        const QList<QStringList> rows{
            {"brand", "type", "sph", "cyl", "axis", "quantity", "price"},
            {"Essilor", "Single Vision", "#-1.25", "-0.50", "#90", "#5", "#1500"},
            {"Essilor", "Single Vision", "#1.13", "", "", "#5", ""},
            {"Essilor", "Single Vision", "#55", "", "", "#5", ""},
            {"Essilor", "Single Vision", "#-1.25", "-0.50", "#400", "#5", ""},
            {"Essilor", "Single Vision", "#-2", "", "", "#1000000000000", "#100"},
            {"", "Single Vision", "#-2", "", "", "#5", ""},
            {"Essilor", "Single Vision", "#-1.25", "-0.50", "#90", "#5", "#1500"},
            {"Zeiss", "Progressive", "#+2.75", "#-10", "#180", "#3", "#0"},
        };
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : {std::pair<const char*, QByteArray>{"category", "lens"}, {"user_id", "shop"}}) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + "\"");
            part.setBody(value);
            multi->append(part);
        }
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray(R"(form-data; name="file"; filename="lens.xlsx")"));
        file.setBody(xlsxSheet(rows));
        multi->append(file);
        QNetworkRequest req{QUrl(server.baseUrl() + QStringLiteral("/api/inventory/bulk-import"))};
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = nam.post(req, multi);
        multi->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const Json report = Json::parse(reply->readAll().toStdString());
        reply->deleteLater();
        QCOMPARE(report["successCount"], Json(2));
        QCOMPARE(report["failedCount"], Json(6));
        QStringList reasons;
        for (const Json& f : report["failures"]) reasons << QString::number(f["index"].get<int>()) + QLatin1Char(' ') + QString::fromStdString(f["reason"]);
        QCOMPARE(reasons, (QStringList{
                              "3 sph must be a power from -20.00 to +20.00 in steps of 0.25 (got +1.13)",
                              "4 sph must be a power from -20.00 to +20.00 in steps of 0.25 (got +55.00)",
                              "5 axis must be a whole number of degrees from 0 to 180 (got 400.0)",
                              "6 quantity must be a whole number from 0 to 2147483647",
                              "7 Missing mandatory value: brand",
                              "8 Duplicate row: the same as row 2",
                          }));
        // The stock, its list and the report hold the two good rows only.
        QCOMPARE(call("GET", QStringLiteral("/api/inventory/lens?user_id=shop")).json["total"], Json(2));
        QCOMPARE(audit()["lensesStats"]["totalPhysicalQty"], Json(8));
        QCOMPARE(audit()["lensesStats"]["totalExpectedRevenue"], Json(7500.0));
    }

    // The figures kept beside the records are built from them only when the database's schema
    // version says they are missing or older: a start-up with current tables reads no record.
    void startUpRebuildsDerivedTablesOnlyForAnOlderSchema() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.sqlite"));
        TestServer disk;
        const auto restart = [&] { QVERIFY(startOn(disk, file)); };
        const auto sql = [&](const QString& statement) { return sqlOn(file, statement); };
        const auto cashIn = [&] { return call("GET", QStringLiteral("/api/sales/totals?user_id=shop")).json["totalCashIn"]; };

        restart();
        QCOMPARE(post(QStringLiteral("/api/sales"), Json{{"user_id", "shop"}, {"type", "product"}, {"amount", 100}}).status, 201);
        QCOMPARE(cashIn(), Json(100.0));
        disk.stop();
        QVERIFY(sql(QStringLiteral("PRAGMA user_version")).toInt() > 0);
        // The sale's fact row goes missing behind the server's back: a start-up that rebuilt
        // every table would bring it back.
        QVERIFY(!sql(QStringLiteral("DELETE FROM dashboard_facts")).isValid());
        restart();
        QCOMPARE(cashIn(), Json(0.0));
        disk.stop();
        // A database of an older schema has its tables built again.
        QVERIFY(!sql(QStringLiteral("PRAGMA user_version = 0")).isValid());
        restart();
        QCOMPARE(cashIn(), Json(100.0));
        QCOMPARE(call("GET", QStringLiteral("/api/sales?user_id=shop")).json["total"], Json(1));
    }

    // Vendors kept before balances were kept have none (or a null one): once the server has
    // started on their database, each has the balance of its opening balance and ledger.
    void startUpSettlesVendorsWithoutABalance() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.sqlite"));
        QVERIFY(!sqlOn(file, QStringLiteral("CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
                                            " id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '',"
                                            " data TEXT NOT NULL, readable INTEGER NOT NULL DEFAULT 1, UNIQUE (collection, user_id, id))"))
                     .isValid());
        const auto keep = [&](const char* collection, const Json& record) {
            return !sqlOn(file, QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('%1', '%2',"
                                               " 'shop', '2026-01-01T00:00:00.000Z', '%3')")
                                    .arg(QLatin1String(collection), QString::fromStdString(record.value("id", "")),
                                         QString::fromUtf8(json::dumpBytes(record))))
                        .isValid();
        };
        QVERIFY(keep("vendors", Json{{"id", "lab-a"}, {"user_id", "shop"}, {"name", "Lab A"}, {"opening_balance", 100}}));
        QVERIFY(keep("vendors", Json{{"id", "lab-b"}, {"user_id", "shop"}, {"name", "Lab B"}, {"current_balance", nullptr}}));
        const auto entry = [&](const char* id, const char* vendor, const char* kind, double amount) {
            return keep("vendor_ledger", Json{{"id", id}, {"user_id", "shop"}, {"vendor_id", vendor}, {"transaction_type", kind},
                                              {"amount", amount}, {"date", "2026-01-02T10:00:00"}});
        };
        QVERIFY(entry("e1", "lab-a", "Purchase", 50.25));
        QVERIFY(entry("e2", "lab-a", "Payment", 20));
        QVERIFY(entry("e3", "lab-b", "Purchase", 10));
        TestServer disk;
        QVERIFY(startOn(disk, file));
        const FigureAnswer list = call("GET", QStringLiteral("/api/vendors?user_id=shop"));
        QStringList balances;
        for (const Json& row : list.json["data"])
            balances << QString::fromStdString(row.value("id", "") + " " + row.value("current_balance", Json()).dump());
        balances.sort();
        QCOMPARE(balances, (QStringList{QStringLiteral("lab-a 130.25"), QStringLiteral("lab-b 10.0")}));
        QCOMPARE(call("GET", QStringLiteral("/api/vendors/lab-a")).json.value("current_balance", Json()), Json(130.25));
    }
};

QRD_TEST_GUILESS_MAIN(TestStockFigures)
#include "test_stock_figures.moc"
