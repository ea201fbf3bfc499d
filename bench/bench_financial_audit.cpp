// The stock financial audit from the local backend: 40,000 stock records (10,000 of each kind),
// 100,000 sales of two items each and 20,000 glasses orders, all time and one month.
#include "bench_headless.h"
#include "core/api_service.h"
#include "core/seams.h"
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
#include <cstdio>

namespace {

// Times the stock financial audit over a seeded database, first for all time and then for the
// current month. An index into kKinds is the key to the data: a stock record's id is that index
// and a number, such as "0-2345" for a frame, and sales and orders point to stock by building the
// same ids. Reordering the array would break those references and the cases in stockRecord().
// seed() writes and closes the file before the server starts on it. The exit code is 0 or 2 by the
// all-time goal, and 1 when a step fails.
const char* const kKinds[] = {"frames", "lens", "contact_lenses", "products"};

// Builds one stock record in the field names of its kind: frames keep their count in
// "stock_quantity" and the others in "quantity", while both lens kinds keep their price in "price"
// and the rest in "selling_price".
Json stockRecord(int kind, int n, const QString& id, const QString& at) {
    Json j{{"id", id.toStdString()}, {"user_id", "shop-1"}, {"purchase_price", 100 + n % 400}};
    // Runs from -2 to 22: n = 0 gives -2, n = 1 gives -1 and n = 2 gives 0, so 800 of 10,000
    // records of a kind are below zero.
    const int stock = n % 25 - 2; // a few below 0
    switch (kind) {
    case 0:
        j["brand"] = "Brand " + std::to_string(n % 50);
        j["stock_quantity"] = stock;
        j["min_stock_level"] = n % 4;
        j["selling_price"] = 300 + n % 700;
        j["date_added"] = at.toStdString();
        break;
    case 1:
    case 2:
        j["brand"] = "Lens " + std::to_string(n % 50);
        j["quantity"] = stock;
        j["price"] = std::to_string(250 + n % 500); // texts too
        break;
    default:
        j["name"] = "Product " + std::to_string(n % 300);
        j["quantity"] = stock;
        j["selling_price"] = 150.5 + n % 200;
        break;
    }
    j["created_at"] = at.toStdString();
    return j;
}

// Writes the records the way the backend's record store keeps them, spread over two years.
bool seed(const QString& path, int stockPerKind, int sales, int orders) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    // One transaction for all three collections, since a commit for each row would make the
    // seeding far slower.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Goes back i % 730 days and i % 86400 seconds from one fixed moment. Callers pass multiples
    // of 7 or 3, which share no factor with 730, so the records still reach each day of the two
    // years: n = 1000 becomes 7000, or 430 days and 7,000 seconds.
    const auto atDaysAgo = [&](int i) { return now.addSecs(-qint64(i % 730) * 86400 - (i % 86400)); };
    // Uses the one prepared statement for all collections. The binds follow the column order of
    // the INSERT, and a false result makes seed() give up before the commit.
    const auto insert = [&](const QString& collection, const QString& id, const QString& at, const Json& data) {
        q.addBindValue(collection);
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(at);
        q.addBindValue(json::dump(data));
        return q.exec();
    };
    for (int kind = 0; kind < 4; ++kind)
        for (int n = 0; n < stockPerKind; ++n) {
            const QString id = QStringLiteral("%1-%2").arg(kind).arg(n);
            const QString at = atDaysAgo(n * 7).toString(Qt::ISODateWithMs);
            if (!insert(QString::fromLatin1(kKinds[kind]), id, at, stockRecord(kind, n, id, at))) return false;
        }
    for (int i = 0; i < sales; ++i) {
        const QDateTime at = atDaysAgo(i);
        const QString id = QStringLiteral("s%1").arg(i);
        Json items = Json::array();
        for (int k = 0; k < 2; ++k) {
            // The two items of a sale are of neighbouring kinds, and the remainder keeps n within
            // the stored stock. Sale 3 holds "3-21", a product, and "0-22", a frame.
            const int kind = (i + k) % 4, n = (i * 7 + k) % stockPerKind;
            items.push_back(Json{{"id", QStringLiteral("%1-%2").arg(kind).arg(n).toStdString()},
                                 {"inventory_type", kKinds[kind]},
                                 {"product", "Item " + std::to_string(n % 500)},
                                 {"amount", 200 + n % 300},
                                 {"quantity", 1 + i % 3}});
        }
        // One sale in ten is an expense, though it carries items like the others. "date" is in
        // local time while the created_at column is in UTC, and the items are stored as a JSON
        // text inside the record.
        const Json data{{"id", id.toStdString()}, {"user_id", "shop-1"}, {"name", "Customer"},
                        {"type", i % 10 == 0 ? "expense" : "product"}, {"amount", 400 + i % 900},
                        {"date", at.toLocalTime().toString(Qt::ISODate).toStdString()},
                        {"products_json", items.dump()}};
        if (!insert(QStringLiteral("sales"), id, at.toString(Qt::ISODateWithMs), data)) return false;
    }
    for (int i = 0; i < orders; ++i) {
        const QString at = atDaysAgo(i * 3).toString(Qt::ISODateWithMs);
        const QString id = QStringLiteral("o%1").arg(i);
        // The prefixes 0 and 1 are the places of frames and lens in kKinds. Order 12345 points to
        // frame "0-2345" and, as 37035 % 10000 is 7035, to lens "1-7035".
        const Json data{{"id", id.toStdString()}, {"user_id", "shop-1"}, {"name", "Customer"},
                        {"frame_id", QStringLiteral("0-%1").arg(i % stockPerKind).toStdString()},
                        {"lens_id", QStringLiteral("1-%1").arg((i * 3) % stockPerKind).toStdString()},
                        {"total_amount", 5000}, {"created_at", at.toStdString()}};
        if (!insert(QStringLiteral("prescriptions"), id, at, data)) return false;
    }
    db.commit();
    db.close();
    return true;
}

// Returns the mean time in milliseconds and puts the slowest run in *worst, or returns -1 at the
// first answer that is not 200. Time is never negative, so callers can test for < 0. runs must be
// above 0, as the sum is divided by it.
double timeAudit(ApiService& api, const Json& params, int runs, double* worst) {
    QElapsedTimer t;
    double total = 0;
    *worst = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        const ApiResponse r = QCoro::waitFor(api.send("GET", "/api/inventory/financial-audit", params, std::nullopt));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (r.status != 200) {
            std::fprintf(stderr, "the audit answered %d: %s\n", r.status, qPrintable(r.errorText));
            return -1;
        }
        *worst = std::max(*worst, ms);
        total += ms;
    }
    return total / runs;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    AppFixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    QElapsedTimer t;
    t.start();
    if (!seed(path, 10000, 100000, 20000)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded 40,000 stock records, 100,000 sales and 20,000 orders in %.0f ms\n", double(t.elapsed()));
    // seed() has returned, so none of its objects still use the connection.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    TestServer server;
    if (!server.start({QStringLiteral("--db"), path}, 120000)) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    // The goal is checked below; a slow answer must still arrive to be measured.
    seams::setTimeout(QStringLiteral("api.connect"), std::chrono::seconds(120));
    seams::setTimeout(QStringLiteral("api.receive"), std::chrono::seconds(120));
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;
    const Json allTime{{"user_id", "shop-1"}};
    // Not timed, so the costs of a first request stay out of the mean.
    QCoro::waitFor(api.send("GET", "/api/inventory/financial-audit", allTime, std::nullopt)); // warm-up
    const int runs = 5;
    double worst = 0;
    const double all = timeAudit(api, allTime, runs, &worst);
    if (all < 0) return 1;
    std::printf("%-62s %10.1f ms   (goal: < 1000 ms)\n", "GET /api/inventory/financial-audit, all time", all);
    // Printed before the month is timed, because that call overwrites worst.
    std::printf("%-62s %10.1f ms\n", "  slowest of 5", worst);
    const QDate today = QDate::currentDate();
    // From the first of the month to today by the local calendar; on the first day both dates are
    // the same.
    const Json month{{"user_id", "shop-1"},
                     {"start_date", QDate(today.year(), today.month(), 1).toString(Qt::ISODate).toStdString()},
                     {"end_date", today.toString(Qt::ISODate).toStdString()}};
    const double monthMs = timeAudit(api, month, runs, &worst);
    if (monthMs < 0) return 1;
    std::printf("%-62s %10.1f ms   (goal: < 1000 ms)\n", "GET /api/inventory/financial-audit, this month", monthMs);
    // The all-time mean alone decides between 0 and 2; the month's figure is printed for the
    // reader.
    return all < 1000 ? 0 : 2;
}
