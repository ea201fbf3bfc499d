/*
 * Adapts the general stock quantity dialog to a contact lens record, giving it the item line and
 * the current quantity and wrapping the number it answers.
 */
#include "ui/inventory/contact_lens/update_contact_lens_stock_dialog.h"

UpdateContactLensStockDialog::UpdateContactLensStockDialog(const ContactLensItemCL& record, QWidget* parent)
    : StockQuantityDialog(itemLineOf(record), record.quantity, parent) {}

QString UpdateContactLensStockDialog::itemLineOf(const ContactLensItemCL& record) {
    // A missing type and an empty one end the same way: brand X gives "X • Lens" for both.
    const QString type = record.lensType.value_or(QString());
    return record.brand + QStringLiteral(" • ") + (type.isEmpty() ? QStringLiteral("Lens") : type);
}

QCoro::Task<std::optional<ContactLensStockUpdateResult>> UpdateContactLensStockDialog::ask(const ContactLensItemCL& record, QWidget* parent) {
    auto run = StockQuantityDialog::run(new UpdateContactLensStockDialog(record, parent));
    const std::optional<qint64> delta = co_await std::move(run);
    if (!delta) co_return std::nullopt;
    co_return ContactLensStockUpdateResult{*delta};
}
