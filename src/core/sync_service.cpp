#include "core/sync_service.h"
#include "core/wire_readers.h"

#include "core/credentials.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"

#include <QSet>

namespace {

bool s_isSyncing = false;
ApiService* s_api = nullptr;

bool probeSaysNone() { return seams::connectivity().connectionKinds().contains(QStringLiteral("none")); }

// Refused: an answered 4xx other than 408 (time-out) and 429 (too many requests), which are
// passing conditions worth retrying.
bool isRefusal(const ApiResponse& r) {
    return r.error == ApiResponse::Error::ErrorAnswer && r.status >= 400 && r.status <= 499 && r.status != 408 &&
           r.status != 429;
}

QString bodyText(const Json& data) { return data.is_string() ? QString::fromStdString(data.get<std::string>()) : json::dump(data); }

bool isDeviceRegistration(const QueueEntry& entry) {
    return entry.method == QLatin1String("POST") &&
           ApiService::queuedPath(entry.endpoint) == SyncService::kDeviceRegistrationPath;
}

bool isChange(const QString& method) { return method == QLatin1String("PUT") || method == QLatin1String("PATCH"); }

// The backend path of a queued entry's endpoint, without its query.
QString entryPath(const QueueEntry& entry) {
    QString path = ApiService::queuedPath(entry.endpoint);
    if (const qsizetype query = path.indexOf(QLatin1Char('?')); query >= 0) path.truncate(query);
    return path;
}

// The changes (PUT, PATCH) waiting in the queue whose entry text holds `part`, oldest first, of the
// signed-in account or made before sign-in: those a replay of this session sends.
std::vector<QueueEntry> waitingChanges(const QString& part) {
    std::vector<QueueEntry> out;
    const QString account = ApiService::sessionAccountId();
    for (const QString& text : Preferences::instance().stringListItemsHolding(QLatin1String(prefkeys::offlineSyncQueue), part)) {
        std::optional<QueueEntry> entry = readQueueEntry(text, nullptr);
        if (!entry || !isChange(entry->method)) continue;
        if (!entry->account.isEmpty() && entry->account != account) continue;
        out.push_back(std::move(*entry));
    }
    return out;
}

// The entry's text with the members of `changed` written over its own (the rest as stored).
QString entryTextWith(const QString& entryText, const Json& changed) {
    std::optional<Json> entry = json::parse(entryText);
    if (!entry || !entry->is_object()) return entryText;
    for (auto it = changed.begin(); it != changed.end(); ++it) (*entry)[it.key()] = it.value();
    return json::dump(*entry);
}

// Once the change `taken` of the record at `path`, which carried version `read`, was taken and
// the record stands at `now`: the changes of that record waiting in the queue at `read` (the
// signed-in account's or made before sign-in), which were made on top of it, from the same read,
// each stored again at `now`. A change made from another read carries another version and keeps it.
QList<StringListChange> chainedBehind(const QueueEntry& taken, const QString& takenText, const Json& read, const Json& now,
                                      const QString& account) {
    QList<StringListChange> out;
    const QString queueKey = QLatin1String(prefkeys::offlineSyncQueue);
    const QString path = entryPath(taken);
    for (const QString& text : Preferences::instance().stringListItemsHolding(queueKey, path)) {
        if (text == takenText) continue;
        const std::optional<QueueEntry> entry = readQueueEntry(text, nullptr);
        if (!entry || !isChange(entry->method) || entryPath(*entry) != path) continue;
        if (!entry->account.isEmpty() && entry->account != account) continue;
        if (!taken.idempotencyKey.isEmpty() && entry->idempotencyKey == taken.idempotencyKey) continue;
        const Json* version = json::member(entry->body, "version");
        if (!version || *version != read) continue;
        Json body = entry->body;
        body["version"] = now;
        out.push_back({StringListChange::Kind::Replace, queueKey, text, entryTextWith(text, Json{{"body", body}})});
    }
    return out;
}

struct SyncFlag {
    SyncFlag() { s_isSyncing = true; }
    ~SyncFlag() { s_isSyncing = false; }
};

SyncRun s_lastRun;

// Whether `path` is `base` or lies below it.
bool pathUnder(const QString& path, const QLatin1String& base) {
    return path == base || (path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'));
}

RefusedEntry::Kind refusedKind(const QString& path, const Json& body) {
    using Kind = RefusedEntry::Kind;
    if (path == SyncService::kDeviceRegistrationPath) return Kind::DeviceRegistration;
    if (pathUnder(path, QLatin1String("/api/prescriptions"))) return Kind::GlassesOrder;
    if (pathUnder(path, QLatin1String("/api/repairing"))) return Kind::RepairJob;
    if (pathUnder(path, QLatin1String("/api/sales")))
        return json::text(body, "type").trimmed().toLower() == QLatin1String("expense") ? Kind::Expense : Kind::Sale;
    if (pathUnder(path, QLatin1String("/api/vendors")))
        return path.endsWith(QLatin1String("/ledger")) || path.contains(QLatin1String("/ledger/")) ? Kind::LedgerEntry
                                                                                                   : Kind::Vendor;
    if (path == QLatin1String("/api/inventory/frames/adjust-stock")) return Kind::FrameStockChange;
    if (path == QLatin1String("/api/inventory/lens/adjust-stock")) return Kind::LensStockChange;
    if (pathUnder(path, QLatin1String("/api/inventory/lens"))) return Kind::SpectacleLens;
    if (pathUnder(path, QLatin1String("/api/inventory/frames"))) return Kind::Frame;
    if (pathUnder(path, QLatin1String("/api/inventory/contact-lenses"))) return Kind::ContactLens;
    if (pathUnder(path, QLatin1String("/api/inventory/products"))) return Kind::Product;
    if (pathUnder(path, QLatin1String("/api/users"))) return Kind::ShopProfile;
    return Kind::Other;
}

// What names the record in its body, as the shop typed it: the first of `keys` that holds a text.
QString namingText(const Json& body, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (QString t = json::text(body, key).simplified(); !t.isEmpty()) return t;
    return {};
}

QString refusedName(RefusedEntry::Kind kind, const Json& body) {
    using Kind = RefusedEntry::Kind;
    switch (kind) {
    case Kind::Expense: return namingText(body, {"remarks", "description"});
    case Kind::LedgerEntry: return namingText(body, {"description", "tracking_id"});
    case Kind::Frame:
        return (json::text(body, "brand").simplified() + QLatin1Char(' ') + json::text(body, "model_number").simplified()).trimmed();
    case Kind::SpectacleLens:
    case Kind::ContactLens: return namingText(body, {"brand", "name"});
    case Kind::ShopProfile: return namingText(body, {"shop_name", "shopName", "name"});
    case Kind::FrameStockChange:
    case Kind::LensStockChange:
    case Kind::DeviceRegistration: return {};
    default: return namingText(body, {"name", "customer_name"});
    }
}

} // namespace

SyncRun SyncService::lastRun() { return s_lastRun; }

RefusedEntry SyncService::readRefused(const QString& storedText) {
    RefusedEntry out;
    out.entryText = storedText;
    // Kept by this version: {entry, reason, status, refused_at}; by an earlier one: the entry alone.
    if (const auto kept = json::parse(storedText); kept && kept->is_object())
        if (const Json* entry = json::member(*kept, "entry"); entry && entry->is_string()) {
            out.entryText = QString::fromStdString(entry->get<std::string>());
            out.reasonRecorded = true;
            out.reason = json::text(*kept, "reason").trimmed();
            out.status = int(json::integer(*kept, "status"));
            out.refusedAtMs = json::integer(*kept, "refused_at");
        }
    const std::optional<QueueEntry> entry = readQueueEntry(out.entryText, nullptr);
    if (!entry) return out;
    out.path = entryPath(*entry);
    out.kind = refusedKind(_normalizeEndpoint(out.path, entry->body), entry->body);
    out.change = isChange(entry->method) ? RefusedEntry::Change::Changed : RefusedEntry::Change::New;
    out.name = refusedName(out.kind, entry->body);
    out.serial = json::text(entry->body, "serial").simplified();
    if (out.change == RefusedEntry::Change::Changed &&
        (out.kind == RefusedEntry::Kind::GlassesOrder || out.kind == RefusedEntry::Kind::RepairJob))
        out.statusSet = json::text(entry->body, "status").trimmed();
    if (const auto whole = json::parse(out.entryText); whole && whole->is_object())
        out.madeAtMs = json::integer(*whole, "timestamp");
    return out;
}

QVector<RefusedEntry> SyncService::refusedEntries(QString* error) {
    QString err;
    const QStringList stored = Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncRejected), &err);
    QVector<RefusedEntry> out;
    if (!err.isEmpty()) {
        if (error) *error = err;
        return out;
    }
    out.reserve(stored.size());
    for (const QString& text : stored) out.push_back(readRefused(text));
    return out;
}

bool SyncService::isSyncing() { return s_isSyncing; }
void SyncService::setApiService(ApiService* api) { s_api = api; }
ApiService& SyncService::api() { return s_api ? *s_api : ApiService::instance(); }

QString SyncService::_normalizeEndpoint(const QString& endpoint, const Json& body) {
    const bool vendorsPath = endpoint.endsWith(QLatin1String("/api/vendors")) || endpoint.endsWith(QLatin1String("/api/vendors/"));
    if (!vendorsPath || !body.is_object() || !body.contains("vendor_id")) return endpoint;
    if (!body.contains("transaction_type") && !body.contains("serial")) return endpoint;
    QString out = endpoint;
    if (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out + QStringLiteral("/ledger");
}

bool SyncService::noConnection() { return probeSaysNone(); }

std::map<QString, Json> SyncService::queuedChanges(const QString& under) {
    std::map<QString, Json> out;
    for (const QueueEntry& entry : waitingChanges(under)) {
        const QString path = entryPath(entry);
        if (!path.startsWith(under) || path.size() == under.size()) continue;
        Json& record = out.try_emplace(path, Json::object()).first->second;
        for (auto it = entry.body.begin(); it != entry.body.end(); ++it) record[it.key()] = it.value();
    }
    return out;
}

Json SyncService::withQueuedChanges(const std::map<QString, Json>& changes, const QString& path, Json record) {
    const auto found = changes.find(path);
    if (found == changes.end() || !record.is_object()) return record;
    for (auto it = found->second.begin(); it != found->second.end(); ++it) record[it.key()] = it.value();
    return record;
}

QVector<QueueResult> SyncService::queueAllOffline(const QVector<Json>& bodies, const QString& endpoint,
                                                  const QString& method, const QString& follows) {
    QVector<QueueResult> results(bodies.size());
    QStringList entries;
    QVector<qsizetype> kept; // indexes of the bodies whose entries are in `entries`
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const Json& body = bodies[i];
        if (body.is_object() && body.contains("password")) {
            results[i].outcome = QueueResult::Outcome::Failed;
            results[i].message = QStringLiteral("No network connection");
            continue;
        }
        const QString key = seams::uuid().v4();
        entries << ApiService::queueEntryText(_normalizeEndpoint(endpoint, body), method, body, seams::clock().nowMs(), key,
                                              follows);
        results[i].key = key;
        kept << i;
    }
    if (entries.isEmpty()) return results;
    QString err;
    const qint64 count = Preferences::instance().appendAllToStringList(QLatin1String(prefkeys::offlineSyncQueue), entries, &err);
    for (qsizetype k = 0; k < kept.size(); ++k) {
        QueueResult& r = results[kept[k]];
        if (count < 0) {
            r.outcome = QueueResult::Outcome::Failed;
            r.message = err;
            continue;
        }
        r.outcome = QueueResult::Outcome::Queued;
        logLine(lcSync, QStringLiteral("📥 Record successfully secured in offline database queue. Queue Size: %1")
                            .arg(count - (kept.size() - 1 - k)));
    }
    return results;
}

int SyncService::getQueueLength() {
    const Preferences& prefs = Preferences::instance();
    const QString key = QLatin1String(prefkeys::offlineSyncQueue);
    qint64 records = prefs.stringListLength(key);
    // Only the entries that name the registration are read.
    for (const QString& text : prefs.stringListItemsHolding(key, kDeviceRegistrationPath))
        if (const auto entry = readQueueEntry(text, nullptr); entry && isDeviceRegistration(*entry)) --records;
    return int(records);
}

std::optional<QueueEntry> readQueueEntry(const QString& text, QString* error) {
    QString parseError;
    const auto entry = json::parse(text, &parseError);
    if (!entry || !entry->is_object()) {
        if (error) *error = parseError.isEmpty() ? QStringLiteral("queue entry is not a JSON object") : parseError;
        return std::nullopt;
    }
    const Json* endpointV = json::member(*entry, "endpoint");
    const Json* methodV = json::member(*entry, "method");
    const Json* bodyV = json::member(*entry, "body");
    if (!endpointV || !endpointV->is_string() || !methodV || !methodV->is_string() ||
        (bodyV && !bodyV->is_null() && !bodyV->is_object())) {
        if (error) *error = QStringLiteral("queue entry has members of the wrong types: ") + text;
        return std::nullopt;
    }
    QueueEntry out;
    out.endpoint = QString::fromStdString(endpointV->get<std::string>());
    out.method = QString::fromStdString(methodV->get<std::string>());
    if (bodyV && bodyV->is_object()) out.body = *bodyV;
    out.account = json::text(*entry, "uid");
    out.idempotencyKey = json::text(*entry, "idempotency_key");
    out.follows = json::text(*entry, "follows");
    return out;
}

QCoro::Task<std::optional<QString>> SyncService::queueFollowing(Json body, QString endpoint, QString lead,
                                                                QString method) {
    if (!lead.isEmpty()) {
        const QueueResult kept = queueAllOffline({body}, endpoint, method, lead).value(0);
        if (kept.outcome == QueueResult::Outcome::Failed) co_return kept.message;
        co_return std::nullopt;
    }
    auto sending = queueRequest(std::move(body), endpoint, method);
    const QueueResult r = co_await std::move(sending);
    if (r.outcome == QueueResult::Outcome::Refused || r.outcome == QueueResult::Outcome::Failed)
        co_return r.message.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.message;
    co_return std::nullopt;
}

QCoro::Task<QueueResult> SyncService::queueRequest(Json body, QString endpoint, QString method) {
    const QString target = _normalizeEndpoint(endpoint, body);
    const bool holdsPassword = body.is_object() && body.contains("password");
    // One key for every attempt at this record, kept in the queue entry, so the server makes
    // one record however often it arrives.
    RequestOptions options;
    options.idempotencyKey = seams::uuid().v4();
    QueueResult result;

    // A record holding a password is never kept, so it never waits behind another.
    bool behindAnother = false;
    if (isChange(method) && !holdsPassword) {
        QString path = ApiService::queuedPath(target);
        if (const qsizetype query = path.indexOf(QLatin1Char('?')); query >= 0) path.truncate(query);
        for (const QueueEntry& entry : waitingChanges(path))
            if (entryPath(entry) == path) behindAnother = true;
    }

    if (!probeSaysNone() && !behindAnother) {
        ApiResponse r = co_await api().write(method, target, body, OfflineFallback::Use, options);
        result.response = r;
        if (r.ok()) {
            // The REST client answers for a write that got no answer once it has kept it in the
            // write queue: the record waits there, it has not reached the server.
            result.outcome = r.isOfflineAnswer() ? QueueResult::Outcome::Queued : QueueResult::Outcome::Sent;
            result.message = r.message();
            if (result.queued()) result.key = options.idempotencyKey;
            co_return result;
        }
        if (isRefusal(r) || holdsPassword || r.error == ApiResponse::Error::Invalid) {
            // The server said no (or the record cannot be kept): queuing it would report a
            // refusal as saved and lose it on replay.
            result.outcome = r.error == ApiResponse::Error::ErrorAnswer ? QueueResult::Outcome::Refused
                                                                        : QueueResult::Outcome::Failed;
            result.status = r.status;
            result.message = r.message().isEmpty() ? r.errorText : r.message();
            co_return result;
        }
        logLine(lcSync, QStringLiteral("⚠️ Network up but server unreachable, shifting to local vault: ") + r.errorText);
    } else if (holdsPassword) {
        result.outcome = QueueResult::Outcome::Failed;
        result.message = QStringLiteral("No network connection");
        co_return result;
    }

    QString err;
    const qint64 count = Preferences::instance().appendToStringList(
        QLatin1String(prefkeys::offlineSyncQueue),
        ApiService::queueEntryText(target, method, body, seams::clock().nowMs(), options.idempotencyKey), &err);
    if (count < 0) {
        // The record could not be kept: the caller must not report it as saved.
        result.outcome = QueueResult::Outcome::Failed;
        result.message = err;
        co_return result;
    }
    logLine(lcSync, QStringLiteral("📥 Record successfully secured in offline database queue. Queue Size: %1").arg(count));
    result.outcome = QueueResult::Outcome::Queued;
    result.key = options.idempotencyKey;
    co_return result;
}

QCoro::Task<int> SyncService::processSyncQueue() {
    if (s_isSyncing) co_return 0;
    SyncFlag flag;
    // Stopped until it has gone through the queue.
    s_lastRun = SyncRun{};
    s_lastRun.stopped = true;

    Preferences& prefs = Preferences::instance();
    const QString queueKey = QLatin1String(prefkeys::offlineSyncQueue);
    QString readError;
    QStringList entries = prefs.getStringList(queueKey, &readError);
    if (!readError.isEmpty()) {
        logLine(lcSync, QStringLiteral("❌ Unknown error: ") + readError);
        co_return 0;
    }
    if (entries.isEmpty()) {
        s_lastRun.stopped = false;
        logLine(lcSync, QStringLiteral("📋 Offline queue is pristine. Zero items found."));
        co_return 0;
    }
    if (probeSaysNone()) {
        logLine(lcSync, QStringLiteral("📡 Sync abort: Network framework is offline."));
        co_return 0;
    }
    logLine(lcSync, QStringLiteral("⚡ Processing queue logs. Found: %1 items.").arg(entries.size()));

    int sent = 0;
    // Entries moved aside with an entry they followed, which the server refused.
    QSet<QString> movedAside;
    QString err;
    // The credential is made fresh before the first entry; a refresh without an answer ends the
    // run as a missing answer would.
    const BearerToken token = co_await Credentials::instance().bearerToken();
    const QString account = ApiService::sessionAccountId();
    qsizetype next = 0; // every way out of the loop but its end stops the run early
    for (; next < entries.size(); ++next) {
        const qsizetype at = next;
        QString entryText = entries[at];
        if (token.noAnswer) {
            logLine(lcSync, QStringLiteral("⚠️ Transient Error (Server/Network): the sign-in token could not be refreshed. Stopping sync."));
            break;
        }
        QString entryError;
        const std::optional<QueueEntry> entry = readQueueEntry(entryText, &entryError);
        if (!entry) {
            logLine(lcSync, QStringLiteral("❌ Unknown error: ") + entryError);
            break;
        }
        QString key = entry->idempotencyKey;
        if (!key.isEmpty() && movedAside.contains(key)) continue;
        // Entries made by another account wait for that account's session.
        if (!entry->account.isEmpty() && entry->account != account) continue;
        const QString& method = entry->method;
        if (method != QLatin1String("POST") && method != QLatin1String("PUT") && method != QLatin1String("PATCH")) {
            logLine(lcSync, QStringLiteral("❌ Unknown error: queue entry has an unknown method: ") + method);
            break;
        }
        // An entry kept with the backend's full address by an earlier version goes to the backend
        // of the settings, as every entry kept with its path does.
        const QString endpoint = _normalizeEndpoint(ApiService::queuedPath(entry->endpoint), entry->body);
        Json body = entry->body;

        const Json* uidV = json::member(body, "user_id");
        if (!uidV || uidV->is_null() || json::valueText(*uidV).isEmpty()) {
            for (const char* name : {prefkeys::ownerId, prefkeys::userId, prefkeys::uid}) {
                const QString stored = prefs.stringOr(QLatin1String(name));
                if (!stored.isEmpty()) {
                    body["user_id"] = stored.toStdString();
                    break;
                }
            }
        }
        // What is sent is what is stored, under the entry's key: sent again after a lost answer,
        // in this run or another, it is the same request, which the server answers as it did.
        if (body != entry->body) {
            Json changed = Json::object();
            changed["body"] = body;
            if (key.isEmpty()) {
                key = seams::uuid().v4();
                changed["idempotency_key"] = key.toStdString();
            }
            const QString stored = entryTextWith(entryText, changed);
            if (!prefs.changeStringLists({{StringListChange::Kind::Replace, queueKey, entryText, stored}}, &err)) {
                logLine(lcSync, QStringLiteral("❌ Unknown error: ") + err);
                break;
            }
            entryText = entries[at] = stored;
        }

        RequestOptions options;
        options.idempotencyKey = key;
        const ApiResponse r = co_await api().send(method, endpoint, std::nullopt, body, options);
        if (r.ok()) {
            const Json* stored = json::member(r.data, "data");
            if (isChange(method) && stored && stored->is_object()) api().refreshCachedCopies(endpoint, *stored);
            // The entry leaves the queue, and the changes made on top of it move to the version the
            // record has now, in one step: stopped between the two, a run would send them at a
            // version the record has left.
            QList<StringListChange> changes{{StringListChange::Kind::Remove, queueKey, entryText, {}}};
            const Json* read = isChange(method) && body.is_object() ? json::member(body, "version") : nullptr;
            const Json* now = read && !read->is_null() && stored ? json::member(*stored, "version") : nullptr;
            if (now && !now->is_null()) changes += chainedBehind(*entry, entryText, *read, *now, account);
            if (!prefs.changeStringLists(changes, &err)) {
                logLine(lcSync, QStringLiteral("❌ Unknown error: ") + err);
                break;
            }
            for (const StringListChange& change : changes)
                if (change.kind == StringListChange::Kind::Replace)
                    if (const qsizetype later = entries.indexOf(change.item, at + 1); later > at) entries[later] = change.replacement;
            if (!isDeviceRegistration(*entry)) ++sent;
            continue;
        }
        // Not signed in (any more) or not permitted: the entry is kept for a session that may send it.
        const bool credentialRefused = r.error == ApiResponse::Error::ErrorAnswer && (r.status == 401 || r.status == 403);
        // A 408 or 429 is a passing condition: the entry stays and the run stops, as without an answer.
        if (isRefusal(r) && !credentialRefused) {
            logLine(lcSync, QStringLiteral("🔥 FATAL: %1 Client Error for: ").arg(r.status) + entryText +
                                QStringLiteral(". Response: ") + bodyText(r.data));
            // Kept aside rather than lost, with the server's reason: what the user typed, and why
            // it was refused, can still be looked at. What was queued because of it goes with it,
            // unsent.
            const std::optional<QStringList> moved = moveAside(entryText, r.message(), r.status, &err);
            if (!moved) {
                logLine(lcSync, QStringLiteral("❌ Unknown error: ") + err);
                break;
            }
            for (const QString& k : *moved) movedAside.insert(k);
            continue;
        }
        if (r.error == ApiResponse::Error::Invalid) {
            logLine(lcSync, QStringLiteral("❌ Unknown error: ") + r.errorText);
            break;
        }
        logLine(lcSync, QStringLiteral("⚠️ Transient Error (Server/Network): ") + r.errorText + QStringLiteral(". Stopping sync."));
        break;
    }

    s_lastRun.sent = sent;
    s_lastRun.stopped = next < entries.size();
    const int remainder = getQueueLength();
    s_isSyncing = false;
    logLine(lcSync, QStringLiteral("🚀 Thread closed. Synced: %1 items. Remainder: %2").arg(sent).arg(remainder));
    co_return sent;
}

std::optional<QStringList> SyncService::moveAside(const QString& entryText, const QString& reason, int status,
                                                  QString* error) {
    Preferences& prefs = Preferences::instance();
    const QString queueKey = QLatin1String(prefkeys::offlineSyncQueue);
    const QString rejectedKey = QLatin1String(prefkeys::offlineSyncRejected);
    const qint64 now = seams::clock().nowMs();
    QList<StringListChange> changes;
    QStringList keys;
    QStringList texts{entryText}; // the entry, then those that follow it, theirs after them
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Json kept = Json::object();
        kept["entry"] = json::toStd(texts[i]);
        kept["reason"] = json::toStd(reason);
        if (status > 0) kept["status"] = status;
        kept["refused_at"] = now;
        changes.push_back({StringListChange::Kind::Append, rejectedKey, json::dump(kept), {}});
        changes.push_back({StringListChange::Kind::Remove, queueKey, texts[i], {}});
        const std::optional<QueueEntry> entry = readQueueEntry(texts[i], nullptr);
        if (!entry || entry->idempotencyKey.isEmpty()) continue;
        keys << entry->idempotencyKey;
        for (const QString& text : prefs.stringListItemsHolding(queueKey, entry->idempotencyKey))
            if (const auto follower = readQueueEntry(text, nullptr);
                follower && follower->follows == entry->idempotencyKey && !texts.contains(text))
                texts << text;
    }
    if (!prefs.changeStringLists(changes, error)) return std::nullopt;
    if (s_isSyncing) s_lastRun.refused += int(texts.size());
    for (qsizetype i = 1; i < texts.size(); ++i)
        logLine(lcSync, QStringLiteral("↪️ Moved aside unsent with the write it follows: ") + texts[i]);
    return keys;
}

QCoro::Task<bool> SyncService::checkInternet() {
    if (probeSaysNone()) co_return false;
    const QString host = Settings::instance().value(QStringLiteral("probe_host"));
    if (host.isEmpty()) co_return false;
    const QStringList addresses = co_await seams::resolver().lookup(host);
    co_return !addresses.isEmpty();
}
