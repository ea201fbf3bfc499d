#pragma once

#include <QString>
#include <QWidget>

class DebouncedSearchField;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The frame every stock list screen is built in, top to bottom: the title bar (back arrow,
// title, then the bulk-import, export and add buttons), the tool bar (the screen's own filters,
// the search field, refresh and the performance report), the selection bar with its bulk
// delete (shown while ids are selected), and the table card, which shows a progress indicator in
// place of the table while the list loads or deletes. The screen fills in the texts, the filters
// and the table, and wires the buttons.
class StockListFrame : public QWidget {
    Q_OBJECT
public:
    // screenName: the object name; searchTag: the search field's debounce tag.
    StockListFrame(const QString& screenName, const QString& searchTag, QWidget* parent = nullptr);

    // A filter control of the screen's, placed before the search field, in call order.
    void addFilter(QWidget* filter);
    // The table, shown in the card while nothing loads.
    void setTable(QWidget* table);
    // A line under the table card that stays while the list loads (a pager line).
    void setFooter(QWidget* footer);
    // Puts `view` in place of the default progress bar, shown in the card while the list loads.
    void setProgressView(QWidget* view);
    QWidget* progressView() const { return m_progress; }
    // Swaps the table for the progress indicator, or back.
    void showLoading(bool loading);
    bool showsLoading() const;
    // The selection bar's text; the bar shows while count is above 0.
    void showSelection(int count, const QString& text);
    // The back arrow shows only where there is a screen to go back to.
    void updateBackArrow();

    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* addButton() const { return m_add; }
    DebouncedSearchField* searchField() const { return m_search; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* performanceButton() const { return m_performance; }
    QWidget* selectionBar() const { return m_selectionBar; }
    QLabel* selectionLabel() const { return m_selectionText; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }

private:
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_import = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_add = nullptr;
    QHBoxLayout* m_filters = nullptr;
    int m_filterCount = 0;
    DebouncedSearchField* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_performance = nullptr;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectionText = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QStackedLayout* m_body = nullptr;
    QVBoxLayout* m_cardHost = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_table = nullptr;
};
