#pragma once

#include "core/json.h"
#include "core/paged_list.h"
#include "ui/vendors/vendor_ui.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>
#include <QWidget>

class DebouncedSearchField;
class PagedTableView;
class PagerBar;
class QLabel;
class QPushButton;
class QStackedLayout;

// The shop's vendors (labs and suppliers), 15 a page, with the search field, the balance the
// shop owes each, and per row: details, ledger, edit and delete. The form and the ledger open
// from here; the page is loaded again after a vendor was added and whenever a ledger closes.
class VendorListScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 15;
    static constexpr const char* kSearchTag = "vendor_search_tag";

    explicit VendorListScreen(QWidget* parent = nullptr);
    ~VendorListScreen() override;

    QCoro::Task<> _fetchVendors(bool resetPage = false);
    QCoro::Task<> _deleteVendor(Json vendor);
    QCoro::Task<> _openAddEditForm(std::optional<Json> vendor = std::nullopt);
    QCoro::Task<> _openLedger(Json vendor);
    void _showVendorDetailsDialog(const Json& vendor);

    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    const std::vector<Json>& rows() const { return m_rows; }
    RecordTableModel<Json>* model() const { return m_model; }
    PagedTableView* table() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    DebouncedSearchField* searchField() const { return m_search; }
    QWidget* emptyState() const { return m_empty; }

signals:
    // A load ended (shown or failed); dropped loads say nothing.
    void loadFinished();

private:
    void buildUi();
    void retranslate();
    void refresh();
    std::vector<RecordColumn<Json>> columns() const;

    vendorui::AppBar m_appBar;
    DebouncedSearchField* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_add = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QPushButton* m_addFirst = nullptr;
    PagedTableView* m_view = nullptr;
    RecordTableModel<Json>* m_model = nullptr;
    PagerBar* m_pager = nullptr;

    LoadSequencer m_loads;
    bool m_loading = false;
    int m_page = 1;
    qint64 m_total = 0;
    std::vector<Json> m_rows;
};
