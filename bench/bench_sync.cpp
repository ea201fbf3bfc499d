// Write-queue append, queue replay and read-cache hit figures.
#include "bench_headless.h"
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <cstdio>

namespace {
Json sampleBody(int i) {
    return Json{{"id", "rec-" + std::to_string(i)}, {"user_id", "shop-1"}, {"name", "Customer"}, {"total", 1500.0}};
}
void report(const char* what, double ms, const char* goal) { std::printf("%-58s %10.3f ms   (goal: %s)\n", what, ms, goal); }
} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    AppFixture fx;
    Preferences& prefs = Preferences::instance();
    const QString queueKey = QLatin1String(prefkeys::offlineSyncQueue);

    // 1. One append when 10,000 entries already wait.
    QStringList many;
    for (int i = 0; i < 10000; ++i) many << ApiService::queueEntryText("/api/sales", "POST", sampleBody(i), i);
    prefs.setStringList(queueKey, many);
    QElapsedTimer t;
    const int appends = 200;
    t.start();
    for (int i = 0; i < appends; ++i)
        prefs.appendToStringList(queueKey, ApiService::queueEntryText("/api/sales", "POST", sampleBody(20000 + i), i));
    report("append one queue entry (10,000 queued)", double(t.nsecsElapsed()) / 1e6 / appends, "< 1 ms");

    // 2. Read-cache hit with 10,000 cache entries stored.
    ApiService api;
    for (int i = 0; i < 10000; ++i)
        prefs.setString(api._getCacheKey(QStringLiteral("/api/prescriptions/%1").arg(i), std::nullopt), QStringLiteral(R"({"data":[1,2,3]})"));
    const int hits = 1000;
    t.restart();
    for (int i = 0; i < hits; ++i) api._loadFromDiskCache(api._getCacheKey(QStringLiteral("/api/prescriptions/%1").arg(i * 7 % 10000), std::nullopt));
    report("read-cache hit (10,000 entries stored)", double(t.nsecsElapsed()) / 1e6 / hits, "fast");

    // 3. Replaying 1,000 entries against the local backend vs sending them directly.
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    const int n = 1000;
    t.restart();
    for (int i = 0; i < n; ++i) QCoro::waitFor(api.send("POST", "/api/sales", std::nullopt, sampleBody(i)));
    const double direct = double(t.nsecsElapsed()) / 1e6;
    server.reset();
    signInAsOwner(server, QStringLiteral("shop-1")); // the reset renewed the signing key
    QStringList entries;
    for (int i = 0; i < n; ++i) entries << ApiService::queueEntryText("/api/sales", "POST", sampleBody(i), i);
    prefs.setStringList(queueKey, entries);
    t.restart();
    const int sent = QCoro::waitFor(SyncService::processSyncQueue());
    const double replay = double(t.nsecsElapsed()) / 1e6;
    report("send 1,000 requests directly", direct, "reference");
    report("replay 1,000 queued entries", replay, "< 1.5x direct");
    std::printf("replay/direct ratio: %.2f (sent %d)\n", replay / direct, sent);
    return 0;
}
