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

// One write the server refused at a replay, kept aside in `offline_sync_rejected`, as the person
// reads it: which record, what change, the server's reason and when.
struct RefusedEntry {
    // The record's kind, in the shop's words (each has its own label).
    enum class Kind {
        GlassesOrder,
        RepairJob,
        Sale,
        Expense,
        Vendor,
        LedgerEntry,
        FrameStockChange,
        LensStockChange,
        SpectacleLens,
        Frame,
        ContactLens,
        Product,
        ShopProfile,
        DeviceRegistration,
        Other, // any other path (`path` names it)
    };
    enum class Change {
        New,      // POST
        Changed,  // PUT or PATCH
        Unreadable, // the kept text is no queue entry that can be read
    };
    QString entryText; // the queue entry as it waited in the write queue
    Kind kind = Kind::Other;
    Change change = Change::Unreadable;
    QString path;      // the backend path, without its query
    QString name;      // what names the record in its body (a customer, a brand...), "" when none
    QString serial;    // its serial, "" when none
    QString statusSet; // for a change of an order or a repair job: the status it sets, "" when none
    // False for an entry kept aside by an earlier version, which kept the entry alone.
    bool reasonRecorded = false;
    QString reason;        // the server's `message`, "" when it gave none
    int status = 0;        // the server's status, 0 when not recorded
    qint64 refusedAtMs = 0; // when it was refused, 0 when not recorded
    qint64 madeAtMs = 0;    // when the entry was made (its `timestamp`), 0 when it holds none
};

// How the last replay ended.
struct SyncRun {
    int sent = 0;         // records the server took
    int refused = 0;      // entries moved aside as refused
    bool stopped = false; // it ended before going through the queue (no connection, no answer, a failure)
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
    // The outcome of the last replay that ran (a call refused because one was running changes
    // nothing).
    static SyncRun lastRun();
    // Takes a write-queue entry the server will never take out of the queue and keeps it aside
    // (`offline_sync_rejected`), with the server's reason (its message; "" when it gave none,
    // `status` then says what it answered) and the time; the entries queued because of it (those
    // naming it in `follows`, and theirs in turn) go with it, unsent, with the same reason, all in
    // one transaction. Each moved while a replay runs counts among that run's refused (lastRun).
    // Answers the keys of the entries moved, or nullopt with *error when the store failed (nothing
    // was moved then).
    static std::optional<QStringList> moveAside(const QString& entryText, const QString& reason, int status = 0,
                                                QString* error = nullptr);
    // Every entry kept aside, oldest first; those kept by an earlier version (the entry's text
    // alone) read without reason or time. An empty list with *error when the store cannot be read.
    static QVector<RefusedEntry> refusedEntries(QString* error = nullptr);
    // One stored item of `offline_sync_rejected`, in either form.
    static RefusedEntry readRefused(const QString& storedText);
    static QCoro::Task<bool> checkInternet();

    static bool isSyncing();

    // The client that sends (and queues); the global apiService unless a test sets another.
    static void setApiService(ApiService* api);

private:
    static ApiService& api();
};
