#pragma once

#include "support/app_fixture.h"

#include <QString>
#include <chrono>

class TestServer;

// The usual start of a test that talks to the local backend: a fresh AppFixture pointed at
// `server`, the backend emptied, the application acting for the owner `uid`, and short REST
// time-outs so a dead peer fails a test quickly (pass 0 ms to keep the application's own).
// Leaving the scope signs out. Check `ready` with QVERIFY: the backend could not be reset
// when it is false.
class SignedInBackend : public AppFixture {
public:
    explicit SignedInBackend(TestServer& server, const QString& uid = QStringLiteral("u"),
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(800));
    ~SignedInBackend();
    bool ready = false;
};
