// The largest power grid (SPH -20.00…+20.00 by CYL -10.00…+10.00, 13,041 lenses) saved through
// the sync service offline (every cell into the write queue) and online (to the local backend),
// and how long the event loop went without a turn meanwhile (the window's repaints).
#include "bench_headless.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/bulk_save_runner.h"
#include "services/lens_entry.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace lensentry;

namespace {

// SPH has 161 quarter steps from -20.00 to +20.00 and CYL has 81, which makes the 161 x 81 =
// 13,041 cells that main() checks for. The ids are allocated in one call for the whole grid, and
// every lens gets the same timestamp.
std::shared_ptr<const std::vector<LensModel>> wholeGrid() {
    LensFormTexts t;
    t.brand = QStringLiteral("Bench");
    t.startSph = QStringLiteral("-20.00");
    t.endSph = QStringLiteral("+20.00");
    t.startCyl = QStringLiteral("-10.00");
    t.endCyl = QStringLiteral("+10.00");
    PowerGrid g;
    PowerGrid::read(t, &g);
    return std::make_shared<const std::vector<LensModel>>(
        buildGridCells(t, g, QStringLiteral("shop-1"), allocateLensIds(g.cellCount()), PreciseDateTime::now()));
}

struct Run {
    double ms = 0;
    double longestStallMs = 0;
    BulkSaveReport report;
};

Run save(const std::shared_ptr<const std::vector<LensModel>>& cells) {
    Run run;
    // total runs over the whole save, while sinceTick restarts on each tick and so measures one
    // gap at a time.
    QElapsedTimer total, sinceTick;
    bool done = false;
    // A timer that wants to run every millisecond stands for the window's repaints.
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        run.longestStallMs = qMax(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    total.start();
    sinceTick.start();
    // Both clocks and the timer start before the runner, so work done inside start() itself counts
    // towards the first gap.
    tick.start();
    // The callback holds its own shared_ptr, so the cells outlive any later call, and each lens
    // becomes JSON only when its index is asked for.
    auto* runner = BulkSaveRunner::start(
        qint64(cells->size()), [cells](qint64 i) { return (*cells)[size_t(i)].toJson(); }, createEndpoint("shop-1"));
    // Connected after start() returns, so this relies on finished arriving later from the event
    // loop; otherwise the loop below would never end.
    QObject::connect(runner, &BulkSaveRunner::finished, [&](const BulkSaveReport& r) {
        run.report = r;
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.ms = double(total.nsecsElapsed()) / 1e6;
    return run;
}

void report(const char* what, const Run& r, const char* goal) {
    std::printf("%-52s %10.1f ms   longest stall %6.1f ms   sent %lld queued %lld refused %lld   (goal: %s)\n", what, r.ms,
                r.longestStallMs, qlonglong(r.report.sent), qlonglong(r.report.queued), qlonglong(r.report.refused), goal);
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    AppFixture fx;
    const auto cells = wholeGrid();
    std::printf("grid of %zu lenses\n", cells->size());

    fx.connectivity->kinds = {QStringLiteral("none")};
    const Run offline = save(cells);
    report("13,041 cells offline (into the write queue)", offline, "< 10 s");
    // Empties the queue the offline run filled, so that its cells are not still waiting when the
    // online run begins.
    Preferences::instance().remove(QLatin1String(prefkeys::offlineSyncQueue));

    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    fx.connectivity->kinds = {QStringLiteral("wifi")};
    // A newly built grid has ids from a second allocation, so these saves do not repeat the
    // offline lenses.
    const Run online = save(wholeGrid());
    report("13,041 cells online (local backend)", online, "< 60 s");
    // The exit code depends on the counts alone; the times are only printed beside their goals.
    return offline.report.queued == 13041 && online.report.sent == 13041 ? 0 : 1;
}
