/*
 * Holds the inventory API paths as shared QString constants; being inline, each is a single object
 * across the program, however many sources include it.
 */
#pragma once

#include <QString>

// The backend's inventory collections, as the stock screens address them.
inline const QString kContactLensesPath = QStringLiteral("/api/inventory/contact-lenses");
inline const QString kLensPath = QStringLiteral("/api/inventory/lens");
inline const QString kFramesPath = QStringLiteral("/api/inventory/frames");
inline const QString kProductsPath = QStringLiteral("/api/inventory/products");
inline const QString kProductPerformancePath = QStringLiteral("/api/inventory/product-performance");
inline const QString kFinancialAuditPath = QStringLiteral("/api/inventory/financial-audit");
