#include "platform/font_config_ahead.h"
#include "ui/app_root.h"

#include <QApplication>

int main(int argc, char** argv) {
    // fontconfig's configuration is read beside the application object's making: the first
    // window's fonts wait for it.
    FontConfigAhead::start();
    // The names name the data folder, where the preferences store is looked for.
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel Ridadi Desktop"));
    QApplication app(argc, argv);
    return runApplication(app);
}
