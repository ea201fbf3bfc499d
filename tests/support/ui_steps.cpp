#include "support/ui_steps.h"

#include "support/screen_probes.h"
#include "support/ui_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QtTest>

void clickAt(QWidget* target, QPoint local) {
    QVERIFY(target);
    QVERIFY(uiinput::click(target, local));
}

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString snackTone(QWidget* w) {
    QLabel* bar = snack(w);
    if (!bar) return {};
    const QString css = bar->styleSheet();
    if (css.contains(QLatin1String("#1b5e20"))) return QStringLiteral("green");
    if (css.contains(QLatin1String("#ef6c00"))) return QStringLiteral("orange");
    if (css.contains(QLatin1String("#c62828"))) return QStringLiteral("red");
    return QStringLiteral("plain");
}

QStringList clippedLabels(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root) || l->text().isEmpty() || !l->pixmap().isNull()) continue;
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        if (l->height() < needed || (!l->wordWrap() && l->width() < l->sizeHint().width()))
            out << QStringLiteral("%1 (%2x%3)").arg(l->text()).arg(l->width()).arg(l->height());
    }
    return out;
}
