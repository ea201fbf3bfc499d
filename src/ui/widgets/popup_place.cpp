#include "ui/widgets/popup_place.h"

#include "ui/widgets/widget_host.h"

#include <QEvent>
#include <QGraphicsView>
#include <QScreen>
#include <QWidget>

namespace popupplace {

namespace {

// How many screen pixels one of w's own pixels takes (the zoom view's scale inside it, else 1).
qreal scaleOf(const QWidget* w) {
    constexpr int kSpan = 1000;
    const int top = w->mapToGlobal(QPoint(0, 0)).y();
    const int bottom = w->mapToGlobal(QPoint(0, kSpan)).y();
    return qreal(bottom - top) / kSpan;
}

// Where the rectangle `local` of w is shown on the screen.
QRect shownPart(const QWidget* w, const QRect& local) {
    const QPoint topLeft = w->mapToGlobal(local.topLeft());
    const QPoint end = w->mapToGlobal(local.topLeft() + QPoint(local.width(), local.height()));
    return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

// Watches a box for its list's sake (closeWithBox); goes with the list.
class ListWithBox : public QObject {
public:
    ListWithBox(QWidget* list, QWidget* box) : QObject(list), m_list(list) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && m_list->isVisible()) m_list->close();
        return false;
    }

private:
    QWidget* m_list;
};

} // namespace

QRect shownOnScreen(const QWidget* w) { return shownPart(w, w->rect()); }

QRect roomFor(const QWidget* box) {
    const QWidget* host = widgethost::applicationWindowOf(box);
    if (!host) return {};
    QRect room = shownOnScreen(host);
    // What the screen shows of the window, without its panels.
    if (const QScreen* screen = host->screen())
        if (const QRect shown = room & screen->availableGeometry(); !shown.isEmpty()) room = shown;
    // Inside the zoom view: the part of it that the view shows.
    if (auto* zoom = qobject_cast<QGraphicsView*>(widgethost::parentOf(box->window())))
        room &= shownOnScreen(zoom->viewport());
    return room;
}

bool underBox(QWidget* list, const QWidget* box, const QRect& boxRect, const Extent& extent) {
    if (!list || !box || boxRect.height() <= 0) return false;
    QRect room = roomFor(box);
    // A list inside a window cannot be drawn past that window.
    if (!list->isWindow()) room &= shownOnScreen(list->window());
    const QRect shownBox = shownPart(box, boxRect);
    const qreal scale = scaleOf(list);
    if (room.isEmpty() || shownBox.height() <= 0 || scale <= 0) return false;

    int height = qRound(extent.natural * scale);
    const int least = qMin(qRound(extent.least * scale), height);
    const int width = qMin(qMax(qRound(extent.width * scale), shownBox.width()), room.width());
    // Under the box, shorter when the window has less room there; above it only when not even a
    // few rows fit under it and there is more room above.
    const int below = room.bottom() - shownBox.bottom();
    const int above = shownBox.top() - room.top();
    int top = shownBox.bottom() + 1;
    if (height > below) {
        if (below >= least || below >= above) {
            height = qMax(below, 0);
        } else {
            height = qMin(height, above);
            top = shownBox.top() - height;
        }
    }
    // From the box's edge where reading starts, moved in only as far as the window's edge asks.
    const bool fromRight = box->layoutDirection() == Qt::RightToLeft;
    const int start = fromRight ? shownBox.right() + 1 - width : shownBox.left();
    const int left = qBound(room.left(), start, room.right() + 1 - width);

    const QSize size(qRound(width / scale), qRound(height / scale));
    if (list->isWindow()) {
        list->resize(size);
        // A window's position is its place on the desktop; one embedded in the zoom view is moved
        // as the screen shows it.
        list->move(list->pos() + QPoint(left, top) - shownOnScreen(list).topLeft());
    } else {
        list->setGeometry(QRect(list->parentWidget()->mapFromGlobal(QPoint(left, top)), size));
    }
    return true;
}

void closeWithBox(QWidget* list, QWidget* box) {
    if (list && box) new ListWithBox(list, box);
}

bool wholeInView(const QWidget* w) {
    QRect r = w->rect();
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        r.translate(p->pos());
        if (!p->parentWidget()->rect().contains(r)) return false;
    }
    return true;
}

} // namespace popupplace
