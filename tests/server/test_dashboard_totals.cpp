// The dashboard's month figures computed by the local backend from the shop's records.
#include "core/api_service.h"
#include "support/api_calls.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using apicalls::call;

using namespace std::chrono_literals;

namespace {


// Converting to UTC first makes the text end in Z, so a created_at names its instant without
// depending on any zone setting.
QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// The backend's month starts on the 1st at 00:00 of its local time; the tests run in UTC.
QDateTime monthStart() {
    // The date is read from the UTC clock to match the UTC midnight built below; a local date
    // could name a different month around the 1st.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0), QTimeZone::utc());
}
// A moment of this month before the request, whatever the date.
QDateTime thisMonth() { return std::max(monthStart().addSecs(1), QDateTime::currentDateTimeUtc().addSecs(-60)); }
// One hour before the month opens is in the previous month on any date, but early in a month it
// also lies within the last seven days, so such a record can still fall in the newest week.
QDateTime lastMonth() { return monthStart().addSecs(-3600); }

// True only for 201, so a negated call checks a refusal. The records carry no shop of their own:
// they count for the shop signed in at the time.
bool createIn(const char* collection, Json record) {
    const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/") + collection, record);
    return r.status == 201;
}

// An answer other than 200 becomes a null Json, which callers can tell from real figures by
// checking is_object or contains.
Json totals(const QString& shop) {
    const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), std::nullopt,
                               Json{{"user_id", shop.toStdString()}});
    return r.status == 200 ? r.data : Json();
}

} // namespace

// One server serves the whole run, while the signed-in backend is made anew around each test. The
// sums are exact and ids are chosen by hand, so a test relies on shop-a having no records when it
// starts.
class TestDashboardTotals : public QObject {
    Q_OBJECT
    TestServer server;
    // A pointer, because the backend needs the started server and is replaced for each test. It is
    // declared after the server, so it is destroyed before it.
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("shop-a"));
        // A failed check here makes Qt Test skip the test function instead of running it without a
        // session.
        QVERIFY(fx->ready);
    }
    void cleanup() { fx.reset(); }

    void emptyShopAnswersZeroFiguresOfTheirKinds() {
        const Json t = totals(QStringLiteral("shop-a"));
        // Comparing the whole text pins what get<double>() would hide: sums are written 0.0 and
        // counts 0, and there are four weeks even with no records.
        QCOMPARE(json::dump(t), QStringLiteral(R"({"monthlyRevenue":0.0,"customerGrowth":0,"pendingAccounts":0.0,)"
                                               R"("debtorCount":0,"storeExpenses":0.0,"totalCashIn":0.0,)"
                                               R"("weeklyRevenue":[0.0,0.0,0.0,0.0]})"));
    }

    // Amounts that must be left out are mostly large (1000, 999, 7777), so counting one by mistake
    // shows plainly in the sum.
    void monthFiguresFromSalesOrdersAndRepairs() {
        const std::string now = iso(thisMonth()).toStdString(), before = iso(lastMonth()).toStdString();
        // Sales: cash in is every type but "expense"; revenue counts "product" only.
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 100}, {"created_at", now}}));
        // An amount sent as text still counts as a number: it lifts cash in from 100 to 130.5 but
        // adds nothing to revenue.
        QVERIFY(createIn("sales", {{"type", "service"}, {"amount", "30.5"}, {"created_at", now}}));
        // An amount that does not read is refused, so it counts nowhere.
        QVERIFY(!createIn("sales", {{"type", "service"}, {"amount", "abc"}, {"created_at", now}}));
        // Spaces around the number are accepted, and the amount goes to expenses alone.
        QVERIFY(createIn("sales", {{"type", "expense"}, {"amount", " 50.25 "}, {"created_at", now}}));
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 1000}, {"created_at", before}}));
        QVERIFY(createIn("sales", {{"type", "expense"}, {"amount", 999}, {"created_at", before}}));
        // Glasses orders: totals booked this month; customers by number, else by name.
        QVERIFY(createIn("prescriptions", {{"name", "A"}, {"contact_number", "0300-1"}, {"total_amount", 400},
                                         {"balance", 200}, {"status", "pending"}, {"created_at", now}}));
        // The same number under another name is still one customer, while its 60 is added to the
        // revenue.
        QVERIFY(createIn("prescriptions", {{"name", "A again"}, {"contact_number", "0300-1"}, {"total_amount", "60"},
                                         {"balance", 0}, {"status", "pending"}, {"created_at", now}}));
        // The month limits revenue but not debt: the 500 is left out, yet the 40 is still owed.
        // This order also makes 0300-2 an earlier customer.
        QVERIFY(createIn("prescriptions", {{"name", "B"}, {"contact_number", "0300-2"}, {"total_amount", 500},
                                         {"balance", 40}, {"status", "ready"}, {"created_at", before}}));
        QVERIFY(createIn("prescriptions", {{"name", "B"}, {"contact_number", "0300-2"}, {"total_amount", 70},
                                         {"balance", 300}, {"status", "cancelled"}, {"created_at", now}}));
        // With no number the customer is known by name. The negative balance neither lowers the
        // pending sum nor makes Ali a debtor.
        QVERIFY(createIn("prescriptions", {{"name", "Ali"}, {"total_amount", 10}, {"balance", -5}, {"created_at", now}}));
        // Repair jobs.
        QVERIFY(createIn("repairing", {{"name", "R"}, {"total_amount", 25}, {"balance", "75"}, {"status", "received"},
                                     {"created_at", now}}));
        // The capital letter checks that case does not matter in a status. A completed job still
        // books its 5 as revenue, but its 90 is no longer owed.
        QVERIFY(createIn("repairing", {{"name", "S"}, {"total_amount", 5}, {"balance", 90}, {"status", "Completed"},
                                     {"created_at", now}}));
        // Another shop's records count nowhere here.
        signInAsOwner(server, QStringLiteral("shop-b"));
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 7777}, {"created_at", now}}));
        QVERIFY(createIn("prescriptions", {{"contact_number", "0300-9"}, {"total_amount", 7777}, {"balance", 7777},
                                         {"created_at", now}}));
        // Must come before the totals are read: asking for a shop other than the signed-in one
        // answers 403.
        signInAsOwner(server, QStringLiteral("shop-a"));

        const Json t = totals(QStringLiteral("shop-a"));
        // Stops here if the request failed, since the lookups below need an object.
        QVERIFY2(t.is_object(), qPrintable(json::dump(t)));
        QCOMPARE(t["totalCashIn"].get<double>(), 130.5);
        QCOMPARE(t["storeExpenses"].get<double>(), 50.25);
        // 100 (product) + 400 + 60 + 10 (orders; the cancelled 70 books nothing) + 25 + 5 (repairs)
        QCOMPARE(t["monthlyRevenue"].get<double>(), 600.0);
        // 0300-1 and Ali are new; 0300-2 ordered last month.
        QVERIFY(t["customerGrowth"].is_number_integer());
        // Repair customers R and S have no earlier record either, yet they are not counted: growth
        // comes from the glasses orders.
        QCOMPARE(t["customerGrowth"].get<int>(), 2);
        // 200 + 40 (last month's open order) + 75; cancelled, completed and negative are left out.
        QCOMPARE(t["pendingAccounts"].get<double>(), 315.0);
        // Customers 0300-1, 0300-2 and R owe money.
        QVERIFY(t["debtorCount"].is_number_integer());
        QCOMPARE(t["debtorCount"].get<int>(), 3);
        // get<double>() also accepts an integer, so the kind is checked apart; a whole sum such as
        // 600 must still be a decimal.
        for (const char* key : {"monthlyRevenue", "pendingAccounts", "storeExpenses", "totalCashIn"})
            QVERIFY2(t[key].is_number_float(), key);
    }

    // Debtors are customers (the same contact number, else the same name), not open records; a
    // cancelled order counts in none of the figures.
    void debtorsAreCustomersAndCancelledOrdersCountNowhere() {
        const std::string now = iso(thisMonth()).toStdString(), before = iso(lastMonth()).toStdString();
        QVERIFY(createIn("prescriptions", {{"name", "Asad"}, {"contact_number", "0300-1"}, {"total_amount", 100},
                                         {"balance", 50}, {"status", "pending"}, {"created_at", now}}));
        // Neither the other name nor the spaces around the number make a second customer: one
        // debtor owing 50 + 20.
        QVERIFY(createIn("prescriptions", {{"name", "Asad Ali"}, {"contact_number", " 0300-1 "}, {"total_amount", 200},
                                         {"balance", 20}, {"status", "ready"}, {"created_at", now}}));
        QVERIFY(createIn("repairing", {{"name", "Bilal"}, {"total_amount", 30}, {"balance", 30}, {"status", "received"},
                                     {"created_at", now}}));
        // Two jobs without a number share a name, so they are one debtor owing 30 + 10.
        QVERIFY(createIn("repairing", {{"name", "Bilal"}, {"total_amount", 40}, {"balance", 10}, {"status", "received"},
                                     {"created_at", now}}));
        // Cancelled: no revenue, no debt, no new customer, and no earlier customer either.
        QVERIFY(createIn("prescriptions", {{"name", "Cyra"}, {"contact_number", "0300-3"}, {"total_amount", 900},
                                         {"balance", 900}, {"status", "Cancelled"}, {"created_at", now}}));
        QVERIFY(createIn("prescriptions", {{"name", "Dawood"}, {"contact_number", "0300-4"}, {"total_amount", 800},
                                         {"status", "cancelled"}, {"created_at", before}}));
        QVERIFY(createIn("prescriptions", {{"name", "Dawood"}, {"contact_number", "0300-4"}, {"total_amount", 5},
                                         {"status", "pending"}, {"created_at", now}}));
        // A day ago is inside the newest week on any date, though on the 1st it belongs to last
        // month; the weekly check below covers it either way.
        QVERIFY(createIn("repairing", {{"name", "Esa"}, {"total_amount", 700}, {"balance", 700}, {"status", "cancelled"},
                                     {"created_at", iso(QDateTime::currentDateTimeUtc().addDays(-1)).toStdString()}}));

        const Json t = totals(QStringLiteral("shop-a"));
        QCOMPARE(t["debtorCount"].get<int>(), 2);
        // 50 + 20 for 0300-1 and 30 + 10 for Bilal; Dawood's orders carry no balance.
        QCOMPARE(t["pendingAccounts"].get<double>(), 110.0);
        // 100 + 200 + 30 + 40 + 5; the cancelled 900 and 700 book nothing this month or this week.
        QCOMPARE(t["monthlyRevenue"].get<double>(), 375.0);
        // Index 3 is the newest span. Dawood's earlier order may fall in it early in a month, but
        // being cancelled it adds nothing.
        QCOMPARE(t["weeklyRevenue"][3].get<double>(), 375.0);
        // 0300-1 and 0300-4 (whose only earlier order was cancelled); Cyra's order was cancelled.
        QCOMPARE(t["customerGrowth"].get<int>(), 2);
        // The stats route must leave out cancelled records too. This test makes no sales, so its
        // 375 comes from orders and repairs alone.
        const ApiResponse stats = call(QStringLiteral("GET"), QStringLiteral("/api/sales/stats"), std::nullopt,
                                       Json{{"user_id", "shop-a"}});
        QCOMPARE(stats.data["totalAmountSold"].get<double>(), 375.0);
    }

    // The amounts use different decimal places, so a wrong weekly sum shows which record landed in
    // the wrong span.
    void weeksAreTheLastFourSevenDaySpansOldestFirst() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Takes fractions of a day: 6.9 and 7.1 lie 2.4 hours either side of an edge, far enough
        // that the time the requests take cannot move a record across it.
        const auto daysAgo = [&](double d) { return iso(now.addSecs(qint64(-d * 86400))).toStdString(); };
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 1}, {"created_at", daysAgo(1)}}));
        QVERIFY(createIn("prescriptions", {{"contact_number", "1"}, {"total_amount", 2}, {"created_at", daysAgo(6.9)}}));
        QVERIFY(createIn("repairing", {{"total_amount", 10}, {"created_at", daysAgo(7.1)}}));
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 100}, {"created_at", daysAgo(15)}}));
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 1000}, {"created_at", daysAgo(27.9)}}));
        // Just past 28 days, so it belongs to no span.
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 5000}, {"created_at", daysAgo(28.1)}}));
        QVERIFY(createIn("sales", {{"type", "service"}, {"amount", 9000}, {"created_at", daysAgo(2)}}));
        // A time with an offset names its instant: 05:00+05:00 is midnight UTC.
        QVERIFY(createIn("sales", {{"type", "product"}, {"amount", 20},
                                 {"created_at", (now.addDays(-3).toUTC().toOffsetFromUtc(5 * 3600))
                                                    .toString(Qt::ISODate).toStdString()}}));
        const Json t = totals(QStringLiteral("shop-a"));
        // Oldest to newest: 27.9 days gives 1000, 15 gives 100, 7.1 gives 10, and the last seven
        // days give 1 + 2 + 20. The service sale of 9000 is not revenue.
        QCOMPARE(json::dump(t["weeklyRevenue"]), QStringLiteral("[1000.0,100.0,10.0,23.0]"));
    }

    void changedAndDeletedRecordsFollow() {
        const std::string now = iso(thisMonth()).toStdString();
        // The ids are set here so that the paths below can name these records.
        QVERIFY(createIn("prescriptions", {{"id", "o1"}, {"contact_number", "1"}, {"total_amount", 50}, {"balance", 30},
                                         {"status", "pending"}, {"created_at", now}}));
        QVERIFY(createIn("sales", {{"id", "s1"}, {"type", "product"}, {"amount", 5}, {"created_at", now}}));
        QCOMPARE(totals(QStringLiteral("shop-a"))["pendingAccounts"].get<double>(), 30.0);

        // The balance stays at 30, so only the new status can clear the debt.
        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"),
                      Json{{"status", "completed"}, {"balance", 30}})
                     .status,
                 200);
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/api/sales/s1")).status, 200);
        const Json t = totals(QStringLiteral("shop-a"));
        QCOMPARE(t["pendingAccounts"].get<double>(), 0.0);
        QCOMPARE(t["debtorCount"].get<int>(), 0);
        // The order's 50 remains, though the update did not send total_amount; the deleted sale's
        // 5 is gone from 55.
        QCOMPARE(t["monthlyRevenue"].get<double>(), 50.0);
    }

    void totalsIsNotTakenForARecordId() {
        // This record's own path would be /api/sales/totals, the same as the figures' route.
        QVERIFY(createIn("sales", {{"id", "totals"}, {"type", "product"}, {"amount", 5}}));
        const Json t = totals(QStringLiteral("shop-a"));
        // weeklyRevenue belongs to the figures and was not in the record, so its presence tells
        // which of the two answered.
        QVERIFY2(t.contains("weeklyRevenue"), qPrintable(json::dump(t)));
    }

    void anotherShopIsRefused() {
        // Called directly because totals() drops the status, which is what this test checks.
        const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), std::nullopt,
                                   Json{{"user_id", "shop-b"}});
        QCOMPARE(r.status, 403);
    }
};

QRD_TEST_GUILESS_MAIN(TestDashboardTotals)
#include "test_dashboard_totals.moc"
