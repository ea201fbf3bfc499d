/*
 * Obtains the installation's device prefix from the server once and keeps it in the preferences,
 * from where later calls answer without a request. ensureDeviceRegistered does the work;
 * startInBackground runs it detached and logs a failure. The stored device id is reused by later
 * attempts, so the request body stays the same for the same user, and alreadyQueued relies on that
 * to recognise a registration still waiting in the write queue.
 */
#include "services/device_service.h"

#include "core/api_service.h"
#include "core/json.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"

namespace {

// True when the write queue already holds this very registration (kept with its path, or with a
// full address by an earlier version): offline starts then do not pile up one more copy each.
bool alreadyQueued(const Json& body) {
    const QStringList entries = Preferences::instance().stringListItemsHolding(QLatin1String(prefkeys::offlineSyncQueue),
                                                                               DeviceService::registerPath());
    // An entry that does not parse or is not an object is skipped. A match needs the path, POST
    // and an equal body, so a registration waiting for another user_id counts as a different one.
    for (const QString& text : entries) {
        const auto entry = json::parse(text);
        if (!entry || !entry->is_object()) continue;
        if (ApiService::queuedPath(json::text(*entry, "endpoint")) == DeviceService::registerPath() &&
            json::text(*entry, "method") == QLatin1String("POST") && entry->contains("body") && (*entry)["body"] == body)
            return true;
    }
    return false;
}

} // namespace

QString DeviceService::registerPath() { return SyncService::kDeviceRegistrationPath; }

QCoro::Task<DeviceRegistration> DeviceService::ensureDeviceRegistered() {
    Preferences& prefs = Preferences::instance();
    DeviceRegistration result;
    const QString storedPrefix = prefs.stringOr(QLatin1String(prefkeys::devicePrefix));
    QString deviceId = prefs.stringOr(QLatin1String(prefkeys::deviceId));
    const QString userId = prefs.stringOr(QLatin1String(prefkeys::userId));

    if (userId.isEmpty()) {
        result.error = kNoSession;
        co_return result;
    }
    // Stored before any request goes out, so a failed attempt is repeated with the same id. This
    // step stands ahead of the prefix check and therefore also fills in a missing id when a prefix
    // is already stored.
    if (deviceId.isEmpty()) {
        deviceId = seams::uuid().v4();
        prefs.setString(QLatin1String(prefkeys::deviceId), deviceId);
    }
    if (!storedPrefix.isEmpty()) {
        result.ok = true;
        result.prefix = storedPrefix;
        co_return result;
    }

    Json body = Json::object();
    body["user_id"] = userId.toStdString();
    body["device_id"] = deviceId.toStdString();
    const OfflineFallback fallback = alreadyQueued(body) ? OfflineFallback::Skip : OfflineFallback::Use;

    result.sent = true;
    // A background task: a 401 here is only logged and never ends the session by itself.
    RequestOptions options;
    options.reportRejection = false;
    const ApiResponse r = co_await ApiService::instance().post(registerPath(), body, fallback, options);
    if (!r.ok()) {
        result.error = r.errorText;
        co_return result;
    }
    // The prefix decides success, not the status alone: a missing, non-text or empty one fails,
    // and device_prefix stays unset so that the next call asks again.
    const Json* prefix = json::member(r.data, "prefix");
    if (!prefix || !prefix->is_string() || prefix->get<std::string>().empty()) {
        result.error = r.isOfflineAnswer() ? QStringLiteral("No answer from the server; the registration waits in the offline queue")
                                           : QStringLiteral("The server answered without a device prefix");
        co_return result;
    }
    result.prefix = QString::fromStdString(prefix->get<std::string>());
    prefs.setString(QLatin1String(prefkeys::devicePrefix), result.prefix);
    result.ok = true;
    co_return result;
}

// The lambda must stay free of captures: its closure is destroyed at the end of the statement,
// while the coroutine may still be suspended and would then read captured values that are gone.
void DeviceService::startInBackground() {
    // The task runs on after this returns; nobody waits for it.
    [[maybe_unused]] auto task = []() -> QCoro::Task<void> {
        const DeviceRegistration r = co_await ensureDeviceRegistered();
        if (!r.ok) logLine(lcShop, QStringLiteral("Device registration warning: ") + r.error);
    }();
}
