#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <coroutine>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace net {
class Client;
}

// Why a read has nothing of the shop's to show: no connection and no copy kept from an earlier
// answer (offline), or a failure (a refusal, an unusable answer, a missing network module). A list
// or figure that could not be loaded shows this, never the look of a list that is really empty.
struct NotLoaded {
    enum class Kind { Offline, Failed };
    Kind kind = Kind::Failed;
    QString reason; // the failure's text; may be empty when offline

    static NotLoaded offline(QString reason = {}) { return {Kind::Offline, std::move(reason)}; }
    static NotLoaded failed(QString reason) { return {Kind::Failed, std::move(reason)}; }
    bool isOffline() const { return kind == Kind::Offline; }
    // The translated text shown in place of the list or figure.
    QString text() const;
};

// What ApiService answers: the status, the decoded data and the URL, whether it failed and
// how, and where the answer came from. A cache hit has no `offline` member in its data, yet it
// is not fresh: callers that must tell look at `source`.
struct ApiResponse {
    enum class Error {
        None,        // an answer from 200 to 299, or a synthesised answer
        ErrorAnswer, // the server answered with another status
        NoAnswer,    // no answer: connection refused, reset, time-out...
        Invalid,     // the request was not sent (a body that is not an object)
    };
    enum class Source { Server, Cache, Offline };

    int status = 0;
    Json data;    // decoded JSON; a JSON string when the body was not JSON; null when empty
    QString url;  // the URL that was requested
    Error error = Error::None;
    Source source = Source::Server;
    QString errorText; // the failure's text
    // For the answer a read got in place of its own (the read cache's copy, the stand-in answer
    // without data): how the request itself failed (ErrorAnswer: the server answered with an
    // error, so the shop is not offline), its text in errorText.
    Error stoodInFor = Error::None;

    bool ok() const { return error == Error::None; }
    bool fromServer() const { return source == Source::Server; }
    bool isOfflineAnswer() const { return source == Source::Offline; }
    // The `message` member of the data, when there is one.
    QString message() const;
    // For a read: nothing when the data is the server's or the read cache's copy of it; else
    // why there is none (the synthesised offline answer holds an empty list that is not the
    // shop's).
    std::optional<NotLoaded> notLoaded() const;
};

enum class OfflineFallback { Use, Skip };

// Per-request extras.
struct RequestOptions {
    // Sent as the Idempotency-Key header of a write, so a write that is sent again (after a lost
    // answer, or from the write queue) makes no second record. Made when the record is first
    // handed over; empty: a new one is made.
    QString idempotencyKey;
    // Whether a 401 is reported through sessionRejected. Callers that handle a refusal of
    // their own (device registration at start-up only logs) turn it off.
    bool reportRejection = true;
};

// The one client through which screens and services reach the backend REST service. Reads that
// fail are answered from the read cache; writes that get no answer wait in the write queue.
class ApiService : public QObject {
    Q_OBJECT
public:
    // Requests that this client keeps on the wire at once per host (scheme, host and port), as
    // many as Qt opens connections to one host. More wait here, before they are handed to Qt, so
    // that the time limits count only from when a request is really on its way.
    static constexpr int kMaxPerHost = 6;

    // The program-wide client (`apiService`), created at first use.
    static ApiService& instance();
    explicit ApiService(QObject* parent = nullptr);
    ~ApiService() override;

    // A path that begins with "/api/" is resolved against the backend base URL (a setting);
    // a full URL is used as it is.
    QCoro::Task<ApiResponse> get(QString url, std::optional<Json> params = std::nullopt);
    QCoro::Task<ApiResponse> post(QString url, Json body, OfflineFallback fallback = OfflineFallback::Use,
                                  RequestOptions options = {});
    QCoro::Task<ApiResponse> put(QString url, Json body, OfflineFallback fallback = OfflineFallback::Use,
                                  RequestOptions options = {});
    QCoro::Task<ApiResponse> patch(QString url, Json body, OfflineFallback fallback = OfflineFallback::Use,
                                  RequestOptions options = {});
    QCoro::Task<ApiResponse> del(QString url);
    // A write with the method by name ("POST", "PUT", "PATCH").
    QCoro::Task<ApiResponse> write(QString method, QString url, Json body, OfflineFallback fallback,
                                   RequestOptions options = {});

    // The HTTP exchange alone: same base URL, headers, credential and time-outs, no cache and no
    // queue.
    QCoro::Task<ApiResponse> send(QString method, QString url, std::optional<Json> params, std::optional<Json> body,
                                  RequestOptions options = {});

    QString baseUrl() const;
    QUrl resolve(const QString& url, const std::optional<Json>& params = std::nullopt) const;

    QString _getCacheKey(const QString& url, const std::optional<Json>& params) const;
    // The backend path that `url` names: a full address on the backend loses the base URL, and a
    // query written into it is dropped ("http://host/api/x?page=1" and "/api/x" both give "/api/x").
    QString backendPath(const QString& url) const;
    // Every answer the read cache keeps for GETs of the list `url` names (with any query), as
    // stored, whichever way each caller spelled its address: the path alone or the full address,
    // with the query as parameters or written into the address.
    std::vector<Json> cachedAnswers(const QString& url);
    // A change of the record at `url` ("/api/prescriptions/<id>") that the server took: the read
    // cache's copies of it (in the answers of its list and its own answer) take the members of
    // `record` as the server answered it, so that offline the shop sees what it did online.
    // Called for every PUT and PATCH the server took. The record is kept once (by its list and
    // id) with the read cache's clock reading, and a copy takes it when it is served from the
    // cache, if it was asked for before the change: the change costs what the record costs,
    // whatever the cache holds.
    void refreshCachedCopies(const QString& url, const Json& record);
    // Keeps a read's answer under `key`, as asked for now.
    void _saveToDiskCache(const QString& key, const Json& data);
    // The answer kept under `key`, with the changes taken since it was asked for.
    std::optional<Json> _loadFromDiskCache(const QString& key);
    // Answers false when the entry could not be stored (the failure is logged).
    bool _queueOfflineRequest(const QString& url, const QString& method, const Json& body,
                              const QString& idempotencyKey = {});

    // The JSON text of a write-queue entry, members in their stored order: `endpoint`, `method`,
    // `body`, `timestamp`, then the account that made it (`uid`, the stored session id), the
    // write's `idempotency_key` and, for a write queued because of another one (the sale of an
    // advance behind its order), that one's key as `follows`. The endpoint is kept as its path on the backend (query included)
    // when it is given as the backend's full address, so that a replay goes to the backend the
    // settings name then.
    static QString queueEntryText(const QString& endpoint, const QString& method, const Json& body, qint64 timestampMs,
                                  const QString& idempotencyKey = {}, const QString& follows = {});
    // Where a write-queue entry's endpoint is sent: an entry keeps the backend's path, but one
    // kept by an earlier version may hold a full address, maybe of a backend whose address has
    // changed since; that goes to the backend of the settings (the part from "/api/" on). Any
    // other full address is answered as it is.
    static QString queuedPath(const QString& endpoint);
    // The signed-in account's id (stored `uid`, else `user_id`).
    static QString sessionAccountId();
    // Paths that go out without a credential.
    static bool isCredentialExempt(const QString& method, const QString& url);

    // The connection as the latest request found it: the one state that every place showing the
    // connection reads (the side bar, the dashboard's sync control).
    enum class Connection {
        Live,       // the latest request got an answer (any status, an error answer too)
        Offline,    // it got none (refused, reset, timed out)
        CannotSend, // it could not be sent at all (the network module cannot be loaded)
    };
    // Live until the first request ends.
    Connection connection() const { return m_connection; }
    // Whether the latest request that went out got an answer (any status).
    bool serverReachable() const { return m_connection == Connection::Live; }
    // What every place that shows the connection says while it is not live, translated:
    // "Offline", or that the program cannot connect at all; empty while live (each place has
    // its own words for that).
    static QString notLiveText(Connection connection);

signals:
    // connection() changed: the shop went offline, came back, or cannot send at all.
    void reachabilityChanged(bool reachable);
    // The server answered 401 to a request made with the session's credential: the session is
    // no longer valid and the user must sign in again (the write queue is kept).
    void sessionRejected(const QString& url);

private:
    // The read cache's keys of the answers for GETs of `url` (any query, any spelling).
    QStringList cachedKeys(const QString& url) const;
    // The path under which the read cache's books know the answers for `url` and the changes of
    // the records there: its backend path, ids as written (not percent-encoded).
    QString booksPath(const QString& url) const;
    // The books' path of the answer kept under `key`.
    QString cachedPath(const QString& key) const;
    void keepAnswer(const QString& key, const QString& path, const Json& data, qint64 asked);
    // The kept changes of records in `answer` (the answer for `path`) taken after `asked`.
    void takeKeptChanges(Json& answer, const QString& path, qint64 asked) const;
    // Gives the answers an earlier version kept their paths in the books.
    void placeEarlierAnswers();

    struct HostSlots {
        int inFlight = 0;
        std::deque<std::coroutine_handle<>> waiters; // oldest first
    };
    class SlotWait;
    SlotWait acquireSlot(const QString& host);
    void releaseSlot(const QString& host);

    void noteConnection(Connection connection);

    net::Client* m_net;
    Connection m_connection = Connection::Live;
    std::map<QString, HostSlots> m_slots; // node-based: a waiter's HostSlots stays where it is
    std::map<QString, int> m_reading;     // the books' paths of the GETs on their way, how many each
};
