// A vendor ledger of 100,000 entries of one shop: a page of 15 filtered by kind and dates, as
// the ledger screen asks for it, answered by the local backend.
#include "bench_headless.h"
#include "core/api_service.h"
#include "services/vendor_service.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>

namespace {

bool seed(const QString& path, int entries, const QDate& today) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL,"
                          " readable INTEGER NOT NULL DEFAULT 1, UNIQUE (collection, user_id, id))"));
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    auto insert = [&](const char* collection, const Json& row) {
        q.addBindValue(QString::fromLatin1(collection));
        q.addBindValue(json::text(row, "id"));
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(QStringLiteral("2026-01-01T00:00:00.000Z"));
        q.addBindValue(json::dump(row));
        return q.exec();
    };
    // Two vendors; the timed one holds 90% of the entries.
    for (const char* id : {"v1", "v2"})
        if (!insert("vendors", Json{{"id", id}, {"user_id", "shop-1"}, {"name", id}, {"opening_balance", 0.0},
                                    {"current_balance", 0.0}}))
            return false;
    for (int i = 0; i < entries; ++i) {
        const QDateTime at(today.addDays(-(i % 1000)), QTime(9 + i % 10, i % 60, 0));
        const Json row{{"id", QStringLiteral("e%1").arg(i).toStdString()}, {"user_id", "shop-1"},
                       {"vendor_id", i % 10 ? "v1" : "v2"}, {"transaction_type", i % 3 ? "Purchase" : "Payment"},
                       {"amount", 100.0 + i % 900}, {"tracking_id", QStringLiteral("TRK-%1").arg(10000 + i % 90000).toStdString()},
                       {"description", "Lenses"}, {"date", at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()}};
        if (!insert("vendor_ledger", row)) return false;
    }
    db.commit();
    db.close();
    return true;
}

double timeLedger(ApiService& api, const Json& params, int runs) {
    const QString path = QStringLiteral("/api/vendors/v1/ledger");
    QCoro::waitFor(api.send("GET", path, params, std::nullopt)); // warm-up
    QElapsedTimer t;
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        const ApiResponse r = QCoro::waitFor(api.send("GET", path, params, std::nullopt));
        if (r.status != 200 || r.data["data"].size() != 15) return -1;
        total += double(t.nsecsElapsed()) / 1e6;
    }
    return total / runs;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    AppFixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    const QDate today = QDate::currentDate();
    if (!seed(path, 100000, today)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    TestServer server;
    if (!server.start({QStringLiteral("--db"), path}, 120000)) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;

    const double kindAndDates = timeLedger(
        api, VendorService::ledgerQuery(3, QStringLiteral("Purchase"), today.addDays(-400), today.addDays(-10)), 20);
    std::printf("%-60s %10.3f ms   (goal: < 20 ms)\n", "ledger page of 15, bills in 390 days, page 3", kindAndDates);
    const double all = timeLedger(api, VendorService::ledgerQuery(1, QStringLiteral("All"), std::nullopt, std::nullopt), 20);
    std::printf("%-60s %10.3f ms   (goal: < 20 ms)\n", "ledger page of 15, every entry, page 1", all);
    const double deep = timeLedger(api, VendorService::ledgerQuery(500, QStringLiteral("Payment"), today.addDays(-999), today), 20);
    std::printf("%-60s %10.3f ms   (goal: < 20 ms)\n", "ledger page of 15, payments of all days, page 500", deep);
    return (kindAndDates < 0 || all < 0 || deep < 0) ? 1 : 0;
}
