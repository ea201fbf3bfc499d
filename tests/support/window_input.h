#pragma once

// Input the way a person gives it: through the top-level window (its QWindow), at the place
// where the target is shown, so the window routes it like a real click or keystroke.
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace windowinput {

inline QWindow* handleOf(QWidget* w) {
    QWidget* top = w->window();
    return top->windowHandle();
}

// A left click in the middle of target (or at `at`, in target's coordinates).
inline void click(QWidget* target, QPoint at = QPoint(-1, -1)) {
    QWidget* top = target->window();
    const QPoint local = at.x() < 0 ? target->rect().center() : at;
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, local));
}

inline void key(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(handleOf(anyInWindow), key, modifiers);
}

// Types text into whatever has the focus in the window.
inline void type(QWidget* anyInWindow, const QString& text) {
    for (const QChar c : text) {
        const char ascii = c.toLatin1();
        QTest::keyClick(handleOf(anyInWindow), ascii);
    }
}

} // namespace windowinput
