// Saving a power grid of lenses through the sync service against the local backend.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/bulk_save_runner.h"
#include "services/lens_entry.h"
#include "support/app_fixture.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QPointer>
#include <QtTest>

using shortcuts::offlineQueue;

using namespace std::chrono_literals;
using namespace lensentry;

namespace {


// Spans 5 SPH by 3 CYL powers, 15 cells in all. The tests below rely on that number, both in their
// expected counts and in the ids they reserve, so changing a bound here means changing them too.
LensFormTexts exampleGrid() {
    LensFormTexts t;
    t.brand = QStringLiteral("Essilor");
    t.startSph = QStringLiteral("-2.00");
    t.endSph = QStringLiteral("-1.00");
    t.startCyl = QStringLiteral("-0.50");
    t.endCyl = QStringLiteral("+0.00");
    return t;
}

// Answers no cells when the ranges do not read as Ok. The ids run from base upwards, so the caller
// must have reserved as many as the grid has cells.
std::vector<LensModel> cellsOf(const LensFormTexts& t, qint64 base) {
    PowerGrid g;
    if (PowerGrid::read(t, &g) != PowerGrid::Check::Ok) return {};
    return buildGridCells(t, g, QStringLiteral("u"), base, PreciseDateTime::now());
}

// Runs the save to its end and answers the report; the runner is gone afterwards.
BulkSaveReport runToEnd(const std::vector<LensModel>& cells, qint64* progressSeen = nullptr) {
    // The runner asks for each body by index through the callback, which holds its own copy of the
    // cells. The signals are connected only after start returns, so finished must not be emitted
    // before then.
    auto* runner = BulkSaveRunner::start(
        qint64(cells.size()), [cells](qint64 i) { return cells[size_t(i)].toJson(); }, createEndpoint("u"));
    // Nothing here deletes the runner; it has to go away by itself after finishing. The QPointer
    // turns null when that happens, which makes it observable.
    QPointer<BulkSaveRunner> guard(runner);
    BulkSaveReport report;
    bool done = false;
    QObject::connect(runner, &BulkSaveRunner::finished, [&](const BulkSaveReport& r) {
        report = r;
        done = true;
    });
    if (progressSeen)
        QObject::connect(runner, &BulkSaveRunner::progress, [progressSeen](qint64 d, qint64) { *progressSeen = d; });
    if (!QTest::qWaitFor([&] { return done; }, 60000)) qWarning("the grid save did not end");
    // The handlers write to locals of this function by reference, so the wait for the runner's end
    // also keeps them from being called after those locals are gone.
    if (!QTest::qWaitFor([&] { return guard.isNull(); }, 5000)) qWarning("the runner outlived its save");
    return report;
}

} // namespace

// One test server serves the whole class, while each test gets its own fixture, an emptied server
// and a fresh sign-in. Each test reserves ids, builds cells with them, runs the save to its end,
// and then compares the report with what the server logged and what the offline queue holds. Every
// cell must end up in exactly one of sent, queued or refused.
class TestLensGridSave : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    FakeClock* clock = nullptr;

    Json received() { return Json::parse(server.requestLog().toStdString()); }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // The backend address is set on the fixture before signing in. The user "u" is the same one
    // that the endpoint and the cells carry.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u"));
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        seams::setClock(std::move(c));
    }
    // Credentials are dropped while the fixture still exists; after that the fixture itself goes.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void everyCellReachesTheBackendOnce() {
        const qint64 base = allocateLensIds(15);
        const auto cells = cellsOf(exampleGrid(), base);
        qint64 progress = 0;
        const BulkSaveReport r = runToEnd(cells, &progress);
        QCOMPARE(r.total, qint64(15));
        QCOMPARE(r.sent, qint64(15));
        QCOMPARE(r.queued + r.refused, qint64(0));
        QVERIFY(r.allSaved());
        QCOMPARE(progress, qint64(15));

        const Json log = received();
        QStringList expected, got;
        for (const auto& c : cells) expected << c.id + " " + c.sph + " " + c.cyl;
        for (const auto& e : log) {
            QCOMPARE(e["method"], Json("POST"));
            QCOMPARE(e["path"], Json("/api/inventory/lens"));
            QCOMPARE(e["query"]["user_id"], Json("u"));
            got << json::text(e["body"], "id") + " " + json::text(e["body"], "sph") + " " + json::text(e["body"], "cyl");
        }
        // Up to six are under way at once, so they may arrive in any order; each id names its cell.
        got.sort();
        // Only the received lines are sorted. The expected ones are already in order, because
        // consecutive ids with the same number of digits sort as text the way they do as numbers.
        QCOMPARE(got, expected);
        QCOMPARE(expected.first(), QString::number(base) + " -2.00 -0.50");
        QCOMPARE(expected.last(), QString::number(base + 14) + " -1.00 +0.00");
        QCOMPARE(offlineQueue().size(), 0);
    }

    // Without a connection the order is fixed, unlike in the online save: queue entry i must hold
    // the body of cell i, and the server must see no request.
    void offlineLeavesOneQueueEntryPerCellInGridOrder() {
        fx->connectivity->kinds = {QStringLiteral("none")};
        const auto cells = cellsOf(exampleGrid(), allocateLensIds(15));
        const BulkSaveReport r = runToEnd(cells);
        QCOMPARE(r.queued, qint64(15));
        QCOMPARE(r.sent + r.refused, qint64(0));
        const QStringList q = offlineQueue();
        QCOMPARE(q.size(), 15);
        for (int i = 0; i < 15; ++i) {
            const Json entry = Json::parse(q[i].toStdString());
            QCOMPARE(json::text(entry, "method"), QStringLiteral("POST"));
            QCOMPARE(json::text(entry, "endpoint"), QStringLiteral("/api/inventory/lens?user_id=u"));
            QCOMPARE(entry["body"], cells[size_t(i)].toJson());
        }
        QCOMPARE(received().size(), size_t(0));
    }

    // Here the request fails at a port where nothing listens, and the connectivity state is left
    // alone. The outcome must match being offline: all 15 are kept for later and none counts as
    // refused.
    void noAnswerCountsAsQueued() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const auto cells = cellsOf(exampleGrid(), allocateLensIds(15));
        const BulkSaveReport r = runToEnd(cells);
        QCOMPARE(r.queued, qint64(15));
        QCOMPARE(r.sent + r.refused, qint64(0));
        QCOMPARE(offlineQueue().size(), 15);
    }

    // The id base + 3 belongs to the grid's fourth cell, -1.75/-0.50, and is taken beforehand by a
    // different lens. One refusal must not stop the rest, so 14 are sent and 1 is refused.
    void anIdTheShopHoldsIsReportedAndKept() {
        const qint64 base = allocateLensIds(15);
        Json held = Json::parse(R"({"user_id":"u","sph":"+9.00","cyl":"+0.00","quantity":7})");
        held["id"] = QString::number(base + 3).toStdString();
        auto create = ApiService::instance().send(QStringLiteral("POST"), createEndpoint("u"), std::nullopt, held);
        QCOMPARE(QCoro::waitFor(std::move(create)).status, 201);

        const BulkSaveReport r = runToEnd(cellsOf(exampleGrid(), base));
        QCOMPARE(r.sent, qint64(14));
        QCOMPARE(r.refused, qint64(1));
        QCOMPARE(r.queued, qint64(0));
        QVERIFY(!r.allSaved());
        QVERIFY2(!r.firstRefusal.isEmpty(), "the server's message");
        QCOMPARE(offlineQueue().size(), 0); // a refusal is not kept for a replay that would fail again

        // The lens is read back by its id, since the report alone cannot show whether the held
        // record was changed.
        auto read = ApiService::instance().send(QStringLiteral("GET"),
                                                QStringLiteral("/api/inventory/lens/%1").arg(base + 3), std::nullopt, std::nullopt);
        const ApiResponse stored = QCoro::waitFor(std::move(read));
        QCOMPARE(stored.data["sph"], Json("+9.00")); // never overwritten
        QCOMPARE(stored.data["quantity"], Json(7));
    }

    void twoSavesInOneMillisecondGetDisjointIds() {
        // The clock stands still: both grids and a single lens start in the same millisecond.
        const auto first = cellsOf(exampleGrid(), allocateLensIds(15));
        const qint64 single = allocateLensIds(1);
        const auto second = cellsOf(exampleGrid(), allocateLensIds(15));
        QSet<QString> ids;
        for (const auto& c : first) ids.insert(c.id);
        QVERIFY(!ids.contains(QString::number(single)));
        ids.insert(QString::number(single));
        for (const auto& c : second) ids.insert(c.id);
        // A set drops duplicates, so 15 + 1 + 15 = 31 entries means that no id was given twice.
        QCOMPARE(ids.size(), 31);
        QCOMPARE(runToEnd(first).sent, qint64(15));
        QCOMPARE(runToEnd(second).sent, qint64(15));
    }

    // With no cells there is no request whose answer could end the run, so the runner has to
    // finish without one. Nothing to save counts as all saved.
    void emptySaveStillEnds() {
        const BulkSaveReport r = runToEnd({});
        QCOMPARE(r.total, qint64(0));
        QVERIFY(r.allSaved());
    }
};

QRD_TEST_GUILESS_MAIN(TestLensGridSave)
#include "test_lens_grid_save.moc"
