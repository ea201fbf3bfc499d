#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The figures of one stock category, as the financial audit answers them.
struct CategoryFinancialStats {
    QString categoryName;
    qint64 totalTypesCount = 0;
    qint64 totalPhysicalQty = 0;
    double totalInvestmentCost = 0;
    double totalExpectedRevenue = 0;
    double projectedProfit = 0;
    double profitMarginPercentage = 0;
    double weightedAverageCost = 0;
    qint64 lowStockCount = 0;
    qint64 deadStockCount = 0;

    // The ten fields under their own names, in this order; whole numbers as JSON integers.
    Json toJson() const;
};

// The stock valuation and realised-sales audit of the shop (GET /api/inventory/financial-audit).
// The backend computes every figure; this reads each one leniently.
class StockAnalyticsService {
public:
    // The figures map: all 28 entries in their order (see zeroFigures). `startDate` and `endDate`
    // ("yyyy-MM-dd") are sent only when given and not empty. Figures that could not be loaded
    // (no stored `user_id`, offline with nothing kept, a failed or unusable answer) are never
    // zeros: it throws std::runtime_error with what the screen says in their place
    // (NotLoaded::text()), the failure in the debug log.
    static QCoro::Task<Json> fetchStockStats(std::optional<QString> startDate = std::nullopt,
                                             std::optional<QString> endDate = std::nullopt);

    // One member of the answer as a category record; `defaultName` when it is no object or has no
    // `categoryName`.
    static CategoryFinancialStats parseCategory(const Json* value, const QString& defaultName);

    // The figures map made from an answer body; throws for a body that is not an object.
    static Json figuresFrom(const Json& body);
    // Every figure 0, both product names "-", the four categories by their default names.
    static Json zeroFigures();
};
