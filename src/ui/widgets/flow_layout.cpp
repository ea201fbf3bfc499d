/*
 * Measures and places items in wrapping rows, with one routine, arrange(), serving both purposes.
 * The height reported for a width and the later placement therefore use the same row breaks. Empty
 * items, such as hidden widgets, take neither room nor spacing. The layout owns its items until
 * takeAt() gives one up.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // Null past the end is what ends the destructor's loop, and QLayout's contract asks for it.
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::sizeHint() const {
    // All items on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // Spacing is added before each shown item but the first: widths 40, 30 and 20 with spacing
        // 4 give 98.
        width += s.width() + (shown++ ? m_hSpacing : 0);
        height = qMax(height, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    // The widest item alone on its row.
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Works in two passes: items are first cut into rows by their hinted widths, then each row is
// measured and, if place is set, positioned.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;

    // Cut the items into rows.
    QList<QList<QLayoutItem*>> rows(1);
    int rowWidth = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const int w = item->sizeHint().width();
        // An item wider than the area still gets a row, since an empty row takes anything. With
        // width 100, spacing 4 and three items of 40, the second reaches 84 and the third would
        // reach 128, so it wraps.
        if (!rows.last().isEmpty() && rowWidth + m_hSpacing + w > area.width()) {
            rows.append(QList<QLayoutItem*>());
            rowWidth = 0;
        }
        rowWidth += (rows.last().isEmpty() ? 0 : m_hSpacing) + w;
        rows.last().append(item);
    }

    int y = area.y();
    for (const QList<QLayoutItem*>& row : rows) {
        if (row.isEmpty()) continue;
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : row) {
            width += item->sizeHint().width();
            height = qMax(height, item->sizeHint().height());
        }
        width += m_hSpacing * int(row.size() - 1);
        if (place) {
            const bool leading = m_rowAlignment & Qt::AlignLeading;
            const bool onFoot = m_rowAlignment & Qt::AlignBottom;
            // A row of 84 in a width of 100 starts at 8; a row that is too wide starts at the
            // edge, not before it.
            int x = area.x() + (leading ? 0 : qMax(0, (area.width() - width) / 2));
            for (QLayoutItem* item : row) {
                const int h = onFoot ? qMin(item->sizeHint().height(), height) : height;
                const QSize s(qMin(item->sizeHint().width(), area.width()), h);
                QRect r(QPoint(x, y + height - h), s);
                // Mirrors the finished position within the area: in 0 to 99, an item of 40 at 8
                // ends at 47 and moves to 52.
                if (rtl) r.moveLeft(area.x() + area.right() - r.right());
                item->setGeometry(r);
                x += s.width() + m_hSpacing;
            }
        }
        y += height + m_vSpacing;
    }
    // Takes off the spacing added after the last row: two rows of 20 with spacing 4 come to 44
    // plus margins.
    return y - m_vSpacing - area.y() + m.top() + m.bottom();
}
