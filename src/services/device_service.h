#pragma once

#include <QCoroTask>
#include <QString>

// What a registration attempt ended with.
struct DeviceRegistration {
    bool ok = false;
    bool sent = false; // a request went to the backend (none when a prefix was stored already)
    QString prefix;    // the stored or newly given prefix
    QString error;     // the failure's text
};

// Registers this installation with the backend once: a version-4 `device_id` made here, and the
// `device_prefix` that the backend gives for it.
class DeviceService {
public:
    static inline const QString kNoSession = QStringLiteral("user_id not found. Please logout & then login again.");

    // Without a stored user_id: fails with kNoSession, nothing stored. Makes and stores
    // device_id when there is none; while no device_prefix is stored, POSTs {user_id,
    // device_id} to the backend base URL + "/api/device/register" and stores the answer's
    // `prefix`. An answer without a prefix (the offline answer included) fails and stores
    // nothing. With a stored prefix nothing is sent.
    static QCoro::Task<DeviceRegistration> ensureDeviceRegistered();

    // Starts ensureDeviceRegistered right after start-up without waiting for it; a failure is
    // only logged ("Device registration warning: " and its text).
    static void startInBackground();

    // The path it is sent to on the backend, and kept under in the write queue, so that an
    // identical waiting entry can be recognised. Such an entry is no record of the shop's: it is
    // not counted among the records waiting (SyncService::getQueueLength).
    static QString registerPath();
};
