#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The dashboard's month figures (GET /api/sales/totals) and what the dashboard computes from
// them: money texts, the cash-flow pie's shares and the menu grid's shape.
namespace dashboard {

// The month's figures as loaded: the seven figures, or why there are none. Figures that could not
// be loaded are never stood in for by other numbers: the dashboard says they are unavailable.
struct MonthFigures {
    Json values;                        // the figures map; null when not loaded
    std::optional<NotLoaded> notLoaded; // why there are none
    bool canRetry = false;              // asking again may help (offline, a failed answer)
    bool loaded() const { return !notLoaded; }
};

// The figures map built from the answer to the totals request: all seven keys, missing or null
// figures as 0, `weeklyRevenue` as exactly four reals (four zeros when it holds another count).
// Nothing, with the failure in *error, when the request failed or was answered offline, for a
// status other than 200, a body that is not an object, or a figure present but not a number.
std::optional<Json> figuresFromResponse(const ApiResponse& response, QString* error);

// Loads the figures for the stored `user_id` (not loaded, without a request, when there is
// none); logs "Dashboard calculations error: " + the failure.
QCoro::Task<MonthFigures> _loadDashboardDataHelper();

// The currency symbol, a blank and the amount with two decimals grouped by thousands
// ("PKR 15,720.00"), as the sales desk shows it.
QString money(const QString& symbol, double amount);

// The cash-flow pie: inflows I, outflows 0.4 × E and store expenses 0.6 × E (E the expenses),
// each with its share of the total in whole per cent (half away from zero). A total that is not
// above 0 is an empty pie: no money moved, every share 0.
struct CashFlowPie {
    double inflows = 0;
    double outflows = 0;
    double storeExpenses = 0;
    double total = 0;
    int inflowShare = 0;
    int outflowShare = 0;
    int storeExpenseShare = 0;
    bool isEmpty() const { return !(total > 0); }
};
CashFlowPie cashFlowPie(double storeExpenses, double totalCashIn);

// The four weeks of `weeklyRevenue`, padded with zeros.
QList<double> weeklyRevenue(const Json& figures);

// Columns and width-to-height ratio of the menu cards for the width available.
struct MenuGrid {
    int columns = 1;
    double ratio = 3.2;
};
MenuGrid menuGrid(int availableWidth);

} // namespace dashboard
