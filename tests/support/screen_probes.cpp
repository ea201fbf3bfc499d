#include "support/screen_probes.h"

#include <QLabel>

QLabel* snack(QWidget* w) {
    // At the foot of a screen's window, or in a dialog's own column (not a dialog's over it).
    QWidget* window = w->window();
    QLabel* last = nullptr;
    for (QLabel* bar : window->findChildren<QLabel*>(QStringLiteral("snackBar")))
        if (bar->window() == window && !bar->isHidden() && bar->parentWidget() && !bar->parentWidget()->isHidden())
            last = bar;
    return last;
}

QString snackText(QWidget* w) {
    QLabel* bar = snack(w);
    return bar ? bar->text() : QString();
}

QString snackColour(QWidget* w) {
    QLabel* bar = snack(w);
    if (!bar) return {};
    const QString css = bar->styleSheet();
    const int at = css.indexOf(QLatin1String("background: "));
    return at < 0 ? QString() : css.mid(at + 12, 7);
}
