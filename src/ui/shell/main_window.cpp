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

bool MainWindow::isDialogOverThis(QWidget* w) const {
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Dialog || type == Qt::Sheet) && w != this &&
           widgethost::applicationWindowOf(w) == this;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return QMainWindow::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);
    // Seen before the dialog's own show handling, so Qt does not place it again.
    if (event->type() == QEvent::Show && !event->spontaneous() && isDialogOverThis(w)) widgethost::placeInside(w, this);
    // A shown dialog whose content grows (a message under a field, a longer text) grows with it.
    // A window's layout keeps it no lower than its minimum height, and that leaves out how many
    // lines its wrapped texts take at the window's width: they would be squeezed and cut.
    if (event->type() == QEvent::LayoutRequest && w->isVisible() && w->layout() && isDialogOverThis(w)) {
        w->layout()->activate();
        const int needs = w->heightForWidth(w->width());
        if (needs > w->height()) {
            w->resize(w->width(), needs);
            widgethost::placeInside(w, this);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
