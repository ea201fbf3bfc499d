#include "support/shortcuts.h"

#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/whatsapp_service.h"

namespace shortcuts {

Preferences& prefs() { return Preferences::instance(); }

QString storedPref(const char* key) { return prefs().stringOr(QLatin1String(key)); }

WhatsAppService& wa() { return WhatsAppService::instance(); }

QStringList offlineQueue() { return prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)); }

int queueLength() { return int(offlineQueue().size()); }

} // namespace shortcuts
