#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

class QLabel;

// What a screen shows outside its own widgets, read the way a test looks at it.

// The snack bar on show in w's window: the newest bar (a new message replaces the one on show,
// which goes at the next turn of the event loop); null when none.
QLabel* snack(QWidget* w);
// Its text; empty when none.
QString snackText(QWidget* w);
// Its background colour as "#rrggbb"; empty when none.
QString snackColour(QWidget* w);

// The visible top-level widget of type T (a dialog, a message box), optionally only one with the
// object name `name`; null when none is shown.
template <typename T>
T* topLevel(const QString& name = {}) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible() && (name.isEmpty() || d->objectName() == name)) return d;
    return nullptr;
}
