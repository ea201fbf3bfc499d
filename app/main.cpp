#include "core/preferences.h"
#include "platform/font_config_ahead.h"
#include "platform/heap_ahead.h"
#include "ui/app_root.h"

#include <QApplication>

int main(int argc, char** argv) {
    // fontconfig's configuration is read beside the application object's making: the first
    // window's fonts wait for it.
    FontConfigAhead::start();
    // The names name the data folder, where the preferences store is looked for.
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel Ridadi Desktop"));
    // The preferences store is the first thing the program opens: its driver loads meanwhile.
    Preferences::loadDriverAhead();
    // The heap the first window is built and painted in, mapped in beside this thread rather
    // than a page fault at a time on it: 2.5 MB for the small blocks of the application object
    // and the first screen (about 2 MB), then 4.5 MB for the window's 1280x800 backing store
    // (4 MB). Started here, it is ready before a stored session's first, short frame.
    mapHeapAheadBeside(std::size_t(2560) << 10, std::size_t(4608) << 10);
    QApplication app(argc, argv);
    return runApplication(app);
}
