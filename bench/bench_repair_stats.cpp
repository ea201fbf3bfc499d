// The repair figures (/api/repairing/stats) from the local backend with 100,000 stored repair
// jobs, a few hundred of them taken today.
#include "core/api_service.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace {

// Writes the jobs the way the backend's record store keeps them, spread over a year (one in 250
// of them today); the backend builds its fact rows from them at start.
bool seed(const QString& path, int jobs) {
    // A named connection outlives this function in Qt's registry, which is why main removes it
    // afterwards.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    // Ids are unique per collection and shop here. The insert below doesn't name the readable
    // column, so each job gets its default of 1.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL,"
                          " readable INTEGER NOT NULL DEFAULT 1, UNIQUE (collection, user_id, id))"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at)"));
    // Without a surrounding transaction each insert would be a commit of its own, which is slow
    // for 100,000 rows.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < jobs; ++i) {
        // Every 250th job, 400 in all, is between 1 and 47 minutes old: job 500 is 560 seconds
        // old. The others are at least a full day old: job 1001 goes back 272 days and 1001
        // seconds.
        const qint64 back = i % 250 == 0 ? 60 + i % 3000 : qint64(1 + i % 365) * 86400 + i % 3600;
        const QString at = now.addSecs(-back).toString(Qt::ISODateWithMs);
        const QString id = QStringLiteral("j%1").arg(i);
        // The amounts are stored as text and add up: job 1234 has a total of 1734, an advance of
        // 200 and a balance of 1534. Two jobs in three are completed.
        const Json data{{"id", id.toStdString()},
                        {"user_id", "shop-1"},
                        {"name", "Customer " + std::to_string(i)},
                        {"whatsapp_number", "0300" + std::to_string(1000000 + i)},
                        {"serial", std::to_string(i + 1)},
                        {"total_amount", std::to_string(500 + i % 2000)},
                        {"advance_amount", "200"},
                        {"balance", std::to_string(300 + i % 2000)},
                        {"status", i % 3 ? "completed" : "pending"},
                        {"created_at", at.toStdString()}};
        q.addBindValue(QStringLiteral("repairing"));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(at);
        q.addBindValue(json::dump(data));
        // Returns before the commit, so the rows written so far are not kept.
        if (!q.exec()) return false;
    }
    // Committed and closed before main starts the backend on the same file.
    db.commit();
    db.close();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppFixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    QElapsedTimer t;
    t.start();
    if (!seed(path, 100000)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded 100,000 repair jobs in %.0f ms\n", double(t.elapsed()));
    // Safe only after seed has returned and its database and query objects are gone, or Qt warns
    // that the connection is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    TestServer server;
    if (!server.start({QStringLiteral("--db"), path})) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;
    // Must name the shop the jobs were seeded for and the owner signed in above.
    const Json params{{"user_id", "shop-1"}};
    QCoro::waitFor(api.send("GET", "/api/repairing/stats", params, std::nullopt)); // warm-up
    const int runs = 20;
    double worst = 0, total = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        const ApiResponse r = QCoro::waitFor(api.send("GET", "/api/repairing/stats", params, std::nullopt));
        // Read before the answer is checked, so the checks don't count towards the time.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // A quick but wrong answer must not pass as a good time: the figures need at least one job
        // from today and exactly ten recent ones, or the benchmark stops with 1.
        if (r.status != 200 || json::integer(r.data, "todayCount") <= 0 || r.data["recent"].size() != 10) {
            // Only the first 200 characters of the answer are shown.
            std::fprintf(stderr, "stats answered %d: %s\n", r.status, qPrintable(json::dump(r.data).left(200)));
            return 1;
        }
        worst = std::max(worst, ms);
        total += ms;
    }
    // The goal is text only; a slower mean is printed the same way and the exit code stays 0.
    std::printf("%-58s %10.3f ms   (goal: < 50 ms)\n", "GET /api/repairing/stats (100,000 repair jobs)", total / runs);
    // The label has the number 20 written out, so it has to change together with runs.
    std::printf("%-58s %10.3f ms\n", "  slowest of 20", worst);
    return 0;
}
