// The sales list, its figures and deletion on the local backend, through the application's client.
#include "core/api_service.h"
#include "support/json_text.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using jsontext::jq;
using jsontext::q;

using namespace std::chrono_literals;

namespace {

// Sends through the one ApiService instance and lets QCoro::waitFor run the event loop until the
// answer is in, so a test can read the result on its next line. The query goes in the third
// argument and the body stays unset.
ApiResponse salesGet(const QString& path, const Json& params) {
    auto t = ApiService::instance().send(QStringLiteral("GET"), path, params, std::nullopt);
    return QCoro::waitFor(std::move(t));
}
ApiResponse salesPost(const QString& path, const Json& body) {
    // The reverse of salesGet: no query, and the sale travels as the body.
    auto t = ApiService::instance().send(QStringLiteral("POST"), path, std::nullopt, body);
    return QCoro::waitFor(std::move(t));
}
// The nine keys in the order the sales screen sends them.
Json listParams(const char* type, const char* search, const char* from, const char* to, const char* sortBy,
                const char* sortDir) {
    // Filters that are not wanted go out as empty strings, not left out, so the tests also cover
    // how the backend reads an empty value. The user, page 1 and limit 20 are fixed; a test that
    // needs others overwrites them in the returned object.
    Json p = Json::object();
    p["user_id"] = "u";
    p["page"] = 1;
    p["limit"] = 20;
    p["type"] = type;
    p["search"] = search;
    p["from"] = from;
    p["to"] = to;
    p["sortBy"] = sortBy;
    p["sortDir"] = sortDir;
    return p;
}
// Keeps the order of the answer, so comparing this list checks the sorting as well as the
// filtering.
QStringList serials(const ApiResponse& r) {
    QStringList out;
    for (const Json& row : r.data["data"]) out << json::text(row, "serial");
    return out;
}
} // namespace

// One server serves the whole class, while init gives each test a signed-in shop "u" with four
// sales. The expected lists, totals and sums are worked out from exactly those four, so changing a
// row there means going through the expectations of the other tests.
class TestSalesRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    // Built on the server and declared after it, so it is also destroyed before it.
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // Qt Test runs this before each test function and again for each data row, so no row of list()
    // sees what an earlier one did.
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        // Amounts come both as numbers and as text, and products_json as a filled list, an empty
        // one and unreadable text. The second and third sales sit on the first and last
        // millisecond of 11 December. Every date is "x", so the period filters can only work from
        // created_at.
        const char* rows[] = {
            "{'user_id':'u','name':'Ali Raza','contact_number':'0300','serial':'S-0001','remarks':'','type':'product','amount':1500.0,'date':'x','products_json':'[{\\'product\\':\\'Case\\',\\'amount\\':1500.0,\\'quantity\\':1}]','created_at':'2026-12-10T09:00:00.000Z'}",
            "{'user_id':'u','name':'Shop Expense','contact_number':'N/A','serial':'EXP-00002','remarks':'Tea for staff','type':'expense','amount':'250.5','date':'x','products_json':'[]','created_at':'2026-12-11T00:00:00.000Z'}",
            "{'user_id':'u','name':'Sara','contact_number':'0345','serial':'OF-3','remarks':'| ADV_PAID: 900','type':'prescription','amount':900,'date':'x','products_json':'not json','created_at':'2026-12-11T23:59:59.999Z'}",
            "{'user_id':'u','name':'Omar','contact_number':'0311','serial':'S-0004','remarks':'','type':'product','amount':'95','date':'x','products_json':'[]','created_at':'2026-12-12T10:00:00.000Z'}",
        };
        for (const char* row : rows) QVERIFY(salesPost(QStringLiteral("/api/sales"), jq(row)).ok());
    }
    void cleanup() { fx.reset(); }

    // Each row gives the six filters and then the serials expected, in order. The values must
    // follow the order and types of the columns.
    void list_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QString>("sortDir");
        QTest::addColumn<QStringList>("serials");
        QTest::newRow("all, newest first") << "all" << "" << "" << "" << "created_at" << "DESC"
                                           << QStringList{"S-0004", "OF-3", "EXP-00002", "S-0001"};
        // With no sort named the newest still comes first: S-0004 of 12 December before S-0001 of
        // 10 December.
        QTest::newRow("one kind") << "product" << "" << "" << "" << "" << "" << QStringList{"S-0004", "S-0001"};
        QTest::newRow("search remarks any case") << "all" << "TEA" << "" << "" << "" << "" << QStringList{"EXP-00002"};
        // An empty type filters nothing, the same as "all".
        QTest::newRow("search phone") << "" << "0345" << "" << "" << "" << "" << QStringList{"OF-3"};
        // EXP-00002 holds "-000" but not "s-000", so it stays out.
        QTest::newRow("search serial") << "all" << "s-000" << "" << "" << "" << "" << QStringList{"S-0004", "S-0001"};
        QTest::newRow("the type is not searched") << "all" << "prescription" << "" << "" << "" << "" << QStringList{};
        // Both bounds fall exactly on a stored time, so treating either as exclusive would lose a
        // row.
        QTest::newRow("inclusive day") << "all" << "" << "2026-12-11T00:00:00.000" << "2026-12-11T23:59:59.999" << ""
                                       << "" << QStringList{"OF-3", "EXP-00002"};
        // As numbers 95 < 250.5 < 900 < 1500. Compared as text, 1500 would come first and 95 last.
        QTest::newRow("amount as a number") << "all" << "" << "" << "" << "amount" << "ASC"
                                            << QStringList{"S-0004", "EXP-00002", "OF-3", "S-0001"};
        QTest::newRow("name in any letter case") << "all" << "" << "" << "" << "name" << "ASC"
                                                 << QStringList{"S-0001", "S-0004", "OF-3", "EXP-00002"};
        QTest::newRow("kind and period by amount") << "product" << "" << "2026-12-10T00:00:00.000"
                                                   << "2026-12-12T23:59:59.999" << "amount" << "DESC"
                                                   << QStringList{"S-0001", "S-0004"};
        // An empty end leaves the period open on that side.
        QTest::newRow("search, kind and period") << "product" << "ali" << "2026-12-10T00:00:00.000" << "" << "" << ""
                                                 << QStringList{"S-0001"};
        // Unknown values are no error: the list falls back to newest first.
        QTest::newRow("unknown sort and direction") << "all" << "" << "" << "" << "password" << "sideways"
                                                    << QStringList{"S-0004", "OF-3", "EXP-00002", "S-0001"};
    }
    void list() {
        QFETCH(QString, type);
        QFETCH(QString, search);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, sortBy);
        QFETCH(QString, sortDir);
        const ApiResponse r = salesGet(QStringLiteral("/api/sales"),
                                  listParams(type.toUtf8(), search.toUtf8(), from.toUtf8(), to.toUtf8(), sortBy.toUtf8(),
                                             sortDir.toUtf8()));
        QVERIFY(r.ok());
        QTEST(serials(r), "serials");
        // Fetched only here because the local variable hides the function serials() used just
        // above. QTEST reads the expected column by its name and does not need it.
        QFETCH(QStringList, serials);
        // The total counts all matches, not the page; the two agree here because four rows fit the
        // limit of 20.
        QCOMPARE(r.data["pageInfo"]["total"], Json(serials.size()));
        QVERIFY(r.data["pageInfo"]["total"].is_number_integer());
    }

    // The sales of one order or repair job: its serial exactly, not a serial that holds it.
    void salesOfOneSerial_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("serials");
        QTest::newRow("exactly") << "all" << "S-0001" << QStringList{"S-0001"};
        // "S-000" begins two stored serials and would find both as a search, but finds none as a
        // serial.
        QTest::newRow("no part of one") << "all" << "S-000" << QStringList{};
        QTest::newRow("with its kind") << "prescription" << "OF-3" << QStringList{"OF-3"};
        // The serial exists, but under another type, and both filters must hold.
        QTest::newRow("of another kind") << "product" << "OF-3" << QStringList{};
    }
    void salesOfOneSerial() {
        QFETCH(QString, type);
        QFETCH(QString, serial);
        Json p = listParams(type.toUtf8(), "", "", "", "", "");
        p["serial"] = serial.toStdString();
        const ApiResponse r = salesGet(QStringLiteral("/api/sales"), p);
        QVERIFY(r.ok());
        QTEST(serials(r), "serials");
        QFETCH(QStringList, serials);
        QCOMPARE(r.data["total"], Json(serials.size()));
    }

    void rowsCarryTheirItems() {
        // Oldest first puts S-0001 at index 0 and OF-3 at index 2, the rows checked below.
        const ApiResponse r = salesGet(QStringLiteral("/api/sales"), listParams("all", "", "", "", "created_at", "ASC"));
        const Json& first = r.data["data"][0];
        QCOMPARE(json::dump(first["products"]), q("[{'product':'Case','amount':1500.0,'quantity':1}]"));
        QVERIFY(first["id"].is_string());
        QCOMPARE(json::dump(r.data["data"][2]["products"]), QStringLiteral("[]")); // products_json is not a list
    }

    void pagingAndUnreadableValues() {
        Json p = listParams("all", "", "", "", "created_at", "ASC");
        // Four rows in pages of three leave only the newest for page 2.
        p["limit"] = 3;
        p["page"] = 2;
        QCOMPARE(serials(salesGet(QStringLiteral("/api/sales"), p)), QStringList{"S-0004"});
        // Unreadable paging and dates are passed over: the answer is still 200, with all four rows
        // and no lower bound.
        p["limit"] = "many";
        p["page"] = "first";
        p["from"] = "yesterday";
        const ApiResponse r = salesGet(QStringLiteral("/api/sales"), p);
        QCOMPARE(r.status, 200);
        QCOMPARE(serials(r).size(), 4);
    }

    void stats() {
        Json p = Json::object();
        p["user_id"] = "u";
        p["from"] = "";
        p["to"] = "";
        const ApiResponse all = salesGet(QStringLiteral("/api/sales/stats"), p);
        QVERIFY(all.ok());
        // 1500 + 900 + 95, with amounts sent as text included and the expense left out.
        QCOMPARE(json::number(all.data, "totalRevenue"), 2495.0);
        QCOMPARE(json::number(all.data, "totalExpenses"), 250.5);
        // Revenue less expenses: 2495 - 250.5.
        QCOMPARE(json::number(all.data, "netCashInHand"), 2244.5);
        // Only the product sales, 1500 + 95; the prescription's 900 is not in it.
        QCOMPARE(json::number(all.data, "totalAmountSold"), 1595.0);
        // The expense is not counted as a sale.
        QCOMPARE(all.data["totalSalesCount"], Json(3));
        QCOMPARE(all.data["prescriptions"], Json(1));
        // This day holds the expense and the prescription, so only the latter's 900 reaches the
        // revenue and the count is 1.
        p["from"] = "2026-12-11T00:00:00.000";
        p["to"] = "2026-12-11T23:59:59.999";
        const ApiResponse day = salesGet(QStringLiteral("/api/sales/stats"), p);
        QCOMPARE(json::number(day.data, "totalRevenue"), 900.0);
        QCOMPARE(day.data["totalSalesCount"], Json(1));
    }

    void anotherShopsSaleIsMissing() {
        const ApiResponse r = salesGet(QStringLiteral("/api/sales"), listParams("all", "", "", "", "", ""));
        const QString id = json::text(r.data["data"][0], "id");
        signInAsOwner(server, QStringLiteral("v"));
        auto del = ApiService::instance().send(QStringLiteral("DELETE"), QStringLiteral("/api/sales/") + id, std::nullopt,
                                               std::nullopt);
        QCOMPARE(QCoro::waitFor(std::move(del)).status, 404);
        // Deleting as the owner then succeeds, which shows that the refused attempt left the sale
        // in place.
        signInAsOwner(server, QStringLiteral("u"));
        auto mine = ApiService::instance().send(QStringLiteral("DELETE"), QStringLiteral("/api/sales/") + id, std::nullopt,
                                                std::nullopt);
        QCOMPARE(QCoro::waitFor(std::move(mine)).status, 200);
    }
};

QRD_TEST_MAIN(TestSalesRoutes)
#include "test_sales_routes.moc"
