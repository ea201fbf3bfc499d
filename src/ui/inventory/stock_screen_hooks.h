#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// Screens the stock lists and Stock Control open that live in other areas or are not built yet.
// The product performance report is plugged in by registerAppScreens (without it, as in tests
// that do not register the screens, a stand-in page with its title opens).
namespace stockscreens {
using PerformanceBuilder = std::function<QWidget*(const QString& category)>;
// ProductPerformanceScreen(category): "Lenses", "Contact Lenses", "All Categories", ...
void setProductPerformance(PerformanceBuilder builder);
QWidget* productPerformance(const QString& category);

// The product list and the product entry page (Stock Control's products card), and the stock
// financial report (its report card). Until each lands, a page with its title and a back arrow.
using ScreenBuilder = std::function<QWidget*()>;
void setProductList(ScreenBuilder builder);
QWidget* productList();
void setAddProduct(ScreenBuilder builder);
QWidget* addProduct();
void setFinancialReport(ScreenBuilder builder);
QWidget* financialReport();
} // namespace stockscreens
