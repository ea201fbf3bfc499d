#include "ui/shell/main_window.h"

#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QEvent>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quorvel Ridadi Desktop"));
    resize(1280, 800);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the dialog's own show handling, so Qt does not place it again.
    if (event->type() == QEvent::Show && watched->isWidgetType() && !event->spontaneous()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && (type == Qt::Dialog || type == Qt::Sheet) && w != this &&
            widgethost::applicationWindowOf(w) == this)
            widgethost::placeInside(w, this);
    }
    return QMainWindow::eventFilter(watched, event);
}
