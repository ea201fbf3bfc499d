#pragma once

#include "ui/widgets/fa_icon.h"

#include <QWidget>
#include <optional>

class PagedTableView;
class PagerBar;
class QLabel;
class QStackedLayout;
class RecordTableModelBase;

// The table part of a stock list: the paged table over the list's record model with the pager
// under it, or, when the page has no rows, an empty state (an icon and a text) in their place. It
// draws what its list hands it and reports page, page-size and sort requests back; each list's
// table (a subclass) adds its columns and runs its row actions.
class StockTablePanel : public QWidget {
    Q_OBJECT
public:
    // Where the shown page lies, as the list hands it over.
    struct Window {
        int pageIndex = 0; // 0-based
        int pageSize = 10;
        qint64 total = 0;
        int rowsOnPage = 0; // the pager's last row: page start + this, within the total
        std::optional<int> sortColumn;
        bool sortAscending = true;
    };

    StockTablePanel(const FaIconData& emptyIcon, const char* emptyTextKey, QWidget* parent = nullptr);

    PagedTableView* view() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    QLabel* emptyLabel() const { return m_emptyText; }
    bool showsEmptyPage() const;
    const Window& window() const { return m_window; }

signals:
    void pageRequested(int pageIndex);
    void pageSizeRequested(int pageSize);
    void sortRequested(int sortColumn, bool ascending);

protected:
    // The subclass's model, once it is made (before the first page is shown).
    void attachModel(RecordTableModelBase* model);
    // Shows the page window: sort arrow, pager numbers, the table or the empty state.
    void showWindow(const Window& window, bool empty);

private:
    Window m_window;
    const char* m_emptyKey;
    PagedTableView* m_view = nullptr;
    PagerBar* m_pager = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_tablePage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyText = nullptr;
};
