#pragma once

#include "core/api_service.h"
#include "core/paged_list.h"
#include "services/product_performance.h"

#include <QCoroTask>
#include <QWidget>

class AppCircularLoader;
class ElidedLabel;
class PagedTableView;
class PagerBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
template <typename Record>
class RecordTableModel;

// The product performance report: units sold and revenue per product over an optional date
// range, as the backend adds them up, with a local search, category filter, sort and paging,
// three summary cards, a bar per row against the top earner, a CSV export of the shown rows and,
// for owners and admins, the deletion of every sale behind the selected products. Loads may
// overlap: only the newest one's answer is shown.
class ProductPerformanceScreen : public QWidget {
    Q_OBJECT
public:
    // category: the category filter it opens with ("All Categories", "Lenses", ...).
    explicit ProductPerformanceScreen(const QString& category, QWidget* parent = nullptr);
    ~ProductPerformanceScreen() override;

    QCoro::Task<> _fetchAndAggregateData();
    void _applyLocalFilters();
    QCoro::Task<> _exportToCsv();
    QCoro::Task<> _deleteSelectedProducts();
    QCoro::Task<> pickRange();
    void clearRange();

    const perf::ReportState& state() const { return m_state; }
    bool isLoading() const { return m_loading; }
    QStringList selectedNames() const;

    QToolButton* backButton() const { return m_back; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* dateBox() const { return m_dateBox; }
    QToolButton* clearRangeButton() const { return m_clearRange; }
    QComboBox* categoryBox() const { return m_category; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* refreshButton() const { return m_refresh; }
    QWidget* selectionBar() const { return m_selectionBar; }
    QLabel* selectionLabel() const { return m_selectionText; }
    QPushButton* deleteButton() const { return m_delete; }
    AppCircularLoader* loader() const { return m_loader; }
    PagedTableView* table() const { return m_table; }
    RecordTableModel<ProductStat>* model() const { return m_model; }
    QLabel* emptyLabel() const { return m_empty; }
    PagerBar* pager() const { return m_pager; }
    // The cards' value and subtitle labels: 0 top earner, 1 most sold, 2 overall revenue.
    ElidedLabel* cardValue(int card) const { return m_cardValues[card]; }
    QLabel* cardSubtitle(int card) const { return m_cardSubtitles[card]; }

signals:
    // After each load has ended (a superseded or failed one included).
    void loadFinished(bool shown);

private:
    QWidget* buildCard(int card);
    void setColumns();
    void retranslate();
    void rebuild();

    perf::ReportState m_state;
    LoadSequencer m_loads;
    // Why the report shows nothing of the shop's; nothing once a load went through.
    std::optional<NotLoaded> m_notLoaded;
    bool m_loading = true;
    bool m_deleting = false;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_dateBox = nullptr;
    QToolButton* m_clearRange = nullptr;
    QComboBox* m_category = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectionText = nullptr;
    QPushButton* m_delete = nullptr;
    QStackedLayout* m_body = nullptr;
    AppCircularLoader* m_loader = nullptr;
    QScrollArea* m_ready = nullptr;
    QStackedLayout* m_tableOrEmpty = nullptr;
    PagedTableView* m_table = nullptr;
    RecordTableModel<ProductStat>* m_model = nullptr;
    QLabel* m_empty = nullptr;
    PagerBar* m_pager = nullptr;
    QLabel* m_cardTitles[3] = {};
    ElidedLabel* m_cardValues[3] = {};
    QLabel* m_cardSubtitles[3] = {};
};
