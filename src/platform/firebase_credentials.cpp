#include "platform/firebase_credentials.h"

#include "core/credentials.h"
#include "platform/firebase_auth.h"

void installFirebaseCredentials(FirebaseAuth& auth) {
    Credentials::instance().setIdTokenProvider([&auth]() -> QCoro::Task<BearerToken> {
        if (auth.currentUser().isNull()) co_return BearerToken{};
        const IdTokenResult result = co_await auth.getIdToken();
        if (result.ok()) co_return BearerToken{result.token, false};
        // Signed out meanwhile, or the token service ended the session: requests go as a
        // signed-out client's would.
        if (result.sessionEnded || auth.currentUser().isNull()) co_return BearerToken{};
        // Any other failed refresh (no answer, 5xx, 429, a quota) counts as no answer: a request
        // without the owner's credential would be refused, and a refusal is neither answered from
        // the read cache nor kept in the write queue.
        co_return BearerToken{QString(), true};
    });
}
