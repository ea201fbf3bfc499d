#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <QVector>

#include <map>
#include <optional>

// How a record handed to SyncService::queueRequest ended.
struct QueueResult {
    enum class Outcome {
        Sent,    // the server took it (a 2xx answer)
        Queued,  // kept in the write queue, to be sent by a replay: no connection, no answer (the REST
                 // client kept it), or the server failed (5xx, 408, 429)
        Refused, // the server refused it (a 4xx answer): nothing is kept, the caller shows the error
        Failed,  // could not be sent and may not be kept (the body holds a password)
    };
    Outcome outcome = Outcome::Sent;
    int status = 0;     // the server's status, for Refused
    QString message;    // the server's message, or the failure's text
    ApiResponse response;

    // True when the server took the record, as the forms' "sent" colour means.
    bool sent() const { return outcome == Outcome::Sent; }
    // True when the record waits in the write queue, whichever layer put it there.
    bool queued() const { return outcome == Outcome::Queued; }
};

// Saves records (sent at once with a connection, else kept in the write queue) and replays the
// queue on request.
class SyncService {
public:
    // A PUT or PATCH of a record that already has a change waiting in the queue waits behind it
    // (Queued) without trying the server: sent ahead, the older change would overwrite it at the
    // replay.
    static QCoro::Task<QueueResult> queueRequest(Json body, QString endpoint, QString method);
    // A write that follows another one (the sale of an advance taken with an order or a repair
    // job, a stock correction): sent as queueRequest sends, or, once the write it follows went to
    // the write queue (`behindQueued`), put in the queue behind it at once, so that a replay sends
    // both in their order. Answers the server's refusal or the failure, when there was one.
    static QCoro::Task<std::optional<QString>> queueFollowing(Json body, QString endpoint, bool behindQueued,
                                                              QString method = QStringLiteral("POST"));
    // Whether the connectivity probe says there is no connection: queueRequest then keeps the
    // record without trying to send it.
    static bool noConnection();
    // For bulk saves without a connection: what queueRequest does then, for many records at once,
    // in one transaction (one disk flush). Each is answered Queued only once the lot committed;
    // a record holding a password, or all of them when the store fails, are answered Failed.
    static QVector<QueueResult> queueAllOffline(const QVector<Json>& bodies, const QString& endpoint,
                                                const QString& method);
    static QString _normalizeEndpoint(const QString& endpoint, const Json& body);
    // A stored record as the changes waiting in the write queue will leave it: the members of each
    // PUT or PATCH kept for it (by the signed-in account, or before sign-in), oldest first, written
    // over `record`. Keyed by the record's path on the backend; only paths under `under` (such as
    // "/api/prescriptions/") are read. A list read from the server or the read cache shows its
    // rows through this, as every change of a row starts from the row shown.
    static std::map<QString, Json> queuedChanges(const QString& under);
    static Json withQueuedChanges(const std::map<QString, Json>& changes, const QString& path, Json record);
    // This installation's registration with the backend (DeviceService): kept in the write queue
    // like any write that got no answer, but no record of the shop's, so it is neither counted
    // among the records waiting nor among those a replay uploaded.
    static inline const QString kDeviceRegistrationPath = QStringLiteral("/api/device/register");
    // The shop's records waiting in the write queue (the device registration not counted).
    static int getQueueLength();
    // Replays the queue oldest first; answers how many of the shop's records went out.
    static QCoro::Task<int> processSyncQueue();
    static QCoro::Task<bool> checkInternet();

    static bool isSyncing();

    // The client that sends (and queues); the global apiService unless a test sets another.
    static void setApiService(ApiService* api);

private:
    static ApiService& api();
};
