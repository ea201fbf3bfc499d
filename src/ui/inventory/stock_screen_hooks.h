#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// Screens the stock lists open that live in other areas. Until the product performance report
// lands, a stand-in page with its title opens.
namespace stockscreens {
using PerformanceBuilder = std::function<QWidget*(const QString& category)>;
// ProductPerformanceScreen(category): "Lenses", "Contact Lenses", "All Categories", ...
void setProductPerformance(PerformanceBuilder builder);
QWidget* productPerformance(const QString& category);
} // namespace stockscreens
