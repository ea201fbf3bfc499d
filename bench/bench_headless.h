#pragma once

#include <QByteArray>
#include <QtGlobal>

// Benchmarks run where the tests run: without a display they draw on the offscreen platform
// instead of aborting with "could not connect to display". A platform named by the caller, or
// a display that is there, is left alone. Call it first in main(), before the application
// object exists.
inline void useOffscreenWithoutDisplay() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}
