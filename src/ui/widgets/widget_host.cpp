#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>

namespace widgethost {

namespace {
// Room kept free around a dialog placed inside its window.
constexpr int kMargin = 16;

// The part of `host` that a person sees: the window as far as its screen shows it, without the
// screen's panels. A window larger than its screen (or one the window manager let run past the
// screen's edge) would otherwise centre its dialogs beyond what is shown.
QRect shownArea(const QWidget* host) {
    const QRect area = host->geometry();
    const QScreen* screen = host->screen();
    if (!screen) return area;
    const QRect shown = area.intersected(screen->availableGeometry());
    return shown.isEmpty() ? area : shown;
}

// What the window system draws around `window` (a title bar, borders), as far as it is known: a
// window not shown yet has none, a framed one learns its frame once the window manager framed it.
QSize frameExtent(const QWidget* window) {
    return (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
}

// The largest size `window` may take inside `host`, its frame counted.
QSize roomFor(const QWidget* window, const QWidget* host) {
    return (roomInside(host) - frameExtent(window)).expandedTo(QSize(1, 1));
}
} // namespace

QWidget* parentOf(const QWidget* w) {
    if (!w) return nullptr;
    if (QWidget* p = w->parentWidget()) return p;
    const QGraphicsProxyWidget* proxy = w->graphicsProxyWidget();
    if (!proxy || !proxy->scene()) return nullptr;
    const QList<QGraphicsView*> views = proxy->scene()->views();
    return views.isEmpty() ? nullptr : views.constFirst();
}

QWidget* windowOf(const QWidget* w) {
    QWidget* top = w ? w->window() : nullptr;
    // An embedded window's "parent" is the view that shows it; go on to that view's window.
    while (top && !top->parentWidget() && top->graphicsProxyWidget()) {
        QWidget* view = parentOf(top);
        if (!view) break;
        top = view->window();
    }
    return top;
}

QWidget* applicationWindowOf(const QWidget* w) {
    QWidget* top = windowOf(w);
    while (top && top->parentWidget()) top = windowOf(top->parentWidget());
    return top;
}

bool hasFocus(const QWidget* w) {
    if (!w) return false;
    if (w->hasFocus()) return true;
    while (const QWidget* proxy = w->focusProxy()) w = proxy;
    const QWidget* holder = w;
    for (;;) {
        const QWidget* top = holder->window();
        if (top->focusWidget() != holder) return false;
        // An embedded window: the view that shows it must hold the focus in its own window.
        if (top->parentWidget() || !top->graphicsProxyWidget()) break;
        holder = parentOf(top);
        if (!holder) return false;
    }
    if (holder == w) return false; // not inside a zoom view: Qt's answer stands
    const QWidget* active = QApplication::activeWindow();
    return !active || active == holder->window();
}

QSize roomInside(const QWidget* host) {
    const QRect area = shownArea(host);
    return {qMax(area.width() - 2 * kMargin, 1), qMax(area.height() - 2 * kMargin, 1)};
}

void placeInside(QWidget* window, const QWidget* host) {
    if (!window || !host || window == host) return;
    const QRect area = shownArea(host);
    const QSize size = window->size().boundedTo(roomFor(window, host)).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    QRect r(QPoint(0, 0), window->frameGeometry().size().boundedTo(area.size()));
    r.moveCenter(area.center());
    window->move(r.topLeft());
}

void keepInside(QWidget* window, const QWidget* host) {
    if (!window || !host || window == host) return;
    const QSize size = window->size().boundedTo(roomFor(window, host)).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    const QRect area = shownArea(host);
    const QRect frame = window->frameGeometry();
    QPoint pos = frame.topLeft();
    if (frame.bottom() > area.bottom()) pos.ry() -= frame.bottom() - area.bottom();
    if (frame.right() > area.right()) pos.rx() -= frame.right() - area.right();
    pos.setY(qMax(pos.y(), area.top()));
    pos.setX(qMax(pos.x(), area.left()));
    if (pos != frame.topLeft()) window->move(pos);
}

void resizeInPlace(QWidget* window, int height, const QWidget* host) {
    if (!window) return;
    if (host && host != window) height = qMin(height, roomFor(window, host).height());
    height = qMax(height, window->minimumHeight());
    // Told to a window that places itself again when resized (a card over the window).
    window->setProperty(kResizingInPlace, true);
    if (height != window->height()) window->resize(window->width(), height);
    keepInside(window, host);
    window->setProperty(kResizingInPlace, false);
}

void placeBeforeShow(QWidget* dialog) {
    if (!dialog || dialog->isVisible()) return;
    QWidget* host = applicationWindowOf(dialog);
    if (!host || host == dialog) return;
    dialog->ensurePolished();
    if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
    placeInside(dialog, host);
    keepContentHeight(dialog);
}

namespace {

// Watches one dialog's layout requests (see keepContentHeight); a child of the dialog.
class ContentHeightKeeper : public QObject {
public:
    static constexpr const char* kName = "contentHeightKeeper";
    explicit ContentHeightKeeper(QWidget* dialog) : QObject(dialog) {
        setObjectName(QLatin1String(kName));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = static_cast<QWidget*>(watched);
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && w->isVisible()) {
            // A window manager frames a window once it is shown (a title bar, borders), and the
            // frame takes room too: the window was placed without it, so it is kept inside its
            // application window's shown area again, frame and all, once its frame is known; and
            // so is a window that grew (content that arrived). A window moved by hand stays.
            const QSize frame = frameExtent(w);
            if (frame != m_frame || type != QEvent::Move) {
                m_frame = frame;
                QWidget* host = applicationWindowOf(w);
                if (host && host != w) keepInside(w, host);
            }
        }
        if (type == QEvent::LayoutRequest && w->isVisible() && w->layout()) {
            w->layout()->activate();
            const int needs = w->heightForWidth(w->width());
            QWidget* host = applicationWindowOf(w);
            if (needs > w->height() && host && host != w) {
                w->resize(w->width(), needs);
                placeInside(w, host);
            }
        }
        return false;
    }

private:
    QSize m_frame{0, 0}; // the frame last seen around the dialog
};

} // namespace

void keepContentHeight(QWidget* dialog) {
    if (!dialog || dialog->findChild<QObject*>(QLatin1String(ContentHeightKeeper::kName), Qt::FindDirectChildrenOnly)) return;
    new ContentHeightKeeper(dialog);
}

} // namespace widgethost
