#pragma once

// The non-widget parts of a paged list screen: the numbers of the pager, the sequencing of page
// loads and the one-after-another runner of bulk actions. The widget parts live in
// src/ui/widgets/ (RecordTableModel, PagedTableView, PagerBar, DebouncedSearchField).
#include <QCoroTask>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

// Where a page lies in the whole list: 1-based numbers of its first and last rows (0 and 0 when
// nothing matches) and whether pages precede or follow it.
struct PageWindow {
    qint64 firstRow = 0;
    qint64 lastRow = 0;
    bool hasPrev = false;
    bool hasNext = false;

    // page counted from 0; rowsOnPage the rows the page holds; total all matching rows.
    static PageWindow of(int page, int rowsPerPage, int rowsOnPage, qint64 total);
};

// Page loads that overlap (a search firing while a filter change loads) must not let an older
// answer overwrite a newer one: each load takes a ticket, and only the newest ticket may show
// its answer. A superseded answer is dropped.
class LoadSequencer {
public:
    // A new load starts; earlier tickets stop being current.
    quint64 begin() { return ++m_latest; }
    bool isCurrent(quint64 ticket) const { return ticket == m_latest; }
    // Makes every running load stale (the screen is closing, or its filters were reset).
    void invalidate() { ++m_latest; }
    quint64 latest() const { return m_latest; }

private:
    quint64 m_latest = 0;
};

// What a sequential bulk action ended with.
struct BulkOutcome {
    int attempted = 0; // items handed to the action, the failed one included
    int done = 0;      // items that succeeded
    int total = 0;     // items there were
    QString error;     // the first failure's text; empty when every item succeeded
    bool ok() const { return done == total; }
    int notDone() const { return total - done; }
};

// The result of one step of a bulk action: empty on success, else the failure's text.
using StepError = QString;

// Runs step on each item in order, each waited for before the next, and stops at the first
// failure (the items after it are not touched).
template <typename Item>
QCoro::Task<BulkOutcome> runSequentially(std::vector<Item> items, std::function<QCoro::Task<StepError>(const Item&)> step) {
    BulkOutcome out;
    out.total = int(items.size());
    for (const Item& item : items) {
        ++out.attempted;
        auto task = step(item);
        const StepError error = co_await std::move(task);
        if (!error.isEmpty()) {
            out.error = error;
            co_return out;
        }
        ++out.done;
    }
    co_return out;
}
