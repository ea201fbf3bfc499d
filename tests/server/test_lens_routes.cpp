// The local backend's spectacle-lens list and stock adjustment: filters, search, numeric power
// sorting, paging answers with integer counts and text ids, lenient query values, the atomic
// adjustment with its refusals, and the generic writes and deletions on the same path.
#include "core/api_service.h"
#include "core/json.h"
#include "core/query.h"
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


// The fixed part ends in an ampersand so that the caller's text can follow directly; an empty text
// lists shop s1 unfiltered. Callers percent-encode their values themselves.
ApiResponse list(const QString& query) {
    return call(QStringLiteral("GET"), QStringLiteral("/api/inventory/lens?user_id=s1&") + query);
}


} // namespace

// One server runs for the whole class, while init posts the same five lenses before each test. The
// expected ids and counts rest on them, and a test may change or delete lenses freely.
class TestLensRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    void add(Json record) {
        record["user_id"] = "s1";
        const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"), record);
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // Comes before the posts because they use the same ids in each test and expect 201 for a
        // new record.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
        // The orders differ on purpose-made values: created_at ascending gives l1, l2, l3, 1234,
        // updated_at gives 1234, l2, l3, l1, and quantity gives 1234, l1, l3, l2. A sort on the
        // wrong column therefore shows in the ids.
        add(Json::parse(R"({"id":"l1","brand":"Essilor","type":"Single Vision","sph":"+0.25","cyl":"-0.50",
            "axis":90.0,"quantity":4,"price":1500.0,"barcode":"111","updated_at":"2026-01-03T00:00:00.000Z",
            "created_at":"2026-01-01T00:00:00.000Z"})"));
        // The lower-case brand tells the exact filter from the search that ignores case, and 12.0
        // is a float so that the integer answer can be checked.
        add(Json::parse(R"({"id":"l2","brand":"essilor","type":"Bifocal","sph":"-2.00","cyl":"0.00",
            "quantity":12.0,"price":900.0,"barcode":"222","updated_at":"2026-01-01T00:00:00.000Z",
            "created_at":"2026-01-02T00:00:00.000Z"})"));
        add(Json::parse(R"({"id":"l3","brand":"Zeiss","type":"Single Vision","sph":"10.00","cyl":"-1.25",
            "axis":180,"quantity":7,"barcode":"333","updated_at":"2026-01-02T00:00:00.000Z",
            "created_at":"2026-01-03T00:00:00.000Z"})"));
        // The sparse record: a numeric id that must come back as text, an empty cyl, and no brand,
        // barcode or updated_at, which tests where missing values sort.
        add(Json::parse(R"({"id":1234,"type":"Progressive","sph":"+1.00","cyl":"","quantity":0,
            "created_at":"2026-01-04T00:00:00.000Z"})"));
        // Another shop's lens never shows.
        signInAsOwner(server, QStringLiteral("s2"));
        // Shares brand and sph with l1, so a query that reached across shops would turn up x1 in
        // the brand and power rows below.
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                      Json::parse(R"({"id":"x1","user_id":"s2","brand":"Essilor","sph":"+0.25"})")).status, 201);
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // The ids are expected in answer order, joined by commas; total counts the matches before
    // paging, which is why the paged row expects one id and 4.
    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("total");
        QTest::newRow("newest first") << "page=1&limit=10&q=&brand=&type=&sortBy=created_at&sortDir=desc"
                                      << "1234,l3,l2,l1" << 4;
        QTest::newRow("brand exact") << "brand=Essilor" << "l1" << 1;
        QTest::newRow("type exact") << "type=Single%20Vision&sortBy=created_at&sortDir=asc" << "l1,l3" << 2;
        QTest::newRow("both") << "brand=Zeiss&type=Bifocal" << "" << 0;
        QTest::newRow("q brand any case") << "q=ESSIL&sortBy=created_at&sortDir=asc" << "l1,l2" << 2;
        QTest::newRow("q plus power") << "q=%2B0.25" << "l1" << 1;
        QTest::newRow("q cyl") << "q=-1.25" << "l3" << 1;
        QTest::newRow("q exact barcode") << "q=333" << "l3" << 1;
        QTest::newRow("q type not searched") << "q=bifocal" << "" << 0;
        // As text the order would be l1, 1234, l2, l3, since a plus sorts before a minus; as
        // numbers -2.00 comes first and 10.00 last.
        QTest::newRow("sph numeric asc") << "sortBy=sph&sortDir=asc" << "l2,l1,1234,l3" << 4;
        QTest::newRow("sph numeric desc") << "sortBy=sph&sortDir=desc" << "l3,1234,l1,l2" << 4;
        // The order is -1.25, -0.50, 0.00 and then the empty cyl, which goes after the numbers,
        // where plain text would put it first.
        QTest::newRow("cyl asc") << "sortBy=cyl&sortDir=asc" << "l3,l1,l2,1234" << 4;
        QTest::newRow("quantity asc") << "sortBy=quantity&sortDir=asc" << "1234,l1,l3,l2" << 4;
        QTest::newRow("updated asc") << "sortBy=updated_at&sortDir=asc&brand=" << "1234,l2,l3,l1" << 4;
        // Without sortBy the order is newest first: 1234, l3, l2 fill page 1 and l1 is left for
        // page 2.
        QTest::newRow("page 2 of 3") << "limit=3&page=2" << "l1" << 4;
        // A column name that is not known falls back to newest first, and the asc sent with it has
        // no effect.
        QTest::newRow("unknown sort") << "sortBy=drop%20table&sortDir=asc" << "1234,l3,l2,l1" << 4;
        QTest::newRow("page no number") << "page=abc&limit=xyz" << "1234,l3,l2,l1" << 4;
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        QFETCH(int, total);
        const ApiResponse r = list(query);
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r), ids);
        QVERIFY(r.data["total"].is_number_integer());
        QCOMPARE(r.data["total"].get<int>(), total);
        QCOMPARE(r.data["pageInfo"]["total"].get<int>(), total);
    }

    void rowsCarryTextIdsAndIntegerCounts() {
        const ApiResponse r = list(QStringLiteral("sortBy=created_at&sortDir=asc"));
        QCOMPARE(r.status, 200);
        for (const Json& row : r.data["data"]) {
            QVERIFY2(row["id"].is_string(), row.dump().c_str());
            if (row.contains("quantity") && !row["quantity"].is_string()) QVERIFY(row["quantity"].is_number_integer());
        }
        // In ascending creation order index 1 is l2, posted with 12.0; comparing the dumped text
        // tells 12 from 12.0.
        QCOMPARE(r.data["data"][1]["quantity"].dump(), std::string("12"));
    }

    void adjustStock() {
        const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens/adjust-stock"),
                                   Json::parse(R"({"lensId":"l3","delta":-2,"user_id":"s1"})"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.data["newQty"].is_number_integer());
        QCOMPARE(r.data["newQty"].get<int>(), 5);
        // Without user_id the shop comes from the credential.
        const ApiResponse again = call(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens/adjust-stock"),
                                       Json::parse(R"({"lensId":"l3","delta":10})"));
        // The delta adds to the stored result of the first call: 7 - 2 = 5, then 5 + 10 = 15.
        QCOMPARE(again.data["newQty"].get<int>(), 15);
        const ApiResponse one = call(QStringLiteral("GET"), QStringLiteral("/api/inventory/lens/l3"));
        QCOMPARE(one.data["quantity"].dump(), std::string("15"));
        QVERIFY(json::text(one.data, "updated_at") > QStringLiteral("2026-01-02T00:00:00.000Z"));
        // The list follows the adjustment.
        QCOMPARE(idsOf(list(QStringLiteral("sortBy=quantity&sortDir=desc"))), QStringLiteral("l3,l2,l1,1234"));
    }

    void adjustRefusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown lens") << QByteArray(R"({"lensId":"nope","delta":1})") << 404;
        // Answered like an id that does not exist, so the status does not reveal that another shop
        // has x1.
        QTest::newRow("other shop's lens") << QByteArray(R"({"lensId":"x1","delta":1})") << 404;
        QTest::newRow("missing delta") << QByteArray(R"({"lensId":"l1"})") << 400;
        QTest::newRow("half delta") << QByteArray(R"({"lensId":"l1","delta":2.5})") << 400;
        QTest::newRow("text delta") << QByteArray(R"({"lensId":"l1","delta":"3"})") << 400;
        QTest::newRow("other shop named") << QByteArray(R"({"lensId":"l1","delta":1,"user_id":"s2"})") << 403;
    }
    void adjustRefusals() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens/adjust-stock"),
                                   Json::parse(body.toStdString()));
        QCOMPARE(r.status, status);
        QVERIFY(!r.message().isEmpty());
        // The refusal must leave l1 at its posted 4; a 2.5 cut to 2 would show as 6, and a text 3
        // taken as a number as 7.
        QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/api/inventory/lens/l1")).data["quantity"].get<int>(), 4);
    }

    void putMergesAndDeleteRemoves() {
        const ApiResponse put = call(QStringLiteral("PUT"), QStringLiteral("/api/inventory/lens/l1?user_id=s1"),
                                     Json::parse(R"({"barcode":"999"})"));
        QCOMPARE(put.status, 200);
        // The body names the barcode alone, so the brand is still there only if the write merges
        // into the stored record instead of replacing it.
        QCOMPARE(json::text(put.data["data"], "brand"), QStringLiteral("Essilor"));
        QCOMPARE(idsOf(list(QStringLiteral("q=999"))), QStringLiteral("l1"));
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/api/inventory/lens/l1?user_id=s1")).status, 200);
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/api/inventory/lens/l1?user_id=s1")).status, 404);
        QCOMPARE(list(QString()).data["total"].get<int>(), 3);
    }
};

QRD_TEST_GUILESS_MAIN(TestLensRoutes)
#include "test_lens_routes.moc"
