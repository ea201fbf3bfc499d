// The dashboard's figures from the local backend with 100,000 sales and 100,000 glasses orders.
#include "bench_headless.h"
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
#include <QUuid>
#include <QVariant>
#include <cstdio>

namespace {

// Writes the records the way the backend's record store keeps them, spread over two years.
bool seed(const QString& path, int sales, int orders) {
    // A named connection, which main() removes by the same name once this function has returned.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at)"));
    // All the rows go in as one transaction, sparing SQLite a commit for each of the 200,000
    // inserts.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    // Read once, so that all records are placed relative to the same moment however long the
    // seeding takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // "product" stands twice, so half of the sales are products, a quarter services and a quarter
    // expenses. In the same way "completed" takes two fifths of the orders below.
    const char* types[] = {"product", "service", "expense", "product"};
    const char* statuses[] = {"pending", "ready", "completed", "completed", "cancelled"};
    // One counter runs through both kinds: with 100,000 of each, r0 to r99999 are sales and
    // r100000 onwards are orders.
    for (int i = 0; i < sales + orders; ++i) {
        const bool sale = i < sales;
        // Goes back i % 730 days plus i % 86400 seconds, so no record lies in the future or more
        // than 730 days back. Record 100000 lies 720 days and 13,600 seconds before now.
        const QString at = now.addSecs(-qint64(i % 730) * 86400 - (i % 86400)).toString(Qt::ISODateWithMs);
        const QString id = QStringLiteral("r%1").arg(i);
        // Orders share 20,000 contact numbers, five orders to each with 100,000 of them. The
        // balance is 1500 where i divides by 3 and 0 otherwise, whatever the status.
        Json data = sale ? Json{{"id", id.toStdString()}, {"user_id", "shop-1"}, {"name", "Customer"},
                                {"type", types[i % 4]}, {"amount", 100 + i % 900}, {"created_at", at.toStdString()}}
                         : Json{{"id", id.toStdString()}, {"user_id", "shop-1"}, {"name", "Customer"},
                                {"contact_number", "0300-" + std::to_string(i % 20000)},
                                {"total_amount", 5000}, {"balance", i % 3 ? 0 : 1500}, {"status", statuses[i % 5]},
                                {"created_at", at.toStdString()}};
        // Values are bound by position, so these calls must keep the column order of the INSERT
        // above.
        q.addBindValue(sale ? QStringLiteral("sales") : QStringLiteral("prescriptions"));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(at);
        q.addBindValue(json::dump(data));
        if (!q.exec()) return false;
    }
    db.commit();
    db.close();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    // No widget is drawn here, so the core application object is enough to run the event loop.
    QCoreApplication app(argc, argv);
    AppFixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    QElapsedTimer t;
    t.start();
    if (!seed(path, 100000, 100000)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded 100,000 sales and 100,000 orders in %.0f ms\n", double(t.elapsed()));
    // Possible here because seed()'s database and query objects are gone; Qt warns about a
    // connection that is still in use when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    TestServer server;
    t.restart();
    if (!server.start({QStringLiteral("--db"), path}, 120000)) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    std::printf("backend started (figures of stored records rebuilt) in %.0f ms\n", double(t.elapsed()));
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;
    const Json params{{"user_id", "shop-1"}};
    // Its time and answer are dropped, so what a first request alone has to set up does not weigh
    // on the mean.
    QCoro::waitFor(api.send("GET", "/api/sales/totals", params, std::nullopt)); // warm-up
    const int runs = 20;
    double worst = 0, total = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        const ApiResponse r = QCoro::waitFor(api.send("GET", "/api/sales/totals", params, std::nullopt));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // One failed answer ends the benchmark, so the mean is made of successful requests.
        if (r.status != 200) {
            std::fprintf(stderr, "totals answered %d\n", r.status);
            return 1;
        }
        // Kept beside the mean, which would hide a single slow answer: one of 100 ms among
        // nineteen of 10 ms gives a mean of 14.5 ms.
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("%-58s %10.3f ms   (goal: < 50 ms)\n", "GET /api/sales/totals (100,000 sales + 100,000 orders)",
                total / runs);
    std::printf("%-58s %10.3f ms\n", "  slowest of 20", worst);
    return 0;
}
