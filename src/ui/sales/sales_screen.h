#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "core/paged_list.h"
#include "ui/sales/add_sale_form.h"
#include "services/sales_desk.h"
#include "services/screen_context.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

class DebouncedSearchField;
class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SalesStatsCards;
class SalesTable;

// Home-frame entry 4, "Terminal Sales (POS)". A member of staff sees the point of sale with an
// expense button; every other role sees the sales desk: filters (type, range, search, the point
// of sale and the expense, deleting the selected sales) beside the exports, the figures and the
// table of sales, a page at a time. The screen owns the list, its filters, sort, paging and
// selection; the table and the figures only show them.
class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);
    ~SalesScreen() override;

    // Loads the current page (from the first with reset). Answers whether it was shown.
    QCoro::Task<bool> _fetchSales(bool reset);
    void _loadRoleAndFetch();
    QCoro::Task<> _pickFromDate();
    QCoro::Task<> _pickToDate();
    void _clearDateFilters();
    QCoro::Task<> _deleteSelectedSales();
    QCoro::Task<> _deleteSale(QString id);
    void _showAddExpenseDialog();
    QCoro::Task<> _exportToExcel();
    QCoro::Task<> _exportToPdfStatement();

    const salesdesk::SalesListState& state() const { return m_state; }
    const std::vector<Json>& rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QString role() const { return m_role; }
    const QSet<QString>& selectedIds() const { return m_selected; }
    bool isAddSaleShown() const { return m_addSale; }

    SalesTable* table() const { return m_table; }
    SalesStatsCards* figures() const { return m_figures; }
    DebouncedSearchField* searchField() const { return m_search; }
    QComboBox* typeBox() const { return m_typeBox; }
    AddSaleForm* inlineForm() const { return m_inlineForm; }

signals:
    // After each load that was shown (true) or failed (false).
    void loadFinished(bool ok);
    // After an export or a deletion of selected sales has ended (tests wait for it).
    void actionFinished();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void buildStaffFace();
    void buildDesk();
    QWidget* _buildFiltersPanel();
    QWidget* _buildMainPanel();
    void rebuild();
    void refreshSelectionButton();
    void renewFigures();
    void placePanels();
    void toggleAddSale();
    void openSaleDialog();
    void showSnack(const QString& text, ScreenContext::Tone tone, int ms = 4000);
    bool canManage() const;
    QCoro::Task<std::optional<std::vector<Json>>> fetchAll(std::optional<QDateTime> from, std::optional<QDateTime> to,
                                                          QString* error);

    salesdesk::SalesListState m_state;
    QString m_role = QStringLiteral("staff");
    std::vector<Json> m_rows;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_addSale = false;
    QSet<QString> m_selected;
    LoadSequencer m_loads;
    // Why the list shown is not the shop's (not loaded); nothing once a load went through.
    std::optional<NotLoaded> m_notLoaded;
    QPixmap m_background;

    QWidget* m_face = nullptr;
    QBoxLayout* m_deskLayout = nullptr;
    QWidget* m_filtersPanel = nullptr;
    QWidget* m_mainPanel = nullptr;
    QComboBox* m_typeBox = nullptr;
    QPushButton* m_fromBox = nullptr;
    QPushButton* m_toBox = nullptr;
    QWidget* m_rangeChip = nullptr;
    QLabel* m_rangeText = nullptr;
    DebouncedSearchField* m_search = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QVBoxLayout* m_formPlace = nullptr;
    QPointer<AddSaleForm> m_inlineForm;
    QVBoxLayout* m_figuresPlace = nullptr;
    SalesStatsCards* m_figures = nullptr;
    SalesTable* m_table = nullptr;
};
