#pragma once

#include "models/lens_model.h"
#include "services/lens_list.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>
#include <optional>

// The loaded page of the spectacle-lens list: a tick per row, sortable headers, five row actions
// (view, edit, stock, barcode label, delete) and the pager. It draws what the list hands it and
// reports choices back; the row actions run here and end with refreshRequested when the shown
// page must be loaded again. The id selection lives in its model and outlives pages.
class LensTable : public StockTablePanel {
    Q_OBJECT
public:
    struct Page {
        std::vector<LensModel> lenses;
        int pageIndex = 0;
        int pageSize = 10;
        qint64 totalCount = 0;
        std::optional<int> sortColumn;
        bool sortAscending = true;
    };

    explicit LensTable(QWidget* parent = nullptr);

    void setPage(Page page);
    const Page& page() const { return m_page; }

    RecordTableModel<LensModel>* model() const { return m_model; }

    // The row actions, as the action icons run them.
    QCoro::Task<> changeStock(LensModel lens);
    QCoro::Task<> deleteLens(LensModel lens);
    void openBarcode(const LensModel& lens);
    void openDetails(const LensModel& lens);
    QCoro::Task<> editLens(LensModel lens);

    // The cell texts of the table, for its own columns and tests.
    static QString axisText(const LensModel& lens);

signals:
    void refreshRequested();

private:
    std::vector<RecordColumn<LensModel>> buildColumns();

    Page m_page;
    RecordTableModel<LensModel>* m_model = nullptr;
};
