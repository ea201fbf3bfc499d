#pragma once

#include "models/contact_lens_item_cl.h"
#include "services/contact_lens_list.h"
#include "ui/inventory/stock_list_frame.h"

#include <QCoroTask>

class ContactLensTable;
class QComboBox;

// The stock screen for contact lenses: one page of the shop's contact lenses at a time, filtered
// by type and a search text and sorted by a column. A load asked for while one runs is dropped
// (the filter, search, sort or size it was to apply stays set for the next load). From here the
// user adds a contact lens, imports a spreadsheet, exports the page as CSV, deletes the
// selected records and opens the performance report.
class ContactLensListScreen : public StockListFrame {
    Q_OBJECT
public:
    explicit ContactLensListScreen(QWidget* parent = nullptr);
    ~ContactLensListScreen() override;

    // Loads the page with that 0-based index for the current search, type, sort and size; does
    // nothing without an owner id or while a load runs. Ends when the load has ended.
    QCoro::Task<> fetchContactLenses(int page = 0);
    QCoro::Task<> _deleteSelectedItems();
    QCoro::Task<> _exportToCsv();
    QCoro::Task<> openAddPage();
    void openBulkImport();
    void openPerformance();

    const ContactLensListState& state() const { return m_state; }
    const std::vector<ContactLensItemCL>& rows() const;
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QString ownerId() const { return m_ownerId; }
    QStringList selectedIds() const;

    ContactLensTable* table() const { return m_table; }
    QComboBox* typeBox() const { return m_type; }

signals:
    // After each load that ran has ended, shown or failed.
    void loadFinished(bool ok);

private:
    void _initUser();
    void retranslate();
    void rebuild();
    void showPage(std::vector<ContactLensItemCL> rows);

    ContactLensListState m_state;
    QString m_ownerId;
    bool m_loading = false;
    qint64 m_total = 0;
    // Tells a load that ends after the screen went (or a newer state) to change nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QComboBox* m_type = nullptr;
    ContactLensTable* m_table = nullptr;
};
