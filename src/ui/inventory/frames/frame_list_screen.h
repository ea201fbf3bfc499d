#pragma once

#include "core/paged_list.h"
#include "models/frame_model.h"
#include "services/frame_list.h"
#include "ui/inventory/stock_list_frame.h"

#include <QCoroTask>

class AppCircularLoader;
class FrameTable;
class QComboBox;

// The stock screen for frames: one server page at a time, searched, narrowed to a frame type and
// sorted by a column on the server. Loads ask first whether the system reports a network and
// request nothing without one (the rows shown stay). Loads may overlap: only the newest shows its
// answer. From here the user adds, edits, views, re-stocks, labels and deletes frames, deletes
// the loaded page's selected frames, exports the loaded page as CSV, imports frames in bulk and
// opens the performance report.
class FrameListScreen : public StockListFrame {
    Q_OBJECT
public:
    explicit FrameListScreen(QWidget* parent = nullptr);
    ~FrameListScreen() override;

    // Loads as the trigger asks (see FrameTrigger); ends when the load has ended.
    QCoro::Task<> load(FrameTrigger trigger);
    QCoro::Task<> fetchFrames(FrameLoad load);
    QCoro::Task<> _deleteSelectedFrames();
    QCoro::Task<> _exportToCsv();
    QCoro::Task<> openAddPage();
    void openBulkImport();
    void openPerformance();
    // The list's connection check: false only when the system reports no network of any kind.
    static bool _checkInternet();

    const FrameListState& state() const { return m_state; }
    const std::vector<FrameModel>& rows() const;
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QStringList selectedIds() const;
    FrameTable* table() const { return m_table; }
    QComboBox* typeBox() const { return m_type; }
    AppCircularLoader* loader() const { return m_loader; }

signals:
    // After each load has ended, shown or not (a superseded one included).
    void loadFinished(bool ok);

private:
    void retranslate();
    void rebuild();
    void showPage(std::vector<FrameModel> rows);
    void fillTypes();

    FrameListState m_state;
    LoadSequencer m_loads;
    bool m_loading = false;
    bool m_deleting = false;
    qint64 m_total = 0;

    QComboBox* m_type = nullptr;
    FrameTable* m_table = nullptr;
    AppCircularLoader* m_loader = nullptr;
};
