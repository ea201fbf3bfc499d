#include "platform/firebase_credentials.h"

#include "core/credentials.h"
#include "platform/firebase_auth.h"

void installFirebaseCredentials(FirebaseAuth& auth) {
    Credentials::instance().setIdTokenProvider([&auth]() -> QCoro::Task<BearerToken> {
        if (auth.currentUser().isNull()) co_return BearerToken{};
        const IdTokenResult result = co_await auth.getIdToken();
        if (result.ok()) co_return BearerToken{result.token, false};
        // Without an answer the request cannot carry a valid credential: it counts as unanswered.
        co_return BearerToken{QString(), result.code == QLatin1String("network-request-failed")};
    });
}
