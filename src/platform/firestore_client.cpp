/*
 * Reads and writes single Firestore documents over REST, translating between plain JSON and
 * Firestore's typed values. A read or write checks its path, starts a deadline, attaches the
 * user's ID token through authorise() and sends the request with whatever time is left. Set and
 * update calls meet in write(), which splits the data into fields, mask and server timestamps and
 * then picks a patch or a commit. Failures become a code and message, with a 404 about the
 * document itself kept apart from one caused by wrong settings.
 */
#include "platform/firestore_client.h"

#include "core/log.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_http.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

constexpr auto kSessionReadTimeout = 2000ms;
constexpr const char* kSentinelKey = "__qrd_firestore_sentinel__";

// Escapes slashes and other reserved characters too, so "a b/c" becomes "a%20b%2Fc". URLs built
// from this go through QUrl::fromEncoded, which keeps the escapes as they are.
QString percent(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

const QString kUnavailable = QStringLiteral("unavailable");

// Where a write puts its fields, its mask and its server timestamps.
struct WritePlan {
    Json fields = Json::object();
    // Stays empty for a Replace: sending no mask is what makes Firestore replace the whole
    // document.
    QStringList mask;
    QStringList transforms;
};

// The data without its sentinels (each one's path goes to `transforms`).
Json stripSentinels(const Json& data, QStringList path, QStringList& transforms) {
    // For {"a": {"t": sentinel, "n": 1}} this returns {"a": {"n": 1}} and adds "a.t" to the
    // transforms. A map that held only sentinels stays behind as an empty map.
    Json out = Json::object();
    for (auto it = data.begin(); it != data.end(); ++it) {
        QStringList here = path;
        here << QString::fromStdString(it.key());
        // A sentinel is itself an object, so this test has to come before the one for nested maps.
        if (FirestoreClient::isServerTimestamp(it.value())) {
            transforms << FirestoreClient::fieldPath(here);
        } else if (it.value().is_object()) {
            out[it.key()] = stripSentinels(it.value(), here, transforms);
        } else {
            out[it.key()] = it.value();
        }
    }
    return out;
}

// A merge writes the leaves it names: nested maps are merged into, not replaced.
void leafPaths(const Json& data, QStringList path, QStringList& mask) {
    // For {"a": {"b": 1}, "c": {}} the mask becomes "a.b" and "c", so other fields stored under
    // "a" survive the merge.
    for (auto it = data.begin(); it != data.end(); ++it) {
        QStringList here = path;
        here << QString::fromStdString(it.key());
        // Timestamps are written by transforms. Without this skip the recursion would enter the
        // sentinel and put its inner key into the mask.
        if (FirestoreClient::isServerTimestamp(it.value())) continue;
        // An empty map counts as a leaf: it has no inner paths, so without its own path in the
        // mask it would not be written.
        if (it.value().is_object() && !it.value().empty()) leafPaths(it.value(), here, mask);
        else mask << FirestoreClient::fieldPath(here);
    }
}

// A slash separates the segments of a document path, and documentName() inserts both parts
// unescaped, so a slash inside one would name a different path.
bool validSegment(const QString& s) { return !s.isEmpty() && !s.contains(QLatin1Char('/')); }

FirestoreResult failure(const QString& code, const QString& message) { return FirestoreResult{code, message}; }

// The code and message of a Firestore error answer.
FirestoreResult errorOf(const firebase_http::Answer& a) {
    if (!a.answered)
        return failure(kUnavailable, QStringLiteral("Failed to reach Cloud Firestore: ") + a.errorText);
    const Json* body = &a.body;
    // The error can arrive wrapped in an array; its first element then holds the error object.
    if (body->is_array() && !body->empty()) body = &body->front();
    const Json* error = json::member(*body, "error");
    QString status = error ? json::text(*error, "status") : QString();
    QString message = error ? json::text(*error, "message") : QString();
    // A body without a Firestore status, such as an HTML page from a proxy, still gets a code from
    // the HTTP status: a bare 503 ends up as "unavailable".
    if (status.isEmpty()) {
        switch (a.status) {
        case 400: status = QStringLiteral("INVALID_ARGUMENT"); break;
        case 401: status = QStringLiteral("UNAUTHENTICATED"); break;
        case 403: status = QStringLiteral("PERMISSION_DENIED"); break;
        case 404: status = QStringLiteral("NOT_FOUND"); break;
        case 409: status = QStringLiteral("ABORTED"); break;
        case 429: status = QStringLiteral("RESOURCE_EXHAUSTED"); break;
        case 503: status = QStringLiteral("UNAVAILABLE"); break;
        default: status = QStringLiteral("UNKNOWN");
        }
    }
    if (message.isEmpty()) message = QStringLiteral("Cloud Firestore answered HTTP %1").arg(a.status);
    // Turns the status name into the form callers compare with: "PERMISSION_DENIED" becomes
    // "permission-denied".
    return failure(status.toLower().replace(QLatin1Char('_'), QLatin1Char('-')), message);
}

} // namespace

FirestoreClient& FirestoreClient::instance() {
    // Created at first use and never deleted, so no destructor runs for it during static
    // destruction at exit.
    static FirestoreClient* client = new FirestoreClient(FirebaseAuth::instance());
    return *client;
}

// Only a reference to `auth` is kept, so it must outlive this client. The network client is a
// child object and is deleted with this one.
FirestoreClient::FirestoreClient(FirebaseAuth& auth, QObject* parent)
    : QObject(parent), m_auth(auth), m_net(new net::Client(this)) {}

FirestoreClient::~FirestoreClient() = default;

Json FirestoreClient::serverTimestamp() { return Json{{kSentinelKey, "serverTimestamp"}}; }

Json FirestoreClient::withServerTimestamps(Json fields, const QStringList& names) {
    // Each name is one top-level key, not a path, and replaces a value already stored under it.
    for (const QString& name : names) fields[name.toStdString()] = serverTimestamp();
    return fields;
}

bool FirestoreClient::isServerTimestamp(const Json& value) {
    // The size check keeps a map with further keys as ordinary data. The contains() check must
    // precede the lookup, because operator[] on a const Json requires the key to exist.
    return value.is_object() && value.size() == 1 && value.contains(kSentinelKey) &&
           value[kSentinelKey] == "serverTimestamp";
}

std::chrono::milliseconds FirestoreClient::sessionReadTimeout() {
    return seams::timeout(QStringLiteral("firestore.get"), kSessionReadTimeout);
}

QString FirestoreClient::fieldPath(const QStringList& segments) {
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    QStringList out;
    for (const QString& seg : segments) {
        if (simple.match(seg).hasMatch()) {
            out << seg;
        } else {
            QString quoted = seg;
            // Backslashes are doubled first; in the other order the ones added before backticks
            // would be doubled as well. The segment a-b becomes `a-b`, and x`y becomes `x\`y`.
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
            out << QLatin1Char('`') + quoted + QLatin1Char('`');
        }
    }
    return out.join(QLatin1Char('.'));
}

Json FirestoreClient::toValue(const Json& plain) {
    if (plain.is_null()) return Json{{"nullValue", nullptr}};
    if (plain.is_boolean()) return Json{{"booleanValue", plain.get<bool>()}};
    // Firestore's JSON carries 64-bit integers as decimal strings, so 42 becomes {"integerValue":
    // "42"}.
    if (plain.is_number_integer()) return Json{{"integerValue", std::to_string(plain.get<std::int64_t>())}};
    if (plain.is_number_unsigned()) return Json{{"integerValue", std::to_string(plain.get<std::uint64_t>())}};
    if (plain.is_number_float()) return Json{{"doubleValue", plain.get<double>()}};
    if (plain.is_string()) return Json{{"stringValue", plain.get<std::string>()}};
    if (plain.is_array()) {
        Json values = Json::array();
        for (const Json& v : plain) values.push_back(toValue(v));
        // An empty array is sent as {"arrayValue": {}} without a "values" member; fromValue()
        // reads that back as an empty array.
        return Json{{"arrayValue", values.empty() ? Json::object() : Json{{"values", values}}}};
    }
    if (plain.is_object()) return Json{{"mapValue", plain.empty() ? Json::object() : Json{{"fields", toFields(plain)}}}};
    return Json{{"nullValue", nullptr}};
}

Json FirestoreClient::toFields(const Json& plainObject) {
    Json fields = Json::object();
    if (!plainObject.is_object()) return fields;
    for (auto it = plainObject.begin(); it != plainObject.end(); ++it) fields[it.key()] = toValue(it.value());
    return fields;
}

Json FirestoreClient::fromValue(const Json& typed) {
    // A typed value is an object whose single key names its type. Anything else, like an unknown
    // type further down, reads as null instead of failing the whole document.
    if (!typed.is_object() || typed.empty()) return nullptr;
    // The key and value are read through an iterator that outlives them (an items() proxy's
    // element lives inside its temporary iterator).
    const auto first = typed.begin();
    const std::string& kind = first.key();
    const Json& v = first.value();
    if (kind == "nullValue") return nullptr;
    if (kind == "booleanValue") return v.is_boolean() ? v.get<bool>() : json::flagValue(v);
    if (kind == "integerValue") return json::integerValue(v);
    if (kind == "doubleValue") {
        if (v.is_number()) return v.get<double>();
        return nullptr; // "NaN" and the infinities have no plain JSON form
    }
    if (kind == "stringValue" || kind == "timestampValue" || kind == "referenceValue" || kind == "bytesValue")
        return v.is_string() ? v : Json(json::valueText(v).toStdString());
    if (kind == "geoPointValue")
        return Json{{"latitude", json::number(v, "latitude")}, {"longitude", json::number(v, "longitude")}};
    if (kind == "arrayValue") {
        Json out = Json::array();
        if (const Json* values = json::member(v, "values"); values && values->is_array())
            for (const Json& item : *values) out.push_back(fromValue(item));
        return out;
    }
    if (kind == "mapValue") {
        const Json* fields = json::member(v, "fields");
        // An empty map comes without "fields", which is also how toValue() writes one, and must
        // read as an empty object, not as null.
        return fields ? fromFields(*fields) : Json::object();
    }
    return nullptr;
}

Json FirestoreClient::fromFields(const Json& fields) {
    Json out = Json::object();
    if (!fields.is_object()) return out;
    for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = fromValue(it.value());
    return out;
}

QString FirestoreClient::documentsUrl() const {
    return firebase_http::baseUrl(QStringLiteral("firestore_url")) + QStringLiteral("/projects/") +
           percent(Settings::instance().value(QStringLiteral("firebase_project_id"))) +
           QStringLiteral("/databases/(default)/documents");
}

// The resource name used inside a commit's JSON body. Unlike documentsUrl(), it leaves its parts
// without percent escapes, since it is not part of a URL.
QString FirestoreClient::documentName(const QString& collection, const QString& id) const {
    return QStringLiteral("projects/%1/databases/(default)/documents/%2/%3")
        .arg(Settings::instance().value(QStringLiteral("firebase_project_id")), collection, id);
}

namespace {

// Attaches the signed-in user's ID token; without a user the request goes without one (and
// the rules decide). A signed-in user's request never goes without it: a refresh that failed
// for any reason but the end of the session makes the request "unavailable", as no answer would.
QCoro::Task<FirestoreResult> authorise(FirebaseAuth& auth, net::Request& req, std::chrono::milliseconds limit) {
    if (auth.currentUser().isNull()) co_return FirestoreResult{};
    // Not forced, so a token that is still fresh enough is used without a request of its own.
    const IdTokenResult token = co_await auth.getIdToken(false, limit);
    if (token.ok()) {
        req.header("Authorization", "Bearer " + token.token.toUtf8());
        co_return FirestoreResult{};
    }
    // The user is checked again because a sign-out can happen while the token is awaited; the
    // request then fails as "unauthenticated" and is not sent with a stale identity.
    if (token.sessionEnded || auth.currentUser().isNull())
        co_return failure(QStringLiteral("unauthenticated"), token.message);
    co_return failure(kUnavailable, QStringLiteral("The sign-in token could not be refreshed: ") + token.message);
}

// Whether a 404 is about the document itself. Firestore names the missing document in its
// message; a 404 that names the database or the project, or none at all (a wrong base URL),
// means the settings point nowhere, which must not read as an empty document.
bool missingDocument(const firebase_http::Answer& a, const QString& collection, const QString& id) {
    if (!a.answered || a.status != 404) return false;
    const Json* body = &a.body;
    if (body->is_array() && !body->empty()) body = &body->front();
    const Json* error = json::member(*body, "error");
    const QString message = error ? json::text(*error, "message") : QString();
    // "Document \"projects/p/databases/(default)/documents/users/abc\" not found." for a read,
    // "No document to update: projects/.../documents/users/abc" for a write.
    const QString path = QStringLiteral("/documents/%1/%2").arg(collection, id);
    // The path may also be the start of a longer id: looking for "users/abc", a hit in
    // "users/abcd" is followed by "d" and is passed over. A match counts only at the end of the
    // message or before a quote or white space.
    for (qsizetype at = message.indexOf(path); at >= 0; at = message.indexOf(path, at + 1)) {
        const qsizetype next = at + path.size();
        if (next == message.size() || message.at(next) == QLatin1Char('"') || message.at(next).isSpace()) return true;
    }
    return false;
}

// A 404 that is not about the document.
FirestoreResult configurationError(const firebase_http::Answer& a) {
    FirestoreResult e = errorOf(a);
    logLine(lcAuth, QStringLiteral("Cloud Firestore configuration error (check the project id and base URL): ") +
                        e.message);
    return e;
}

} // namespace

// The strings are taken by value because a coroutine keeps its own parameters across each wait,
// while a reference could outlive the caller's object.
QCoro::Task<FirestoreDocument> FirestoreClient::getDocument(QString collection, QString id,
                                                            std::optional<std::chrono::milliseconds> limit) {
    FirestoreDocument out;
    if (!validSegment(collection) || !validSegment(id)) {
        out.code = QStringLiteral("invalid-argument");
        out.message = QStringLiteral("A document path needs a collection and an id without \"/\"");
        co_return out;
    }
    const auto total = limit ? *limit : firebase_http::defaultTimeout(QStringLiteral("firestore.request"));
    // Started before the token is fetched, so both steps share one limit: with 2000 ms in total, a
    // refresh that takes 500 ms leaves 1500 ms for the read. Once it has expired, send() gets 0
    // and reports no answer.
    const QDeadlineTimer deadline(total);
    net::Request req(QUrl::fromEncoded((documentsUrl() + QLatin1Char('/') + percent(collection) + QLatin1Char('/') +
                                           percent(id)).toUtf8()));
    const FirestoreResult auth = co_await authorise(m_auth, req, total);
    if (!auth.ok()) {
        out.code = auth.code;
        out.message = auth.message;
        co_return out;
    }
    const firebase_http::Answer a = co_await firebase_http::send(*m_net, req,
                                                                 std::chrono::milliseconds(deadline.remainingTime()));
    // A 200 whose body is not a JSON object falls through to errorOf() and fails as "unknown", so
    // it is not mistaken for an empty document.
    if (a.answered && a.status == 200 && a.body.is_object()) {
        out.exists = true;
        // A document without fields has no "fields" member; `data` then keeps its empty object
        // while `exists` is true.
        if (const Json* fields = json::member(a.body, "fields")) out.data = fromFields(*fields);
        out.updateTime = json::text(a.body, "updateTime");
        co_return out;
    }
    if (missingDocument(a, collection, id)) co_return out; // no document: not a failure
    // Other 404s are logged as a settings problem, and the caller gets "not-found" as a failure.
    const FirestoreResult e = a.answered && a.status == 404 ? configurationError(a) : errorOf(a);
    out.code = e.code;
    out.message = e.message;
    co_return out;
}

QCoro::Task<FirestoreResult> FirestoreClient::setDocument(QString collection, QString id, Json data, SetMode mode) {
    co_return co_await write(std::move(collection), std::move(id), std::move(data),
                             mode == SetMode::Merge ? WriteKind::Merge : WriteKind::Replace);
}

QCoro::Task<FirestoreResult> FirestoreClient::updateDocument(QString collection, QString id, Json data) {
    co_return co_await write(std::move(collection), std::move(id), std::move(data), WriteKind::Update);
}

QCoro::Task<FirestoreResult> FirestoreClient::write(QString collection, QString id, Json data, WriteKind kind) {
    if (!validSegment(collection) || !validSegment(id))
        co_return failure(QStringLiteral("invalid-argument"),
                          QStringLiteral("A document path needs a collection and an id without \"/\""));
    // toFields() turns a value that is not an object into no fields at all, so without this check
    // a Replace would empty the document.
    if (!data.is_object())
        co_return failure(QStringLiteral("invalid-argument"), QStringLiteral("Document data must be an object"));

    WritePlan plan;
    // Sentinels have to go before the conversion, or toValue() would store them as ordinary maps.
    plan.fields = toFields(stripSentinels(data, {}, plan.transforms));
    if (kind == WriteKind::Merge) {
        // Walks the original data, not the stripped copy. In {"a": {"t": sentinel}} the stripped
        // "a" is empty and would enter the mask as a leaf, wiping the map stored there; here it
        // adds nothing to the mask.
        leafPaths(data, {}, plan.mask);
    } else if (kind == WriteKind::Update) {
        // Only top-level keys enter the mask, so {"a": {"b": 1}} replaces all of "a". A key that
        // contains a dot is one segment and gets quoted, not split into a path.
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!isServerTimestamp(it.value())) plan.mask << fieldPath({QString::fromStdString(it.key())});
    }

    const auto total = firebase_http::defaultTimeout(QStringLiteral("firestore.request"));
    const QDeadlineTimer deadline(total);
    const QString docUrl = documentsUrl() + QLatin1Char('/') + percent(collection) + QLatin1Char('/') + percent(id);
    // A patch cannot say "an empty mask" (no mask replaces the whole document), and has no
    // transforms: those writes go through a commit.
    const bool viaCommit = !plan.transforms.isEmpty() || (kind != WriteKind::Replace && plan.mask.isEmpty());

    net::Request req;
    Json body;
    if (viaCommit) {
        // The commit URL names no document; the "name" inside the write does that.
        req.url = QUrl::fromEncoded((documentsUrl() + QStringLiteral(":commit")).toUtf8());
        req.verb = "POST";
        Json w = Json::object();
        w["update"] = Json{{"name", documentName(collection, id).toStdString()}, {"fields", plan.fields}};
        // The mask is sent even when it is empty, which tells Firestore to change no plain fields.
        // A Replace with timestamps leaves it out and so still replaces the whole document.
        if (kind != WriteKind::Replace) {
            Json paths = Json::array();
            for (const QString& p : plan.mask) paths.push_back(p.toStdString());
            w["updateMask"] = Json{{"fieldPaths", paths}};
        }
        // Transforms belong to the same write as the fields and are applied after them, so a
        // timestamp inside a map that this write replaces still lands in the new map.
        if (!plan.transforms.isEmpty()) {
            Json transforms = Json::array();
            for (const QString& p : plan.transforms)
                transforms.push_back(Json{{"fieldPath", p.toStdString()}, {"setToServerValue", "REQUEST_TIME"}});
            w["updateTransforms"] = transforms;
        }
        // Without this precondition Firestore would create a missing document; with it the write
        // is refused and updateDocument() can report "not-found".
        if (kind == WriteKind::Update) w["currentDocument"] = Json{{"exists", true}};
        body = Json{{"writes", Json::array({w})}};
    } else {
        QString url = docUrl;
        QStringList query;
        // One parameter per path, escaped because quoted paths contain backticks and keys may hold
        // characters such as "&".
        for (const QString& p : plan.mask) query << QStringLiteral("updateMask.fieldPaths=") + percent(p);
        if (kind == WriteKind::Update) query << QStringLiteral("currentDocument.exists=true");
        if (!query.isEmpty()) url += QLatin1Char('?') + query.join(QLatin1Char('&'));
        req.url = QUrl::fromEncoded(url.toUtf8());
        req.verb = "PATCH";
        body = Json{{"fields", plan.fields}};
    }
    req.header("Content-Type", "application/json");
    req.body = json::dumpBytes(body);
    // The deadline is already running, so time spent on the token comes off what send() gets
    // below. A failed authorisation returns before anything is written.
    const FirestoreResult auth = co_await authorise(m_auth, req, total);
    if (!auth.ok()) co_return auth;
    const firebase_http::Answer a = co_await firebase_http::send(*m_net, req,
                                                                 std::chrono::milliseconds(deadline.remainingTime()));
    if (a.answered && a.status >= 200 && a.status < 300) co_return FirestoreResult{};
    // A 404 that names this document goes on to the ordinary error below; any other one points at
    // the project or base URL and is logged.
    if (a.answered && a.status == 404 && !missingDocument(a, collection, id)) co_return configurationError(a);
    FirestoreResult e = errorOf(a);
    // Gives a failed update one wording with the full document name, whatever text the server
    // sent; the code stays "not-found".
    if (kind == WriteKind::Update && e.code == QLatin1String("not-found"))
        e.message = QStringLiteral("No document to update: ") + documentName(collection, id);
    co_return e;
}
