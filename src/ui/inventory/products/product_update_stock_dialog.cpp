/*
 * Asks for a product's stock change through the shared quantity dialog and wraps the awaited
 * number in a result.
 */
#include "ui/inventory/products/product_update_stock_dialog.h"

ProductUpdateStockDialog::ProductUpdateStockDialog(const ProductItem& record, QWidget* parent)
    : StockQuantityDialog(itemLineOf(record), record.quantity, parent) {}

QString ProductUpdateStockDialog::itemLineOf(const ProductItem& record) {
    return record.name;
}

QCoro::Task<std::optional<ProductStockUpdateResult>> ProductUpdateStockDialog::ask(const ProductItem& record, QWidget* parent) {
    auto run = StockQuantityDialog::run(new ProductUpdateStockDialog(record, parent));
    const std::optional<qint64> delta = co_await std::move(run);
    // Tests for an empty answer, not for zero: a delta of 0 would still be passed on.
    if (!delta) co_return std::nullopt;
    co_return ProductStockUpdateResult{*delta};
}
