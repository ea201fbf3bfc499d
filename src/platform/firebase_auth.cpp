/*
 * Keeps one Firebase account signed in: it signs up and in, refreshes ID tokens and stores the
 * session as JSON on disk. Requests go through call(), which turns an answer into either a body or
 * an SDK-style error code with its text. The user, both tokens and the expiry time are replaced or
 * cleared together, and m_generation is raised each time. A coroutine that notes m_generation
 * before a co_await can tell afterwards whether its answer still concerns the session in hand.
 * Listeners hear of sign-in and sign-out through authStateChanged, and of the stored user once the
 * event loop runs.
 */
#include "platform/firebase_auth.h"

#include "core/json.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/signal_wait.h"
#include "platform/firebase_http.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The default for reload() when its caller gives no limit. It covers the token refresh and the
// account lookup together, not each of them.
constexpr auto kReloadTimeout = 2000ms;
// The SDKs refresh an ID token that has less than five minutes left.
constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;

// Used for requests without an answer and for waiters whose time runs out. It must stay equal to a
// code in kMessages, or messageFor() falls back to its general sentence.
const QString kNetworkFailed = QStringLiteral("network-request-failed");

// The server text is compared whole and case-sensitively with the part before " : ". A code used
// here needs its row in kMessages too, since messageFor() supplies the sentence when the server
// sends no detail.
struct ErrorRow {
    const char* server;
    const char* code;
};

// Identity Toolkit and Secure Token error messages, as the Firebase SDKs translate them.
constexpr ErrorRow kServerErrors[] = {
    {"EMAIL_EXISTS", "email-already-in-use"},
    {"EMAIL_NOT_FOUND", "user-not-found"},
    {"INVALID_PASSWORD", "wrong-password"},
    {"INVALID_LOGIN_CREDENTIALS", "invalid-credential"},
    {"INVALID_EMAIL", "invalid-email"},
    {"MISSING_EMAIL", "invalid-email"},
    {"MISSING_PASSWORD", "missing-password"},
    {"WEAK_PASSWORD", "weak-password"},
    {"PASSWORD_DOES_NOT_MEET_REQUIREMENTS", "password-does-not-meet-requirements"},
    {"USER_DISABLED", "user-disabled"},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests"},
    {"OPERATION_NOT_ALLOWED", "operation-not-allowed"},
    {"PASSWORD_LOGIN_DISABLED", "operation-not-allowed"},
    {"USER_NOT_FOUND", "user-not-found"},
    {"TOKEN_EXPIRED", "user-token-expired"},
    {"INVALID_REFRESH_TOKEN", "user-token-expired"},
    {"INVALID_ID_TOKEN", "invalid-user-token"},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login"},
    {"EXPIRED_OOB_CODE", "expired-action-code"},
    {"INVALID_OOB_CODE", "invalid-action-code"},
    {"QUOTA_EXCEEDED", "quota-exceeded"},
    {"INVALID_API_KEY", "invalid-api-key"},
    {"API_KEY_INVALID", "invalid-api-key"},
};

struct MessageRow {
    const char* code;
    const char* message;
};

constexpr MessageRow kMessages[] = {
    {"email-already-in-use", "The email address is already in use by another account."},
    {"user-not-found", "There is no user record corresponding to this identifier. The user may have been deleted."},
    {"wrong-password", "The password is invalid or the user does not have a password."},
    {"invalid-credential", "The supplied auth credential is incorrect, malformed or has expired."},
    {"invalid-email", "The email address is badly formatted."},
    {"missing-password", "A non-empty password must be provided."},
    {"weak-password", "The password must be 6 characters long or more."},
    {"password-does-not-meet-requirements", "The password does not meet the requirements."},
    {"user-disabled", "The user account has been disabled by an administrator."},
    {"too-many-requests",
     "We have blocked all requests from this device due to unusual activity. Try again later."},
    {"operation-not-allowed", "The given sign-in provider is disabled for this Firebase project."},
    {"user-token-expired", "The user's credential is no longer valid. The user must sign in again."},
    {"invalid-user-token", "This user's credential isn't valid for this project. The user must sign in again."},
    {"requires-recent-login", "This operation is sensitive and requires recent authentication. Log in again."},
    {"expired-action-code", "The action code has expired."},
    {"invalid-action-code", "The action code is invalid. This can happen if the code is malformed, expired, or has already been used."},
    {"quota-exceeded", "The project's quota for this operation has been exceeded."},
    {"invalid-api-key", "Your API key is invalid, please check you have copied it correctly."},
    {"network-request-failed",
     "A network error (such as timeout, interrupted connection or unreachable host) has occurred."},
    {"no-current-user", "No user is currently signed in."},
    {"internal-error", "An internal error has occurred."},
};

// Takes translated codes, while refreshEndsSession() takes the server's raw text.
// "invalid-user-token" is not among them, so that answer to a lookup leaves the user signed in.
bool endsSession(const QString& code) {
    return code == QLatin1String("user-token-expired") || code == QLatin1String("user-disabled") ||
           code == QLatin1String("user-not-found");
}

// A refresh that fails this late leaves the current token in use when it has this much left.
constexpr qint64 kUsableTokenMs = 60 * 1000;

// "WEAK_PASSWORD : Password should be at least 6 characters" → {"WEAK_PASSWORD", "Password
// should be at least 6 characters"}.
std::pair<QString, QString> splitServerMessage(const QString& serverMessage) {
    const QString text = serverMessage.trimmed();
    // The blanks belong to the separator, so a bare colon inside a sentence does not split it. In
    // "WEAK_PASSWORD : Password..." the index is 13, and the detail starts at 16.
    const int colon = text.indexOf(QLatin1String(" : "));
    if (colon < 0) return {text, {}};
    return {text.left(colon).trimmed(), text.mid(colon + 3).trimmed()};
}

// Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing.
QString urlEncoded(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

qint64 expiresInSeconds(const Json& body, const char* key) {
    // A missing, zero or negative lifetime counts as one hour. Taken as it is, a zero would make
    // the new token look expired at once, and each request would start another refresh.
    const qint64 v = json::integer(body, key, 3600);
    return v > 0 ? v : 3600;
}

} // namespace

// The outcome of one request. An empty code means success, and only then is body filled; on
// failure code and message are both set.
struct FirebaseAuth::Call {
    Json body;
    QString code;
    QString message;
    int status = 0;        // 0: no answer
    QString serverMessage; // the error message as the server wrote it
};

FirebaseAuth& FirebaseAuth::instance() {
    // Allocated once and not deleted, so no destructor runs during static destruction, when the Qt
    // application object may already be gone.
    static FirebaseAuth* auth = new FirebaseAuth();
    return *auth;
}

FirebaseAuth::FirebaseAuth(QObject* parent, const QString& sessionFile)
    : QObject(parent), m_net(new net::Client(this)),
      m_sessionFile(sessionFile.isEmpty() ? QDir(Settings::dataDir()).filePath(QStringLiteral("firebase_session.json"))
                                          : sessionFile) {
    // Queued connections copy their arguments through the meta-type system, which needs
    // FirebaseUser registered before the first such delivery.
    qRegisterMetaType<FirebaseUser>();
    loadSession();
    // The zero timer waits for the event loop, so code that subscribes right after construction
    // still hears the stored user, or the empty one when nobody is signed in.
    QTimer::singleShot(0, this, [this] {
        if (m_initialSent) return; // a sign-in or sign-out already told everyone
        m_initialSent = true;
        emit authStateChanged(m_user);
    });
}

FirebaseAuth::~FirebaseAuth() = default;

// A new listener gets the current state exactly one way: from the coming first emission if that is
// still pending, otherwise from a call queued below. Either way onChange does not run inside
// subscribe().
QMetaObject::Connection FirebaseAuth::subscribe(QObject* context, std::function<void(const FirebaseUser&)> onChange) {
    auto conn = connect(this, &FirebaseAuth::authStateChanged, context, [onChange](const FirebaseUser& u) { onChange(u); });
    if (m_initialSent) {
        QPointer<FirebaseAuth> self(this);
        // m_user is read when the call is delivered, not when it is queued, so a sign-out in
        // between is not followed by the old user. Qt drops the call if context is destroyed
        // first, and the QPointer covers the destruction of this object.
        QMetaObject::invokeMethod(
            context, [self, onChange] {
                if (self) onChange(self->m_user);
            },
            Qt::QueuedConnection);
    }
    return conn;
}

// Gives the pair {code, message}. "EMAIL_EXISTS" becomes "email-already-in-use" with the sentence
// from kMessages; "WEAK_PASSWORD : Too short" becomes "weak-password" with "Too short".
std::pair<QString, QString> FirebaseAuth::mapServerError(const QString& serverMessage) {
    auto [head, detail] = splitServerMessage(serverMessage);
    // This refusal comes as a sentence instead of a constant, so it is renamed to match a row of
    // the table. Its detail is dropped so that the general sentence is used.
    if (head.startsWith(QLatin1String("API key not valid"))) {
        head = QStringLiteral("API_KEY_INVALID");
        detail.clear();
    }
    for (const auto& row : kServerErrors) {
        if (head == QLatin1String(row.server)) {
            const QString code = QString::fromLatin1(row.code);
            // The server's detail says what exactly was wrong ("Password should be at least 8
            // characters", which requirement is missing): it beats the general sentence.
            return {code, detail.isEmpty() ? messageFor(code) : detail};
        }
    }
    // As the SDKs do with messages they do not know: the message itself, in lower case with
    // hyphens, is the code.
    QString code = head.toLower();
    // An unlisted "SOME_NEW_ERROR" thus becomes "some-new-error".
    code.replace(QLatin1Char('_'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('-'));
    // An empty code would read as success to the callers, so it must be filled.
    if (code.isEmpty()) code = QStringLiteral("internal-error");
    if (!detail.isEmpty()) return {code, detail};
    // The server's text stays visible in the brackets, as in "An internal error has occurred. [
    // SOME_NEW_ERROR ]".
    return {code, messageFor(QStringLiteral("internal-error")) + QStringLiteral(" [ ") + serverMessage.trimmed() +
                      QStringLiteral(" ]")};
}

// Decides whether a failed refresh signs the user out. The listed constants do so whatever the
// HTTP status; other texts need a refusal status and the word "token".
bool FirebaseAuth::refreshEndsSession(int httpStatus, const QString& serverMessage) {
    const QString head = splitServerMessage(serverMessage).first;
    for (const char* ending : {"TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN",
                              "INVALID_GRANT_TYPE", "MISSING_REFRESH_TOKEN"})
        if (head == QLatin1String(ending)) return true;
    // A 429 or 500 says nothing certain about the credential, so even a text that mentions a token
    // keeps the session.
    if (httpStatus != 400 && httpStatus != 401 && httpStatus != 403) return false;
    // A refusal that names the token ("INVALID_ID_TOKEN", "Invalid refresh token") is about the
    // credential; one about the key, the project or the caller ("securetoken.googleapis.com is
    // blocked") is not, and must not sign the owner out.
    static const QRegularExpression words(QStringLiteral("[^A-Za-z]+"));
    // Splitting at non-letters turns "INVALID_ID_TOKEN" into INVALID, ID and TOKEN, and the last
    // one matches. "securetoken.googleapis.com" yields "securetoken", which is a different word
    // and does not match.
    const QStringList parts = head.split(words, Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& w) { return w.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0; });
}

QString FirebaseAuth::messageFor(const QString& code) {
    for (const auto& row : kMessages)
        if (code == QLatin1String(row.code)) return QString::fromUtf8(row.message);
    // The unknown code is kept in the text, so the message still tells which error it was.
    return QStringLiteral("An internal error has occurred. [ %1 ]").arg(code);
}

// The method name follows a colon, giving <base>/accounts:signUp?key=<key>. The key is encoded
// because it stands in a query string.
QString FirebaseAuth::identityUrl(const QString& method) const {
    return firebase_http::baseUrl(QStringLiteral("firebase_auth_url")) + QStringLiteral("/accounts:") + method +
           QStringLiteral("?key=") + urlEncoded(Settings::instance().value(QStringLiteral("firebase_api_key")));
}

// Parameters are taken by value because the coroutine goes on after its first suspension, when a
// caller's temporaries may be gone. Failures come back in the result's code, to be checked before
// body is read.
QCoro::Task<FirebaseAuth::Call> FirebaseAuth::call(QString url, QByteArray payload, QByteArray contentType,
                                                   std::chrono::milliseconds limit) {
    net::Request req{QUrl(url)};
    req.verb = "POST";
    req.header("Content-Type", contentType);
    if (!payload.isNull()) req.body = payload;
    const firebase_http::Answer a = co_await firebase_http::send(*m_net, req, limit);
    Call out;
    // Status 0 marks a request without an answer; refreshToken() relies on it to keep the session
    // when the network is down.
    out.status = a.answered ? a.status : 0;
    if (!a.answered) {
        out.code = kNetworkFailed;
        out.message = messageFor(kNetworkFailed);
        logLine(lcAuth, QStringLiteral("Firebase request without answer: ") + a.errorText);
        co_return out;
    }
    // A 2xx answer whose body is not a JSON object fails this test and is reported as an error, so
    // callers can rely on an object in body.
    if (a.status >= 200 && a.status < 300 && a.body.is_object()) {
        out.body = a.body;
        co_return out;
    }
    const Json* error = json::member(a.body, "error");
    const QString serverMessage = error ? json::text(*error, "message") : QString();
    out.serverMessage = serverMessage;
    if (!serverMessage.isEmpty()) {
        std::tie(out.code, out.message) = mapServerError(serverMessage);
    } else {
        // With no server text to translate, the status is the only clue, so it goes into the
        // message, for example "[ HTTP 502 ]".
        out.code = QStringLiteral("internal-error");
        out.message = messageFor(out.code) + QStringLiteral(" [ HTTP %1 ]").arg(a.status);
    }
    co_return out;
}

// Reads the account that belongs to idToken and returns it in the result. It leaves the session
// fields alone; the callers decide whether to store the user.
QCoro::Task<AuthResult> FirebaseAuth::lookupInto(QString idToken, std::chrono::milliseconds limit) {
    Json body = {{"idToken", idToken.toStdString()}};
    const Call c = co_await call(identityUrl(QStringLiteral("lookup")), json::dumpBytes(body), "application/json", limit);
    AuthResult r{c.code, c.message, {}};
    if (!r.ok()) co_return r;
    const Json* users = json::member(c.body, "users");
    // A successful answer without an account is turned into "user-not-found", a code that
    // endsSession() accepts, so reload() then signs the user out.
    if (!users || !users->is_array() || users->empty() || !users->front().is_object()) {
        r.code = QStringLiteral("user-not-found");
        r.message = messageFor(r.code);
        co_return r;
    }
    const Json& u = users->front();
    r.user.uid = json::text(u, "localId");
    r.user.email = json::text(u, "email");
    r.user.displayName = json::text(u, "displayName");
    r.user.emailVerified = json::flag(u, "emailVerified");
    co_return r;
}

QCoro::Task<AuthResult> FirebaseAuth::createUserWithEmailAndPassword(QString email, QString password) {
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
    const Call c = co_await call(identityUrl(QStringLiteral("signUp")), json::dumpBytes(body), "application/json",
                                 firebase_http::defaultTimeout(QStringLiteral("firebase.request")));
    AuthResult r{c.code, c.message, {}};
    if (!r.ok()) co_return r;
    r.user.uid = json::text(c.body, "localId");
    // The address that was typed in stands in when the answer carries none.
    r.user.email = json::text(c.body, "email", email);
    r.user.displayName = json::text(c.body, "displayName");
    r.user.emailVerified = false;
    // Checked before setSession(), so an answer without an account id leaves the session in hand
    // as it was.
    if (r.user.uid.isEmpty()) {
        r.code = QStringLiteral("internal-error");
        r.message = messageFor(r.code);
        co_return r;
    }
    setSession(r.user, json::text(c.body, "idToken"), expiresInSeconds(c.body, "expiresIn"),
               json::text(c.body, "refreshToken"));
    // Set before the emission, so that the constructor's pending timer does not announce the same
    // state a second time.
    m_initialSent = true;
    emit authStateChanged(m_user);
    co_return r;
}

QCoro::Task<AuthResult> FirebaseAuth::signInWithEmailAndPassword(QString email, QString password) {
    // The limit applies to the sign-in request and to the lookup separately, so the whole call can
    // take up to twice as long.
    const auto limit = firebase_http::defaultTimeout(QStringLiteral("firebase.request"));
    const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
    const Call c = co_await call(identityUrl(QStringLiteral("signInWithPassword")), json::dumpBytes(body),
                                 "application/json", limit);
    if (!c.code.isEmpty()) co_return AuthResult{c.code, c.message, {}};
    const QString idToken = json::text(c.body, "idToken");
    // The sign-in answer has no verified flag: the account itself is read, as the SDKs do.
    AuthResult r = co_await lookupInto(idToken, limit);
    // Nothing has been stored yet: if the lookup fails, an earlier session stays as it was
    // although the password was accepted.
    if (!r.ok()) co_return r;
    if (r.user.uid.isEmpty()) r.user.uid = json::text(c.body, "localId");
    setSession(r.user, idToken, expiresInSeconds(c.body, "expiresIn"), json::text(c.body, "refreshToken"));
    m_initialSent = true;
    emit authStateChanged(m_user);
    co_return r;
}

QCoro::Task<AuthResult> FirebaseAuth::sendEmailVerification() {
    const auto limit = firebase_http::defaultTimeout(QStringLiteral("firebase.request"));
    // One deadline spans both steps. With a limit of 10 seconds and a refresh that takes 4, the
    // request itself gets the remaining 6.
    const QDeadlineTimer deadline(limit);
    const IdTokenResult token = co_await freshToken(false, limit);
    if (!token.ok()) co_return AuthResult{token.code, token.message, m_user};
    const Json body = {{"requestType", "VERIFY_EMAIL"}, {"idToken", token.token.toStdString()}};
    const Call c = co_await call(identityUrl(QStringLiteral("sendOobCode")), json::dumpBytes(body), "application/json",
                                 std::chrono::milliseconds(deadline.remainingTime()));
    if (endsSession(c.code)) dropRevokedSession(c.code);
    // m_user is read after a possible drop, so the result carries an empty user once the session
    // has ended.
    co_return AuthResult{c.code, c.message, m_user};
}

// Needs no signed-in user and sends no token, so the session is neither read nor changed.
QCoro::Task<AuthResult> FirebaseAuth::sendPasswordResetEmail(QString email) {
    const Json body = {{"requestType", "PASSWORD_RESET"}, {"email", email.toStdString()}};
    const Call c = co_await call(identityUrl(QStringLiteral("sendOobCode")), json::dumpBytes(body), "application/json",
                                 firebase_http::defaultTimeout(QStringLiteral("firebase.request")));
    co_return AuthResult{c.code, c.message, {}};
}

// Reads the account again, for instance to see whether the address has been verified since. On
// failure the result carries the error along with the user as held now.
QCoro::Task<AuthResult> FirebaseAuth::reload(std::optional<std::chrono::milliseconds> limit) {
    const auto total = limit ? *limit : seams::timeout(QStringLiteral("firebase.reload"), kReloadTimeout);
    const QDeadlineTimer deadline(total);
    if (m_user.isNull()) co_return AuthResult{QStringLiteral("no-current-user"), messageFor(QStringLiteral("no-current-user")), {}};
    // Noted before the first co_await. If a sign-in or sign-out happens meanwhile, the late answer
    // must neither end nor overwrite the session that replaced this one.
    const quint64 generation = m_generation;
    const IdTokenResult token = co_await freshToken(false, total);
    if (!token.ok()) co_return AuthResult{token.code, token.message, m_user};
    AuthResult r = co_await lookupInto(token.token, std::chrono::milliseconds(deadline.remainingTime()));
    if (!r.ok()) {
        if (endsSession(r.code) && generation == m_generation) dropRevokedSession(r.code);
        r.user = m_user;
        co_return r;
    }
    if (generation == m_generation && r.user.uid == m_user.uid) {
        // Only the profile changes, not the tokens. authStateChanged is not emitted here; the
        // caller sees the new values in the result.
        m_user = r.user;
        saveSession();
    }
    r.user = m_user;
    co_return r;
}

// forceRefresh skips the token in hand, even as a fallback when the refresh fails.
QCoro::Task<IdTokenResult> FirebaseAuth::getIdToken(bool forceRefresh, std::optional<std::chrono::milliseconds> limit) {
    co_return co_await freshToken(forceRefresh,
                                  limit ? *limit : firebase_http::defaultTimeout(QStringLiteral("firebase.request")));
}

// Hands out the stored token while it has more than five minutes left, otherwise refreshes it.
// With 4 minutes left and the token service unreachable, the old token is still returned; with 40
// seconds left, the error is.
QCoro::Task<IdTokenResult> FirebaseAuth::freshToken(bool force, std::chrono::milliseconds limit) {
    if (m_user.isNull())
        co_return IdTokenResult{QStringLiteral("no-current-user"), messageFor(QStringLiteral("no-current-user")), {}, {}};
    const qint64 now = seams::clock().nowMs();
    if (!force && !m_idToken.isEmpty() && m_idTokenExpiresMs - now > kRefreshMarginMs)
        co_return IdTokenResult{{}, {}, m_idToken, QDateTime::fromMSecsSinceEpoch(m_idTokenExpiresMs)};
    // The fallback below compares this, because after a sign-in or sign-out during the wait the
    // stored token belongs to another session.
    const quint64 generation = m_generation;
    IdTokenResult r = co_await refreshToken(limit);
    // The refresh comes early on purpose: while the token service is out of reach, the token in
    // hand still opens the door until shortly before it expires.
    if (!r.ok() && !r.sessionEnded && !force && generation == m_generation && !m_idToken.isEmpty() &&
        m_idTokenExpiresMs - seams::clock().nowMs() > kUsableTokenMs)
        co_return IdTokenResult{{}, {}, m_idToken, QDateTime::fromMSecsSinceEpoch(m_idTokenExpiresMs)};
    co_return r;
}

// Lets one refresh run at a time: the first caller sends the request, and later ones wait for
// tokenRefreshFinished and share its result. Two parallel requests could otherwise overwrite each
// other's rotated refresh token.
QCoro::Task<IdTokenResult> FirebaseAuth::refreshToken(std::chrono::milliseconds limit) {
    if (m_refreshing) {
        SignalWait finished(this, &FirebaseAuth::tokenRefreshFinished, limit);
        const auto done = co_await finished;
        // Only this waiter gives up when its limit passes; the running refresh goes on and can
        // still store its token.
        if (!done) co_return IdTokenResult{kNetworkFailed, messageFor(kNetworkFailed), {}, {}};
        // A copy: co_return moves from a non-const lvalue, and the next waiter needs it too.
        IdTokenResult shared = m_lastRefresh;
        co_return shared;
    }
    // There is no suspension between the test above and this line, so a second coroutine on the
    // same thread cannot slip in between.
    m_refreshing = true;
    const quint64 generation = m_generation;
    const QString url = firebase_http::baseUrl(QStringLiteral("firebase_token_url")) + QStringLiteral("/token?key=") +
                        urlEncoded(Settings::instance().value(QStringLiteral("firebase_api_key")));
    // The token is percent-encoded because a "+" or "&" in it would change the meaning of the
    // form.
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(m_refreshToken);
    const Call c = co_await call(url, form, "application/x-www-form-urlencoded", limit);

    IdTokenResult r{c.code, c.message, {}, {}};
    if (r.ok()) {
        r.token = json::text(c.body, "id_token");
        // Counted from the local clock once the answer is in: 3600 seconds put the expiry
        // 3,600,000 ms ahead.
        const qint64 expiresMs = seams::clock().nowMs() + expiresInSeconds(c.body, "expires_in") * 1000;
        r.expiresAt = QDateTime::fromMSecsSinceEpoch(expiresMs);
        if (generation == m_generation) {
            m_idToken = r.token;
            m_idTokenExpiresMs = expiresMs;
            const QString rotated = json::text(c.body, "refresh_token");
            // The service may replace the refresh token. An answer without one keeps the old
            // token, since storing an empty one would make loadSession() reject the saved session.
            if (!rotated.isEmpty()) m_refreshToken = rotated;
            saveSession();
        }
    } else if (c.status > 0 && refreshEndsSession(c.status, c.serverMessage)) {
        // A refusal of the earlier session's refresh token says nothing about a session begun
        // since, so that one is not dropped.
        if (generation == m_generation) {
            dropRevokedSession(r.code);
            r.sessionEnded = true;
        }
    } else {
        // Server trouble, throttling, a quota or no answer: the owner stays signed in, and the
        // next request asks again.
        logLine(lcAuth, QStringLiteral("Firebase token refresh failed, session kept: ") + r.code +
                            (c.status > 0 ? QStringLiteral(" (HTTP %1)").arg(c.status) : QString()));
    }
    // The flag and the result must be in place before the signal. Waiters read m_lastRefresh when
    // they resume, and a listener that asks for a refresh while the flag was still set would wait
    // for a signal already sent.
    m_refreshing = false;
    m_lastRefresh = r;
    emit tokenRefreshFinished();
    co_return r;
}

// Replaces the whole session and raises the generation, so answers still under way for the former
// one are recognised as late. It does not emit authStateChanged; the callers do that afterwards.
void FirebaseAuth::setSession(const FirebaseUser& user, const QString& idToken, qint64 expiresInSecs,
                              const QString& refreshToken) {
    ++m_generation;
    m_user = user;
    m_idToken = idToken;
    m_idTokenExpiresMs = seams::clock().nowMs() + expiresInSecs * 1000;
    m_refreshToken = refreshToken;
    saveSession();
}

// Goes through signOut(), so a session ended by the server clears the same fields and reaches the
// same listeners as one ended by the user.
void FirebaseAuth::dropRevokedSession(const QString& code) {
    logLine(lcAuth, QStringLiteral("Firebase session ended by the server: ") + code);
    QString error;
    if (!signOut(&error)) logLine(lcAuth, QStringLiteral("Firebase session file not removed: ") + error);
}

// Clears the session in memory first, so the user is signed out even if the file cannot be
// removed. False means that the file is still there; error may be null.
bool FirebaseAuth::signOut(QString* error) {
    // Read before m_user is cleared. Without a user there is no change to report, so the signal is
    // left out.
    const bool hadUser = !m_user.isNull();
    ++m_generation;
    m_user = FirebaseUser{};
    m_idToken.clear();
    m_idTokenExpiresMs = 0;
    m_refreshToken.clear();
    bool removed = true;
    if (QFile::exists(m_sessionFile) && !QFile::remove(m_sessionFile)) {
        removed = false;
        if (error) *error = QStringLiteral("cannot remove %1").arg(m_sessionFile);
    }
    if (hadUser) {
        m_initialSent = true;
        emit authStateChanged(m_user);
    }
    return removed;
}

// Restores the last session without asking the server, so the profile is as old as the last save
// until reload() runs. The members are assigned only after the checks pass; otherwise the object
// starts signed out.
void FirebaseAuth::loadSession() {
    QFile f(m_sessionFile);
    if (!f.exists()) return;
    // Whoever widened the file's permissions, the tokens stay the user's alone.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!f.open(QIODevice::ReadOnly)) {
        logLine(lcAuth, QStringLiteral("Firebase session not readable: ") + f.errorString());
        return;
    }
    const auto parsed = json::parse(f.readAll());
    if (!parsed || !parsed->is_object()) {
        logLine(lcAuth, QStringLiteral("Firebase session file is damaged; starting signed out"));
        return;
    }
    const Json& s = *parsed;
    FirebaseUser user;
    user.uid = json::text(s, "uid");
    user.email = json::text(s, "email");
    user.displayName = json::text(s, "displayName");
    user.emailVerified = json::flag(s, "emailVerified");
    const QString refresh = json::text(s, "refreshToken");
    // Both are required: the uid identifies the account, and without a refresh token no new ID
    // token could be obtained once the stored one runs out.
    if (user.uid.isEmpty() || refresh.isEmpty()) return;
    m_user = user;
    m_idToken = json::text(s, "idToken");
    // A missing expiry becomes 0, far in the past, so the first freshToken() refreshes instead of
    // trusting the stored token.
    m_idTokenExpiresMs = json::integer(s, "idTokenExpiresAt", 0);
    m_refreshToken = refresh;
}

bool FirebaseAuth::saveSession() {
    Json s = Json::object();
    s["uid"] = m_user.uid.toStdString();
    s["email"] = m_user.email.toStdString();
    s["displayName"] = m_user.displayName.toStdString();
    s["emailVerified"] = m_user.emailVerified;
    s["idToken"] = m_idToken.toStdString();
    // An absolute time in milliseconds since the epoch, not a remaining lifetime, so it still
    // holds after a restart.
    s["idTokenExpiresAt"] = m_idTokenExpiresMs;
    s["refreshToken"] = m_refreshToken.toStdString();

    // Written beside the target with owner-only permissions from its creation on, then moved
    // over it, so no reader ever sees a half-written or world-readable file.
    QDir().mkpath(QFileInfo(m_sessionFile).absolutePath());
    const QString tmp = m_sessionFile + QStringLiteral(".tmp");
    // NewOnly refuses to open an existing file, so a leftover from an interrupted save would block
    // this one.
    QFile::remove(tmp);
    QFile f(tmp);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray bytes = json::dumpBytes(s);
    // The chain stops at the first failure. Comparing the written count with the size catches a
    // partial write, for example on a full disk.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && f.setPermissions(ownerOnly) &&
              f.write(bytes) == bytes.size() && f.flush();
    f.close();
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists. The temporary file lies in the same folder, so the move
    // stays within one file system.
    if (ok) ok = std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(m_sessionFile).constData()) == 0;
    if (!ok) {
        // Only the temporary file is removed; the session file from the last successful save stays
        // in place.
        QFile::remove(tmp);
        logLine(lcAuth, QStringLiteral("Firebase session could not be saved: ") + f.errorString());
    }
    return ok;
}
