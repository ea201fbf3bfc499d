#pragma once

#include "models/contact_lens_item_cl.h"
#include "ui/widgets/stock_quantity_dialog.h"

#include <QCoroTask>
#include <optional>

// The change that the contact-lens stock dialog answers.
struct ContactLensStockUpdateResult {
    qint64 delta = 0;
};

// The stock quantity dialog for the contact lens: it shows the record's stock and answers the change.
class UpdateContactLensStockDialog : public StockQuantityDialog {
public:
    explicit UpdateContactLensStockDialog(const ContactLensItemCL& record, QWidget* parent = nullptr);

    // The brand, a bullet, the lens type ("Lens" without one).
    static QString itemLineOf(const ContactLensItemCL& record);

    // Opens the dialog over parent and answers the change, or nothing when it was closed any
    // other way than by confirming. No nested event loop: the caller awaits.
    static QCoro::Task<std::optional<ContactLensStockUpdateResult>> ask(const ContactLensItemCL& record, QWidget* parent);
};
