// The product performance report: the local backend's answer over 100,000 stored sales, and the
// screen's local work for one keystroke (search, category, sort, page, summary) over 10,000 rows.
#include "bench_headless.h"
#include "core/api_service.h"
#include "services/product_performance.h"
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

// Writes the sales the way the backend's record store keeps them, over two years: one to three
// items each from 300 products, a tenth of them expenses.
bool seed(const QString& path, int sales) {
    // The connection gets its own name because Qt keeps it registered after this function returns;
    // main drops it by that name once the handles here are gone.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at)"));
    // One transaction around all the inserts: otherwise SQLite would commit each of the 100,000
    // rows separately, and seeding would take far longer.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Indexed by product number modulo 3, so a product keeps the same type in every sale: product
    // 112 is always a contact lens, 113 always a product.
    const char* kinds[] = {"product", "contact_lens", "product"};
    for (int i = 0; i < sales; ++i) {
        // Sale i lies i % 730 days and i % 86400 seconds back. Sale 90,000 is 210 days and one
        // hour old, and each day offset gets about 137 sales.
        const QDateTime at = now.addSecs(-qint64(i % 730) * 86400 - (i % 86400));
        const std::string id = "s" + std::to_string(i);
        Json items = Json::array();
        // Gives i % 3 + 1 items, about 200,000 over the whole seed.
        for (int k = 0; k <= i % 3; ++k) {
            // Steps of 13 keep the products within one sale distinct. Sale 100 holds products 100,
            // 113 and so on up to its item count; 7 shares no factor with 300, so any 300 sales in
            // a row start with 300 different products.
            const int p = (i * 7 + k * 13) % 300;
            items.push_back(Json{{"id", "p" + std::to_string(p)}, {"inventory_type", kinds[p % 3]},
                                 {"product", "Product " + std::to_string(p)}, {"amount", 100.5 + p}, {"quantity", 1 + k}});
        }
        // The id, shop and creation time repeat the column values bound below and must agree with
        // them. The items go in as JSON text inside a string, not as a nested array; "date" is
        // local time while "created_at" is UTC.
        const Json data{{"id", id},
                        {"user_id", "shop-1"},
                        {"name", "Customer"},
                        {"type", i % 10 == 0 ? "expense" : "product"},
                        {"amount", 100},
                        {"date", at.toLocalTime().toString(Qt::ISODateWithMs).toStdString()},
                        {"products_json", json::dump(items).toStdString()},
                        {"created_at", at.toString(Qt::ISODateWithMs).toStdString()}};
        q.addBindValue(QStringLiteral("sales"));
        q.addBindValue(QString::fromStdString(id));
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(at.toString(Qt::ISODateWithMs));
        q.addBindValue(json::dump(data));
        // Leaving here skips the commit, so a failed seed keeps none of its rows.
        if (!q.exec()) return false;
    }
    db.commit();
    db.close();
    return true;
}

// Calls run with the run's index and prints the mean and the slowest time. The goal is only
// printed, never compared, and runs must be above zero because the total is divided by it.
template <typename F>
void time(const char* what, const char* goal, int runs, F&& run) {
    QElapsedTimer t;
    double worst = 0, total = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        run(i);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("%-62s %10.3f ms   (goal: %s)\n", what, total / runs, goal);
    std::printf("%-62s %10.3f ms\n", "  slowest", worst);
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    AppFixture fx;

    // The screen's work for one keystroke over 10,000 rows.
    perf::ReportState state;
    std::vector<ProductStat> rows;
    const QStringList& categories = perf::categoryChoices();
    for (int i = 0; i < 10000; ++i) {
        ProductStat s;
        // Every seventh name ends in Cloth, the others in Case. All names contain a "c", but "ca"
        // occurs, ignoring case, in only 8,571 of the 10,000, so the searches differ in how much
        // they can match.
        s.productName = QStringLiteral("Product %1 %2").arg(i).arg(i % 7 ? QStringLiteral("Case") : QStringLiteral("Cloth"));
        // Starts at index 1, so the list needs at least six choices; each of the five used gets
        // 2,000 rows.
        s.category = categories.at(1 + i % 5);
        s.unitsSold = (i * 37) % 500;
        // The multiplier shares no factor with 100,000, so no two rows have the same revenue and
        // they arrive unsorted: row 13 gives 2947 / 3.0, about 982.33.
        s.totalRevenue = ((i * 7919) % 100000) / 3.0;
        rows.push_back(std::move(s));
    }
    state.setFetched(rows);
    // Types "case" letter by letter and deletes it again; 40 runs go through these eight steps
    // five times.
    const QStringList searches{QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("cas"), QStringLiteral("case"),
                               QStringLiteral("cas"), QStringLiteral("ca"), QStringLiteral("c"), QString()};
    time("search keystroke over 10,000 rows (filter, sort, page, summary)", "< 16 ms", 40, [&](int i) {
        state.search = searches.at(i % searches.size());
        // The column changes on each run, so two runs in a row never sort by the same one.
        state.sortColumn = 1 + i % 4;
        state.applyLocalFilters();
        const auto page = state.pageRows();
        const perf::Summary sum = state.summary();
        // Adding up the ratios and testing the sum uses their results, so the optimiser can't
        // discard that work.
        double bars = 0;
        for (const ProductStat& r : page) bars += state.ratio(r, sum);
        if (bars < 0) std::printf("impossible\n");
    });

    // The backend's answer over 100,000 stored sales.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    QElapsedTimer t;
    t.start();
    if (!seed(path, 100000)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded 100,000 sales in %.0f ms\n", double(t.elapsed()));
    // Has to wait until seed has returned: Qt warns when a connection is removed while a database
    // or query object still uses it.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    // Declared after the temporary folder, so it is destroyed before the folder holding its
    // database is deleted.
    TestServer server;
    t.restart();
    if (!server.start({QStringLiteral("--db"), path}, 180000)) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    std::printf("backend started (item rows of stored sales rebuilt) in %.0f ms\n", double(t.elapsed()));
    fx.setBackend(server.baseUrl());
    // The same shop id as in the seeded rows and in the request parameters below.
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;
    // Midnight 365 days ago, for example 2025-12-14T00:00:00.000 when run on 2026-12-14. The sales
    // reach back 729 days, so about half of them fall in this range.
    const QString day = QDate::currentDate().addDays(-365).toString(Qt::ISODate) + QStringLiteral("T00:00:00.000");
    const Json all{{"user_id", "shop-1"}};
    const Json year{{"user_id", "shop-1"}, {"from", day.toStdString()}};
    QCoro::waitFor(api.send("GET", perf::kEndpoint, all, std::nullopt)); // warm-up
    bool ok = true;
    std::size_t rowsAnswered = 0;
    time("GET /api/inventory/product-performance (100,000 sales)", "< 1000 ms", 10, [&](int) {
        const ApiResponse r = QCoro::waitFor(api.send("GET", perf::kEndpoint, all, std::nullopt));
        // One answer other than 200 keeps this false for good. The remaining runs still go on and
        // their times are printed before main returns 1.
        ok = ok && r.status == 200;
        rowsAnswered = r.data["stats"].size();
    });
    time("  the last 365 days", "< 1000 ms", 10, [&](int) {
        const ApiResponse r = QCoro::waitFor(api.send("GET", perf::kEndpoint, year, std::nullopt));
        ok = ok && r.status == 200;
    });
    std::printf("%zu rows answered\n", rowsAnswered);
    if (!ok) {
        std::fprintf(stderr, "the report did not answer 200\n");
        return 1;
    }
    return 0;
}
