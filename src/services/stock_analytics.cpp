#include "services/stock_analytics.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <stdexcept>

namespace {

// The readers of the answer's values: the text form of a member (or "0" when it is missing or
// null) read as a real or as a whole number; a whole number is written without a decimal point,
// so 12.0 reads as 0.
double real(const Json& obj, const char* key) { return json::number(obj, key, 0.0); }
qint64 whole(const Json& obj, const char* key) { return json::integer(obj, key, 0); }
QString name(const Json& obj, const char* key) { return json::text(obj, key, QStringLiteral("-")); }

struct CategoryKey {
    const char* key;
    const char* defaultName;
};
const CategoryKey kCategories[] = {
    {"framesStats", "Frames"},
    {"lensesStats", "Lenses"},
    {"contactLensesStats", "Contact Lenses"},
    {"productsStats", "Accessories & Products"},
};

const Json kNoAnswer = Json::object();

} // namespace

Json CategoryFinancialStats::toJson() const {
    Json j = Json::object();
    j["categoryName"] = json::toStd(categoryName);
    j["totalTypesCount"] = totalTypesCount;
    j["totalPhysicalQty"] = totalPhysicalQty;
    j["totalInvestmentCost"] = totalInvestmentCost;
    j["totalExpectedRevenue"] = totalExpectedRevenue;
    j["projectedProfit"] = projectedProfit;
    j["profitMarginPercentage"] = profitMarginPercentage;
    j["weightedAverageCost"] = weightedAverageCost;
    j["lowStockCount"] = lowStockCount;
    j["deadStockCount"] = deadStockCount;
    return j;
}

CategoryFinancialStats StockAnalyticsService::parseCategory(const Json* value, const QString& defaultName) {
    CategoryFinancialStats s;
    s.categoryName = defaultName;
    if (!value || !value->is_object()) return s;
    const Json& v = *value;
    s.categoryName = json::text(v, "categoryName", defaultName);
    s.totalTypesCount = whole(v, "totalTypesCount");
    s.totalPhysicalQty = whole(v, "totalPhysicalQty");
    s.totalInvestmentCost = real(v, "totalInvestmentCost");
    s.totalExpectedRevenue = real(v, "totalExpectedRevenue");
    s.projectedProfit = real(v, "projectedProfit");
    s.profitMarginPercentage = real(v, "profitMarginPercentage");
    s.weightedAverageCost = real(v, "weightedAverageCost");
    s.lowStockCount = whole(v, "lowStockCount");
    s.deadStockCount = whole(v, "deadStockCount");
    return s;
}

Json StockAnalyticsService::figuresFrom(const Json& body) {
    if (!body.is_object()) throw std::runtime_error("the audit answer is not a JSON object");
    CategoryFinancialStats c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = parseCategory(json::member(body, kCategories[k].key), QString::fromUtf8(kCategories[k].defaultName));

    Json m = Json::object();
    m["totalInvestment"] = real(body, "totalInvestment");
    m["projectedRevenue"] = real(body, "projectedRevenue");
    m["projectedProfit"] = real(body, "projectedProfit");
    m["overallMarginPercentage"] = real(body, "overallMarginPercentage");
    m["lowStockAlerts"] = whole(body, "lowStockAlerts");
    m["deadStockAlerts"] = whole(body, "deadStockAlerts");
    m["totalFrames"] = c[0].totalPhysicalQty;
    m["totalLenses"] = c[1].totalPhysicalQty;
    m["totalContactLenses"] = c[2].totalPhysicalQty;
    m["totalProducts"] = c[3].totalPhysicalQty;
    m["stockFrames"] = c[0].totalPhysicalQty;
    m["stockLenses"] = c[1].totalPhysicalQty;
    m["stockContactLenses"] = c[2].totalPhysicalQty;
    m["stockProducts"] = c[3].totalPhysicalQty;
    Json breakdown = Json::array();
    for (int k = 0; k < 4; ++k) {
        m[kCategories[k].key] = c[k].toJson();
        breakdown.push_back(c[k].toJson());
    }
    m["categoryBreakdown"] = breakdown;
    m["actualTotalRevenue"] = real(body, "actualTotalRevenue");
    m["actualTotalCOGS"] = real(body, "actualTotalCOGS");
    m["realizedNetProfit"] = real(body, "realizedNetProfit");
    m["realizedProfitMarginPct"] = real(body, "realizedProfitMarginPct");
    m["actualItemsSold"] = whole(body, "actualItemsSold");
    m["topEarningProductName"] = json::toStd(name(body, "topEarningProductName"));
    m["topEarningProductRevenue"] = real(body, "topEarningProductRevenue");
    m["mostSoldProductName"] = json::toStd(name(body, "mostSoldProductName"));
    m["mostSoldProductQty"] = whole(body, "mostSoldProductQty");
    return m;
}

Json StockAnalyticsService::zeroFigures() { return figuresFrom(kNoAnswer); }

QCoro::Task<Json> StockAnalyticsService::fetchStockStats(std::optional<QString> startDate,
                                                         std::optional<QString> endDate) {
    std::optional<NotLoaded> gap;
    try {
        const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
        if (userId.isEmpty()) {
            gap = NotLoaded::failed(trKey("no_shop_signed_in"));
            throw std::runtime_error("No user id is stored: the shop's audit cannot be asked for");
        }
        logLine(lcApi, QStringLiteral("🔍 [StockAnalyticsService] Fetching server SQL aggregation for user_id: ") +
                           userId + QStringLiteral(" (period: ") + startDate.value_or(QStringLiteral("null")) +
                           QStringLiteral(" -> ") + endDate.value_or(QStringLiteral("null")) + QLatin1Char(')'));
        Json params = Json::object();
        params["user_id"] = json::toStd(userId);
        if (startDate && !startDate->isEmpty()) params["start_date"] = json::toStd(*startDate);
        if (endDate && !endDate->isEmpty()) params["end_date"] = json::toStd(*endDate);
        auto request = ApiService::instance().get(QStringLiteral("/api/inventory/financial-audit"), params);
        const ApiResponse response = co_await std::move(request);
        gap = response.notLoaded();
        if (gap) throw std::runtime_error((gap->reason.isEmpty() ? gap->text() : gap->reason).toStdString());
        co_return figuresFrom(response.data);
    } catch (const std::exception& e) {
        logLine(lcApi, QStringLiteral("❌ Stock Analytics Audit Error: ") + QString::fromUtf8(e.what()));
        if (!gap) gap = NotLoaded::failed(QString::fromUtf8(e.what()));
    }
    throw std::runtime_error(gap->text().toStdString());
}
