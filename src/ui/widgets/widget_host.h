#pragma once

#include <QWidget>

// The widget tree as a person sees it. The home frame shows its body through a graphics proxy
// (GlobalZoomWrapper): the body is a window of its own in Qt's tree, with no parent widget, so
// parentWidget() and window() stop at the zoom view. These helpers walk on from an embedded
// window to the view that shows it, so lookups of ancestors and of the real window see across
// the zoom view.
namespace widgethost {

// w's parent widget; for a window embedded in a graphics scene, the view that shows it.
QWidget* parentOf(const QWidget* w);

// The nearest of w and its ancestors (across zoom views) that is a T, or null.
template <typename T>
T* ancestor(const QWidget* w) {
    for (QWidget* p = const_cast<QWidget*>(w); p; p = parentOf(p))
        if (auto* t = qobject_cast<T*>(p)) return t;
    return nullptr;
}

// The real top-level window that shows w (across zoom views): what a dialog opened from w
// belongs to.
QWidget* windowOf(const QWidget* w);

// The application window under w: windowOf(w), and on through the windows that opened it (a
// dialog opened from a dialog), to the outermost one. Dialogs are placed against it.
QWidget* applicationWindowOf(const QWidget* w);

// Whether w has the keyboard focus. Inside a zoom view QWidget::hasFocus() holds only while the
// view's scene is active, that is while Qt counts the real window as the active window, which it
// may not do again after a dialog closed until the window is minimised and restored. What stays
// true is the focus each window keeps for itself: w is its embedded window's focus widget, the
// view that shows it is its own window's, and no other window of the application is active.
bool hasFocus(const QWidget* w);

} // namespace widgethost
