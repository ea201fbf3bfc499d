#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;
class QWindow;

// Mouse and keyboard input the way a person gives it: events go to the top-level window (as the
// window system delivers them) at the target's position in that window, so they travel the same
// path as in the application — through the window's widget tree and, for a widget inside a
// GlobalZoomWrapper, through the zoom view's viewport, its scene and the proxy. A widget that a
// slot-call or an event sent straight to it would "click" may not be reachable this way (covered,
// hidden, or ignoring the press); these helpers then fail, as the person would.
//
//   QVERIFY(uiinput::click(home.sidebar()->findChild<QWidget*>("menuItem_2")));
//   QVERIFY(uiinput::typeInto(emailField, "owner@example.com"));
//   uiinput::keyClick(emailField, Qt::Key_Return);
namespace uiinput {

// The window that takes the events for `target`: its own top-level widget, or, inside a zoom
// view's scene, the top-level widget of that view (nested scenes are followed).
QWidget* topLevelOf(QWidget* target);

// `local` (in target's coordinates; the centre when null) in the coordinates of topLevelOf().
QPoint positionInWindow(QWidget* target, QPoint local = QPoint());

// The widget that a press at `pos` of the top-level widget `top` lands on, looking through zoom
// views into their scenes (and the popups embedded there).
QWidget* widgetAt(QWidget* top, QPoint pos);

// Whether a person can click target at `local`: it is shown and it (or one of its children) is
// what lies at that spot. On false, *why says what is in the way.
bool reachable(QWidget* target, QPoint local = QPoint(), QString* why = nullptr);

// The pointer moved onto the target's centre (or `local`), no button pressed, as a hand moves it
// there and rests. False (with a warning) when the target is not shown or lies outside its window;
// what lies over it does not stop a move.
bool moveTo(QWidget* target, QPoint local = QPoint());

// Press and release at the target's centre (or `local`). The pointer first travels there, as a
// hand moves it (what a list that opened under a resting pointer waits for before it takes a
// click); then a target that is not reachable is refused with a warning and nothing is pressed.
bool click(QWidget* target, QPoint local = QPoint(), Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
bool doubleClick(QWidget* target, QPoint local = QPoint(), Qt::MouseButton button = Qt::LeftButton);
// A press and release where the pointer rests in the window of `anyInWindow`, without moving it:
// whatever lies there now takes it (a list that opened, or changed, under the resting pointer
// takes it, and picks nothing). False (with a warning) when the pointer was not put in that window.
bool clickInPlace(QWidget* anyInWindow);
// A press and release at the spot's centre (or `local`) that bring the pointer there themselves, as
// a hand that moves and presses in one motion: the window system's press at a new place, with no
// move before it. Whatever lies at the spot takes it (a list over the spot, say). False (with a
// warning) when the spot is not shown or lies outside its window.
bool clickArriving(QWidget* spot, QPoint local = QPoint());
// A finger's tap on a touch screen at the target's centre (or `local`): a touch pressed and lifted
// there, which the window takes as touch and Qt hands on as a mouse press and release made from
// the touch (no pointer moved there before). False (with a warning) when the target is not
// reachable; nothing is touched then.
bool tap(QWidget* target, QPoint local = QPoint());
// Turns the mouse wheel over the target's centre (or `local`), the pointer moved there first:
// `notches` notches away from the person (up) when positive, towards them (down) when negative,
// each one a wheel event to the window as the window system sends it. False (with a warning) when
// the spot is not reachable; nothing is sent then.
bool wheel(QWidget* target, int notches, QPoint local = QPoint());

// While one lives, clicks and keys leave the windows' activation as it is, as a window manager
// does that takes the window for the focused one already (after a dialog closed, say) while Qt
// counts no window as active. By default a click first activates its window, as one that gives
// the focus on a click does.
class ActivationLeftAlone {
public:
    ActivationLeftAlone();
    ~ActivationLeftAlone();
    ActivationLeftAlone(const ActivationLeftAlone&) = delete;
    ActivationLeftAlone& operator=(const ActivationLeftAlone&) = delete;
};

// A key press and release on the window that holds `anyInWindow`; the window's focused widget
// (through the zoom scene's focus) takes it.
void keyClick(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types `text` (any Unicode) into whatever has the focus in the window of `anyInWindow`.
void typeText(QWidget* anyInWindow, const QString& text);
// Clicks into the field (giving it the focus as a person does), selects what it holds with
// Ctrl+A when `replace` is set, then types `text`. False when the field cannot be clicked or did
// not take the focus.
bool typeInto(QWidget* field, const QString& text, bool replace = false);

} // namespace uiinput
