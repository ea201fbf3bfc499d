#pragma once

#include "models/product_item.h"
#include "ui/widgets/stock_quantity_dialog.h"

#include <QCoroTask>
#include <optional>

// The change that the product stock dialog answers.
struct ProductStockUpdateResult {
    qint64 delta = 0;
};

// The stock quantity dialog for the product: it shows the record's stock and answers the change.
class ProductUpdateStockDialog : public StockQuantityDialog {
public:
    explicit ProductUpdateStockDialog(const ProductItem& record, QWidget* parent = nullptr);

    // The product's name.
    static QString itemLineOf(const ProductItem& record);

    // Opens the dialog over parent and answers the change, or nothing when it was closed any
    // other way than by confirming. No nested event loop: the caller awaits.
    static QCoro::Task<std::optional<ProductStockUpdateResult>> ask(const ProductItem& record, QWidget* parent);
};
