#include "ui/platform/dialog_runner.h"

#include "core/signal_wait.h"
#include "ui/widgets/dialog_placer.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>

QWidget* dialogParent() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

QCoro::Task<int> runDialog(QDialog* dialog) {
    if (!dialog) co_return int(QDialog::Rejected);
    // Set up before the dialog opens, so no answer is missed; a dialog destroyed first ends the
    // wait empty.
    SignalWait finished(dialog, &QDialog::finished);
    DialogPlacer::place(dialog);
    dialog->open();
    const auto result = co_await finished;
    co_return result.value_or(int(QDialog::Rejected));
}
