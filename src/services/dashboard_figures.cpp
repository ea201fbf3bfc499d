#include "services/dashboard_figures.h"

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
    if (!v->is_number()) throw std::runtime_error(std::string(key) + " is not a number");
    return v->get<double>();
}

qint64 wholeFigure(const Json& body, const char* key) {
    const double v = realFigure(body, key);
    if (!std::isfinite(v)) return 0;
    const double cut = std::trunc(v);
    constexpr double limit = double(std::numeric_limits<qint64>::max());
    if (cut >= limit) return std::numeric_limits<qint64>::max();
    if (cut <= -limit) return std::numeric_limits<qint64>::min();
    return qint64(cut);
}

int wholeShare(double part, double total) {
    return int(std::round(part / total * 100.0)); // std::round: half away from zero
}

} // namespace

Json _mockDashboardData() {
    return Json{{"monthlyRevenue", 148500.0}, {"customerGrowth", 28},      {"pendingAccounts", 45000.0},
                {"debtorCount", 8},           {"storeExpenses", 18200.0},  {"totalCashIn", 250000.0},
                {"weeklyRevenue", Json::array({35000.0, 42000.0, 31000.0, 40500.0})}};
}

Json figuresFromResponse(const ApiResponse& response, QString* error) {
    try {
        if (response.error == ApiResponse::Error::ErrorAnswer || response.error == ApiResponse::Error::Invalid)
            throw std::runtime_error(
                (response.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status) : response.errorText)
                    .toStdString());
        if (response.status != 200 || !response.data.is_object()) return _mockDashboardData();
        const Json& body = response.data;

        Json weeks = Json::array();
        if (const Json* list = json::member(body, "weeklyRevenue"); list && !list->is_null()) {
            if (!list->is_array()) throw std::runtime_error("weeklyRevenue is not a list");
            for (const Json& e : *list) {
                if (e.is_null()) weeks.push_back(0.0);
                else if (e.is_number()) weeks.push_back(e.get<double>());
                else throw std::runtime_error("weeklyRevenue holds an element that is not a number");
            }
        } else {
            weeks = Json::array({0.0, 0.0, 0.0, 0.0});
        }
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
        if (error) *error = QString::fromUtf8(e.what());
        return _mockDashboardData();
    }
}

QCoro::Task<Json> _loadDashboardDataHelper() {
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) co_return _mockDashboardData();
    auto request = ApiService::instance().get(QStringLiteral("/api/sales/totals"),
                                              Json{{"user_id", userId.toStdString()}});
    const ApiResponse response = co_await std::move(request);
    QString error;
    Json figures = figuresFromResponse(response, &error);
    if (!error.isEmpty()) logLine(lcUi, QStringLiteral("Dashboard calculations error: ") + error);
    co_return figures;
}

QString money(const QString& symbol, double amount) {
    // Grouped as the sales desk groups its figures, so one sum reads alike on both.
    return symbol + QLatin1Char(' ') + salesdesk::groupedMoney(amount);
}

CashFlowPie cashFlowPie(double storeExpenses, double totalCashIn) {
    CashFlowPie pie;
    pie.inflows = totalCashIn;
    pie.outflows = 0.4 * storeExpenses;
    pie.storeExpenses = 0.6 * storeExpenses;
    pie.total = pie.inflows + pie.outflows + pie.storeExpenses;
    if (!(pie.total > 0)) {
        pie.inflows = 70;
        pie.outflows = 20;
        pie.storeExpenses = 10;
        pie.total = 100;
    }
    pie.inflowShare = wholeShare(pie.inflows, pie.total);
    pie.outflowShare = wholeShare(pie.outflows, pie.total);
    pie.storeExpenseShare = wholeShare(pie.storeExpenses, pie.total);
    return pie;
}

QList<double> weeklyRevenue(const Json& figures) {
    QList<double> weeks;
    if (const Json* list = json::member(figures, "weeklyRevenue"); list && list->is_array())
        for (const Json& e : *list) weeks << (e.is_number() ? e.get<double>() : 0.0);
    while (weeks.size() < 4) weeks << 0.0;
    return weeks.mid(0, 4);
}

MenuGrid menuGrid(int availableWidth) {
    if (availableWidth >= 1100) return {4, 2.8};
    if (availableWidth >= 850) return {3, 2.6};
    if (availableWidth >= 550) return {2, 2.8};
    return {1, 3.2};
}

} // namespace dashboard
