#pragma once

#include "models/contact_lens_item_cl.h"
#include "services/contact_lens_list.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>

// The loaded page of the contact-lens list: a tick per row (unticking the header's box empties
// the whole selection, other pages' ids included), sortable headers, five row actions (view,
// edit, stock, barcode label, delete) and the pager. A stock change replaces its row with the
// server's record and a deletion removes its row, both without a reload; an edit or a barcode
// saved asks the list to load the shown page again (refreshRequested).
class ContactLensTable : public StockTablePanel {
    Q_OBJECT
public:
    explicit ContactLensTable(QWidget* parent = nullptr);

    // The page as the list loaded it.
    void setPage(std::vector<ContactLensItemCL> rows, const Window& window);
    const std::vector<ContactLensItemCL>& rows() const { return m_model->records(); }
    RecordTableModel<ContactLensItemCL>* model() const { return m_model; }

    // The row actions, as the action buttons and the details dialog run them.
    void _viewItem(const ContactLensItemCL& record);
    QCoro::Task<> editItem(ContactLensItemCL record);
    QCoro::Task<> _updateStock(ContactLensItemCL record);
    void openBarcode(const ContactLensItemCL& record);
    QCoro::Task<> _deleteSingleItem(ContactLensItemCL record);

signals:
    void refreshRequested();

private:
    std::vector<RecordColumn<ContactLensItemCL>> buildColumns();
    // The pager after rows left the page: the same total, fewer rows shown.
    void reshowWindow();

    RecordTableModel<ContactLensItemCL>* m_model = nullptr;
};
