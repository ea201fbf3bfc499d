#include "support/test_accounts.h"

#include "core/credentials.h"
#include "support/test_server.h"

namespace {

// The token is a parameter, not a lambda capture: a coroutine frame must not point into a
// lambda that a later sign-in replaces.
QCoro::Task<BearerToken> fixedBearer(QString token) { co_return BearerToken{token, false}; }

} // namespace

void signInAsOwner(TestServer& server, const QString& uid) { useBearer(server.tokenFor(uid)); }

void useBearer(const QString& token) {
    Credentials::instance().clearStaffToken();
    Credentials::instance().setIdTokenProvider([token] { return fixedBearer(token); });
}

void signOutCredentials() {
    Credentials::instance().clearStaffToken();
    Credentials::instance().setIdTokenProvider({});
}
