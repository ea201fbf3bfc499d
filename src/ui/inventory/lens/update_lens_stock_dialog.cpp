#include "ui/inventory/lens/update_lens_stock_dialog.h"

#include "services/lens_entry.h"

UpdateLensStockDialog::UpdateLensStockDialog(const LensModel& record, QWidget* parent)
    : StockQuantityDialog(itemLineOf(record), record.quantity, parent) {}

QString UpdateLensStockDialog::itemLineOf(const LensModel& record) {
    return record.brand.value_or(QString()) + QLatin1Char(' ') + lensentry::typeLabel(record.type);
}

QCoro::Task<std::optional<lensstock::StockUpdateResult>> UpdateLensStockDialog::ask(const LensModel& record, QWidget* parent) {
    auto run = StockQuantityDialog::run(new UpdateLensStockDialog(record, parent));
    const std::optional<qint64> delta = co_await std::move(run);
    if (!delta) co_return std::nullopt;
    co_return lensstock::StockUpdateResult{*delta};
}
