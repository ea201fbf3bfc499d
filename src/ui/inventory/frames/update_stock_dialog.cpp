/*
 * Fits the shared quantity dialog to a frame: the constructor passes the item line and current
 * stock, and ask() wraps the awaited delta.
 */
#include "ui/inventory/frames/update_stock_dialog.h"

UpdateStockDialog::UpdateStockDialog(const FrameModel& record, QWidget* parent)
    : StockQuantityDialog(itemLineOf(record), record.stockQuantity, parent) {}

QString UpdateStockDialog::itemLineOf(const FrameModel& record) {
    return record.brand + QLatin1Char(' ') + record.modelNumber;
}

QCoro::Task<std::optional<framestock::StockUpdateResult>> UpdateStockDialog::ask(const FrameModel& record, QWidget* parent) {
    auto run = StockQuantityDialog::run(new UpdateStockDialog(record, parent));
    const std::optional<qint64> delta = co_await std::move(run);
    // Passing on the missing value keeps a cancelled dialog distinct from a delta of 0.
    if (!delta) co_return std::nullopt;
    co_return framestock::StockUpdateResult{*delta};
}
