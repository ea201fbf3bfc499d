#include "ui/platform/dialog_runner.h"

#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QDialog>
#include <QFuture>
#include <QMainWindow>
#include <QPromise>
#include <QCoroFuture>
#include <memory>

QWidget* dialogParent() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

QCoro::Task<int> runDialog(QDialog* dialog) {
    if (!dialog) co_return int(QDialog::Rejected);
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> future = promise->future();
    promise->start();
    auto settle = [promise](int result) {
        if (promise->future().isFinished()) return;
        promise->addResult(result);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(QDialog::Rejected); });
    widgethost::placeBeforeShow(dialog);
    dialog->open();
    co_await future;
    co_return future.resultCount() > 0 ? future.result() : int(QDialog::Rejected);
}
