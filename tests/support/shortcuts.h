#pragma once

#include <QStringList>

class Preferences;
class WhatsAppService;

// The program's single instances and stored state, as many tests reach for them.
namespace shortcuts {

Preferences& prefs();
// The text stored under `key` in the preferences; empty when none.
QString storedPref(const char* key);
WhatsAppService& wa();
// The writes waiting in the offline queue, oldest first, each as its stored text.
QStringList offlineQueue();
int queueLength();

} // namespace shortcuts
