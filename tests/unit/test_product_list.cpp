// What the product list and the product form decide without widgets (the list URL, the answer,
// the local sort, the CSV, the bodies, the time comparison, the form's checks and body), and the
// product requests against the local backend: the stock change from the server's copy, skipped
// when the server's copy is newer, queued from a cached copy; deletions of any 2xx.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/sync_service.h"
#include "services/product_form.h"
#include "services/product_list.h"
#include "support/json_text.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using jsontext::keysOf;

using namespace std::chrono_literals;

namespace {
const QString kProductsPath = QStringLiteral("/api/inventory/products");

ProductItem item(const char* json) { return ProductItem::fromJson(Json::parse(json)); }

QStringList productNames(const std::vector<ProductItem>& rows) {
    QStringList out;
    for (const ProductItem& p : rows) out << p.name;
    return out;
}

Json storedProduct(const QString& id) {
    return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), kProductsPath + QLatin1Char('/') + id, std::nullopt, std::nullopt))
        .data["data"];
}

QList<Json> productRequests(TestServer& s, const char* method) {
    QList<Json> out;
    for (const Json& e : Json::parse(s.requestLog().toStdString()))
        if (json::text(e, "method") == QLatin1String(method) && json::text(e, "path").startsWith(kProductsPath)) out << e;
    return out;
}
} // namespace

class TestProductListModel : public QObject {
    Q_OBJECT
    TestServer server;

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        QVERIFY(server.start());
    }

    // The keys in order, every value form-encoded, the search untrimmed, the category always.
    void listUrl_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first load") << "" << "All Categories"
                                    << "page=1&limit=10&q=&sortBy=created_at&sortDir=desc&user_id=u+1&category=All+Categories";
        QTest::newRow("slash") << " eye drops" << "Medicine/Drops"
                               << "page=1&limit=10&q=+eye+drops&sortBy=created_at&sortDir=desc&user_id=u+1&category=Medicine%2FDrops";
        QTest::newRow("plus and ampersand") << "a+b&c" << "IOLs"
                                            << "page=1&limit=10&q=a%2Bb%26c&sortBy=created_at&sortDir=desc&user_id=u+1&category=IOLs";
    }
    void listUrl() {
        QFETCH(QString, query);
        QFETCH(QString, category);
        QFETCH(QString, expected);
        const QUrl url = productlist::listUrl(QStringLiteral("http://h:1"), 1, 10, query, QStringLiteral("u 1"), category);
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://h:1/api/inventory/products?") + expected);
    }

    void readPage_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("error");
        QTest::newRow("page info") << QByteArray(R"({"data":[{"id":"a"}],"total":9,"pageInfo":{"total":7}})") << 1 << 7 << true << false;
        QTest::newRow("top-level total not read") << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}],"total":9})") << 2 << 2 << true << false;
        QTest::newRow("no data list") << QByteArray(R"({"data":{}})") << 0 << 0 << false << false;
        QTest::newRow("no body") << QByteArray("null") << 0 << 0 << false << false;
        QTest::newRow("not a map") << QByteArray(R"([1])") << 0 << 0 << false << true;
    }
    void readPage() {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        QFETCH(int, total);
        QFETCH(bool, hasData);
        QFETCH(bool, error);
        QString why;
        const auto page = productlist::readPage(Json::parse(body.toStdString()), &why);
        QCOMPARE(!page.has_value(), error);
        QCOMPARE(!why.isEmpty(), error);
        if (!page) return;
        QCOMPARE(int(page->rows.size()), rows);
        QCOMPARE(page->total, qint64(total));
        QCOMPARE(page->hasData, hasData);
    }

    // Texts by character code (capitals first); numbers as numbers; no date counts as now.
    void localSort() {
        std::vector<ProductItem> rows{item(R"({"name":"alpha","quantity":10,"created_at":"2026-01-01T00:00:00Z"})"),
                                      item(R"({"name":"Zeta","quantity":9})"),
                                      item(R"({"name":"beta","quantity":100,"created_at":"2030-01-01T00:00:00Z"})")};
        const PreciseDateTime now(QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC));
        productlist::sortRows(rows, 1, true, now);
        QCOMPARE(productNames(rows), QStringList({"Zeta", "alpha", "beta"}));
        productlist::sortRows(rows, 3, false, now);
        QCOMPARE(productNames(rows), QStringList({"beta", "alpha", "Zeta"}));
        productlist::sortRows(rows, 7, true, now);
        QCOMPARE(productNames(rows), QStringList({"alpha", "Zeta", "beta"}));
    }

    void texts() {
        QCOMPARE(productlist::formatDate(PreciseDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0)))), QStringLiteral("05 Mar 2024"));
        Localization::instance().setLanguage(QStringLiteral("ur"));
        const QString urdu = productlist::formatDate(PreciseDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0))));
        Localization::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(urdu, QStringLiteral("05 مارچ 2024"));
        QCOMPARE(productlist::formatDate(std::nullopt), QString());
        // A brand's own capitals stay: only a small first letter is raised.
        QCOMPARE(productlist::capitalized(QStringLiteral("ZeissCare")), QStringLiteral("ZeissCare"));
        QCOMPARE(productlist::capitalized(QStringLiteral("RAY-BAN")), QStringLiteral("RAY-BAN"));
        QCOMPARE(productlist::capitalized(QStringLiteral("hoya")), QStringLiteral("Hoya"));
        QCOMPARE(productlist::capitalized(QString()), QStringLiteral("-"));
        QCOMPARE(productlist::badgeLetter(QString()), QStringLiteral("P"));
        QCOMPARE(productlist::money(QStringLiteral("USD"), 1500), QStringLiteral("USD 1500.00"));
        QVERIFY(productlist::isLowStock(item(R"({"quantity":5})")));
        QVERIFY(!productlist::isLowStock(item(R"({"quantity":6})")));
    }

    // Captions, then the rows in the order given; brand and supplier as stored; prices with a decimal.
    void csvRows() {
        const auto table = productlist::csvTable({item(R"({"name":"Case","brand":"GENERIC","quantity":4,"purchase_price":100,
            "selling_price":150.25,"supplier":"=Lux","created_at":"2024-03-05T10:00:00","barcode":"77"})")});
        QCOMPARE(table.size(), 2);
        QCOMPARE(table[0].first(), trKey("product_name"));
        QCOMPARE(table[1], QStringList({"Case", "GENERIC", "4", "100.0", "150.25", "=Lux", "05 Mar 2024", "77"}));
    }

    // A barcode save sends exactly its four keys; name, brand and supplier bring their lower-case copies.
    void editBodies() {
        QCOMPARE(keysOf(productlist::editBody(Json{{"barcode", "123"}}, QStringLiteral("u1"), QStringLiteral("2026-12-14 10:30:00"))),
                 QStringList({"barcode", "user_id", "updated_at", "isSynced"}));
        const Json named = productlist::editBody(Json{{"name", "Eye DROPS"}}, QStringLiteral("u1"), QStringLiteral("t"));
        QCOMPARE(named["name_lower"], Json("eye drops"));
        QCOMPARE(named["isSynced"], Json(1));
    }

    void stockBody() {
        const ProductItem p = item(R"({"id":"p1","name":"Drops","brand":"X","barcode":"9","category":"Kids","quantity":999989,
            "created_at":"2024-03-05T10:00:00Z"})");
        const qint64 next = productlist::clampedQuantity(p.quantity, 20);
        QCOMPARE(next, qint64(999999));
        QCOMPARE(productlist::clampedQuantity(3, -10), qint64(0));
        const Json body = productlist::stockBody(p, next, 20, QStringLiteral("u1"), QStringLiteral("2026-12-14 10:30:00"));
        QCOMPARE(keysOf(body), QStringList({"id", "user_id", "name", "brand", "purchase_price", "selling_price", "quantity", "description",
                                          "supplier", "supplier_contact", "created_at", "updated_at", "name_lower", "brand_lower",
                                          "supplier_lower", "isSynced", "delta"}));
        QCOMPARE(body["quantity"].dump(), std::string("999999"));
        QCOMPARE(body["purchase_price"].dump(), std::string("0.0"));
        QCOMPARE(body["created_at"], Json("2024-03-05T10:00:00.000Z"));
        QCOMPARE(body["delta"], Json(20));
    }

    void timeComparison_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("put");
        // The local stamp is 2026-12-14 10:30:00 local time (the tests run in UTC).
        QTest::newRow("a minute past") << "2026-12-14 10:29:00" << true;
        QTest::newRow("an hour ahead") << "2026-12-14 11:30:00" << false;
        QTest::newRow("the same second") << "2026-12-14 10:30:00" << false;
        QTest::newRow("zone read in its zone") << "2026-12-14T12:29:00+02:00" << true;
        QTest::newRow("none") << "" << true;
        QTest::newRow("unreadable") << "soon" << true;
    }
    void timeComparison() {
        QFETCH(QString, server);
        QFETCH(bool, put);
        QCOMPARE(productlist::localIsNewer(Json{{"updated_at", server.toStdString()}}, QStringLiteral("2026-12-14 10:30:00")), put);
    }

    void formChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("errors");
        QTest::newRow("blank name") << "   " << "" << "" << "please_enter_product_name||";
        QTest::newRow("empty numbers") << "Drops" << "" << "" << "||";
        QTest::newRow("half a unit") << "Drops" << "10" << "2.5" << "||invalid_qty_error";
        QTest::newRow("negative quantity") << "Drops" << "10" << "-1" << "||invalid_qty_error";
        QTest::newRow("word price") << "Drops" << "abc" << "1" << "|invalid_price_error|";
        QTest::newRow("negative price") << "Drops" << "-1" << "1" << "|invalid_price_error|";
        QTest::newRow("decimal price") << "Drops" << " 12.50 " << " 3 " << "||";
    }
    void formChecks() {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, errors);
        productform::FormValues v;
        v.name = name;
        v.purchase = price;
        v.selling = price;
        v.quantity = quantity;
        const auto e = productform::check(v);
        QCOMPARE(e.name + QLatin1Char('|') + e.purchase + QLatin1Char('|') + e.quantity, errors);
        QCOMPARE(e.selling, e.purchase);
    }

    void startCategory_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("shown");
        QTest::newRow("one of the five") << QVariant(QStringLiteral("IOLs")) << "IOLs" << 3;
        QTest::newRow("outside the five") << QVariant(QStringLiteral("Kids")) << "Kids" << -1;
        QTest::newRow("none") << QVariant() << "Accessories" << 1;
    }
    void startCategory() {
        QFETCH(QVariant, stored);
        QFETCH(QString, start);
        QFETCH(int, shown);
        QVariantMap values{{QStringLiteral("id"), QStringLiteral("p1")}};
        if (stored.isValid()) values.insert(QStringLiteral("category"), stored);
        QCOMPARE(productform::startCategory(values), start);
        QCOMPARE(productform::categoryIndex(productform::startCategory(values)), shown);
        QCOMPARE(productform::startCategory(std::nullopt), QStringLiteral("Accessories"));
    }

    // The body in order; the id pattern; names trimmed and lower-cased; created_at as a date and as a text.
    void formBody() {
        const PreciseDateTime now(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5, 123)));
        QCOMPARE(productform::_toMySQLDate(now), QStringLiteral("2026-12-14 10:30:05"));
        const QString id = productform::newId(1709621229123, 417);
        QCOMPARE(id, QStringLiteral("1709621229123_417"));
        productform::FormValues v;
        v.name = QStringLiteral("  Eye DROPS ");
        v.brand = QStringLiteral(" Refresh ");
        v.purchase = QStringLiteral("");
        v.selling = QStringLiteral("75.5");
        v.quantity = QStringLiteral("12");
        v.category = QStringLiteral("Medicine/Drops");
        const Json added = productform::buildBody(v, std::nullopt, id, QStringLiteral("u1"), now);
        QCOMPARE(keysOf(added), QStringList({"id", "user_id", "name", "brand", "category", "purchase_price", "selling_price", "quantity",
                                           "description", "supplier", "supplier_contact", "created_at", "updated_at", "name_lower",
                                           "brand_lower", "supplier_lower", "isSynced"}));
        QCOMPARE(added["name"], Json("Eye DROPS"));
        QCOMPARE(added["name_lower"], Json("eye drops"));
        QCOMPARE(added["purchase_price"].dump(), std::string("0.0"));
        QCOMPARE(added["quantity"].dump(), std::string("12"));
        QCOMPARE(added["created_at"], Json("2026-12-14 10:30:05"));
        QCOMPARE(productform::endpointFor(std::nullopt, QStringLiteral("http://h")), QStringLiteral("http://h/api/inventory/products"));

        QVariantMap editing{{QStringLiteral("id"), QStringLiteral("a/b")},
                            {QStringLiteral("created_at"), QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0, 500), Qt::UTC)}};
        QCOMPARE(productform::buildBody(v, editing, id, QStringLiteral("u1"), now)["created_at"], Json("2024-03-05 09:00:00"));
        QCOMPARE(productform::buildBody(v, editing, id, QStringLiteral("u1"), now)["id"], Json("a/b"));
        editing.insert(QStringLiteral("created_at"), QStringLiteral("last spring"));
        QCOMPARE(productform::buildBody(v, editing, id, QStringLiteral("u1"), now)["created_at"], Json("last spring"));
        editing.insert(QStringLiteral("created_at"), QVariant());
        QVERIFY(!productform::buildBody(v, editing, id, QStringLiteral("u1"), now).contains("created_at"));
        QCOMPARE(productform::endpointFor(editing, QStringLiteral("http://h")), QStringLiteral("http://h/api/inventory/products/a%2Fb"));
    }

    void prefill() {
        const QVariantMap values = productlist::editValues(item(R"({"id":"p1","name":"Drops","purchase_price":1500,"selling_price":75.5,
            "quantity":12,"category":"Kids"})"));
        const productform::FormValues v = productform::prefill(values);
        QCOMPARE(v.purchase, QStringLiteral("1500.0"));
        QCOMPARE(v.selling, QStringLiteral("75.5"));
        QCOMPARE(v.quantity, QStringLiteral("12"));
        QCOMPARE(v.category, QStringLiteral("Kids"));
        QVERIFY(values.value(QStringLiteral("created_at")).isNull());
    }

    // Against the backend, with the clock seam at 2026-12-14 10:30:00: the new quantity starts from
    // the server's copy; a newer server copy skips the change; a cached copy (no answer) starts from
    // the row and the PUT waits in the write queue.
    void stockChangeAgainstTheServer() {
        SignedInBackend fx(server, QStringLiteral("u1"));
        QVERIFY(fx.ready);
        auto clock = std::make_unique<FakeClock>();
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0));
        seams::setClock(std::move(clock));
        const auto add = [](const char* updatedAt) {
            Json body = Json::parse(R"({"id":"p1","user_id":"u1","name":"Drops","quantity":10,"barcode":"B9","category":"Kids"})");
            body["updated_at"] = updatedAt;
            return QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), kProductsPath, std::nullopt, body)).status;
        };
        QCOMPARE(add("2026-12-14 10:29:00"), 201);
        const PreciseDateTime now = PreciseDateTime::now();
        // The row says 4 (stale); the server holds 10.
        ProductItem row = item(R"({"id":"p1","name":"Drops","quantity":4})");
        ProductStockChange c = QCoro::waitFor(ProductService::updateStock(row, 5, QStringLiteral("u1"), now));
        QCOMPARE(int(c.outcome), int(ProductStockChange::Outcome::Sent));
        QCOMPARE(c.newQuantity, qint64(15));
        QCOMPARE(productRequests(server, "PUT").size(), 1);
        QCOMPARE(productRequests(server, "PUT")[0]["body"]["quantity"], Json(15));
        Json stored = storedProduct(QStringLiteral("p1"));
        QCOMPARE(stored["quantity"], Json(15));
        QCOMPARE(stored["barcode"], Json("B9"));
        QCOMPARE(stored["category"], Json("Kids"));
        QCOMPARE(stored["updated_at"], Json("2026-12-14 10:30:00"));

        // The server's copy is now as new as this desk's clock: nothing is sent.
        c = QCoro::waitFor(ProductService::updateStock(row, 1, QStringLiteral("u1"), now));
        QCOMPARE(int(c.outcome), int(ProductStockChange::Outcome::Skipped));
        QCOMPARE(productRequests(server, "PUT").size(), 1);

        // No answer: the GET comes from the cache, the PUT goes to the write queue with the row's quantity.
        const PreciseDateTime later(now.dateTime.addSecs(60));
        QVERIFY(server.fault(QStringLiteral("GET"), kProductsPath + QStringLiteral("/p1"), 0, 0, true));
        QVERIFY(server.fault(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), 0, 0, true));
        c = QCoro::waitFor(ProductService::updateStock(row, -1, QStringLiteral("u1"), later));
        QCOMPARE(int(c.outcome), int(ProductStockChange::Outcome::Queued));
        QCOMPARE(c.newQuantity, qint64(3));
        QCOMPARE(SyncService::getQueueLength(), 1);
        QCOMPARE(c.body["delta"], Json(-1));
        server.control("DELETE", QStringLiteral("faults"));

        // Refused (the product is gone): the outcome carries the server's message.
        QCOMPARE(QCoro::waitFor(ProductService::deleteProduct(QStringLiteral("p1"))).outcome, DeleteResult::Outcome::Deleted);
        c = QCoro::waitFor(ProductService::updateStock(row, 1, QStringLiteral("u1"), later));
        QCOMPARE(int(c.outcome), int(ProductStockChange::Outcome::Refused));
        QCOMPARE(c.message, QStringLiteral("Product not found"));
    }

    // Any 2xx of the server is a deletion; the REST client's "deleted locally" is not.
    void deletions_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("outcome");
        QTest::newRow("204") << 204 << false << int(DeleteResult::Outcome::Deleted);
        QTest::newRow("202") << 202 << false << int(DeleteResult::Outcome::Deleted);
        QTest::newRow("no answer") << 0 << true << int(DeleteResult::Outcome::Offline);
        QTest::newRow("500") << 500 << false << int(DeleteResult::Outcome::Failed);
    }
    void deletions() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, outcome);
        SignedInBackend fx(server, QStringLiteral("u1"));
        QVERIFY(fx.ready);
        QVERIFY(server.fault(QStringLiteral("DELETE"), kProductsPath + QStringLiteral("/p9"), status, 0, drop));
        QCOMPARE(int(QCoro::waitFor(ProductService::deleteProduct(QStringLiteral("p9"))).outcome), outcome);
    }
};

QRD_TEST_GUILESS_MAIN(TestProductListModel)
#include "test_product_list.moc"
