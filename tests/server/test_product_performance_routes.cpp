// The product performance rows that the local backend adds up from a shop's sales.
#include "core/api_service.h"
#include "support/api_calls.h"
#include "support/json_text.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using apicalls::callWith;
using jsontext::q;

using namespace std::chrono_literals;

namespace {


// Returns true only on a 201, so callers wrap it in QVERIFY. The items go out as JSON text in
// products_json. The sale's own amount stays 1, which keeps it apart from the item revenues, and
// created_at is fixed on 13 December, the day that counts when the date cannot be read.
bool sale(const char* id, const char* type, const char* date, const char* items, const char* shop = "u") {
    Json body{{"id", id}, {"user_id", shop}, {"name", "Customer"}, {"type", type}, {"amount", 1},
              {"products_json", q(items).toStdString()}, {"created_at", "2026-12-13T10:00:00.000Z"}};
    if (date) body["date"] = date;
    return callWith(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, body).status == 201;
}

// A null bound is left out of the query altogether, which is how an open end is asked for.
ApiResponse report(const char* from, const char* to) {
    Json params{{"user_id", "u"}};
    if (from) params["from"] = from;
    if (to) params["to"] = to;
    return callWith(QStringLiteral("GET"), QStringLiteral("/api/inventory/product-performance"), params);
}

// Builds the exact text of one expected row, so member order and number format count. Revenue is
// passed as text to keep "900.0" from turning into "900". The quotes of the template are converted
// before the names go in.
QString row(const char* name, const char* category, int units, const char* revenue, const char* ids) {
    return q("{'productName':'%1','category':'%2','unitsSold':%3,'totalRevenue':%4,'associatedSaleIds':[%5]}")
        .arg(QString::fromUtf8(name), QString::fromUtf8(category))
        .arg(units)
        .arg(QString::fromUtf8(revenue), q(ids));
}
} // namespace

// init() stores one fixed set of sales for shop u and the tests only read it, delete from it or
// change it. The expected rows follow from that set, so a change to one sale there means working
// out the sums in several tests again.
class TestProductPerformanceRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    // Made anew for each test and data row, signed in to shop u.
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        // Checked before the first sale is posted, since the sales need a working sign-in.
        QVERIFY(fx->ready);
        // A point-of-sale sale with a product and a contact lens.
        QVERIFY(sale("s1", "product", "2026-12-10T10:30:00.123",
                     "[{'id':'p1','inventory_type':'product','product':'Ray-Ban Case','amount':150.5,'quantity':2},"
                     "{'id':'c1','inventory_type':'contact_lens','product':'Acuvue Oasys','amount':'300','quantity':1}]"));
        // A glasses order's advance and a repair job's balance clearance (no quantity, text amount):
        // money paid on an order or a job, no product; they count in no row.
        QVERIFY(sale("s3", "prescription", "2026-12-11 09:00:00",
                     "[{'product':'Prescription Frame & Lens (Advance Deposit)','amount':900,'quantity':1}]"));
        QVERIFY(sale("s2", "repairing", "2026-12-12", "[{'product':'Repairing Charges','amount':'500.0'}]"));
        // An expense counts nowhere, whatever it lists.
        QVERIFY(sale("s4", "expense", "2026-12-12T08:00:00.000", "[{'product':'Tea','amount':50,'quantity':1}]"));
        // A sale on the end day of the range below: the item typed by hand (no inventory type,
        // named under `name`), and one product listed twice.
        QVERIFY(sale("s5", "product", "2026-12-14T23:59:59.999",
                     "[{'id':'p1','inventory_type':'product','product':'Ray-Ban Case','amount':150.5,'quantity':1},"
                     "{'id':null,'inventory_type':null,'name':'Cleaning Cloth','amount':'20','quantity':3},"
                     "{'id':'p1','inventory_type':'product','product':'Ray-Ban Case','amount':150.5,'quantity':1}]"));
        // The day after it.
        QVERIFY(sale("s6", "product", "2026-12-15T00:00:00.000",
                     "[{'id':'c1','inventory_type':'contact_lens','product':'Acuvue Oasys','amount':300,'quantity':2}]"));
        // A date that is no day: the day of its creation (13 December) counts.
        QVERIFY(sale("s7", "product", "14/12/2026",
                     "[{'id':'p2','inventory_type':'product','product':'Lens Cleaner','amount':10,'quantity':'2'}]"));
        // Another shop's sale.
        signInAsOwner(server, QStringLiteral("other"));
        // It has the same product name as a sale of u and a huge price, so if the shops were mixed
        // the Ray-Ban row would be far off.
        QVERIFY(sale("x1", "product", "2026-12-12T10:00:00.000",
                     "[{'inventory_type':'product','product':'Ray-Ban Case','amount':9999,'quantity':9}]", "other"));
        // The reports ask for u, so the sign-in has to return there before the tests run.
        signInAsOwner(server, QStringLiteral("u"));
    }
    void cleanup() { fx.reset(); }

    // Revenue is amount times quantity, summed per item. Without a range, Acuvue Oasys gets 300 x
    // 1 from s1 and 300 x 2 from s6, so 900 for 3 units. Ray-Ban Case gets 150.5 x 2 from s1 and
    // twice 150.5 from s5, so 602 for 4 units, with s5 named once among its sale ids.
    void rowsPerItemAndCategory_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Rows are listed in the order the answer must have, highest revenue first.
        QTest::addColumn<QStringList>("rows");
        // Equal revenues go by name.
        QTest::newRow("no range") << QString() << QString()
                                  << QStringList{row("Acuvue Oasys", "Contact Lenses", 3, "900.0", "'s1','s6'"),
                                                 row("Ray-Ban Case", "Products/Accessories", 4, "602.0", "'s1','s5'"),
                                                 row("Cleaning Cloth", "Products/Accessories", 3, "60.0", "'s5'"),
                                                 row("Lens Cleaner", "Products/Accessories", 2, "20.0", "'s7'")};
        // The end day's first moment takes the whole day; the day after it stays out.
        QTest::newRow("both ends") << "2026-12-11T00:00:00.000" << "2026-12-14T00:00:00.000"
                                   << QStringList{row("Ray-Ban Case", "Products/Accessories", 2, "301.0", "'s5'"),
                                                  row("Cleaning Cloth", "Products/Accessories", 3, "60.0", "'s5'"),
                                                  row("Lens Cleaner", "Products/Accessories", 2, "20.0", "'s7'")};
        // s7 falls on 13 December through its creation day, so Lens Cleaner drops out, while s6 on
        // the 15th comes in.
        QTest::newRow("from only") << "2026-12-14T00:00:00.000" << QString()
                                   << QStringList{row("Acuvue Oasys", "Contact Lenses", 2, "600.0", "'s6'"),
                                                  row("Ray-Ban Case", "Products/Accessories", 2, "301.0", "'s5'"),
                                                  row("Cleaning Cloth", "Products/Accessories", 3, "60.0", "'s5'")};
        // For u, 12 December holds only the repair payment and the expense, so no row is left.
        QTest::newRow("one day") << "2026-12-12T00:00:00.000" << "2026-12-12T00:00:00.000" << QStringList{};
    }
    void rowsPerItemAndCategory() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, rows);
        // The byte arrays need names of their own: report() gets pointers into them, which must
        // stay valid during the call.
        const QByteArray f = from.toUtf8(), t = to.toUtf8();
        // An empty column becomes a null pointer, so the bound is not sent rather than sent empty.
        const ApiResponse r = report(from.isEmpty() ? nullptr : f.constData(), to.isEmpty() ? nullptr : t.constData());
        QCOMPARE(r.status, 200);
        // The whole answer is compared as text, which pins order, member names and number format
        // at once. No rows must give an empty stats array.
        QCOMPARE(json::dump(r.data), QStringLiteral("{\"stats\":[") + rows.join(QLatin1Char(',')) + QStringLiteral("]}"));
    }

    // Rows follow the sales as they now stand. Without s5 and s1, Ray-Ban Case and Cleaning Cloth
    // have no sale left and vanish, and Acuvue Oasys falls from 900 to the 600 of s6.
    void aDeletedOrChangedSaleLeavesTheRows() {
        QCOMPARE(callWith(QStringLiteral("DELETE"), QStringLiteral("/api/sales/s5")).status, 200);
        // A sale that becomes money paid on a repair job sells no product any more.
        QVERIFY(callWith(QStringLiteral("PUT"), QStringLiteral("/api/sales/s1"), std::nullopt, Json{{"type", "repairing"}}).ok());
        const ApiResponse r = report(nullptr, nullptr);
        QCOMPARE(json::dump(r.data), QStringLiteral("{\"stats\":[") + row("Acuvue Oasys", "Contact Lenses", 2, "600.0", "'s6'") +
                                         QLatin1Char(',') + row("Lens Cleaner", "Products/Accessories", 2, "20.0", "'s7'") +
                                         QStringLiteral("]}"));
    }

    // "yesterday" has no date form at all; the other two have the right form but name a month or
    // an hour that does not exist. Both bounds are covered.
    void aBoundThatIsNoDateTimeIsRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("word") << "from" << "yesterday";
        QTest::newRow("month 13") << "to" << "2026-13-01T00:00:00.000";
        QTest::newRow("hour 25") << "from" << "2026-12-14T25:00:00.000";
    }
    void aBoundThatIsNoDateTimeIsRefused() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Only the bad bound is sent, so the 400 cannot come from the other one.
        const ApiResponse r = callWith(QStringLiteral("GET"), QStringLiteral("/api/inventory/product-performance"),
                                   Json{{"user_id", "u"}, {key.toStdString(), value.toStdString()}});
        QCOMPARE(r.status, 400);
        // The message has to quote the refused value back.
        QVERIFY2(r.message().contains(value), qPrintable(r.message()));
    }
};

QRD_TEST_GUILESS_MAIN(TestProductPerformanceRoutes)
#include "test_product_performance_routes.moc"
