#pragma once

#include "models/frame_model.h"
#include "services/frame_list.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>

// The loaded page of the frame list: a tick per row (unticking the header's box empties the
// whole selection, other pages' ids included), headers that sort on the server, five row
// actions (view, edit, stock, barcode label, delete) and the pager. After an action it asks the
// list for the load it needs (reloadRequested); a stock change replaces its row without a load.
class FrameTable : public StockTablePanel {
    Q_OBJECT
public:
    explicit FrameTable(QWidget* parent = nullptr);

    void setPage(std::vector<FrameModel> rows, const Window& window);
    const std::vector<FrameModel>& rows() const { return m_model->records(); }
    RecordTableModel<FrameModel>* model() const { return m_model; }

    // The row actions, as the action buttons run them.
    void viewFrame(const FrameModel& frame);
    QCoro::Task<> editFrame(FrameModel frame);
    QCoro::Task<> _updateFrameStock(FrameModel frame);
    void openBarcode(const FrameModel& frame);
    QCoro::Task<> _deleteFrame(FrameModel frame);

signals:
    void reloadRequested(FrameTrigger trigger);

private:
    std::vector<RecordColumn<FrameModel>> buildColumns();

    RecordTableModel<FrameModel>* m_model = nullptr;
};
