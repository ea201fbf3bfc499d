#pragma once

// Firebase Authentication over its REST protocol: the Identity Toolkit API v1 for accounts and
// the Secure Token API for fresh ID tokens, under base URLs that are settings
// ("firebase_auth_url", "firebase_token_url", with the key "firebase_api_key").
//
// The signed-in user survives a restart: the whole session (public part and tokens) is kept in
// one file that only the user can read, in the application's data folder, and deleted at
// sign-out. Nothing of it goes to the preferences store or a log line.
#include <QCoroTask>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace net {
class Client;
}

// The public part of a Firebase user. An empty uid stands for "no user".
struct FirebaseUser {
    QString uid;
    QString email;
    QString displayName;
    bool emailVerified = false;

    bool isNull() const { return uid.isEmpty(); }
    bool operator==(const FirebaseUser&) const = default;
};
Q_DECLARE_METATYPE(FirebaseUser)

// What an authentication call answers. `code` is empty on success, else an error code as the
// Firebase SDKs name them ("wrong-password", "user-not-found", "invalid-credential",
// "invalid-email", "email-already-in-use", "weak-password", "user-disabled",
// "too-many-requests", "network-request-failed", "no-current-user", ...), and `message` a
// readable sentence for it.
struct AuthResult {
    QString code;
    QString message;
    FirebaseUser user; // the user after sign-up, sign-in and reload

    bool ok() const { return code.isEmpty(); }
};

struct IdTokenResult {
    QString code;
    QString message;
    QString token;
    QDateTime expiresAt; // by the clock seam
    // The token service refused the stored credential for good (revoked, expired, disabled or
    // deleted account): the user has been signed out. Any other failure leaves the session as
    // it was, and the next call tries the refresh again.
    bool sessionEnded = false;

    bool ok() const { return code.isEmpty(); }
};

class FirebaseAuth : public QObject {
    Q_OBJECT
public:
    // The program-wide client, created at first use.
    static FirebaseAuth& instance();

    // Loads the persisted user (no network) and sends the first authStateChanged on the next
    // turn of the event loop. `sessionFile` defaults to "firebase_session.json" in
    // Settings::dataDir().
    explicit FirebaseAuth(QObject* parent = nullptr, const QString& sessionFile = {});
    ~FirebaseAuth() override;

    // The signed-in user, or a null user.
    FirebaseUser currentUser() const { return m_user; }
    // True once the first authStateChanged has gone out.
    bool initialStateSent() const { return m_initialSent; }

    // Follows the sign-in state: `onChange` runs for every authStateChanged while `context`
    // lives; when the first event has already gone out, it also gets the current state once,
    // on the next turn of the event loop, so every listener starts with a first event.
    QMetaObject::Connection subscribe(QObject* context, std::function<void(const FirebaseUser&)> onChange);

    // Creates an account and signs it in (its e-mail address is not verified yet).
    QCoro::Task<AuthResult> createUserWithEmailAndPassword(QString email, QString password);
    QCoro::Task<AuthResult> signInWithEmailAndPassword(QString email, QString password);
    // Sends the verification e-mail to the signed-in user.
    QCoro::Task<AuthResult> sendEmailVerification();
    QCoro::Task<AuthResult> sendPasswordResetEmail(QString email);
    // Reads the signed-in user again (verified flag, e-mail, display name) within `limit`
    // (default: the seam "firebase.reload", 2 s). No authStateChanged: a reload is no sign-in.
    // An account that no longer exists, is disabled or whose credentials were revoked is
    // signed out.
    QCoro::Task<AuthResult> reload(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The signed-in user's ID token for `Authorization: Bearer`, refreshed first when it expires
    // within five minutes (or when forced). Refreshes that overlap share one request. Without a
    // limit, a refresh waits up to the setting "firebase_timeout_ms" (seam "firebase.request").
    // When an unforced refresh fails without ending the session (no answer, 5xx, 429, quota),
    // the current token answers as long as it has a minute left.
    QCoro::Task<IdTokenResult> getIdToken(bool forceRefresh = false,
                                          std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Forgets the user and deletes the session file; false (with *error) when the file stays.
    bool signOut(QString* error = nullptr);

    // The SDK error code and readable message for an Identity Toolkit or Secure Token error
    // message such as "WEAK_PASSWORD : Password should be at least 6 characters".
    // The readable message is the server's own detail where it gives one.
    static std::pair<QString, QString> mapServerError(const QString& serverMessage);
    static QString messageFor(const QString& code);
    // Whether a failed refresh answer (HTTP status, Secure Token error message) ends the session:
    // the refresh token is refused for good. Server trouble, throttling and quotas do not.
    static bool refreshEndsSession(int httpStatus, const QString& serverMessage);

signals:
    // The sign-in state stream: the first event after start-up (user or null user), then one
    // per sign-in, sign-up and sign-out; never for a token refresh or a reload.
    void authStateChanged(const FirebaseUser& user);
    // Internal: a shared token refresh has finished.
    void tokenRefreshFinished();

private:
    struct Call;
    QCoro::Task<Call> call(QString url, QByteArray payload, QByteArray contentType,
                           std::chrono::milliseconds limit);
    QCoro::Task<AuthResult> lookupInto(QString idToken, std::chrono::milliseconds limit);
    QCoro::Task<IdTokenResult> refreshToken(std::chrono::milliseconds limit);
    QCoro::Task<IdTokenResult> freshToken(bool force, std::chrono::milliseconds limit);
    void setSession(const FirebaseUser& user, const QString& idToken, qint64 expiresInSeconds,
                    const QString& refreshToken);
    void loadSession();
    bool saveSession();
    // Signs out after the server refused the stored credentials.
    void dropRevokedSession(const QString& code);
    QString identityUrl(const QString& method) const;

    net::Client* m_net;
    QString m_sessionFile;
    FirebaseUser m_user;
    QString m_idToken;
    qint64 m_idTokenExpiresMs = 0;
    QString m_refreshToken;
    quint64 m_generation = 0; // bumped at every sign-in and sign-out
    bool m_initialSent = false;
    bool m_refreshing = false;
    IdTokenResult m_lastRefresh;
};
