#include "ui/shell/startup_services.h"

#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "services/device_service.h"

bool initFirebase(QString* error) {
    const Settings& s = Settings::instance();
    for (const char* key : {"firebase_api_key", "firebase_project_id", "firebase_auth_url"}) {
        if (s.value(QString::fromLatin1(key)).trimmed().isEmpty()) {
            if (error) *error = QStringLiteral("the setting %1 is empty").arg(QLatin1String(key));
            return false;
        }
    }
    // Loads the persisted user from disk; the first sign-in event follows on the event loop.
    // The signed-in owner's ID token goes with every backend request.
    installFirebaseCredentials(FirebaseAuth::instance());
    return true;
}

void startDeviceRegistration() {
    DeviceService::startInBackground();
}
