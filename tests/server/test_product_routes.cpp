// The local backend's product list and single product: the form-decoded query with its category
// ("All Categories" filters nothing), the trimmed search in name, brand, supplier and barcode, the
// point of sale's search (exact barcode first), the one-product read, the merging PUT with its
// atomic and clamped `delta`, and the form's own ids and members.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using apicalls::call;
using apicalls::idsOf;

namespace {


// The list and the POST use this path as it is; a single product adds a slash and its id.
const QString kProductsPath = QStringLiteral("/api/inventory/products");


// Reads one product afresh, so a check after a PUT sees what was kept and not what the PUT
// answered.
Json stored(const QString& id) { return call(QStringLiteral("GET"), kProductsPath + QLatin1Char('/') + id).data["data"]; }

} // namespace

// Each test starts from the same three products of shop s1, created in the order p1, p2, p3, plus
// x1 in shop s2. Their names, suppliers and barcodes overlap on purpose of the searches, so
// changing one of them changes the expected ids of several query rows.
class TestProductRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    // Stamps the record with s1, so the owner of s1 must be signed in when it is called. A failed
    // check ends add() itself, not the function that called it.
    void add(Json record) {
        record["user_id"] = "s1";
        const ApiResponse r = call(QStringLiteral("POST"), kProductsPath, record);
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
        add(Json::parse(R"({"id":"p1","name":"Eye Drops Plus","brand":"Refresh","category":"Medicine/Drops","quantity":10,
            "supplier":"Medi Co","barcode":"8964001","description":"soothing","updated_at":"2026-01-01 09:00:00",
            "created_at":"2026-01-01T00:00:00.000Z"})"));
        // The quantity is sent as 3.0 to check that it comes back as the whole number 3. Its
        // created_at has a space instead of a T, yet it must sort between the other two.
        add(Json::parse(R"({"id":"p2","name":"Aviator","brand":"Ray-Ban","category":"Sunglasses","quantity":3.0,
            "supplier":"Lux","barcode":"77","created_at":"2026-01-02 10:00:00"})"));
        // Only the supplier holds "eye drops", so a search reaches this row through that member.
        // The barcode begins with the whole barcode of p1, which tells an exact match from a
        // partial one.
        add(Json::parse(R"({"id":"p3","name":"Case","brand":"Generic","category":"Accessories","quantity":40,
            "supplier":"eye drops depot","barcode":"8964001777","created_at":"2026-01-03T00:00:00.000Z"})"));
        signInAsOwner(server, QStringLiteral("s2"));
        // Another shop's product that would match the "eye drops" searches if shops were mixed.
        QCOMPARE(call(QStringLiteral("POST"), kProductsPath, Json::parse(R"({"id":"x1","user_id":"s2","name":"Eye Drops"})")).status, 201);
        // Back to s1, the shop the tests work in.
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // Ids are expected in answer order, newest first where no other sort is asked for. In a query
    // "+" stands for a space and %2F for a slash.
    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::newRow("the list's first load") << "page=1&limit=10&q=&sortBy=created_at&sortDir=desc&category=All+Categories"
                                               << "p3,p2,p1";
        QTest::newRow("slash encoded") << "q=&category=Medicine%2FDrops" << "p1";
        // The category is compared with its case, so "sunglasses" does not find "Sunglasses".
        QTest::newRow("category exact") << "category=sunglasses" << "";
        QTest::newRow("category empty") << "category=" << "p3,p2,p1";
        // Decodes to " EYE drops" with a leading space. It finds p1 by name and p3 by supplier.
        QTest::newRow("search trimmed, any case") << "q=+EYE+drops" << "p3,p1";
        QTest::newRow("search with category") << "q=+eye+drops&category=Accessories" << "p3";
        QTest::newRow("brand") << "q=ray-ban" << "p2";
        // With a sort given, the newer p3 comes first although p1 has exactly this barcode;
        // pointOfSaleSearch() sends no sort and gets the reverse.
        QTest::newRow("barcode") << "q=8964001&sortBy=created_at&sortDir=desc" << "p3,p1";
        // The word stands in the description of p1 and nowhere else, so an empty answer shows that
        // this member is not searched.
        QTest::newRow("not the description") << "q=soothing" << "";
        QTest::newRow("name sort") << "sortBy=name&sortDir=asc" << "p2,p3,p1";
        // Three products at two a page leave the oldest one for page 2.
        QTest::newRow("page 2") << "page=2&limit=2&sortBy=created_at&sortDir=desc" << "p1";
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        const ApiResponse r = call(QStringLiteral("GET"), kProductsPath + QStringLiteral("?user_id=s1&") + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r), ids);
        // The total counts all matches, not the rows on the page. One comma in "p3,p1" means 2
        // matches; the page 2 row shows one id but must still report 3.
        const int total = query.startsWith(QLatin1String("page=2")) ? 3 : int(ids.isEmpty() ? 0 : ids.count(QLatin1Char(',')) + 1);
        QCOMPARE(r.data["total"].get<int>(), total);
        QCOMPARE(r.data["pageInfo"]["total"].get<int>(), total);
        for (const Json& row : r.data["data"]) {
            QVERIFY(row["id"].is_string());
            // Holds for p2 as well, whose quantity was sent with a decimal point.
            QVERIFY(row["quantity"].is_number_integer());
        }
    }

    // The point of sale asks with user_id, q and limit: an exact barcode comes first.
    void pointOfSaleSearch() {
        const ApiResponse r = call(QStringLiteral("GET"), kProductsPath + QStringLiteral("?user_id=s1&q=8964001&limit=10"));
        QCOMPARE(idsOf(r), QStringLiteral("p1,p3"));
    }

    void oneProduct() {
        const ApiResponse r = call(QStringLiteral("GET"), kProductsPath + QStringLiteral("/p2"));
        QCOMPARE(r.status, 200);
        QCOMPARE(json::text(r.data["data"], "id"), QStringLiteral("p2"));
        // Compared as JSON text, since "3.0" would pass a comparison of numbers.
        QCOMPARE(r.data["data"]["quantity"].dump(), std::string("3"));
        QCOMPARE(json::text(stored(QStringLiteral("p1")), "updated_at"), QStringLiteral("2026-01-01 09:00:00"));
        QCOMPARE(call(QStringLiteral("GET"), kProductsPath + QStringLiteral("/nope")).status, 404);
        QCOMPARE(call(QStringLiteral("GET"), kProductsPath + QStringLiteral("/x1")).status, 404); // another shop's
    }

    // The three bodies merge: what is not sent (barcode, category) stays; `delta` is applied to the
    // stored quantity and not stored itself.
    void putMerges() {
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"),
                      Json::parse(R"({"barcode":"555","user_id":"s1","updated_at":"2026-02-01 10:00:00","isSynced":1})"))
                     .status,
                 200);
        // When a delta is sent, the quantity beside it is ignored: 10 - 4 = 6, not 99 and not 95.
        const ApiResponse r = call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"),
                                   Json::parse(R"({"id":"p1","user_id":"s1","name":"Eye Drops Plus","quantity":99,"delta":-4})"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.data["data"]["quantity"].dump(), std::string("6"));
        const Json p = stored(QStringLiteral("p1"));
        QCOMPARE(json::text(p, "barcode"), QStringLiteral("555"));
        QCOMPARE(json::text(p, "category"), QStringLiteral("Medicine/Drops"));
        // The second PUT had no updated_at, so the one from the first stays.
        QCOMPARE(json::text(p, "updated_at"), QStringLiteral("2026-02-01 10:00:00"));
        QVERIFY(!p.contains("delta"));
        // Without a delta the sent quantity is stored.
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(R"({"quantity":8})")).status, 200);
        QCOMPARE(stored(QStringLiteral("p1"))["quantity"].get<int>(), 8);
    }

    // Two desks from the same stale row of 10: +5 and -3 both count.
    void twoDesksBothCount() {
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(R"({"quantity":15,"delta":5})")).status,
                 200);
        // The delta works on the 15 stored by the first desk, giving 12. Taking the sent quantity
        // would leave 7 and lose the +5.
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(R"({"quantity":7,"delta":-3})")).status,
                 200);
        QCOMPARE(stored(QStringLiteral("p1"))["quantity"].get<int>(), 12);
    }

    // An empty setup leaves p1 at its seeded quantity of 10. Accepted deltas are held between 0
    // and 999999; refused ones must leave the 10 as it was.
    void deltas_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("quantity");
        // 999989 + 20 would be 1000009, so the count stops at 999999.
        QTest::newRow("to the top") << QByteArray(R"({"quantity":999989})") << QByteArray(R"({"delta":20})") << 200 << qint64(999999);
        // 10 - 50 would be -40, so the count stops at 0.
        QTest::newRow("below zero") << QByteArray() << QByteArray(R"({"delta":-50})") << 200 << qint64(0);
        // The largest 64-bit whole number: adding it to 10 would overflow, yet the answer must be
        // the upper limit.
        QTest::newRow("huge") << QByteArray() << QByteArray(R"({"delta":9223372036854775807})") << 200 << qint64(999999);
        // 2^63 as a decimal number lies past every whole number the count takes; -2^63 is the least.
        QTest::newRow("2^63 decimal") << QByteArray() << QByteArray(R"({"delta":9223372036854775808.0})") << 400 << qint64(10);
        QTest::newRow("-2^63 decimal") << QByteArray() << QByteArray(R"({"delta":-9223372036854775808.0})") << 200 << qint64(0);
        QTest::newRow("1e300") << QByteArray() << QByteArray(R"({"delta":1e300})") << 400 << qint64(10);
        QTest::newRow("half") << QByteArray() << QByteArray(R"({"delta":2.5})") << 400 << qint64(10);
        // A whole number written as text is refused too, not converted.
        QTest::newRow("text") << QByteArray() << QByteArray(R"({"delta":"3"})") << 400 << qint64(10);
    }
    void deltas() {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(qint64, quantity);
        // The setup carries no delta, so its quantity is stored directly as the starting point.
        if (!setup.isEmpty()) QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(setup.toStdString())).status, 200);
        const ApiResponse r = call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(body.toStdString()));
        QCOMPARE(r.status, status);
        if (status != 200) QVERIFY(!r.message().isEmpty());
        // Checked after refusals as well, to show that a 400 changed nothing.
        QCOMPARE(stored(QStringLiteral("p1"))["quantity"].get<qint64>(), quantity);
    }

    // Another shop's product answers 404 just like an unknown id. The 403 is for an own product
    // whose body names another shop.
    void putRefusals() {
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/nope"), Json::parse(R"({"delta":1})")).status, 404);
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/x1"), Json::parse(R"({"name":"mine"})")).status, 404);
        QCOMPARE(call(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/p1"), Json::parse(R"({"user_id":"s2"})")).status, 403);
    }

    // The form's id is kept (a second POST under it is refused) with its members; DELETE 200.
    void formWrites() {
        const Json body = Json::parse(R"({"id":"1709621229123_417","user_id":"s1","name":"Lens Spray","brand":"Zeiss",
            "category":"Other","quantity":2,"isSynced":0,"name_lower":"lens spray","brand_lower":"zeiss","supplier_lower":"",
            "created_at":"2026-03-05 10:00:00"})");
        QCOMPARE(call(QStringLiteral("POST"), kProductsPath, body).status, 201);
        QCOMPARE(call(QStringLiteral("POST"), kProductsPath, body).status, 409);
        const Json p = stored(QStringLiteral("1709621229123_417"));
        // Compared as JSON values, so isSynced has to stay the number 0 and supplier_lower an
        // empty string.
        for (const char* key : {"isSynced", "name_lower", "brand_lower", "supplier_lower", "category"}) QCOMPARE(p[key], body[key]);
        // "yyyy-MM-dd HH:mm:ss" sorts among ISO times: the newest first.
        QCOMPARE(idsOf(call(QStringLiteral("GET"), kProductsPath + QStringLiteral("?user_id=s1&sortBy=created_at&sortDir=desc"))),
                 QStringLiteral("1709621229123_417,p3,p2,p1"));
        QCOMPARE(call(QStringLiteral("DELETE"), kProductsPath + QStringLiteral("/1709621229123_417")).status, 200);
        // The read after the delete shows that the product is really gone and not just reported as
        // deleted.
        QCOMPARE(call(QStringLiteral("GET"), kProductsPath + QStringLiteral("/1709621229123_417")).status, 404);
    }
};

QRD_TEST_GUILESS_MAIN(TestProductRoutes)
#include "test_product_routes.moc"
