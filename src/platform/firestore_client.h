#pragma once

// Cloud Firestore over its REST protocol v1, for single documents such as "users"/<uid>, under
// the base URL setting "firestore_url" and the project setting "firebase_project_id". Requests
// carry the signed-in user's ID token. Values travel as Firestore's typed JSON and reach
// callers as plain JSON.
#include "core/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class FirebaseAuth;
namespace net {
class Client;
}

// `code` is empty on success, else the Firestore code in lower case with hyphens
// ("not-found", "permission-denied", "unauthenticated", "invalid-argument", ...), or
// "unavailable" when no answer came (no network, or none within the time limit) or the signed-in
// user's token could not be refreshed; when the token service ended the session instead, the
// request is not sent either and fails with "unauthenticated".
struct FirestoreResult {
    QString code;
    QString message;

    bool ok() const { return code.isEmpty(); }
};

// A document read. A missing document is no failure: ok() with exists false and empty data.
// A 404 that is not about the document (no such database or project: the settings are wrong)
// fails with "not-found" and is logged as a configuration error. Fields are read by name:
// Firestore does not keep their order.
struct FirestoreDocument {
    QString code;
    QString message;
    bool exists = false;
    Json data = Json::object(); // the fields as plain JSON
    QString updateTime;

    bool ok() const { return code.isEmpty(); }
};

class FirestoreClient : public QObject {
    Q_OBJECT
public:
    enum class SetMode {
        Replace, // the document becomes exactly the data given (created when missing)
        Merge,   // the fields given are written, the others stay (created when missing)
    };

    // The program-wide client, on FirebaseAuth::instance().
    static FirestoreClient& instance();
    explicit FirestoreClient(FirebaseAuth& auth, QObject* parent = nullptr);
    ~FirestoreClient() override;

    // A value that a write replaces by the server's time of the request (Firestore's
    // serverTimestamp), at any depth of the data.
    static Json serverTimestamp();
    // The fields with each of the named ones set to serverTimestamp().
    static Json withServerTimestamps(Json fields, const QStringList& names);
    static bool isServerTimestamp(const Json& value);

    // The limit for reads at session set-up: the seam "firestore.get", 2 s.
    static std::chrono::milliseconds sessionReadTimeout();

    // Without a limit, requests wait up to the setting "firebase_timeout_ms" (seam
    // "firestore.request").
    QCoro::Task<FirestoreDocument> getDocument(QString collection, QString id,
                                               std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Writes with server timestamps go through a commit with REQUEST_TIME transforms, the
    // others through a patch of the document (with an update mask for Merge).
    QCoro::Task<FirestoreResult> setDocument(QString collection, QString id, Json data, SetMode mode = SetMode::Replace);
    // Writes the top-level fields given (each replaced whole); fails with "not-found" when the
    // document does not exist.
    QCoro::Task<FirestoreResult> updateDocument(QString collection, QString id, Json data);

    // Typed JSON conversions: plain value → {"stringValue": ...} etc., and back. Integers become
    // integerValue, reals doubleValue (3.0 stays a real); timestamps, references and bytes come
    // back as text, geo points as {"latitude", "longitude"}.
    static Json toValue(const Json& plain);
    static Json fromValue(const Json& typed);
    static Json toFields(const Json& plainObject);
    static Json fromFields(const Json& fields);
    // A field path with each segment quoted where Firestore needs it (`a-b`.c).
    static QString fieldPath(const QStringList& segments);

private:
    enum class WriteKind { Replace, Merge, Update };
    QCoro::Task<FirestoreResult> write(QString collection, QString id, Json data, WriteKind kind);
    QString documentName(const QString& collection, const QString& id) const;
    QString documentsUrl() const;

    FirebaseAuth& m_auth;
    net::Client* m_net;
};
