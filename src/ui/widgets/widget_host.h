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

// The largest size a window placed inside `host` may take: the part of host that its screen
// shows (its available geometry: no panel, nothing past the screen's edge), a margin kept on
// every side.
QSize roomInside(const QWidget* host);

// Sizes `window`, its frame counted, to fit inside the shown part of `host` (roomInside) and
// centres it there.
void placeInside(QWidget* window, const QWidget* host);

// Gives the dialog `dialog`, not yet shown, the size it is shown at (as showing it would, when
// nothing sized it yet) and places it inside its application window (placeInside). Called just
// before a dialog is shown: a window keeps the position it was moved to (a dialog's own centring
// over its parent is only its default), so nothing needs to happen while it shows.
// It also keeps the dialog's height (keepContentHeight).
void placeBeforeShow(QWidget* dialog);

// Keeps the shown `window` inside `host` with the least move: its size, frame counted, bounded by
// roomInside, and moved only by what passes the edges of host's shown part. A window inside stays
// where it is.
void keepInside(QWidget* window, const QWidget* host);

// Gives the shown `window` the height `height` (as far as `host` leaves room) without moving what
// it shows: its top edge stays where it is, and it grows or shrinks at its foot. Only a foot that
// would pass the host's lifts the window, by no more than it must (keepInside). A window re-centred at every
// change of height moved its fields under the pointer by half the change.
// While it resizes, the window's property kResizingInPlace is true.
void resizeInPlace(QWidget* window, int height, const QWidget* host);
inline constexpr const char* kResizingInPlace = "resizingInPlace";

// While `dialog` is shown, it grows to the height its content needs at its width whenever that
// content changes (a message under a field, a longer text), and is placed inside its application
// window again. It is kept inside (keepInside) when it is shown, when it is resized and once the
// window manager has framed it (a title bar it was placed without). A window's layout keeps it no lower than its minimum height, which leaves out how
// many lines its wrapped texts take at the window's width: they were squeezed and cut.
void keepContentHeight(QWidget* dialog);

} // namespace widgethost
