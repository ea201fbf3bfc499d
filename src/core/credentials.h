#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

// The bearer credential that goes with every backend and gateway request: the staff session
// token when a staff account is signed in, else the owner's Firebase ID token (which the
// Firebase layer refreshes when it is near expiry). Neither ever sits in the preferences store,
// the read cache, the write queue or a log line: the staff token lives in a file only the user
// can read, like the Firebase refresh token.
struct BearerToken {
    QString token;         // empty: no credential (not signed in)
    // A refresh was needed and failed without ending the session (no answer, a 5xx, 429 or
    // quota answer): the request is not sent, and counts as unanswered.
    bool noAnswer = false;
};

class Credentials {
public:
    static Credentials& instance();

    using IdTokenProvider = std::function<QCoro::Task<BearerToken>()>;
    // Installed by the Firebase layer: answers the owner's current (fresh) ID token.
    void setIdTokenProvider(IdTokenProvider provider);

    bool setStaffToken(const QString& token);
    QString staffToken() const;
    void clearStaffToken();

    // The credential for the next request.
    QCoro::Task<BearerToken> bearerToken();

    static QString staffTokenPath();

private:
    IdTokenProvider m_idTokenProvider;
};
