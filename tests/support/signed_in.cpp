#include "support/signed_in.h"

#include "core/seams.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

SignedInBackend::SignedInBackend(TestServer& server, const QString& uid, std::chrono::milliseconds timeout) {
    setBackend(server.baseUrl());
    ready = server.reset();
    signInAsOwner(server, uid);
    if (timeout.count() > 0) {
        seams::setTimeout(QStringLiteral("api.connect"), timeout);
        seams::setTimeout(QStringLiteral("api.receive"), timeout);
    }
}

SignedInBackend::~SignedInBackend() { signOutCredentials(); }
