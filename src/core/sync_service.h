#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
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
    QString key;        // for Queued: the idempotency key of its entry, which the writes queued
                        // because of it name (queueFollowing)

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
    // job, a stock correction, the lab's ledger entry): sent as queueRequest sends when the write
    // it follows was sent (`lead` empty), or, once that went to the write queue (`lead`: the key
    // of its entry, QueueResult::key), put in the queue behind it at once, naming it, so that a
    // replay sends both in their order and moves this one aside, unsent, when the server refuses
    // the lead. Answers the server's refusal or the failure, when there was one.
    static QCoro::Task<std::optional<QString>> queueFollowing(Json body, QString endpoint, QString lead,
                                                              QString method = QStringLiteral("POST"));
    // Whether the connectivity probe says there is no connection: queueRequest then keeps the
    // record without trying to send it.
    static bool noConnection();
    // For bulk saves without a connection: what queueRequest does then, for many records at once,
    // in one transaction (one disk flush). Each is answered Queued only once the lot committed;
    // a record holding a password, or all of them when the store fails, are answered Failed.
    static QVector<QueueResult> queueAllOffline(const QVector<Json>& bodies, const QString& endpoint,
                                                const QString& method, const QString& follows = {});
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
    // Replays the queue oldest first; answers how many of the shop's records went out. What is
    // sent is what is stored: an entry whose body the replay completes (the shop's id) is stored
    // so first, under its key, so that a resend after a lost answer is the same request. Once a
    // change (PUT, PATCH) carrying a version is taken, the changes of the same record waiting
    // behind it that carry the same version (made on top of it, from the same read) are stored at
    // the version the server answered; a change made from another read keeps its own. Both hold
    // across stopped runs, lost answers and restarts.
    static QCoro::Task<int> processSyncQueue();
    // Moves a queue entry to the refused entries (`offline_sync_rejected`), the entries queued
    // because of it (those naming it in `follows`, and theirs in turn) with it, unsent, in one
    // transaction. Each is kept as its entry's text with `reason` added (the lead's reason for
    // all). Answers the keys of the entries moved, or nullopt with *error when the store failed
    // (nothing was moved then).
    static std::optional<QStringList> moveAside(const QString& entryText, const QString& reason, QString* error = nullptr);
    static QCoro::Task<bool> checkInternet();

    static bool isSyncing();

    // The client that sends (and queues); the global apiService unless a test sets another.
    static void setApiService(ApiService* api);

private:
    static ApiService& api();
};
