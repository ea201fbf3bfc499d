/*
 * Loads the month's sales totals for the dashboard, checks them and works out what its panels
 * display. _loadDashboardDataHelper() sends the request and hands the answer to
 * figuresFromResponse(), which returns a complete set of figures or one error text, not a partial
 * set. Inside that check failures travel as exceptions and are caught before it returns.
 * weeklyRevenue() reads the checked figures back as a list, while cashFlowPie(), money() and
 * menuGrid() compute from plain numbers.
 */
#include "services/dashboard_figures.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/sales_desk.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace dashboard {

namespace {

// A figure that must be a number: null or missing is 0, anything else is a failure.
double realFigure(const Json& body, const char* key) {
    const Json* v = json::member(body, key);
    if (!v || v->is_null()) return 0.0;
    // The message begins with the key, so the logged error names the figure that could not be
    // read.
    if (!v->is_number()) throw std::runtime_error(std::string(key) + " is not a number");
    return v->get<double>();
}

// Cuts towards zero, so 12.9 gives 12 and -3.7 gives -3. Values too large for qint64 are held at
// its ends, because converting them directly is undefined in C++.
qint64 wholeFigure(const Json& body, const char* key) {
    const double v = realFigure(body, key);
    if (!std::isfinite(v)) return 0;
    const double cut = std::trunc(v);
    // The largest qint64 has no exact double and rounds up to 2^63, one past the range. The
    // comparison below is therefore >=, so that this value is not converted either.
    constexpr double limit = double(std::numeric_limits<qint64>::max());
    if (cut >= limit) return std::numeric_limits<qint64>::max();
    if (cut <= -limit) return std::numeric_limits<qint64>::min();
    return qint64(cut);
}

// The total must not be 0. Each share is rounded by itself, so three equal parts give 33 each and
// add up to 99, not 100.
int wholeShare(double part, double total) {
    return int(std::round(part / total * 100.0)); // std::round: half away from zero
}

} // namespace

std::optional<Json> figuresFromResponse(const ApiResponse& response, QString* error) {
    try {
        // Checked before the HTTP status, so that an offline answer is reported with its reason
        // and not as a status code.
        if (const auto gap = response.notLoaded())
            throw std::runtime_error((gap->isOffline() ? QStringLiteral("offline, nothing kept: ") + gap->reason : gap->reason)
                                         .toStdString());
        if (response.status != 200) throw std::runtime_error(QStringLiteral("HTTP %1").arg(response.status).toStdString());
        if (!response.data.is_object()) throw std::runtime_error("the answer holds no figures");
        const Json& body = response.data;

        Json weeks = Json::array();
        if (const Json* list = json::member(body, "weeklyRevenue"); list && !list->is_null()) {
            if (!list->is_array()) throw std::runtime_error("weeklyRevenue is not a list");
            for (const Json& e : *list) {
                // A null week counts as 0, but any other element that is not a number rejects the
                // whole answer, even when the list has the wrong length.
                if (e.is_null()) weeks.push_back(0.0);
                else if (e.is_number()) weeks.push_back(e.get<double>());
                else throw std::runtime_error("weeklyRevenue holds an element that is not a number");
            }
        } else {
            weeks = Json::array({0.0, 0.0, 0.0, 0.0});
        }
        // A list of another length cannot be matched to the four weeks, so it is replaced with
        // zeros, not padded or cut.
        if (weeks.size() != 4) weeks = Json::array({0.0, 0.0, 0.0, 0.0});

        Json out = Json::object();
        out["monthlyRevenue"] = realFigure(body, "monthlyRevenue");
        out["customerGrowth"] = wholeFigure(body, "customerGrowth");
        out["pendingAccounts"] = realFigure(body, "pendingAccounts");
        out["debtorCount"] = wholeFigure(body, "debtorCount");
        out["storeExpenses"] = realFigure(body, "storeExpenses");
        out["totalCashIn"] = realFigure(body, "totalCashIn");
        out["weeklyRevenue"] = weeks;
        return out;
    } catch (const std::exception& e) {
        // The error argument may be null. On success it is left untouched, which is why the loader
        // can test it for being empty.
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QCoro::Task<MonthFigures> _loadDashboardDataHelper() {
    MonthFigures out;
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    // Without a stored user id the load ends here and no request is sent.
    if (userId.isEmpty()) {
        out.notLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
        co_return out;
    }
    auto request = ApiService::instance().get(QStringLiteral("/api/sales/totals"),
                                              Json{{"user_id", userId.toStdString()}});
    const ApiResponse response = co_await std::move(request);
    QString error;
    std::optional<Json> figures = figuresFromResponse(response, &error);
    if (!error.isEmpty()) logLine(lcUi, QStringLiteral("Dashboard calculations error: ") + error);
    if (figures) {
        out.values = std::move(*figures);
        co_return out;
    }
    // The response's own account of the gap comes first, as it can tell being offline from a
    // failure. An answer that arrived but did not pass the check has none, so the error text is
    // used.
    out.notLoaded = response.notLoaded();
    if (!out.notLoaded) out.notLoaded = NotLoaded::failed(error);
    // A program that cannot send at all gains nothing from asking again.
    out.canRetry = response.error != ApiResponse::Error::Invalid;
    co_return out;
}

QString money(const QString& symbol, double amount) {
    // Grouped as the sales desk groups its figures, so one sum reads alike on both.
    return symbol + QLatin1Char(' ') + salesdesk::groupedMoney(amount);
}

// Store expenses are divided 40 to 60 between two slices. With 100 of expenses and 100 of cash in,
// the slices are 100, 40 and 60 of a total of 200, and the shares 50, 20 and 30.
CashFlowPie cashFlowPie(double storeExpenses, double totalCashIn) {
    CashFlowPie pie;
    pie.inflows = totalCashIn;
    pie.outflows = 0.4 * storeExpenses;
    pie.storeExpenses = 0.6 * storeExpenses;
    pie.total = pie.inflows + pie.outflows + pie.storeExpenses;
    // No money moved (or the sums cancel out): an empty pie, never a made-up split.
    if (pie.isEmpty()) return pie;
    pie.inflowShare = wholeShare(pie.inflows, pie.total);
    pie.outflowShare = wholeShare(pie.outflows, pie.total);
    pie.storeExpenseShare = wholeShare(pie.storeExpenses, pie.total);
    return pie;
}

// Gives exactly four values whatever the figures hold: [5, 7] becomes 5, 7, 0, 0, a longer list is
// cut, and a missing one gives four zeros.
QList<double> weeklyRevenue(const Json& figures) {
    QList<double> weeks;
    if (const Json* list = json::member(figures, "weeklyRevenue"); list && list->is_array())
        for (const Json& e : *list) weeks << (e.is_number() ? e.get<double>() : 0.0);
    while (weeks.size() < 4) weeks << 0.0;
    return weeks.mid(0, 4);
}

// The widest limit is tested first and each limit belongs to the wider layout: 850 gives {3, 2.6}
// and 849 gives {2, 2.8}. Reversing the order would let the 550 test catch all wider values.
MenuGrid menuGrid(int availableWidth) {
    if (availableWidth >= 1100) return {4, 2.8};
    if (availableWidth >= 850) return {3, 2.6};
    if (availableWidth >= 550) return {2, 2.8};
    return {1, 3.2};
}

} // namespace dashboard
