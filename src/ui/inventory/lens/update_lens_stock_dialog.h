#pragma once

#include "models/lens_model.h"
#include "ui/widgets/stock_quantity_dialog.h"

#include <QCoroTask>
#include <optional>

namespace lensstock {
// The change that the spectacle-lens stock dialog answers (units added, or minus units removed).
struct StockUpdateResult {
    qint64 delta = 0;
};
} // namespace lensstock

// The stock quantity dialog for the spectacle lens: it shows the record's stock and answers the change.
class UpdateLensStockDialog : public StockQuantityDialog {
public:
    explicit UpdateLensStockDialog(const LensModel& record, QWidget* parent = nullptr);

    // The brand (nothing without one), a blank, the lens type.
    static QString itemLineOf(const LensModel& record);

    // Opens the dialog over parent and answers the change, or nothing when it was closed any
    // other way than by confirming. No nested event loop: the caller awaits.
    static QCoro::Task<std::optional<lensstock::StockUpdateResult>> ask(const LensModel& record, QWidget* parent);
};
