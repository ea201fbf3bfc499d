/*
 * Turns the clock's reading into a serial, remembering the last one in the preferences.
 */
#include "services/provisional_serial.h"

#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"

QString provisionalOrderSerial() {
    Preferences& prefs = Preferences::instance();
    const QString key = QLatin1String(prefkeys::provisionalSerialLastMs);
    qint64 ms = seams::clock().nowMs();
    // Last 1000 with a reading of 990 or 1000 gives 1001.
    if (const auto last = prefs.getInt(key); last && *last >= ms) ms = *last + 1;
    prefs.setInt(key, ms);
    return QStringLiteral("OF-") + QString::number(ms).mid(2);
}
