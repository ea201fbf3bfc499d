#include "ui/app_root.h"

#include "ui/shell/main_window.h"

#include <QApplication>

int runApplication(QApplication& app) {
    MainWindow window;
    window.show();
    return app.exec();
}
