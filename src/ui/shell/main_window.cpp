#include "ui/shell/main_window.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quorvel Ridadi Desktop"));
    resize(1280, 800);
}

MainWindow::~MainWindow() = default;
