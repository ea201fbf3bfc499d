#pragma once

#include <QRect>

class QWidget;

// Where a list that opens from a box lies: a drop-down's list, a menu opened from a pill, the
// suggestions of an autocomplete field. Every such list is placed here, in one way:
//
// - under its box, starting at the box's edge where reading starts (its left edge, its right
//   edge in a box read from the right), at least as wide as the box;
// - inside the application window, and for a box in the home frame's zoom view inside what the
//   view shows (Qt places a list in a window of its own against the screen: it opened past the
//   window's foot, or beside its box);
// - above the box only when not even a few of its rows fit under it and there is more room
//   above; shorter, where it stands, when the room there is less than the whole list.
//
// A list in a window of its own (a drop-down's list, a menu) is placed once it is shown, as Qt
// shows it first; a list inside the box's window (a suggestion panel) is placed before it shows.
namespace popupplace {

// A list opens above its box only when fewer of its rows than this fit under it.
inline constexpr int kLeastRowsUnderBox = 5;

// How much room the list wants, in its own pixels (unscaled, as its widgets lay it out).
struct Extent {
    int natural = 0; // the whole list
    int least = 0;   // its first few rows (kLeastRowsUnderBox), or the whole list when it has fewer
    int width = 0;   // at least the box's width is given
};

// Where `w` is shown on the screen: through the zoom view for a widget inside it (drawn scaled).
QRect shownOnScreen(const QWidget* w);

// The part of the screen that a list opened from `box` may take: the box's application window as
// its screen shows it, and inside the zoom view only what the view shows.
QRect roomFor(const QWidget* box);

// Places `list` under the rectangle `boxRect` of `box` (in box's coordinates) as said above.
// False when there is nothing to place against (no window, a box of no height).
bool underBox(QWidget* list, const QWidget* box, const QRect& boxRect, const Extent& extent);

// Whether all of `w` is in view: not cut by any of the widgets it lies in (a scroll area that
// scrolled it away, in part or whole). A list goes while its box is out of view.
bool wholeInView(const QWidget* w);

// Closes `list`, a window of its own opened from `box`, when the box is hidden (a window is not
// hidden with the widget it was opened from).
void closeWithBox(QWidget* list, QWidget* box);

} // namespace popupplace
