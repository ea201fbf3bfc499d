// The local backend's frame list and stock change: the form-decoded query, the search in brand,
// model, colour and barcode, the type filter, the sort keys (prices and stock by number), the
// stock PATCH (a change applied where it is stored and kept within a signed 32-bit count), and
// the form's own ids, edits and deletions.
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


// Drives the frame routes of a test server through the app's own request path and checks statuses,
// rows and stored stock. init builds a new app fixture, points it at the server, empties the
// server and stores three frames for shop s1 and one for s2, then leaves s1 signed in. The query
// rows rest on those exact records, so changing one changes the expected ids and totals. The stock
// tests start from the 12 pieces of f1 and compare what a PATCH answers, or what a later GET
// reads, with sums worked out from it.
const QString kFramesPath = QStringLiteral("/api/inventory/frames");


} // namespace

class TestFrameRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    // Sets the owner itself, so s1 must be signed in. A failed check leaves just this helper: init
    // goes on to the next record, but the failure is recorded.
    void add(Json record) {
        record["user_id"] = "s1";
        const ApiResponse r = call(QStringLiteral("POST"), kFramesPath, record);
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        // call() is given no server, so the fixture and its backend address must be in place
        // before the first request.
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
        add(Json::parse(R"({"id":"f1","brand":"Ray-Ban","model_number":"RB 2140","color":"Black","size":"52-18/140",
            "frame_type":"Full Rim","selling_price":900.5,"stock_quantity":12,"min_stock_level":3,"total_sold":2,
            "barcode":"RB555","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})"));
        // The stock is sent as 3.0 on purpose: the list must give it back as an integer. There is
        // no updated_at or total_sold here, so rows with members left out are covered too.
        add(Json::parse(R"({"id":"f2","brand":"Oakley","model_number":"OX8046","color":"Matte Grey","size":"55",
            "frame_type":"Rim Less","selling_price":10000,"stock_quantity":3.0,"min_stock_level":5,
            "barcode":"77","created_at":"2026-01-02T00:00:00.000Z"})"));
        add(Json::parse(R"({"id":"f3","brand":"vogue","model_number":"VO/5+1","color":"Brown","size":"50",
            "frame_type":"Half Rim","selling_price":2000,"stock_quantity":40,"created_at":"2026-01-03T00:00:00.000Z"})"));
        signInAsOwner(server, QStringLiteral("s2"));
        // The same brand as f1 but in another shop. If shops were mixed, the search for "RAY"
        // would find two frames instead of one.
        QCOMPARE(call(QStringLiteral("POST"), kFramesPath, Json::parse(R"({"id":"x1","user_id":"s2","brand":"Ray-Ban"})")).status, 201);
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("total");
        QTest::newRow("newest first") << "page=1&limit=10&q=&sortBy=date_added&sortDir=desc" << "f3,f2,f1" << 3;
        QTest::newRow("date added asc") << "q=&sortBy=date_added&sortDir=asc" << "f1,f2,f3" << 3;
        // Finds nothing although f2 is of type "Rim Less", because the search leaves out the frame
        // type. The next row shows that the plus is indeed read as a blank.
        QTest::newRow("blank as plus") << "q=rim+less" << "" << 0;
        QTest::newRow("two words in colour") << "q=matte+grey" << "f2" << 1;
        QTest::newRow("model with blank") << "q=rb+2140" << "f1" << 1;
        // A real plus has to arrive as %2B, since a bare one means a blank; this decodes to
        // "VO/5+1".
        QTest::newRow("encoded plus and slash") << "q=VO%2F5%2B1" << "f3" << 1;
        QTest::newRow("brand any case") << "q=RAY" << "f1" << 1;
        QTest::newRow("colour") << "q=brown" << "f3" << 1;
        QTest::newRow("barcode substring") << "q=b55" << "f1" << 1;
        QTest::newRow("type exact") << "frame_type=Rim+Less" << "f2" << 1;
        // Unlike the search, the type filter minds upper and lower case.
        QTest::newRow("type other case") << "frame_type=rim+less" << "" << 0;
        QTest::newRow("type empty") << "frame_type=" << "f3,f2,f1" << 3;
        // Compared as text, "10000" would come before "2000" and "900.5", giving f2,f3,f1.
        QTest::newRow("price numeric") << "sortBy=selling_price&sortDir=asc" << "f1,f3,f2" << 3;
        // By number 40, 12, 3. As text, descending, the 3 would come before the 12.
        QTest::newRow("stock numeric desc") << "sortBy=stock_quantity&sortDir=desc" << "f3,f1,f2" << 3;
        QTest::newRow("brand any case sort") << "sortBy=brand&sortDir=asc" << "f2,f1,f3" << 3;
        QTest::newRow("model") << "sortBy=model_number&sortDir=asc" << "f2,f1,f3" << 3;
        QTest::newRow("type sort") << "sortBy=frame_type&sortDir=asc" << "f1,f3,f2" << 3;
        // An unknown key drops the direction too: asc is asked for, yet the newest comes first.
        QTest::newRow("unknown sort is newest first") << "sortBy=nope&sortDir=asc" << "f3,f2,f1" << 3;
        // Newest first, page 1 holds f3 and f2, which leaves f1. The total still counts all three
        // matches, not the rows of the page.
        QTest::newRow("page 2") << "page=2&limit=2" << "f1" << 3;
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        QFETCH(int, total);
        const ApiResponse r = call(QStringLiteral("GET"), kFramesPath + QStringLiteral("?user_id=s1&") + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r), ids);
        QCOMPARE(r.data["total"].get<int>(), total);
        QCOMPARE(r.data["pageInfo"]["total"].get<int>(), total);
        for (const Json& row : r.data["data"]) {
            QVERIFY(row["id"].is_string());
            // A count may be missing, as f3 has no min_stock_level, but one that is there must be
            // a JSON integer.
            for (const char* key : {"stock_quantity", "min_stock_level", "total_sold"})
                QVERIFY(!row.contains(key) || row[key].is_number_integer());
            QVERIFY(row.contains("date_added"));
            // Only f1 was stored with an updated_at, so last_updated is demanded of that row
            // alone.
            QVERIFY(row.contains("last_updated") || json::text(row, "id") != QLatin1String("f1"));
        }
    }

    void stockChangeAppliesTheDelta() {
        const ApiResponse r =
            call(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/f1/stock"), Json::parse(R"({"stock_quantity":7,"delta":-5})"));
        QCOMPARE(r.status, 200);
        QCOMPARE(json::text(r.data, "id"), QStringLiteral("f1"));
        // Compares the JSON text, so 7.0 would fail where a comparison of numbers would pass.
        QCOMPARE(r.data["stock_quantity"].dump(), std::string("7"));
        // The time of the change is the server's.
        QVERIFY(json::text(r.data, "last_updated") > QStringLiteral("2026-01-01T00:00:00.000Z"));
    }

    void twoDesksBothCount() {
        // Both desks saw 12: one adds 3, the other removes 5.
        QCOMPARE(call(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/f1/stock"), Json::parse(R"({"stock_quantity":15,"delta":3})"))
                     .status,
                 200);
        // The stored count is 15 by now, and 15 - 5 = 10. Taking the desk's own stock_quantity
        // would store 7 and lose the three pieces the first desk added.
        const ApiResponse r =
            call(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/f1/stock"), Json::parse(R"({"stock_quantity":7,"delta":-5})"));
        QCOMPARE(r.data["stock_quantity"].get<int>(), 10);
        QCOMPARE(call(QStringLiteral("GET"), kFramesPath + QStringLiteral("/f1")).data["stock_quantity"].get<int>(), 10);
    }

    void clamps_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("stored");
        // 12 + 2147483640 = 2147483652, five above the largest signed 32-bit number.
        QTest::newRow("past the top") << QByteArray(R"({"stock_quantity":2147483647,"delta":2147483640})") << qint64(2147483647);
        QTest::newRow("below zero") << QByteArray(R"({"stock_quantity":0,"delta":-50})") << qint64(0);
        // The delta is the largest signed 64-bit number, so adding the stored 12 in that type
        // would overflow; the limit has to be applied without forming that sum.
        QTest::newRow("huge delta") << QByteArray(R"({"stock_quantity":0,"delta":9223372036854775807})") << qint64(2147483647);
        // With no delta the sent quantity replaces the stored one, and the row below shows the
        // same upper bound applied to it.
        QTest::newRow("no delta") << QByteArray(R"({"stock_quantity":4})") << qint64(4);
        QTest::newRow("no delta beyond") << QByteArray(R"({"stock_quantity":5000000000})") << qint64(2147483647);
    }
    void clamps() {
        QFETCH(QByteArray, body);
        QFETCH(qint64, stored);
        const ApiResponse r = call(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/f1/stock"), Json::parse(body.toStdString()));
        QCOMPARE(r.status, 200);
        // Read as 64 bits so that a count left unbounded, such as 5000000000, is not cut down to
        // 32 bits before the comparison.
        QCOMPARE(r.data["stock_quantity"].get<qint64>(), stored);
    }

    void stockRefusals_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << "nope" << QByteArray(R"({"stock_quantity":1})") << 404;
        // A frame of another shop gets the same 404 as an id that doesn't exist.
        QTest::newRow("other shop") << "x1" << QByteArray(R"({"stock_quantity":1})") << 404;
        QTest::newRow("half quantity") << "f1" << QByteArray(R"({"stock_quantity":2.5})") << 400;
        QTest::newRow("text quantity") << "f1" << QByteArray(R"({"stock_quantity":"3"})") << 400;
        QTest::newRow("half delta") << "f1" << QByteArray(R"({"stock_quantity":3,"delta":0.5})") << 400;
        // The ".0" makes this a floating-point number. It is whole, but one more than a signed
        // 64-bit integer can hold, so it is refused, while the delta one lower in clamps_data is
        // accepted and bounded.
        QTest::newRow("2^63 delta") << "f1" << QByteArray(R"({"delta":9223372036854775808.0})") << 400;
    }
    void stockRefusals() {
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const ApiResponse r = call(QStringLiteral("PATCH"), kFramesPath + QLatin1Char('/') + id + QStringLiteral("/stock"),
                                   Json::parse(body.toStdString()));
        QCOMPARE(r.status, status);
        QVERIFY(!r.message().isEmpty());
        // The rows aimed at f1 must leave its 12 pieces alone, also where the quantity is valid
        // and just the delta is not.
        QCOMPARE(call(QStringLiteral("GET"), kFramesPath + QStringLiteral("/f1")).data["stock_quantity"].get<int>(), 12);
    }

    // The form's UUID is kept (a second POST under it is refused); an edit merges; a deletion
    // answers 200 once and 404 after.
    void formWrites() {
        const QString uuid = QStringLiteral("0b7f6c1e-8a3a-4c55-9d8e-2f7a1c0d9e11");
        Json body = Json::parse(R"({"user_id":"s1","brand":"Police","model_number":"SPL","created_at":"2026-02-01T09:00:00.000Z",
            "updated_at":"2026-02-01T09:00:00.000Z"})");
        body["id"] = uuid.toStdString();
        QCOMPARE(call(QStringLiteral("POST"), kFramesPath, body).status, 201);
        QCOMPARE(call(QStringLiteral("POST"), kFramesPath, body).status, 409);
        const ApiResponse row = call(QStringLiteral("GET"), kFramesPath + QStringLiteral("?user_id=s1&q=police"));
        QCOMPARE(idsOf(row), uuid);
        // The created_at sent by the form comes back as date_added, unchanged.
        QCOMPARE(json::text(row.data["data"][0], "date_added"), QStringLiteral("2026-02-01T09:00:00.000Z"));
        // Sends the barcode alone; the brand read back below shows that members left out of a PUT
        // are kept.
        QCOMPARE(call(QStringLiteral("PUT"), kFramesPath + QLatin1Char('/') + uuid, Json::parse(R"({"barcode":"B1"})")).status, 200);
        const ApiResponse one = call(QStringLiteral("GET"), kFramesPath + QLatin1Char('/') + uuid);
        QCOMPARE(json::text(one.data, "barcode"), QStringLiteral("B1"));
        QCOMPARE(json::text(one.data, "brand"), QStringLiteral("Police"));
        QCOMPARE(call(QStringLiteral("DELETE"), kFramesPath + QLatin1Char('/') + uuid).status, 200);
        QCOMPARE(call(QStringLiteral("DELETE"), kFramesPath + QLatin1Char('/') + uuid).status, 404);
    }
};

QRD_TEST_GUILESS_MAIN(TestFrameRoutes)
#include "test_frame_routes.moc"
