#include "support/signed_in.h"

#include "support/test_accounts.h"
#include "support/test_server.h"

SignedInBackend::SignedInBackend(TestServer& server, const QString& uid) {
    setBackend(server.baseUrl());
    ready = server.reset();
    signInAsOwner(server, uid);
}

SignedInBackend::~SignedInBackend() { signOutCredentials(); }
