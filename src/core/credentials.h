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
    bool noAnswer = false; // a refresh was needed and got no answer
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
