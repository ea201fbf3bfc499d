#include "ui/inventory/stock_screen_hooks.h"

#include "ui/customers/customer_screen_hooks.h"

namespace stockscreens {

namespace {
// As a local static, the builder is constructed on first use, so a setter called during static
// initialisation finds it ready.
PerformanceBuilder& performanceBuilder() {
    static PerformanceBuilder builder;
    return builder;
}
ScreenBuilder& productListBuilder() {
    static ScreenBuilder builder;
    return builder;
}
ScreenBuilder& addProductBuilder() {
    static ScreenBuilder builder;
    return builder;
}
ScreenBuilder& financialReportBuilder() {
    static ScreenBuilder builder;
    return builder;
}
QWidget* buildOrStandIn(const ScreenBuilder& builder, const char* titleKey) {
    if (builder) return builder();
    return new StandInScreen(QString::fromLatin1(titleKey), nullptr);
}
} // namespace

void setProductList(ScreenBuilder builder) { productListBuilder() = std::move(builder); }
QWidget* productList() { return buildOrStandIn(productListBuilder(), "accessories_iols"); }
void setAddProduct(ScreenBuilder builder) { addProductBuilder() = std::move(builder); }
QWidget* addProduct() { return buildOrStandIn(addProductBuilder(), "accessories_iols"); }
void setFinancialReport(ScreenBuilder builder) { financialReportBuilder() = std::move(builder); }
QWidget* financialReport() { return buildOrStandIn(financialReportBuilder(), "stock_financial_report"); }

void setProductPerformance(PerformanceBuilder builder) { performanceBuilder() = std::move(builder); }

QWidget* productPerformance(const QString& category) {
    if (performanceBuilder()) return performanceBuilder()(category);
    auto* page = new StandInScreen(QStringLiteral("performance_analytics"), nullptr);
    page->setProperty("category", category);
    return page;
}

} // namespace stockscreens
