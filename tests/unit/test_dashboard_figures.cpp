// The dashboard's figures from the totals answer, money texts, the cash-flow pie and the menu grid.
#include "core/api_service.h"
#include "services/dashboard_figures.h"
#include "services/staff_permissions.h"
#include "support/test_main.h"

#include <QtTest>

// Lets Json travel in the test table's columns, which QTest stores as QVariant. It has to stand at
// global scope and ahead of the first use as a column type.
Q_DECLARE_METATYPE(Json)

namespace {

// Builds by hand the answer the REST client would give, so no server is needed. The defaults
// describe a plain answer from the server; an error text is set only for ErrorAnswer, such as
// "HTTP 404".
ApiResponse response(int status, const Json& data, ApiResponse::Error error = ApiResponse::Error::None,
                     ApiResponse::Source source = ApiResponse::Source::Server) {
    ApiResponse r;
    r.status = status;
    r.data = data;
    r.error = error;
    r.source = source;
    if (error == ApiResponse::Error::ErrorAnswer) r.errorText = QStringLiteral("HTTP %1").arg(status);
    return r;
}

// The body as the server would send it, with pendingAccounts and totalCashIn as whole numbers. The
// expected map in figures_data() holds them as reals, so the conversion is tested along with the
// values.
Json fullBody() {
    return Json{{"monthlyRevenue", 1200.5}, {"customerGrowth", 3},  {"pendingAccounts", 300},
                {"debtorCount", 2},         {"storeExpenses", 80.25}, {"totalCashIn", 990},
                {"weeklyRevenue", Json::array({1, 2.5, 3, 4})}};
}

// The body is a copy, so one changed member does not leak into the next row's data.
Json withMember(Json body, const char* key, const Json& value) {
    body[key] = value;
    return body;
}

} // namespace

class TestDashboardFigures : public QObject {
    Q_OBJECT
private slots:
    // Two kinds of bad input are told apart: some spoil the whole answer (no figures, an error
    // text), others cost only the one figure and leave no error.
    void figures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("error");
        QTest::addColumn<Json>("expected"); // null: no figures (not loaded)
        QTest::addColumn<bool>("logged");

        // The error goes through the table as an int and is cast back in figures().
        const int none = int(ApiResponse::Error::None);
        // Stands for the weeks when the list does not have exactly four entries. The list is then
        // dropped as a whole, not cut or filled up, and the other figures stay.
        const Json zeros4 = Json::array({0.0, 0.0, 0.0, 0.0});
        Json full = Json{{"monthlyRevenue", 1200.5}, {"customerGrowth", 3},     {"pendingAccounts", 300.0},
                         {"debtorCount", 2},         {"storeExpenses", 80.25},  {"totalCashIn", 990.0},
                         {"weeklyRevenue", Json::array({1.0, 2.5, 3.0, 4.0})}};
        QTest::newRow("all figures") << 200 << fullBody() << none << full << false;
        QTest::newRow("list body") << 200 << Json::array({1, 2}) << none << Json() << true;
        // One figure sent as text voids the whole answer, even though "148500" could be read as a
        // number.
        QTest::newRow("text figure") << 200 << withMember(fullBody(), "monthlyRevenue", "148500") << none << Json() << true;
        QTest::newRow("three weeks") << 200 << withMember(fullBody(), "weeklyRevenue", Json::array({1, 2, 3})) << none
                                     << withMember(full, "weeklyRevenue", zeros4) << false;
        QTest::newRow("five weeks") << 200 << withMember(fullBody(), "weeklyRevenue", Json::array({1, 2, 3, 4, 5})) << none
                                    << withMember(full, "weeklyRevenue", zeros4) << false;
        // With the right count, a null week becomes 0.0 in its own place and its neighbours keep
        // theirs: 1, 0, 3, 4.
        QTest::newRow("a null week") << 200 << withMember(fullBody(), "weeklyRevenue", Json::array({1, nullptr, 3, 4}))
                                     << none << withMember(full, "weeklyRevenue", Json::array({1.0, 0.0, 3.0, 4.0})) << false;
        QTest::newRow("weeks not a list") << 200 << withMember(fullBody(), "weeklyRevenue", "1,2,3,4") << none << Json()
                                          << true;
        // Unlike a null, a text among the weeks refuses everything.
        QTest::newRow("a text week") << 200 << withMember(fullBody(), "weeklyRevenue", Json::array({1, "2", 3, 4})) << none
                                     << Json() << true;
        // The growth is a count, so the fraction is cut, not rounded: 12.9 gives 12.
        QTest::newRow("growth 12.9") << 200 << withMember(fullBody(), "customerGrowth", 12.9) << none
                                     << withMember(full, "customerGrowth", 12) << false;
        QTest::newRow("null figure is 0") << 200 << withMember(fullBody(), "pendingAccounts", nullptr) << none
                                          << withMember(full, "pendingAccounts", 0.0) << false;
        // The REST client's offline answer holds none of the figures: they are not loaded, never
        // zeros that would look like the shop's.
        QTest::newRow("offline answer") << -1
                                        << Json{{"data", Json::array()}, {"success", true}, {"offline", true},
                                                {"message", "Operating in offline mode"}}
                                        << none << Json() << true;
        const int answered = int(ApiResponse::Error::ErrorAnswer);
        QTest::newRow("404") << 404 << Json{{"message", "Record not found"}} << answered << Json() << true;
        QTest::newRow("401") << 401 << Json{{"message", "Sign in"}} << answered << Json() << true;
        QTest::newRow("403") << 403 << Json{{"message", "No"}} << answered << Json() << true;
        // A complete body and no client error are not enough: a status of 204 still yields no
        // figures.
        QTest::newRow("another status") << 204 << fullBody() << none << Json() << true;
    }
    void figures() {
        QFETCH(int, status);
        QFETCH(Json, body);
        QFETCH(int, error);
        QFETCH(Json, expected);
        QFETCH(bool, logged);
        QString err;
        // -1: the REST client's own offline answer (a 200 it made up).
        const ApiResponse answer = status < 0 ? response(200, body, ApiResponse::Error(error), ApiResponse::Source::Offline)
                                              : response(status, body, ApiResponse::Error(error));
        // The error text starts empty, and the logged column says whether the call must fill it.
        // In this table it is filled exactly when no figures come back.
        const std::optional<Json> got = dashboard::figuresFromResponse(answer, &err);
        QCOMPARE(got.has_value(), !expected.is_null());
        // Comparing dumped texts makes the written form of a number count as well, not just its
        // value.
        if (got) QCOMPARE(json::dump(*got), json::dump(expected));
        QCOMPARE(!err.isEmpty(), logged);
    }

    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped by thousands") << 148500.0 << QStringLiteral("Rs. 148,500.00");
        QTest::newRow("millions") << 1234567.891 << QStringLiteral("Rs. 1,234,567.89");
        QTest::newRow("below a thousand") << 999.0 << QStringLiteral("Rs. 999.00");
        // 0.125 is exact in binary, so this is a true tie: it must go up to 0.13, where rounding
        // to even would give 0.12.
        QTest::newRow("half up") << 0.125 << QStringLiteral("Rs. 0.13");
        QTest::newRow("zero") << 0.0 << QStringLiteral("Rs. 0.00");
        QTest::newRow("negative") << -12.5 << QStringLiteral("Rs. -12.50");
        // The minus stands between the currency and the digits, and it must not be counted as a
        // digit when grouping.
        QTest::newRow("negative thousands") << -15720.0 << QStringLiteral("Rs. -15,720.00");
    }
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(dashboard::money(QStringLiteral("Rs."), amount), text);
    }

    // Expenses are split 40 to 60 into outflow and store expenses, and each share is a percentage
    // of expenses plus cash in. With 1000 and 0 the shares are 0, 40 and 60.
    void pieShares_data() {
        QTest::addColumn<double>("expenses");
        QTest::addColumn<double>("cashIn");
        QTest::addColumn<QList<int>>("shares");
        QTest::addColumn<double>("total");
        QTest::newRow("expenses only") << 1000.0 << 0.0 << QList<int>{0, 40, 60} << 1000.0;
        // No money moved: an empty pie, no made-up split.
        QTest::newRow("nothing") << 0.0 << 0.0 << QList<int>{0, 0, 0} << 0.0;
        // A sum of zero or less has no meaningful shares, so they are all 0, but the total still
        // reports the real -400.
        QTest::newRow("negative sum") << -500.0 << 100.0 << QList<int>{0, 0, 0} << -400.0;
        // 87.5 % and 7.5 % round away from zero.
        QTest::newRow("halves") << 1.0 << 7.0 << QList<int>{88, 5, 8} << 8.0;
        // 250000 of 268200 is 93.2 %, giving 93. The other 6.8 % splits into 2.7 and 4.1, giving 3
        // and 4. Shares are rounded one by one, so they need not add up to 100: the row above
        // gives 88 + 5 + 8 = 101.
        QTest::newRow("sample figures") << 18200.0 << 250000.0 << QList<int>{93, 3, 4} << 268200.0;
    }
    void pieShares() {
        QFETCH(double, expenses);
        QFETCH(double, cashIn);
        QFETCH(QList<int>, shares);
        QFETCH(double, total);
        const auto pie = dashboard::cashFlowPie(expenses, cashIn);
        QCOMPARE((QList<int>{pie.inflowShare, pie.outflowShare, pie.storeExpenseShare}), shares);
        QCOMPARE(pie.total, total);
        // isEmpty() goes by the total, so a negative total counts as empty just like zero.
        QCOMPARE(pie.isEmpty(), !(total > 0));
    }

    // Called directly, weeklyRevenue() fills a short list with zeros at the end. That differs from
    // figuresFromResponse(), which turns a list of three into four zeros.
    void weeksArePadded() {
        QCOMPARE(dashboard::weeklyRevenue(Json{{"weeklyRevenue", Json::array({5, 6})}}),
                 (QList<double>{5, 6, 0, 0}));
        QCOMPARE(dashboard::weeklyRevenue(Json::object()), (QList<double>{0, 0, 0, 0}));
    }

    // 1100 and 1099 pin the step from four columns to three. The ratio does not follow the width
    // in one direction: it goes 2.8, 2.6, 2.8, 3.2 as columns drop from four to one.
    void menuGrid_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        QTest::newRow("1200") << 1200 << 4 << 2.8;
        QTest::newRow("1100") << 1100 << 4 << 2.8;
        QTest::newRow("1099") << 1099 << 3 << 2.6;
        QTest::newRow("1000") << 1000 << 3 << 2.6;
        QTest::newRow("850") << 850 << 3 << 2.6;
        QTest::newRow("800") << 800 << 2 << 2.8;
        QTest::newRow("550") << 550 << 2 << 2.8;
        QTest::newRow("500") << 500 << 1 << 3.2;
    }
    void menuGrid() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        const auto grid = dashboard::menuGrid(width);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.ratio, ratio);
    }
};

QRD_TEST_GUILESS_MAIN(TestDashboardFigures)
#include "test_dashboard_figures.moc"
