// The sales desk with 100,000 sales stored: a filtered, sorted page and the figures from the local
// backend, the spreadsheet export of 100,000 rows and a statement of 10,000 rows.
#include "bench_headless.h"
#include "core/api_service.h"
#include "platform/excel_exporter.h"
#include "platform/pdf_theme.h"
#include "services/sales_desk.h"
#include "services/sales_statement_pdf.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>

namespace {

// Picked by i % 5. Product stands in twice, so two sales in five are products and the other types
// have one in five each.
const char* const kTypes[] = {"product", "expense", "prescription", "repairing", "product"};

// Builds a sale from its number and a shared reference time alone, so the stored rows and the rows
// exported later have the same shape. Sale 12345 is a product for Customer 2345 with serial S-2345
// and amount 745, created 665 days and 12,345 seconds before now. Serials repeat every 10,000
// sales and customers every 5,000; "date" is the same on all of them, so only the creation time
// spreads them out.
Json saleRow(int i, const QDateTime& now) {
    const QString at = now.addSecs(-qint64(i % 730) * 86400 - (i % 86400)).toString(Qt::ISODateWithMs);
    return Json{{"id", QStringLiteral("s%1").arg(i).toStdString()}, {"user_id", "shop-1"},
                {"name", QStringLiteral("Customer %1").arg(i % 5000).toStdString()},
                {"contact_number", QStringLiteral("0300%1").arg(i % 10000000, 7, 10, QLatin1Char('0')).toStdString()},
                {"serial", QStringLiteral("S-%1").arg(i % 10000, 4, 10, QLatin1Char('0')).toStdString()},
                {"remarks", i % 7 ? "" : "| ADV_PAID: 500"}, {"type", kTypes[i % 5]}, {"amount", 100 + i % 900},
                {"date", "2026-12-01"}, {"products_json", "[]"}, {"created_at", at.toStdString()}};
}

// Stores the rows under the collection "sales" for shop-1. It returns false when the file can't be
// opened or an insert fails; in the second case the transaction is never committed, so no rows
// remain.
bool seed(const QString& path, int sales) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at)"));
    // Groups the inserts into one commit instead of 100,000.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < sales; ++i) {
        const Json row = saleRow(i, now);
        q.addBindValue(QStringLiteral("sales"));
        // The id and creation time columns are read back from the row, so they can't differ from
        // the JSON stored beside them.
        q.addBindValue(QString::fromStdString(row["id"].get<std::string>()));
        q.addBindValue(QStringLiteral("shop-1"));
        q.addBindValue(QString::fromStdString(row["created_at"].get<std::string>()));
        q.addBindValue(json::dump(row));
        if (!q.exec()) return false;
    }
    db.commit();
    db.close();
    return true;
}

// Gives the mean time in milliseconds after one untimed request, or -1 as soon as an answer isn't
// 200. Main prints that -1 in place of a time and carries on. runs must be above zero.
double timeRequests(ApiService& api, const QString& path, const Json& params, int runs) {
    QCoro::waitFor(api.send("GET", path, params, std::nullopt)); // warm-up
    QElapsedTimer t;
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        const ApiResponse r = QCoro::waitFor(api.send("GET", path, params, std::nullopt));
        if (r.status != 200) return -1;
        total += double(t.nsecsElapsed()) / 1e6;
    }
    return total / runs;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the application object because Qt chooses its display platform while
    // QGuiApplication is being constructed.
    useOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    // Set ahead of the work below, so that it is in place before anything there looks it up.
    qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
    AppFixture fx;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
    if (!seed(path, 100000)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    // By now seed's database and query objects are destroyed, which Qt expects before a connection
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    TestServer server;
    if (!server.start({QStringLiteral("--db"), path}, 120000)) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("shop-1"));
    ApiService api;

    // The request is built from the list's own state rather than written by hand. Two types in
    // five and about half of the two years leave roughly 20,000 matching sales for the backend to
    // order before it can answer one page.
    salesdesk::SalesListState state;
    state.type = QStringLiteral("product");
    state.setFromDay(QDate::currentDate().addDays(-365));
    state.setToDay(QDate::currentDate());
    state.applySort(3, false);
    const double page = timeRequests(api, QStringLiteral("/api/sales"), state.query(QStringLiteral("shop-1"), QString()), 20);
    std::printf("%-60s %10.3f ms   (goal: < 20 ms)\n", "GET /api/sales, page of 20, type + range, by amount", page);
    // Neither end of the period is given, so the figures cover all the stored sales.
    const double stats = timeRequests(api, QStringLiteral("/api/sales/stats"),
                                      salesdesk::statsQuery(QStringLiteral("shop-1"), std::nullopt, std::nullopt), 20);
    std::printf("%-60s %10.3f ms   (goal: < 50 ms)\n", "GET /api/sales/stats, all time", stats);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<Json> rows;
    rows.reserve(100000);
    // Made in memory before the clock starts, so building the rows is not part of the export time.
    for (int i = 0; i < 100000; ++i) rows.push_back(saleRow(i, now));
    QElapsedTimer t;
    t.start();
    // The time covers both turning the sales into export rows and writing the workbook file.
    const ExcelExportResult x = ExcelExporter::writeWorkbook(salesdesk::exportRows(rows), dir.filePath(QStringLiteral("s.xlsx")));
    std::printf("%-60s %10.3f ms   (goal: < 3000 ms)%s\n", "spreadsheet export of 100,000 rows", double(t.elapsed()),
                x.ok() ? "" : " FAILED");

    // Keeps the first 10,000 rows for the statement, which still span all 730 days. It has to
    // follow the export, which needs the full set, and precede the restart, so that freeing the
    // rest isn't timed.
    rows.resize(10000);
    t.restart();
    const PdfBytes pdf = QCoro::waitFor(generateBankStatementPdf(QStringLiteral("Rs"), std::nullopt, rows, std::nullopt));
    std::printf("%-60s %10.3f ms   (goal: < 5000 ms)%s\n", "statement of 10,000 rows", double(t.elapsed()),
                pdf.ok() ? "" : " FAILED");
    // A missed goal, a -1 or a FAILED mark shows only in the printed lines; main returns 1 only
    // when seeding or starting the backend fails.
    return 0;
}
