// Customer list figures: a page of 10 from 100,000 stored orders, filtered and sorted, answered
// by the local backend; and a page of 100 rows shown in the customers table.
#include "bench_headless.h"
#include "core/api_service.h"
#include "core/localization.h"
#include "services/customer_service.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "ui/customers/customers_table.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Seeds an SQLite file with 100,000 made-up orders, starts the local backend on it and times eight
// list queries, then times the customers table drawing 100 rows. The order of steps is fixed: the
// file is committed and closed before the server opens it, and the client has its address and
// sign-in before the first request. order(), seed(), the sign-in and the query paths all share the
// shop id "bench-shop", so a change in one must be made in the others. Figures are medians printed
// beside their goals; a missed goal does not change the exit code.
void report(const char* what, double ms, const char* goal) { std::printf("%-64s %9.3f ms   (goal: %s)\n", what, ms, goal); }

const char* kNames[] = {"Ali", "Bilal", "Sana", "Zara", "Omar", "Hina", "Usman", "Ayesha", "Kamran", "Nadia"};

// The record follows from i alone, so two runs of the benchmark store the same data apart from
// nothing but the local time zone's effect on "date". The remainders decide how many rows a filter
// keeps: Female is i % 3 == 0 and Delivery is i % 4 == 0, so both together are i % 12 == 0, or
// 8,334 of 100,000 orders.
Json order(int i) {
    Json j = Json::object();
    j["id"] = "ord-" + std::to_string(i);
    j["user_id"] = "bench-shop";
    j["name"] = std::string(kNames[i % 10]) + " " + std::to_string(i);
    // The added 100000000 keeps the number at eleven digits for the seeded range, so sorting as
    // text and sorting by value agree: order 42 gets 03100000042.
    j["whatsapp_number"] = "03" + std::to_string(100000000 + i);
    j["serial"] = "OF-" + std::to_string(i);
    j["gender"] = i % 3 == 0 ? "Female" : "Male";
    // The day stays within 1 to 28, so the date is valid in February too. Order 27 is born on
    // 1997-04-28.
    j["dob"] = QDate(1970 + i % 40, 1 + i % 12, 1 + i % 28).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    j["fulfillment_mode"] = i % 4 == 0 ? "Delivery" : "Self-Collection";
    // The test for 5 comes first, so an order divisible by both, such as 35, is completed and not
    // cancelled. That leaves 68,572 pending orders, so page 500 of ten rows is still a full page.
    j["status"] = i % 5 == 0 ? "completed" : (i % 7 == 0 ? "cancelled" : "pending");
    j["total_amount"] = 5000;
    j["balance"] = (i % 6) * 500;
    // Orders lie ten minutes apart, so 100,000 of them run from January 2024 to late November 2025
    // and the date range case has rows on both sides of it.
    j["date"] = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    j["created_at"] = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 600).toString(Qt::ISODateWithMs).toStdString();
    // The eye values are a text that holds JSON, not a nested object, so they are escaped once
    // more when the record is dumped.
    j["eye_data"] = R"({"RIGHT EYE SPH":"-1.25","RIGHT EYE CYL":"-0.50","LEFT EYE SPH":"-1.00","LEFT EYE CYL":"0.00"})";
    j["lens_details"] = "Right: Blue Cut 1.56\nLeft: Blue Cut 1.56";
    j["frame_details"] = "Ray-Ban RB2140 Black";
    return j;
}

// Writes the orders straight into a database file in the backend's record layout.
bool seed(const QString& path, int count) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    // One transaction around all the inserts: otherwise SQLite would commit each row by itself,
    // which is far slower.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const Json j = order(i);
        q.addBindValue(QStringLiteral("prescriptions"));
        // The id and created_at columns are taken from the record itself, so they cannot differ
        // from what the JSON in the data column says.
        q.addBindValue(json::text(j, "id"));
        q.addBindValue(QStringLiteral("bench-shop"));
        q.addBindValue(json::text(j, "created_at"));
        q.addBindValue(json::dump(j));
        if (!q.exec()) return false;
    }
    db.commit();
    db.close();
    return true;
}

// Takes its own copy to sort and needs at least one value. With 15 runs it gives the eighth
// smallest; with an even count it gives the upper of the middle two, so the sixth smallest of 10.
double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
    QApplication app(argc, argv);
    AppFixture fx;
    Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"));
    // Declared before the server, so the server object is destroyed first and the folder with the
    // database is removed after it.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.sqlite"));
    const int count = 100000;
    QElapsedTimer t;
    t.start();
    if (!seed(dbPath, count)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded %d orders in %.1f s\n", count, double(t.elapsed()) / 1000.0);

    TestServer server;
    t.restart();
    if (!server.start({QStringLiteral("--db"), dbPath}, 120000)) {
        std::fprintf(stderr, "the local backend did not start\n");
        return 1;
    }
    std::printf("backend up (list columns built) in %.1f s\n", double(t.elapsed()) / 1000.0);
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("bench-shop"));

    struct Case {
        const char* what;
        // Appended to a path that already has parameters, so it is either empty or begins with
        // "&", and its values are percent-encoded.
        const char* query;
    };
    const Case cases[] = {
        {"page 1, newest first", ""},
        {"page 1, pending, by name ascending", "&status=pending&sortBy=name&sortDir=ASC"},
        {"page 1, Female + Delivery, by balance descending", "&gender=Female&fulfillment=Delivery&sortBy=balance&sortDir=DESC"},
        {"page 1, balance > 0, by date descending", "&balance=Remaining%20Balance%20%3E%200&sortBy=date&sortDir=DESC"},
        {"page 1, birthday this month, by serial", "&birthday=this_month&sortBy=serial&sortDir=ASC"},
        {"page 1, date range, completed, by status", "&dateFrom=2024-06-01&dateTo=2024-09-30&status=completed&sortBy=status"},
        {"page 1, search \"zara\", by name", "&q=zara&sortBy=name&sortDir=ASC"},
        {"page 500, pending, by WhatsApp number", "&page=500&status=pending&sortBy=whatsapp_number&sortDir=ASC"},
    };
    for (const Case& c : cases) {
        std::vector<double> times;
        const QString path = QStringLiteral("/api/prescriptions?user_id=bench-shop&limit=10") + QString::fromLatin1(c.query);
        for (int run = 0; run < 15; ++run) {
            t.restart();
            // waitFor runs the event loop until the answer is there, so the figure covers the
            // client's work and the transport as well as the backend's query.
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt));
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (r.status != 200) {
                std::fprintf(stderr, "%s: HTTP %d\n", c.what, r.status);
                return 1;
            }
        }
        report(c.what, medianMs(times), "< 20 ms");
    }

    // A page of 100 rows into the table.
    CustomerQuery q;
    q.type = QStringLiteral("prescriptions");
    q.userId = QStringLiteral("bench-shop");
    q.limit = 100;
    // Fetched once, outside the timing: the loop below measures the table alone.
    const CustomerFetchResult page = QCoro::waitFor(CustomerService::fetchCustomers(q));
    CustomersTable table;
    table.resize(1400, 900);
    table.show();
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        CustomersTable::Page p;
        p.customers = page.page.items;
        p.total = page.page.total;
        // Reads p.total, which therefore has to be set first.
        p.window = PageWindow::of(0, 100, 100, p.total);
        p.customerType = QStringLiteral("All Customers");
        p.rowsPerPage = 100;
        p.canDelete = true;
        // Restarted after the page is built, so copying the rows is not counted. The page is moved
        // into the table, which is why each run builds a new one.
        t.restart();
        table.setPage(std::move(p));
        table.grab(); // laid out and painted
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report("100 rows shown in the customers table (set + paint)", medianMs(times), "< 50 ms");
    return 0;
}
