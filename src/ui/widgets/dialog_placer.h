#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;
class QWindow;

// The one owner of a dialog's place and size. A dialog lies inside its application window
// (widgethost::applicationWindowOf): inside the part of that window its screen shows, a margin
// kept on every side (room), its frame counted.
//
// Just before it is shown (place) it takes the size it was given, or else the size its content
// asks for, as far as the window leaves room, and is centred on the window. While it is shown,
// the placer keeps it there:
// - when its content asks for another height it takes the height its content needs at its width,
//   or, when it was given a height, that height and what its content grew by since (never more
//   than the room). Until a person has pressed
//   or typed in it, it is centred again as it grows into its content (a code that arrived, a card
//   that opened on a ring); after that it grows or shrinks at its foot (a message under a field,
//   a refusal): its top stays, and with it every field above, so nothing moves under the pointer,
//   and only a foot that would pass the window's lifts it, by no more than it must;
// - when it is resized, when the window manager frames it (a title bar it was placed without), or
//   when its window is resized or moved, it is bounded by the room and moved only by what passes
//   the window's edges.
// A dialog moved by hand inside its window stays where it was put.
class DialogPlacer : public QObject {
    Q_OBJECT
public:
    // Sizes and centres `dialog`, not yet shown, and keeps it placed while it is shown. Called
    // just before a dialog is shown (runDialog and the other places that open a dialog; a
    // BackdropDialog calls it itself); again for a dialog shown again.
    static void place(QWidget* dialog);

    // The largest size a dialog placed inside `host` may take, its frame counted.
    static QSize room(const QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogPlacer(QWidget* dialog);
    QWidget* dialog() const;
    void watch(QWidget* host);
    void placeForShow();
    // Takes the size the rules above ask for, as far as the room allows.
    void resizeToFit();
    void centre();
    // Moves the dialog by no more than what passes the window's edges.
    void keepWithinWindow();
    // Fits its size, then centres it again (`recentre`) or keeps it within its window.
    void fit(bool recentre);

    QPointer<QWidget> m_host;
    QPointer<QWindow> m_window; // the dialog's own, where a person's presses and keys arrive
    // The size the dialog was given, by its code or by hand; a zero dimension follows its content.
    QSize m_given{0, 0};
    int m_givenContent = 0; // what its content needed when its height was given
    QSize m_placed; // the size the placer gave it last
    QSize m_frame{0, 0}; // the frame last seen around the dialog
    bool m_touched = false; // a person pressed or typed in it since it was shown
    bool m_placing = false; // the dialog's resizes are the placer's own
};
