#include "core/paged_list.h"

#include <algorithm>

PageWindow PageWindow::of(int page, int rowsPerPage, int rowsOnPage, qint64 total) {
    PageWindow w;
    const qint64 start = qint64(page) * rowsPerPage;
    w.firstRow = total <= 0 ? 0 : std::clamp<qint64>(start + 1, 1, total);
    w.lastRow = std::clamp<qint64>(start + rowsOnPage, 0, std::max<qint64>(total, 0));
    w.hasPrev = page > 0;
    w.hasNext = (qint64(page) + 1) * rowsPerPage < total;
    return w;
}
