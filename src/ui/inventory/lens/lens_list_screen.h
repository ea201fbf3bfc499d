#pragma once

#include "core/paged_list.h"
#include "models/lens_model.h"
#include "services/lens_list.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class DebouncedSearchField;
class LensTable;
class QComboBox;
class QLabel;
class QPushButton;
class QProgressBar;
class QStackedLayout;
class QToolButton;

// The stock screen for spectacle lenses: one page of the shop's lenses at a time, filtered by
// brand, type and a search text and sorted by a column, in the lens table. From here the user
// adds a lens, imports a spreadsheet, exports the page as CSV, deletes the selected lenses and
// opens the performance report. Nothing of its state is stored: every opening starts afresh.
class LensListScreen : public QWidget {
    Q_OBJECT
public:
    explicit LensListScreen(QWidget* parent = nullptr);
    ~LensListScreen() override;

    // Loads the page with that 0-based index with the current filters, search, size and sort.
    // Ends when the load has ended; reports its own failures.
    QCoro::Task<> fetchLens(int page = 0);
    QCoro::Task<> _deleteSelectedLenses();
    QCoro::Task<> _exportToCsv();
    QCoro::Task<> openAddPage();
    void openBulkImport();
    void openPerformance();

    const LensListState& state() const { return m_state; }
    const std::vector<LensModel>& rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QStringList selectedIds() const;

    LensTable* table() const { return m_table; }
    DebouncedSearchField* searchField() const { return m_search; }
    QComboBox* brandBox() const { return m_brand; }
    QComboBox* typeBox() const { return m_type; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* addButton() const { return m_add; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* performanceButton() const { return m_performance; }
    QWidget* selectionBar() const { return m_selectionBar; }
    QLabel* selectionLabel() const { return m_selectionText; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }

signals:
    // After each load has ended, shown or failed (a superseded load sends nothing).
    void loadFinished(bool ok);

private:
    void buildUi();
    void retranslate();
    void rebuild();
    void showPage();
    void fillOptions(QComboBox* box, const QStringList& options, const QString& chosen, const char* allKey,
                     const QString& allValue);

    LensListState m_state;
    bool m_loading = false;
    std::vector<LensModel> m_rows;
    qint64 m_total = 0;
    LoadSequencer m_loads;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_import = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_add = nullptr;
    QComboBox* m_brand = nullptr;
    QComboBox* m_type = nullptr;
    DebouncedSearchField* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_performance = nullptr;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectionText = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    LensTable* m_table = nullptr;
};
