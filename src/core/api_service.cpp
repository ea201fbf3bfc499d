#include "core/api_service.h"
#include "core/wire_readers.h"

#include "core/credentials.h"
#include "core/localization.h"

#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/query.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/net.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Both limits measure silence, not total duration: a download of 20 s passes as long as no gap
// between progress signals reaches the receive limit.
constexpr auto kConnectTimeout = 4000ms;
constexpr auto kReceiveTimeout = 4000ms;

// Decides whether a 200 answer is worth storing. Null and the empty string are not; an empty array
// or object is, so a list that is really empty can be served from the cache later.
bool hasData(const Json& data) {
    if (data.is_null()) return false;
    if (data.is_string()) return !data.get<std::string>().empty();
    return true;
}

// Never fails: an empty body gives null, and text that does not parse (an HTML error page, say) is
// kept whole as a JSON string. Code that wants members must therefore check is_object() first, as
// message() does.
Json decodeBody(const QByteArray& bytes) {
    if (bytes.isEmpty()) return nullptr;
    if (auto parsed = json::parse(bytes)) return *parsed;
    return bytes.toStdString();
}

// Looks at the top-level members only; write() uses it to keep such a body out of the queue.
bool holdsPassword(const Json& body) { return body.is_object() && body.contains("password"); }

// A full address on the backend of the settings as its path there (query kept); anything else as
// it is.
QString withoutBackendBase(const QString& url, const QString& base) {
    if (!base.isEmpty() && url.startsWith(base) && url.mid(base.size()).startsWith(QLatin1Char('/'))) return url.mid(base.size());
    return url;
}

QString offlineMessage(const QString& method) {
    if (method == QLatin1String("PUT")) return QStringLiteral("Updated locally for offline sync");
    if (method == QLatin1String("PATCH")) return QStringLiteral("Patched locally for offline sync");
    return QStringLiteral("Saved locally for offline sync");
}

QString offlineNotice(const QString& method) {
    if (method == QLatin1String("PUT")) return QStringLiteral("📡 Offline Mode Notice for PUT ");
    if (method == QLatin1String("PATCH")) return QStringLiteral("📡 Offline Mode Notice for PATCH ");
    return QStringLiteral("📡 Offline Mode Notice for POST ");
}

// Status 200 with error left at None makes ok() true for a made-up answer, so `source` is what
// tells it from one the server gave.
ApiResponse synthesised(const QString& url, Json data, ApiResponse::Source source) {
    ApiResponse r;
    r.status = 200;
    r.data = std::move(data);
    r.url = url;
    r.source = source;
    return r;
}

} // namespace

QString NotLoaded::text() const {
    if (kind == Kind::Offline) return trKey("not_loaded_offline");
    return trKey("not_loaded_failed", {{QStringLiteral("reason"), reason}});
}

std::optional<NotLoaded> ApiResponse::notLoaded() const {
    // The server answered the read with an error and nothing was kept: a failure, not offline.
    if (source == Source::Offline && stoodInFor == Error::ErrorAnswer) return NotLoaded::failed(errorText);
    if (source == Source::Offline || error == Error::NoAnswer) return NotLoaded::offline(errorText);
    if (error == Error::None) return std::nullopt;
    // The reason falls back in steps: the server's own message, then errorText, then the bare
    // status, so a failure is not shown without a text.
    QString why = message();
    if (why.isEmpty()) why = errorText;
    if (why.isEmpty()) why = QStringLiteral("HTTP %1").arg(status);
    return NotLoaded::failed(why);
}

QString ApiResponse::message() const {
    if (data.is_object()) return json::text(data, "message");
    return {};
}

// The pointer is static and the object is not deleted, so the client stays usable until the
// process ends, also from destructors of other static objects.
ApiService& ApiService::instance() {
    static ApiService* service = new ApiService();
    return *service;
}

ApiService::ApiService(QObject* parent) : QObject(parent), m_net(new net::Client(this)) {}

ApiService::~ApiService() = default;

// Takes a free place at once, or waits in line until releaseSlot hands one over.
class ApiService::SlotWait {
public:
    explicit SlotWait(HostSlots& line) : m_line(line) {}
    // Counts the place as taken before the coroutine goes on. A waiter does not count itself on
    // resuming, because releaseSlot leaves the finished request's count in place for it.
    bool await_ready() {
        if (m_line.inFlight >= kMaxPerHost) return false;
        ++m_line.inFlight;
        return true;
    }
    // The handle is resumed later by releaseSlot, so each coroutine that passes acquireSlot has to
    // call releaseSlot once, or those behind it wait for good.
    void await_suspend(std::coroutine_handle<> waiter) { m_line.waiters.push_back(waiter); }
    void await_resume() const {}

private:
    HostSlots& m_line;
};

// The first request to a host creates its line with nothing in flight. Lines are not erased, so
// the reference held by SlotWait stays valid while it waits.
ApiService::SlotWait ApiService::acquireSlot(const QString& host) {
    return SlotWait(m_slots[host]);
}

void ApiService::releaseSlot(const QString& host) {
    HostSlots& line = m_slots[host];
    if (line.waiters.empty()) {
        // The count drops only when nobody waits. With 6 in flight and a seventh waiting, it stays
        // at 6 while the place changes hands, so a request that arrives before the waiter resumes
        // cannot slip in ahead of it.
        --line.inFlight;
        return;
    }
    // The place passes straight to the oldest waiter; it resumes from the event loop, not
    // inside the coroutine that is finishing here.
    const std::coroutine_handle<> next = line.waiters.front();
    line.waiters.pop_front();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

QString ApiService::baseUrl() const {
    QString base = Settings::instance().value(QStringLiteral("backend_url"));
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QUrl ApiService::resolve(const QString& url, const std::optional<Json>& params) const {
    QString full = url;
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        full = baseUrl() + (url.startsWith(QLatin1Char('/')) ? url : QLatin1Char('/') + url);
    // Parameters join a query already in the address: "/api/x?page=1" with {"size":20} continues
    // with "&", while "/api/x" starts one with "?". Null and empty parameters leave the address
    // alone.
    if (params && params->is_object() && !params->empty()) {
        const QString query = buildQueryString(*params);
        full += (full.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
    }
    // fromEncoded takes percent escapes in the text as escapes, so an id that is already encoded
    // is not encoded a second time.
    return QUrl::fromEncoded(full.toUtf8(), QUrl::TolerantMode);
}

// The key keeps the caller's spelling: "/api/x?page=1" and "/api/x" with {"page":1} are stored as
// two entries. cachedKeys and cachedPath take this layout apart again, so a change here must be
// made there too, and keys already on disk keep the old form.
QString ApiService::_getCacheKey(const QString& url, const std::optional<Json>& params) const {
    return QLatin1String(prefkeys::httpCachePrefix) + url + QLatin1Char('_') + (params ? json::dump(*params) : QString());
}

// The base goes first, then the query. A full address on another host keeps its scheme and host,
// so it cannot be confused with a backend path.
QString ApiService::backendPath(const QString& url) const {
    QString path = url;
    const QString base = baseUrl();
    if (!base.isEmpty() && path.startsWith(base) && path.mid(base.size()).startsWith(QLatin1Char('/'))) path = path.mid(base.size());
    if (const qsizetype query = path.indexOf(QLatin1Char('?')); query >= 0) path.truncate(query);
    return path;
}

QStringList ApiService::cachedKeys(const QString& url) const {
    QStringList out;
    const QString path = backendPath(url);
    if (path.isEmpty()) return out;
    // A screen keeps its answers under the address as it gave it: the path alone, or the
    // backend's full address, with the query as parameters or written into the address.
    const QString base = baseUrl();
    // Without parameters a key ends in "_"; chopping it leaves a stem that also fits keys where
    // "?" or "_{" follows the path.
    QStringList stems{_getCacheKey(path, std::nullopt).chopped(1)};
    if (!base.isEmpty() && path.startsWith(QLatin1Char('/'))) stems << _getCacheKey(base + path, std::nullopt).chopped(1);
    for (const QString& key : Preferences::instance().keys()) {
        for (const QString& stem : stems) {
            if (!key.startsWith(stem)) continue;
            // The query follows the path whole: a longer path that begins alike is not it.
            const QStringView rest = QStringView(key).mid(stem.size());
            // For "/api/orders" this accepts "/api/orders_", "/api/orders?page=1_" and
            // "/api/orders_{...}", and turns away "/api/orders/7_" and "/api/orders_old_".
            const bool sameList = rest.startsWith(QLatin1Char('?')) || rest == QLatin1String("_") || rest.startsWith(QLatin1String("_{"));
            if (!sameList) continue;
            out << key;
            break;
        }
    }
    return out;
}

// Goes through _loadFromDiskCache, so kept changes are already merged in and entries that do not
// parse are left out.
std::vector<Json> ApiService::cachedAnswers(const QString& url) {
    std::vector<Json> out;
    for (const QString& key : cachedKeys(url))
        if (auto answer = _loadFromDiskCache(key)) out.push_back(std::move(*answer));
    return out;
}

QString ApiService::booksPath(const QString& url) const {
    // Decoding comes after the query is cut. In "/api/x/a%3Fb?page=1" the id is "a?b"; decoded
    // first, its own "?" would be taken for the start of the query.
    return QUrl::fromPercentEncoding(backendPath(url).toUtf8());
}

QString ApiService::cachedPath(const QString& key) const {
    // A key is the prefix, the address as its caller gave it, "_", and the parameters' JSON object
    // when there are parameters.
    QStringView address = QStringView(key).mid(qstrlen(prefkeys::httpCachePrefix));
    // A trailing "_" means no parameters, and removing just that one keeps underscores inside the
    // path: "/api/stock_items_" gives "/api/stock_items". With parameters the cut is at the first
    // "_{" instead. The query written into an address is removed by booksPath.
    if (address.endsWith(QLatin1Char('_'))) address.chop(1);
    else if (const qsizetype params = address.indexOf(QLatin1String("_{")); params >= 0) address.truncate(params);
    else if (const qsizetype last = address.lastIndexOf(QLatin1Char('_')); last >= 0) address.truncate(last);
    return booksPath(address.toString());
}

void ApiService::placeEarlierAnswers() {
    Preferences& prefs = Preferences::instance();
    const QStringList keys = prefs.cachedAnswersWithoutPath();
    // The usual case once the earlier answers have their paths, so calling this before each store
    // and each kept change costs little more than the lookup.
    if (keys.isEmpty()) return;
    std::vector<std::pair<QString, QString>> placed;
    placed.reserve(keys.size());
    for (const QString& key : keys) placed.emplace_back(key, cachedPath(key));
    if (!prefs.placeCachedAnswers(placed)) logLine(lcApi, QStringLiteral("Disk cache notice: earlier answers not placed"));
}

void ApiService::refreshCachedCopies(const QString& url, const Json& record) {
    const QString path = booksPath(url);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString id = json::text(record, "id");
    // The path needs a list part before the id: "/api/orders/7" splits into "/api/orders" and the
    // id, while "/orders" has its only slash at 0 and is left alone. A record without an id could
    // not be matched to a cached row.
    if (slash <= 0 || id.isEmpty() || !record.is_object()) return;
    const QString list = path.left(slash);
    const QString own = list + QLatin1Char('/') + id;
    Preferences& prefs = Preferences::instance();
    // Must come before the lookup by path below: an answer that has no path yet would not be found
    // there, and the change would be dropped although a copy exists.
    placeEarlierAnswers();
    // No answer of the list or of the record is kept or on its way: there is no copy to keep
    // current, and a change kept earlier has none either.
    if (!m_reading.contains(list) && !m_reading.contains(own) && !prefs.holdsCachedAnswerFor({list, own})) {
        // A read still on its way counts as a copy in the check above, because its answer may have
        // been made before this change and will be stored after it. Only with neither a stored
        // answer nor such a read is the change let go.
        prefs.dropCachedChange(list, id);
        return;
    }
    // Members that an earlier change answered and this one does not stay, as they would in a
    // copy that took both.
    const bool kept = prefs.keepCachedChange(list, id, [&record](const std::optional<QString>& earlier) {
        // With {"id":"7","a":1,"b":2} kept earlier and {"id":"7","b":3} now, the result is
        // {"id":"7","a":1,"b":3}. An earlier text that does not parse counts as none.
        Json copy = Json::object();
        if (earlier)
            if (auto parsed = json::parse(*earlier); parsed && parsed->is_object()) copy = std::move(*parsed);
        for (auto it = record.begin(); it != record.end(); ++it) copy[it.key()] = it.value();
        return json::dump(copy);
    });
    if (!kept) logLine(lcApi, QStringLiteral("Disk cache save notice: the change of ") + own + QStringLiteral(" was not kept"));
}

// Works on the loaded answer in memory; the stored text stays as the server sent it, and the
// changes are merged again at each load.
void ApiService::takeKeptChanges(Json& answer, const QString& path, qint64 asked) const {
    if (!answer.is_object()) return;
    const Preferences& prefs = Preferences::instance();
    // The changes of the records listed under `path`, and of the record `path` is.
    std::vector<Preferences::CachedChange> changes = prefs.cachedChangesAfter(path, asked);
    // For "/api/orders/7" the change is filed under the list "/api/orders" with id "7", so the
    // path is split the same way as in refreshCachedCopies.
    if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0)
        for (auto& own : prefs.cachedChangesAfter(path.left(slash), asked, path.mid(slash + 1))) changes.push_back(std::move(own));
    if (changes.empty()) return;
    std::map<QString, Json> byId;
    for (const Preferences::CachedChange& change : changes)
        if (auto record = json::parse(change.record); record && record->is_object()) byId[change.id] = std::move(*record);
    // Overwrites whole top-level members: a nested object in the change replaces the old one and
    // is not merged into it. Members the change does not name stay, and a row without a matching
    // id is left as it was.
    const auto take = [&byId](Json& copy) {
        if (!copy.is_object()) return false;
        const auto it = byId.find(json::text(copy, "id"));
        if (it == byId.end()) return false;
        for (auto m = it->second.begin(); m != it->second.end(); ++m) copy[m.key()] = m.value();
        return true;
    };
    // An answer that is itself the changed record is done here; otherwise the rows of its "data"
    // array are tried one by one.
    if (take(answer)) return;
    if (auto rows = answer.find("data"); rows != answer.end() && rows->is_array())
        for (Json& row : *rows) take(row);
}

void ApiService::keepAnswer(const QString& key, const QString& path, const Json& data, qint64 asked) {
    // The cache is an extra: a failure to write the answer out or store it is logged and goes no
    // further, so the read that fetched it still succeeds.
    try {
        placeEarlierAnswers();
        if (!Preferences::instance().setCachedAnswer(key, json::dump(data), path, asked))
            logLine(lcApi, QStringLiteral("Disk cache save notice: ") + QStringLiteral("the preferences store refused the write"));
    } catch (const std::exception& e) {
        logLine(lcApi, QStringLiteral("Disk cache save notice: ") + QString::fromUtf8(e.what()));
    }
}

void ApiService::_saveToDiskCache(const QString& key, const Json& data) {
    // The clock is read at the time of saving, so changes kept before this call count as already
    // contained in `data`.
    keepAnswer(key, cachedPath(key), data, Preferences::instance().readCacheClock());
}

std::optional<Json> ApiService::_loadFromDiskCache(const QString& key) {
    const Preferences& prefs = Preferences::instance();
    const QString text = prefs.stringOr(key);
    if (text.isEmpty()) return std::nullopt;
    QString err;
    auto parsed = json::parse(text, &err);
    if (!parsed) {
        logLine(lcApi, QStringLiteral("Disk cache load notice: ") + err);
        return std::nullopt;
    }
    // An answer without a reading (kept by an earlier version) is older than every kept change.
    takeKeptChanges(*parsed, cachedPath(key), prefs.cachedAnswerAsked(key).value_or(0));
    return parsed;
}

QString ApiService::sessionAccountId() {
    const Preferences& prefs = Preferences::instance();
    const QString uid = prefs.stringOr(QLatin1String(prefkeys::uid));
    return uid.isEmpty() ? prefs.stringOr(QLatin1String(prefkeys::userId)) : uid;
}

// Compares the path alone, so a full address or a query makes no difference. Both the method and
// the path must fit: a GET to the same address carries the credential.
bool ApiService::isCredentialExempt(const QString& method, const QString& url) {
    const QString path = QUrl(url).path();
    return method == QLatin1String("POST") && path.endsWith(QLatin1String("/api/users/login"));
}

QString ApiService::queuedPath(const QString& endpoint) {
    if (!endpoint.startsWith(QLatin1String("http://")) && !endpoint.startsWith(QLatin1String("https://"))) return endpoint;
    const QString path = withoutBackendBase(endpoint, instance().baseUrl());
    if (path != endpoint) return path;
    // The scheme and host end at the first "/" after "//".
    const qsizetype pathStart = endpoint.indexOf(QLatin1Char('/'), endpoint.indexOf(QLatin1String("//")) + 2);
    const qsizetype api = pathStart < 0 ? -1 : endpoint.indexOf(QLatin1String("/api/"), pathStart);
    return api < 0 ? endpoint : endpoint.mid(api);
}

QString ApiService::queueEntryText(const QString& endpoint, const QString& method, const Json& body, qint64 timestampMs,
                                   const QString& idempotencyKey, const QString& follows) {
    Json entry = Json::object();
    entry["endpoint"] = withoutBackendBase(endpoint, instance().baseUrl()).toStdString();
    entry["method"] = method.toStdString();
    entry["body"] = body;
    entry["timestamp"] = timestampMs;
    entry["uid"] = sessionAccountId().toStdString();
    // The caller's key is stored unchanged so that a replay repeats the key of the first attempt;
    // a new one is made only for an entry that was not sent with one.
    entry["idempotency_key"] = (idempotencyKey.isEmpty() ? seams::uuid().v4() : idempotencyKey).toStdString();
    if (!follows.isEmpty()) entry["follows"] = follows.toStdString();
    return json::dump(entry);
}

bool ApiService::_queueOfflineRequest(const QString& url, const QString& method, const Json& body,
                                      const QString& idempotencyKey) {
    QString err;
    const qint64 count = Preferences::instance().appendToStringList(
        QLatin1String(prefkeys::offlineSyncQueue),
        queueEntryText(url, method, body, seams::clock().nowMs(), idempotencyKey), &err);
    // A negative count is the store's failure; otherwise it is the length of the queue with this
    // entry in it.
    if (count < 0) {
        logLine(lcApi, QStringLiteral("Error queueing offline request: ") + err);
        return false;
    }
    logLine(lcApi, QStringLiteral("📥 Offline action queued successfully (%1 in queue).").arg(count));
    return true;
}

ApiResponse readServerAnswer(int status, const QByteArray& body, const QString& url) {
    ApiResponse out;
    out.url = url;
    out.status = status;
    // Decoded before the status is judged, because message() below reads it: a 422 with
    // {"message":"Name missing"} gives the text "HTTP 422: Name missing". The decoded data stays
    // in the answer for the caller as well.
    out.data = decodeBody(body);
    if (out.status < 200 || out.status > 299) {
        out.error = ApiResponse::Error::ErrorAnswer;
        out.errorText = QStringLiteral("HTTP %1").arg(out.status);
        const QString msg = out.message();
        if (!msg.isEmpty()) out.errorText += QStringLiteral(": ") + msg;
    }
    return out;
}

QCoro::Task<ApiResponse> ApiService::send(QString method, QString url, std::optional<Json> params,
                                          std::optional<Json> body, RequestOptions options) {
    ApiResponse out;
    out.url = url;
    // Refused before a token is fetched or a place taken, and the connection state is left alone,
    // since this says nothing about the network.
    if (body && !body->is_object()) {
        out.error = ApiResponse::Error::Invalid;
        out.errorText = QStringLiteral("The request body is not a JSON object");
        co_return out;
    }

    const bool exempt = isCredentialExempt(method, url);
    QString bearer;
    if (!exempt) {
        // The token is fetched before a place in the host's line is taken, so a slow refresh holds
        // up no other request, and the early return below has no place to give back.
        const BearerToken token = co_await Credentials::instance().bearerToken();
        if (token.noAnswer) {
            noteConnection(Connection::Offline);
            out.error = ApiResponse::Error::NoAnswer;
            out.errorText = QStringLiteral("The sign-in token could not be refreshed (no answer)");
            co_return out;
        }
        bearer = token.token;
    }

    net::Request req(resolve(url, params));
    req.verb = method.toLatin1();
    req.header("Accept", "application/json").header("Content-Type", "application/json");
    if (!bearer.isEmpty()) req.header("Authorization", "Bearer " + bearer.toUtf8());
    if (body) {
        // write() has already set a key when it calls; this one serves callers that use send()
        // directly.
        if (options.idempotencyKey.isEmpty()) options.idempotencyKey = seams::uuid().v4();
        req.header("Idempotency-Key", options.idempotencyKey.toUtf8());
        req.body = json::dumpBytes(*body);
    }

    const QUrl target = req.url;
    const QString host = target.scheme() + QStringLiteral("://") + target.host() + QLatin1Char(':') +
                         QString::number(target.port(target.scheme() == QLatin1String("https") ? 443 : 80));
    auto slot = acquireSlot(host);
    // From here to releaseSlot there must be no early return, or the place would be lost to this
    // host.
    co_await slot;
    net::Reply* reply = m_net->send(req);

    // Connect and receive limits: the watchdog restarts whenever bytes move, so it fires only
    // after a silence as long as the limit. It starts when the request is handed to Qt, which
    // sends it at once: no more requests per host are in flight than Qt opens connections.
    bool timedOut = false;
    // Owned by the reply, so it goes away with it. It runs first with the connect limit and
    // changes to the receive limit at the first sign of progress.
    auto* watchdog = new QTimer(reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(seams::timeout(QStringLiteral("api.connect"), kConnectTimeout));
    const auto receive = seams::timeout(QStringLiteral("api.receive"), kReceiveTimeout);
    auto progress = [watchdog, receive] {
        watchdog->setInterval(receive);
        watchdog->start();
    };
    QObject::connect(reply, &net::Reply::uploadProgress, watchdog, progress);
    QObject::connect(reply, &net::Reply::downloadProgress, watchdog, progress);
    QObject::connect(reply, &net::Reply::metaDataChanged, watchdog, progress);
    // The flag lives in this coroutine's frame, which stays put while it waits for the reply, and
    // the timer is stopped right after. The flag is needed because an aborted reply may already
    // have a status.
    QObject::connect(watchdog, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    watchdog->start();

    co_await reply->waitForFinished();
    watchdog->stop();
    releaseSlot(host);

    if (!reply->sent()) {
        // Not a connection that failed: the program cannot send at all (the network module is
        // missing). Nothing would ever leave a write queue, so this is an error, not "offline".
        noteConnection(Connection::CannotSend);
        out.error = ApiResponse::Error::Invalid;
        out.errorText = reply->errorString();
    } else if (reply->status() > 0 && !timedOut) {
        // Reached only without a time-out: headers followed by silence leave a status above 0 but
        // a body cut short, and that counts as no answer.
        noteConnection(Connection::Live);
        out = readServerAnswer(reply->status(), reply->readAll(), url);
        // A 401 to the login itself, or to a request sent without a token, says nothing about the
        // session. The answer goes back to the caller in either case.
        if (out.status == 401 && !exempt && !bearer.isEmpty() && options.reportRejection) emit sessionRejected(url);
    } else {
        noteConnection(Connection::Offline);
        out.error = ApiResponse::Error::NoAnswer;
        out.errorText = timedOut ? QStringLiteral("No answer within the time limit (%1)").arg(url)
                                 : reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}

QString ApiService::notLiveText(Connection connection) {
    switch (connection) {
    case Connection::Live: return QString();
    case Connection::Offline: return trKey("workspace_offline");
    case Connection::CannotSend: return trKey("workspace_not_connected");
    }
    return QString();
}

void ApiService::noteConnection(Connection connection) {
    // Listeners hear of changes only, not of every request. A move from Offline to CannotSend is a
    // change too and emits false again.
    if (connection == m_connection) return;
    m_connection = connection;
    emit reachabilityChanged(connection == Connection::Live);
}

QCoro::Task<ApiResponse> ApiService::get(QString url, std::optional<Json> params) {
    const QString key = _getCacheKey(url, params);
    const QString path = booksPath(url);
    // The clock's reading before the request goes out: a change taken after it may be missing
    // from the answer, one taken before is in it.
    const qint64 asked = Preferences::instance().readCacheClock();
    ++m_reading[path];
    ApiResponse r = co_await send(QStringLiteral("GET"), url, params, std::nullopt);
    // Nothing is awaited between this and keepAnswer, so on this thread no write can find the read
    // finished but its answer not yet stored.
    if (--m_reading[path] == 0) m_reading.erase(path);
    if (r.ok()) {
        // Other successes, such as a 204, and answers without data are returned but leave an older
        // copy in place.
        if (r.status == 200 && hasData(r.data)) keepAnswer(key, path, r.data, asked);
        co_return r;
    }
    // A 404 is an answer; a 401 or 403 is a refusal that the cache must not hide.
    if (r.error == ApiResponse::Error::ErrorAnswer && (r.status == 404 || r.status == 401 || r.status == 403)) co_return r;
    // A request that was not sent is no sign of being offline.
    if (r.error == ApiResponse::Error::Invalid) co_return r;

    logLine(lcApi, QStringLiteral("📡 Offline Mode Notice for GET ") + url + QStringLiteral(": ") + r.errorText);
    // What the stand-in answer keeps of the failure: the server's own word when it answered.
    const auto standIn = [&r](ApiResponse answer) {
        answer.stoodInFor = r.error;
        answer.errorText = r.error == ApiResponse::Error::ErrorAnswer && !r.message().isEmpty() ? r.message() : r.errorText;
        return answer;
    };
    if (auto cached = _loadFromDiskCache(key)) {
        logLine(lcApi, QStringLiteral("📦 [Offline Cache Hit] Returning cached data for ") + url);
        co_return standIn(synthesised(url, std::move(*cached), ApiResponse::Source::Cache));
    }
    Json offline = Json::object();
    offline["data"] = Json::array();
    offline["success"] = true;
    offline["offline"] = true;
    offline["message"] = "Operating in offline mode";
    co_return standIn(synthesised(url, std::move(offline), ApiResponse::Source::Offline));
}

QCoro::Task<ApiResponse> ApiService::write(QString method, QString url, Json body, OfflineFallback fallback,
                                           RequestOptions options) {
    // A write that carries a password is never kept in the queue, whoever sends it.
    if (holdsPassword(body)) fallback = OfflineFallback::Skip;
    // Made here and not left to send(), so that the request and its queue entry share one key. The
    // server may have taken a write whose answer was lost, and the key lets the replay be
    // recognised.
    if (options.idempotencyKey.isEmpty()) options.idempotencyKey = seams::uuid().v4();
    ApiResponse r = co_await send(method, url, std::nullopt, body, options);
    if (r.ok() && (method == QLatin1String("PUT") || method == QLatin1String("PATCH")))
        if (const Json* stored = json::member(r.data, "data"); stored && stored->is_object()) refreshCachedCopies(url, *stored);
    // Only silence leads to the queue. An error status is the server's decision and goes back as
    // it is, as does a request that could not be sent.
    if (r.error != ApiResponse::Error::NoAnswer || fallback == OfflineFallback::Skip) co_return r;

    logLine(lcApi, offlineNotice(method) + url + QStringLiteral(": ") + r.errorText);
    // A record that could not be kept must not be reported as saved: the failure goes back.
    if (!_queueOfflineRequest(url, method, body, options.idempotencyKey)) co_return r;
    Json offline = Json::object();
    offline["success"] = true;
    offline["message"] = offlineMessage(method).toStdString();
    offline["offline"] = true;
    co_return synthesised(url, std::move(offline), ApiResponse::Source::Offline);
}

// This and the two below are plain functions that hand on write()'s task. The arguments are moved
// into that coroutine's frame, so they outlive the call.
QCoro::Task<ApiResponse> ApiService::post(QString url, Json body, OfflineFallback fallback, RequestOptions options) {
    return write(QStringLiteral("POST"), std::move(url), std::move(body), fallback, std::move(options));
}
QCoro::Task<ApiResponse> ApiService::put(QString url, Json body, OfflineFallback fallback, RequestOptions options) {
    return write(QStringLiteral("PUT"), std::move(url), std::move(body), fallback, std::move(options));
}
QCoro::Task<ApiResponse> ApiService::patch(QString url, Json body, OfflineFallback fallback, RequestOptions options) {
    return write(QStringLiteral("PATCH"), std::move(url), std::move(body), fallback, std::move(options));
}

QCoro::Task<ApiResponse> ApiService::del(QString url) {
    ApiResponse r = co_await send(QStringLiteral("DELETE"), url, std::nullopt, std::nullopt);
    if (r.ok()) {
        // A deleted record's kept change goes with it.
        const QString path = booksPath(url);
        // Splits "/api/orders/7" into "/api/orders" and "7", the pair a change is kept under. This
        // happens only after a success, so a refused delete leaves the kept change in force.
        if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0)
            Preferences::instance().dropCachedChange(path.left(slash), path.mid(slash + 1));
    }
    if (r.error != ApiResponse::Error::NoAnswer) co_return r;
    logLine(lcApi, QStringLiteral("📡 Offline Mode Notice for DELETE ") + url + QStringLiteral(": ") + r.errorText);
    Json offline = Json::object();
    offline["success"] = true;
    offline["message"] = "Deleted locally";
    offline["offline"] = true;
    co_return synthesised(url, std::move(offline), ApiResponse::Source::Offline);
}
