#include "ui/inventory/stock_screen_hooks.h"

#include "ui/customers/customer_screen_hooks.h"

namespace stockscreens {

namespace {
PerformanceBuilder& performanceBuilder() {
    static PerformanceBuilder builder;
    return builder;
}
} // namespace

void setProductPerformance(PerformanceBuilder builder) { performanceBuilder() = std::move(builder); }

QWidget* productPerformance(const QString& category) {
    if (performanceBuilder()) return performanceBuilder()(category);
    auto* page = new StandInScreen(QStringLiteral("performance_analytics"), nullptr);
    page->setProperty("category", category);
    return page;
}

} // namespace stockscreens
