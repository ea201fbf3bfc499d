#pragma once

#include "support/app_fixture.h"

#include <QString>

class TestServer;

// The usual start of a test that talks to the local backend: a fresh AppFixture pointed at
// `server`, the backend emptied and the application acting for the owner `uid`; the REST limits
// are AppFixture's (the backend's answer is waited for). Leaving the scope signs out. Check `ready` with QVERIFY: the backend could not be reset
// when it is false.
class SignedInBackend : public AppFixture {
public:
    explicit SignedInBackend(TestServer& server, const QString& uid = QStringLiteral("u"));
    ~SignedInBackend();
    bool ready = false;
};
