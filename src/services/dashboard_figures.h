#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

// The dashboard's month figures (GET /api/sales/totals) and what the dashboard computes from
// them: money texts, the cash-flow pie's shares and the menu grid's shape.
namespace dashboard {

// The sample figures shown when there is no shop to ask for or the answer is unusable.
Json _mockDashboardData();

// The figures map built from the answer to the totals request: all seven keys, missing or null
// figures as 0, `weeklyRevenue` as exactly four reals (four zeros when it holds another count).
// The sample figures for a status other than 200 or a body that is not an object; the sample
// figures and the failure in *error when the request failed with an answer (404, 401, 403) or
// a figure is present but not a number.
Json figuresFromResponse(const ApiResponse& response, QString* error);

// Loads the figures for the stored `user_id` (the sample figures at once, without a request,
// when there is none); logs "Dashboard calculations error: " + the failure. Never fails.
QCoro::Task<Json> _loadDashboardDataHelper();

// The currency symbol, a blank and the amount with two decimals grouped by thousands
// ("PKR 15,720.00"), as the sales desk shows it.
QString money(const QString& symbol, double amount);

// The cash-flow pie: inflows I, outflows 0.4 × E and store expenses 0.6 × E (E the expenses),
// each with its share of the total in whole per cent (half away from zero). A total that is not
// above 0 gives the fixed split 70 / 20 / 10.
struct CashFlowPie {
    double inflows = 0;
    double outflows = 0;
    double storeExpenses = 0;
    double total = 0;
    int inflowShare = 0;
    int outflowShare = 0;
    int storeExpenseShare = 0;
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
