// The stock financial audit that the local backend computes from the shop's stock, sales and
// glasses orders.
#include "core/api_service.h"
#include "support/api_calls.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using apicalls::call;

namespace {


// Answers true for exactly 201, so a QVERIFY around it also fails when the backend answers with
// some other success status.
bool create(const char* path, const Json& record) {
    return call(QStringLiteral("POST"), QString::fromLatin1(path), record).status == 201;
}

// Sends no body: user_id and the optional start_date and end_date travel as request parameters.
// The whole response is returned because one test needs the status and the error message, the
// others the data.
ApiResponse audit(const Json& params) {
    return call(QStringLiteral("GET"), QStringLiteral("/api/inventory/financial-audit"), std::nullopt, params);
}

// The local calendar day as YYYY-MM-DD. Callers append a clock time such as "T10:00:00", which
// gives a timestamp without a zone offset, or pass the bare day as a period bound.
std::string day(int daysFromToday) { return QDate::currentDate().addDays(daysFromToday).toString(Qt::ISODate).toStdString(); }
// A UTC moment with milliseconds, used for created_at, while day() follows the local calendar.
std::string instant(int daysFromNow) {
    return QDateTime::currentDateTimeUtc().addDays(daysFromNow).toString(Qt::ISODateWithMs).toStdString();
}

// Percentage of the selling value, not of the cost: margin(310, 910) is about 34.07. The results
// are compared for exact equality of doubles, so the order of the operations matters. The divisor
// must not be zero; tests without any revenue compare with a literal 0.0 instead.
double margin(double profit, double retail) { return profit / retail * 100; }

} // namespace

// QtTest runs the private slots in the order they are declared, with init() and cleanup() around
// every test and every data row. A test builds its own stock, orders and sales through the API,
// then compares the audit's answer with figures worked out by hand, so a changed price or quantity
// in a setup moves several expected values at once.
class TestFinancialAudit : public QObject {
    Q_OBJECT
    TestServer server;
    // Declared after the server it is built on, so it is also destroyed before it.
    std::unique_ptr<SignedInBackend> fx;

    // Two frames (one below its minimum), a spectacle lens, a product; sales inside the period
    // [today-10, today-2], on its end day, outside it, and an expense.
    void createFixture() {
        // F1 is 100 days old and would be old enough for dead stock, but a sale five days ago
        // names it, so the frames' deadStockCount stays 0.
        QVERIFY(create("/api/inventory/frames", {{"id", "F1"}, {"user_id", "shop-1"}, {"stock_quantity", 10},
                                                 {"min_stock_level", 2}, {"purchase_price", 100},
                                                 {"selling_price", 250}, {"created_at", instant(-100)}}));
        // One piece against a minimum of 3 makes this the frame that is low. Its selling price is
        // text on purpose: "120" has to enter the expected revenue as a number.
        QVERIFY(create("/api/inventory/frames", {{"id", "F2"}, {"user_id", "shop-1"}, {"stock_quantity", 1},
                                                 {"min_stock_level", 3}, {"purchase_price", 50.5},
                                                 {"selling_price", "120"}}));
        // Five lenses: the glasses order below takes one of them out of stock.
        QVERIFY(create("/api/inventory/lens", {{"id", "L1"}, {"user_id", "shop-1"}, {"quantity", 5},
                                               {"purchase_price", 200}, {"price", 500}, {"created_at", instant(-100)}}));
        // No sale or order names P1, so with its age of 100 days it is the one dead item of the
        // fixture. Its purchase price is text, and 20 × 30 must still come to 600.
        QVERIFY(create("/api/inventory/products", {{"id", "P1"}, {"user_id", "shop-1"}, {"quantity", 20},
                                                   {"purchase_price", "30"}, {"selling_price", 45.5},
                                                   {"created_at", instant(-100)}}));
        // P2 is sold beyond its stock by a sale of a month ago (at no charge): it stands at -3.
        QVERIFY(create("/api/inventory/products", {{"id", "P2"}, {"user_id", "shop-1"}, {"quantity", 0},
                                                   {"purchase_price", 10}, {"selling_price", 20},
                                                   {"created_at", instant(-100)}}));
        // This line carries an inventory_type and takes its 3 pieces out of stock. The fixture's
        // later sale lines carry none and leave the stock alone: F1 still counts 10 after two were
        // sold.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "product"}, {"amount", 0}, {"date", day(-30) + "T10:00:00"},
                                      {"products_json", Json::array({{{"id", "P2"}, {"inventory_type", "product"},
                                                                      {"product", "Strap"}, {"amount", 0}, {"quantity", 3}}})
                                                            .dump()}}));
        // A glasses order of this week names the lens: not dead stock.
        QVERIFY(create("/api/prescriptions", {{"user_id", "shop-1"}, {"lens_id", "L1"}, {"frame_id", "none"}}));

        // products_json is a text field that holds JSON, so the list is serialized before it goes
        // into the record.
        const auto items = [](const Json& list) { return list.dump(); };
        // The amount of 600 differs from the sum of the lines, 2 × 250 + 50 = 550, which shows
        // that revenue is taken from the sale and not from its lines. The case has no id and no
        // quantity: it costs nothing and counts as one unit.
        QVERIFY(create("/api/sales",
                       {{"user_id", "shop-1"}, {"type", "product"}, {"amount", 600}, {"date", day(-5) + "T10:00:00"},
                        {"products_json", items(Json::array({{{"id", "F1"}, {"product", "Frame A"}, {"amount", 250},
                                                              {"quantity", 2}},
                                                             {{"product", "Case"}, {"amount", "50"}}}))}}));
        // Half past eleven at night on the last day of the period: the end date has to include its
        // whole day. Amount and quantity are text here and must still be read as numbers, 90.5 and
        // 2.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "product"}, {"amount", "90.5"},
                                      {"date", day(-2) + "T23:30:00"},
                                      {"products_json", items(Json::array({{{"id", "L1"}, {"name", "Lens X"},
                                                                            {"amount", 45}, {"quantity", "2"}}}))}}));
        // No date: its day is that of created_at; its item list is no JSON.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "service"}, {"amount", 10},
                                      {"created_at", instant(-3)}, {"products_json", "not json"}}));
        // Ten days before the period starts. Its 5 × 200 = 1000 would beat Frame A if the start
        // date were ignored, so it guards the earners as well as the revenue.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "product"}, {"amount", 1000},
                                      {"date", day(-20) + "T09:00:00"},
                                      {"products_json", items(Json::array({{{"id", "F2"}, {"product", "Frame B"},
                                                                            {"amount", 200}, {"quantity", 5}}}))}}));
        // Dated inside the period, so its type alone keeps it out: counted as income it would make
        // the revenue 770.5, and taken off the profit it would leave 30.5 instead of 100.5.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "expense"}, {"amount", 70},
                                      {"date", day(-5) + "T11:00:00"}, {"products_json", "[]"}}));
    }

private slots:
    // Runs once, before the first test; all tests share this one running server.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        // Tests and data rows reuse ids such as F1 and FR and expect 201 for them, and one test
        // expects an empty shop. They depend on starting without the records of the test before.
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("shop-1"));
        QVERIFY(fx->ready);
    }
    // Destroys the old backend here, because the assignment in init() would otherwise build the
    // new one while the old one still exists.
    void cleanup() { fx.reset(); }

    void stockAndPeriodFiguresWithTheirKinds() {
        createFixture();
        // Both bounds belong to the period. The glasses order made today lies after it, so its
        // lens is missing from the stock but not part of this period's cost.
        const ApiResponse r = audit(Json{{"user_id", "shop-1"}, {"start_date", day(-10)}, {"end_date", day(-2)}});
        QCOMPARE(r.status, 200);
        const Json& a = r.data;
        QStringList keys;
        // The expected names are not in alphabetical order, so this pins the order in which the
        // answer lists its fields, along with their exact set.
        for (const auto& [key, value] : a.items()) keys << QString::fromStdString(key);
        QCOMPARE(keys, QStringList({"framesStats", "lensesStats", "contactLensesStats", "productsStats",
                                    "totalInvestment", "projectedRevenue", "projectedProfit",
                                    "overallMarginPercentage", "lowStockAlerts", "deadStockAlerts",
                                    "actualTotalRevenue", "actualTotalCOGS", "realizedNetProfit",
                                    "realizedProfitMarginPct", "actualItemsSold", "topEarningProductName",
                                    "topEarningProductRevenue", "mostSoldProductName", "mostSoldProductQty"}));

        // Quantities weigh the sums: 10 × 100 + 1 × 50.5 = 1050.5 invested, 10 × 250 + 120 = 2620
        // expected, and an average cost of 1050.5 / 11. The whole object is compared, so an extra
        // or missing field fails too.
        const Json frames{{"categoryName", "Frames"}, {"totalTypesCount", 2}, {"totalPhysicalQty", 11},
                          {"totalInvestmentCost", 1050.5}, {"totalExpectedRevenue", 2620.0},
                          {"projectedProfit", 1569.5}, {"profitMarginPercentage", margin(1569.5, 2620)},
                          {"weightedAverageCost", 1050.5 / 11}, {"lowStockCount", 1}, {"deadStockCount", 0}};
        QCOMPARE(a["framesStats"], frames);
        // Four of the five lenses are left after the order: 4 × 200 = 800 and 4 × 500 = 2000, a
        // margin of 60. L1 was created without a minimum level, and 4 pieces still count as low.
        const Json lenses{{"categoryName", "Lenses"}, {"totalTypesCount", 1}, {"totalPhysicalQty", 4},
                          {"totalInvestmentCost", 800.0}, {"totalExpectedRevenue", 2000.0}, {"projectedProfit", 1200.0},
                          {"profitMarginPercentage", 60.0}, {"weightedAverageCost", 200.0}, {"lowStockCount", 1},
                          {"deadStockCount", 0}};
        QCOMPARE(a["lensesStats"], lenses);
        // A category without stock is still reported in full, and its margin and average cost are
        // 0 although their divisors are zero.
        const Json contact{{"categoryName", "Contact Lenses"}, {"totalTypesCount", 0}, {"totalPhysicalQty", 0},
                           {"totalInvestmentCost", 0.0}, {"totalExpectedRevenue", 0.0}, {"projectedProfit", 0.0},
                           {"profitMarginPercentage", 0.0}, {"weightedAverageCost", 0.0}, {"lowStockCount", 0},
                           {"deadStockCount", 0}};
        QCOMPARE(a["contactLensesStats"], contact);
        // P2 stands at -3: no units, no value, low; P1 has waited 100 days unsold: dead.
        const Json products{{"categoryName", "Accessories & Products"}, {"totalTypesCount", 2},
                            {"totalPhysicalQty", 20}, {"totalInvestmentCost", 600.0},
                            {"totalExpectedRevenue", 910.0}, {"projectedProfit", 310.0},
                            {"profitMarginPercentage", margin(310, 910)}, {"weightedAverageCost", 30.0},
                            {"lowStockCount", 1}, {"deadStockCount", 1}};
        // Prints the received object on failure, so the differing field can be seen.
        QVERIFY2(a["productsStats"] == products, a["productsStats"].dump().c_str());

        // The four categories added up: 1050.5 + 800 + 0 + 600.
        QCOMPARE(a["totalInvestment"], Json(2450.5));
        QCOMPARE(a["projectedRevenue"], Json(5530.0));
        QCOMPARE(a["projectedProfit"], Json(3079.5));
        // Worked out from the summed profit and revenue, not as an average of the categories'
        // margins.
        QCOMPARE(a["overallMarginPercentage"], Json(margin(3079.5, 5530)));
        // F2, L1 and P2.
        QCOMPARE(a["lowStockAlerts"], Json(3));
        QCOMPARE(a["deadStockAlerts"], Json(1));
        // 600 + 90.5 (its end day) + 10 (by created_at); not the earlier sale nor the expense.
        QCOMPARE(a["actualTotalRevenue"], Json(700.5));
        QCOMPARE(a["actualTotalCOGS"], Json(600.0)); // 2 × 100 + the case (none named) + 2 × 200
        // 700.5 - 600; the expense of 70 is not taken off.
        QCOMPARE(a["realizedNetProfit"], Json(100.5));
        QCOMPARE(a["realizedProfitMarginPct"], Json(margin(100.5, 700.5)));
        // Two frames, the case as one unit and two lenses. The sale with the unreadable item list
        // adds its 10 to the revenue but no unit.
        QCOMPARE(a["actualItemsSold"], Json(5));
        QCOMPARE(a["topEarningProductName"], Json("Frame A"));
        // A line's amount is the price of one piece: 2 × 250 = 500, against 2 × 45 = 90 for Lens X
        // and 50 for the case.
        QCOMPARE(a["topEarningProductRevenue"], Json(500.0));
        // Frame A and Lens X both sold 2: the alphabetically first.
        QCOMPARE(a["mostSoldProductName"], Json("Frame A"));
        QCOMPARE(a["mostSoldProductQty"], Json(2));
        // The comparisons above treat 3 and 3.0 as equal, so the kind of number needs a check of
        // its own.
        for (const char* k : {"lowStockAlerts", "deadStockAlerts", "actualItemsSold", "mostSoldProductQty"})
            QVERIFY2(a[k].is_number_integer(), k);
        for (const char* k : {"totalTypesCount", "totalPhysicalQty", "lowStockCount", "deadStockCount"})
            QVERIFY2(a["framesStats"][k].is_number_integer(), k);
    }

    void periodBoundsAreEachOptional() {
        createFixture();
        const Json all = audit(Json{{"user_id", "shop-1"}}).data;
        // Without bounds the sale of 20 days ago joins in: 700.5 + 1000. The strap sale adds 0.
        QCOMPARE(all["actualTotalRevenue"], Json(1700.5));
        // + 5 × 50.5 (Frame B) + 3 × 10 (the straps) + 200 (the lens today's glasses order took)
        QCOMPARE(all["actualTotalCOGS"], Json(1082.5));
        // The items sold, and the lens today's glasses order took ("none" names no frame).
        QCOMPARE(all["actualItemsSold"], Json(14));
        QCOMPARE(all["topEarningProductName"], Json("Frame B"));
        // 5 × 200, now ahead of Frame A's 500.
        QCOMPARE(all["topEarningProductRevenue"], Json(1000.0));
        QCOMPARE(all["mostSoldProductName"], Json("Frame B"));
        QCOMPARE(all["mostSoldProductQty"], Json(5));
        // Ends one day before the sale of 600, which leaves the 1000 and the free straps.
        QCOMPARE(audit(Json{{"user_id", "shop-1"}, {"end_date", day(-6)}}).data["actualTotalRevenue"], Json(1000.0));
        // The start day itself is included: the late sale of that day counts, while the service
        // sale of the day before does not.
        QCOMPARE(audit(Json{{"user_id", "shop-1"}, {"start_date", day(-2)}}).data["actualTotalRevenue"], Json(90.5));
    }

    // What a glasses order took out of stock costs in the period of the order, against the money
    // its advance and balance sales bring in: frame 1,000 and two lenses of 300 against 2,000.
    void ordersCountTheCostOfWhatTheyTook() {
        QVERIFY(create("/api/inventory/frames", {{"id", "FR"}, {"user_id", "shop-1"}, {"stock_quantity", 3},
                                                 {"purchase_price", 1000}, {"selling_price", 2500}}));
        QVERIFY(create("/api/inventory/lens", {{"id", "LN"}, {"user_id", "shop-1"}, {"quantity", 10},
                                               {"purchase_price", 300}, {"price", 800}}));
        // "|||" separates several ids in one field, and a repeated id counts again: two lenses.
        // The order has no created_at and falls on today. Its total_amount of 3500 must not show
        // up in the revenue, which comes from the sale below.
        QVERIFY(create("/api/prescriptions", {{"user_id", "shop-1"}, {"frame_id", "FR"}, {"lens_id", "LN|||LN"},
                                              {"total_amount", 3500}}));
        // An order of a month ago is outside today's figures.
        QVERIFY(create("/api/prescriptions", {{"user_id", "shop-1"}, {"frame_id", "FR|||custom"}, {"lens_id", "null"},
                                              {"created_at", instant(-30)}}));
        // The raw string needs its own delimiter x, because the text contains a closing
        // parenthesis followed by a quote, which would end a plain raw string early.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "prescription"}, {"amount", 2000},
                                      {"date", day(0) + "T12:00:00"},
                                      {"products_json", R"x([{"product":"Prescription Frame & Lens (Advance Deposit)","amount":2000,"quantity":1}])x"}}));
        const Json a = audit(Json{{"user_id", "shop-1"}, {"start_date", day(0)}, {"end_date", day(0)}}).data;
        QCOMPARE(a["actualTotalRevenue"], Json(2000.0));
        // 1000 + 2 × 300. The frame ordered a month ago stays out of the cost, although it did
        // leave the stock.
        QCOMPARE(a["actualTotalCOGS"], Json(1600.0));
        QCOMPARE(a["realizedNetProfit"], Json(400.0));
        QCOMPARE(a["realizedProfitMarginPct"], Json(20.0));
        // The stock follows: 3 - 2 frames, 10 - 2 lenses.
        QCOMPARE(a["framesStats"]["totalPhysicalQty"], Json(1));
        QCOMPARE(a["lensesStats"]["totalPhysicalQty"], Json(8));
        // Without bounds the older order adds its one frame of 1000; "custom" and "null" add
        // nothing.
        QCOMPARE(audit(Json{{"user_id", "shop-1"}}).data["actualTotalCOGS"], Json(2600.0));
    }

    // A cancelled glasses order counts nowhere: neither the frame it named in the cost of goods nor
    // its advance in the revenue and earners; it counts again once it is no longer cancelled.
    void cancelledOrderCountsNowhere_data() {
        // The column name must match the QFETCH in the test of the same name without _data.
        QTest::addColumn<QString>("status");
        QTest::newRow("cancelled") << "cancelled";
        // Capital letter, surrounding blanks and the spelling with one l must all be recognized as
        // cancelled.
        QTest::newRow("Canceled, with blanks") << " Canceled ";
    }
    void cancelledOrderCountsNowhere() {
        QFETCH(QString, status);
        QVERIFY(create("/api/inventory/frames", {{"id", "FR"}, {"user_id", "shop-1"}, {"stock_quantity", 3},
                                                 {"purchase_price", 1000}, {"selling_price", 2500}}));
        QVERIFY(create("/api/inventory/lens", {{"id", "LN"}, {"user_id", "shop-1"}, {"quantity", 10},
                                               {"purchase_price", 300}, {"price", 800}}));
        // The id is given so that the PUT below can address this order. The second order stays
        // active throughout, to show that cancelling one does not touch the other's figures.
        QVERIFY(create("/api/prescriptions", {{"id", "o77"}, {"user_id", "shop-1"}, {"serial", "77"}, {"frame_id", "FR"},
                                              {"total_amount", 3000}, {"status", "pending"}}));
        QVERIFY(create("/api/prescriptions", {{"id", "o78"}, {"user_id", "shop-1"}, {"serial", "78"}, {"lens_id", "LN"},
                                              {"total_amount", 900}, {"status", "pending"}}));
        // The serial is what links an advance to its order; the sale carries no order id.
        const auto advance = [](const char* serial, double amount) {
            return create("/api/sales", {{"user_id", "shop-1"}, {"type", "prescription"}, {"serial", serial}, {"amount", amount},
                                         {"date", day(0) + "T12:00:00"},
                                         {"products_json", Json::array({{{"product", "Advance"}, {"amount", amount}, {"quantity", 1}}}).dump()}});
        };
        QVERIFY(advance("77", 2000));
        QVERIFY(advance("78", 500));
        // Asks the backend anew at every call, so each comparison sees the state after the latest
        // PUT.
        const auto figures = [] { return audit(Json{{"user_id", "shop-1"}, {"start_date", day(0)}, {"end_date", day(0)}}).data; };
        QCOMPARE(figures()["actualTotalRevenue"], Json(2500.0));
        // Frame 1000 + lens 300.
        QCOMPARE(figures()["actualTotalCOGS"], Json(1300.0));

        // Sends the status without the order's other fields. The frame has to stay on the order,
        // since its cost is expected back after the second PUT.
        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o77"),
                      Json{{"user_id", "shop-1"}, {"status", status.toStdString()}}).status, 200);
        Json a = figures();
        // The advance of 500 and the lens of 300 belong to order 78. The one unit sold is that
        // lens, as the advance line is money and not a piece.
        QCOMPARE(a["actualTotalRevenue"], Json(500.0));
        QCOMPARE(a["actualTotalCOGS"], Json(300.0));
        QCOMPARE(a["actualItemsSold"], Json(1));
        // The sales totals and the dashboard leave it out the same way.
        const Json totals = call(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), std::nullopt,
                                 Json{{"user_id", "shop-1"}}).data;
        // Equals the total_amount of the order that remains, not its advance of 500.
        QCOMPARE(totals["monthlyRevenue"], Json(900.0));

        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o77"),
                      Json{{"user_id", "shop-1"}, {"status", "pending"}}).status, 200);
        a = figures();
        QCOMPARE(a["actualTotalRevenue"], Json(2500.0));
        QCOMPARE(a["actualTotalCOGS"], Json(1300.0));
    }

    // The units sold are the pieces that left stock: what the point of sale sold and what the
    // glasses orders took. The money paid on an order or a repair job (advance, a change of it,
    // money given back, balance, repairing charges) counts in the revenue only: no unit, no
    // product among the earners.
    void moneyLinesAreNoUnits() {
        QVERIFY(create("/api/inventory/frames", {{"id", "FR"}, {"user_id", "shop-1"}, {"stock_quantity", 3},
                                                 {"purchase_price", 1000}, {"selling_price", 2500}}));
        QVERIFY(create("/api/inventory/lens", {{"id", "LN"}, {"user_id", "shop-1"}, {"quantity", 10},
                                               {"purchase_price", 300}, {"price", 800}}));
        QVERIFY(create("/api/inventory/products", {{"id", "P1"}, {"user_id", "shop-1"}, {"quantity", 20},
                                                   {"purchase_price", 30}, {"selling_price", 50}}));
        QVERIFY(create("/api/prescriptions", {{"user_id", "shop-1"}, {"serial", "9"}, {"frame_id", "FR"}, {"lens_id", "LN"},
                                              {"total_amount", 5000}, {"status", "pending"}}));
        // Repair money gets the serial of the glasses order too, so the type has to be considered
        // along with the serial.
        const auto money = [](const char* type, const char* product, double amount) {
            return create("/api/sales", {{"user_id", "shop-1"}, {"type", type}, {"serial", "9"}, {"amount", amount},
                                         {"date", day(0) + "T12:00:00"},
                                         {"products_json", Json::array({{{"product", product}, {"amount", amount}, {"quantity", 1}}}).dump()}});
        };
        QVERIFY(money("prescription", "Prescription Frame & Lens (Advance Deposit)", 2000));
        QVERIFY(money("prescription", "Prescription Frame & Lens (Added Advance)", 500));
        // Money given back is a negative sale and lowers the revenue.
        QVERIFY(money("prescription", "Prescription Frame & Lens (Advance Refund)", -300));
        // The capital letter is deliberate: the type must be recognized as an order's money in
        // either spelling, or this 2800 would become the top earner.
        QVERIFY(money("Prescription", "Prescription Glasses (Balance Clearance)", 2800));
        QVERIFY(money("repairing", "Repairing Charges (Advance Deposit)", 300));
        QVERIFY(money("repairing", "Repairing Charges", 500));
        // The one sale of actual goods, and so the only candidate for the earner and best-seller
        // names.
        QVERIFY(create("/api/sales", {{"user_id", "shop-1"}, {"type", "product"}, {"amount", 100}, {"date", day(0) + "T13:00:00"},
                                      {"products_json", Json::array({{{"id", "P1"}, {"inventory_type", "product"}, {"product", "Cloth"},
                                                                      {"amount", 50}, {"quantity", 2}}}).dump()}}));
        const Json a = audit(Json{{"user_id", "shop-1"}, {"start_date", day(0)}, {"end_date", day(0)}}).data;
        // 2000 + 500 - 300 + 2800 + 300 + 500 + 100.
        QCOMPARE(a["actualTotalRevenue"], Json(5900.0));
        // Frame 1000 + lens 300 + two cloths at 30.
        QCOMPARE(a["actualTotalCOGS"], Json(1360.0));
        QCOMPARE(a["actualItemsSold"], Json(4)); // two cloths, the frame and the lens
        QCOMPARE(a["topEarningProductName"], Json("Cloth"));
        QCOMPARE(a["topEarningProductRevenue"], Json(100.0));
        QCOMPARE(a["mostSoldProductName"], Json("Cloth"));
        QCOMPARE(a["mostSoldProductQty"], Json(2));
    }

    // The shop has no records at all here: the names fall back to a dash rather than an empty
    // text, and the ratios to 0 instead of a division by zero.
    void withoutSalesNamesAreDashes() {
        const Json a = audit(Json{{"user_id", "shop-1"}}).data;
        QCOMPARE(a["topEarningProductName"], Json("-"));
        QCOMPARE(a["mostSoldProductName"], Json("-"));
        QCOMPARE(a["mostSoldProductQty"], Json(0));
        QCOMPARE(a["overallMarginPercentage"], Json(0.0));
        QCOMPARE(a["productsStats"]["weightedAverageCost"], Json(0.0));
    }

    void datesMustBeDays_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The day lacks its leading zero.
        QTest::newRow("short") << "start_date" << "2026-12-1";
        // Written in the right form, but February has no 30th, so checking the pattern alone would
        // not be enough.
        QTest::newRow("no such day") << "end_date" << "2026-02-30";
        QTest::newRow("written another way") << "start_date" << "13/12/2026";
    }
    void datesMustBeDays() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Sends a single bound per row, so a bad date must be refused whether or not the other
        // bound is present.
        const ApiResponse r = audit(Json{{"user_id", "shop-1"}, {key.toStdString(), value.toStdString()}});
        QCOMPARE(r.status, 400);
        // Requires some explanation for the caller without fixing its wording.
        QVERIFY(!r.message().isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QRD_TEST_GUILESS_MAIN(TestFinancialAudit)
#include "test_financial_audit.moc"
