// What keeping the read cache current costs a change, with a large cache: the customer export's
// answer of 10,000 orders (about 7.5 MB) and 300 searches kept. One status change sent, the same
// change's books alone, a replay of 50 queued changes against sending them directly, and an
// offline read of the large answer with the changes taken since.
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
#include <algorithm>
#include <cstdio>

namespace {
const QString kOrders = QStringLiteral("/api/prescriptions");

// An order as the list answers it, about 750 bytes of JSON.
Json order(int i) {
    const std::string n = std::to_string(i);
    return Json{{"id", "o" + n},
                {"user_id", "shop-1"},
                {"name", "Customer " + n},
                {"contact_number", "0300" + std::to_string(1000000 + i)},
                {"serial", n},
                {"status", "pending"},
                {"total_amount", 2500},
                {"advance", 1000},
                {"balance", 1500},
                {"frame_id", "F" + std::to_string(i % 50)},
                {"frame_details", "Ray-Ban RB2140 Wayfarer, black acetate, 52-22-150"},
                {"lens_id", "L" + std::to_string(i % 80)},
                {"lens_details", "Zeiss single vision 1.6 index, anti-reflective, blue filter coating"},
                {"right_sph", "-1.25"}, {"right_cyl", "-0.50"}, {"right_axis", "180"}, {"right_add", "+1.00"},
                {"left_sph", "-1.00"}, {"left_cyl", "-0.75"}, {"left_axis", "175"}, {"left_add", "+1.00"},
                {"pd", "63"},
                {"notes", "Collect after five; call before delivery. Customer prefers a thin lens and a soft case."},
                {"delivery_date", "2026-12-20"},
                {"version", 1},
                {"created_at", "2026-12-14T10:30:00.000Z"},
                {"updated_at", "2026-12-14T10:30:00.000Z"}};
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }
void report(const char* what, double ms, const char* goal) { std::printf("%-62s %10.3f ms   (goal: %s)\n", what, ms, goal); }
} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    AppFixture fx;
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService& api = ApiService::instance();
    Preferences& prefs = Preferences::instance();

    // The orders the changes go to, on the server.
    const int changed = 90;
    for (int i = 0; i < changed; ++i)
        if (!QCoro::waitFor(api.send(QStringLiteral("POST"), kOrders, std::nullopt, order(i))).ok()) {
            std::fprintf(stderr, "order o%d not stored\n", i);
            return 1;
        }

    // The cache: the export's answer of 10,000 orders and 300 searches of a few orders each.
    Json all = Json::object();
    all["data"] = Json::array();
    for (int i = 0; i < 10000; ++i) all["data"].push_back(order(i));
    all["total"] = 10000;
    api._saveToDiskCache(api._getCacheKey(kOrders, Json{{"user_id", "shop-1"}, {"limit", 10000}}), all);
    const qsizetype bigSize = json::dump(all).toUtf8().size();
    for (int s = 0; s < 300; ++s) {
        Json found = Json::object();
        found["data"] = Json::array();
        for (int k = 0; k < 5; ++k) found["data"].push_back(order((s * 7 + k * 13) % changed));
        api._saveToDiskCache(api._getCacheKey(kOrders, Json{{"user_id", "shop-1"}, {"q", "customer " + std::to_string(s)}}), found);
    }
    std::printf("kept: one answer of 10,000 orders (%.1f MB) and 300 searches\n", double(bigSize) / 1e6);

    // 1. Status changes sent, as the customer list sends them; the books of one change alone; and
    //    what one commit of the store costs (each change's books are one).
    QElapsedTimer t;
    const int rounds = 20;
    Json stored;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        const ApiResponse put = QCoro::waitFor(api.put(kOrders + QStringLiteral("/o%1").arg(i), Json{{"status", "completed"}}));
        if (!put.ok()) {
            std::fprintf(stderr, "the change was not taken: %s\n", qPrintable(put.errorText));
            return 1;
        }
        stored = put.data["data"];
    }
    const double sent = msSince(t) / rounds;
    t.restart();
    for (int i = 0; i < rounds; ++i) api.refreshCachedCopies(kOrders + QStringLiteral("/o%1").arg(rounds - 1), stored);
    const double books = msSince(t) / rounds;
    t.restart();
    for (int i = rounds; i < 2 * rounds; ++i)
        QCoro::waitFor(api.send(QStringLiteral("PUT"), kOrders + QStringLiteral("/o%1").arg(i), std::nullopt, Json{{"status", "completed"}}));
    const double bare = msSince(t) / rounds;
    t.restart();
    for (int i = 0; i < rounds; ++i) prefs.setString(QStringLiteral("bench_commit"), QString::number(i));
    const double commit = msSince(t) / rounds;
    report("one status change sent (PUT and the read cache's books)", sent, "5-16 ms, as with no cache");
    report("the read cache's books of one change", books, "about one store commit, whatever is kept");
    report("one PUT sent alone (reference)", bare, "reference");
    report("one store commit (reference)", commit, "reference");

    // 2. 50 queued changes replayed, against sending the same 50 directly.
    t.restart();
    for (int i = 40; i < 40 + 50; ++i)
        QCoro::waitFor(api.send(QStringLiteral("PUT"), kOrders + QStringLiteral("/o%1").arg(i), std::nullopt, Json{{"status", "ready"}}));
    const double direct = msSince(t);
    QStringList entries;
    for (int i = 40; i < 40 + 50; ++i)
        entries << ApiService::queueEntryText(kOrders + QStringLiteral("/o%1").arg(i), QStringLiteral("PUT"), Json{{"status", "delivered"}}, i);
    prefs.setStringList(QLatin1String(prefkeys::offlineSyncQueue), entries);
    t.restart();
    const int replayed = QCoro::waitFor(SyncService::processSyncQueue());
    const double replay = msSince(t);
    report("send 50 changes directly", direct, "reference");
    report("replay 50 queued changes", replay, "each entry a few store commits more, never seconds");
    std::printf("replay/direct ratio: %.2f (replayed %d)\n", replay / direct, replayed);

    // 3. The large answer served offline, taking the changes kept since it was asked for, against
    //    the parse of its text alone (best of three each).
    fx.setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    const Json bigParams{{"user_id", "shop-1"}, {"limit", 10000}};
    const QString bigText = prefs.stringOr(api._getCacheKey(kOrders, bigParams));
    double served = 1e9, parse = 1e9;
    ApiResponse offline;
    for (int i = 0; i < 3; ++i) {
        t.restart();
        offline = QCoro::waitFor(api.get(kOrders, bigParams));
        served = std::min(served, msSince(t));
        t.restart();
        (void)json::parse(bigText);
        parse = std::min(parse, msSince(t));
    }
    const bool shows = offline.source == ApiResponse::Source::Cache && offline.data["data"][1]["status"] == "completed" &&
                       offline.data["data"][89]["status"] == "delivered";
    report("offline read of the 10,000-order answer, changes taken", served, "about its parse");
    report("parse of the 10,000-order answer's text (reference)", parse, "reference");
    std::printf("the offline answer shows the changes: %s\n", shows ? "yes" : "NO");
    return shows ? 0 : 1;
}
