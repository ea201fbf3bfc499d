#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>

namespace widgethost {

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

} // namespace widgethost
