#pragma once

#include "core/paged_list.h"
#include "models/lens_model.h"
#include "services/lens_list.h"
#include "ui/inventory/stock_list_frame.h"

#include <QCoroTask>
#include <QPointer>

class LensTable;
class QComboBox;

// The stock screen for spectacle lenses: one page of the shop's lenses at a time, filtered by
// brand, type and a search text and sorted by a column, in the lens table. From here the user
// adds a lens, imports a spreadsheet, exports the page as CSV, deletes the selected lenses and
// opens the performance report. Nothing of its state is stored: every opening starts afresh.
class LensListScreen : public StockListFrame {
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
    QComboBox* brandBox() const { return m_brand; }
    QComboBox* typeBox() const { return m_type; }

signals:
    // After each load has ended, shown or failed (a superseded load sends nothing).
    void loadFinished(bool ok);

private:
    void buildUi();
    void retranslate();
    void rebuild();
    void showPage();
    void fillOptions(QComboBox* box, const QStringList& options, const QString& chosen, const char* allKey,
                     const QString& allValue,
                     QString (*label)(const QString&) = nullptr);

    LensListState m_state;
    bool m_loading = false;
    std::vector<LensModel> m_rows;
    qint64 m_total = 0;
    LoadSequencer m_loads;

    QComboBox* m_brand = nullptr;
    QComboBox* m_type = nullptr;
    LensTable* m_table = nullptr;
};
