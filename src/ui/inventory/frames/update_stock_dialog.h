#pragma once

#include "models/frame_model.h"
#include "ui/widgets/stock_quantity_dialog.h"

#include <QCoroTask>
#include <optional>

namespace framestock {
// The change that the frame stock dialog answers; not the spectacle-lens dialog's class.
struct StockUpdateResult {
    qint64 delta = 0;
};
} // namespace framestock

// The stock quantity dialog for the frame: it shows the record's stock and answers the change.
class UpdateStockDialog : public StockQuantityDialog {
public:
    explicit UpdateStockDialog(const FrameModel& record, QWidget* parent = nullptr);

    // The brand, a blank, the model number.
    static QString itemLineOf(const FrameModel& record);

    // Opens the dialog over parent and answers the change, or nothing when it was closed any
    // other way than by confirming. No nested event loop: the caller awaits.
    static QCoro::Task<std::optional<framestock::StockUpdateResult>> ask(const FrameModel& record, QWidget* parent);
};
