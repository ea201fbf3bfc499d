#include "support/screen_probes.h"

#include <QLabel>

QLabel* snack(QWidget* w) {
    const auto bars = w->window()->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
    return bars.isEmpty() ? nullptr : bars.last();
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
