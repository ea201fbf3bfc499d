// Databases that earlier versions of the backend wrote (tests/server/databases/*.sql, each dumped
// from a shop's day written through that version's own routes): today's backend starts on each,
// keeps every record and answers with the figures they hold, and goes on writing; the files are
// readable by the server's user only.
#include "core/json.h"
#include "support/json_metatype.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "sql_script.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {

// A record of every collection that SQLite's JSON functions cannot read (nested 2,001 deep, as
// servers before the nesting bound could store it), marked unreadable as the first rebuild of the
// records under their shops' keys marked such records: SQL for the records table of a dump.
QString unreadableRecords() {
    const QString deep = QString(2001, QLatin1Char('[')) + QString(2001, QLatin1Char(']'));
    QStringList rows;
    for (const char* collection : {"users", "prescriptions", "repairing", "sales", "frames", "lens", "contact_lenses",
                                   "products", "vendors", "vendor_ledger"}) {
        const QString name = QLatin1String(collection);
        const QString shop = name == QLatin1String("users") ? QString() : QStringLiteral("shop");
        rows << QStringLiteral("('%1', 'bad-%1', '%2', '2026-12-01T09:00:00.000Z', '{\"id\":\"bad-%1\",\"user_id\":\"shop\",\"x\":%3}', 0)")
                    .arg(name, shop, deep);
    }
    return QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data, readable) VALUES ") +
           rows.join(QStringLiteral(", "));
}

// The collections of records, each holding a record that cannot be read in the tests below.
const char* const kCollections[] = {"users", "prescriptions", "repairing", "sales", "frames", "lens",
                                    "contact_lenses", "products", "vendors", "vendor_ledger"};

// A record of every collection whose text is `text`, marked readable as a database of today's
// layout marks every record (in the earlier layout there is no mark), rows 901 on: SQL for the
// records table.
QByteArray recordsHolding(const QByteArray& text) {
    QByteArray quoted = text;
    quoted.replace('\'', "''");
    QByteArray rows;
    int seq = 900;
    for (const char* collection : kCollections)
        rows += "INSERT INTO records (seq, collection, id, user_id, created_at, data) VALUES (" + QByteArray::number(++seq) +
                ", '" + collection + "', 'bad-" + collection + "', 'shop', '2026-12-01T09:00:00.000Z', '" + quoted + "');\n";
    return rows;
}

// A dump's records, and nothing else, in a records table of the earlier layout (ids unique across
// shops, no readability mark, no tables derived from the records), as the first versions kept them.
QByteArray inTheEarlierLayout(const QByteArray& dump) {
    const qsizetype table = dump.indexOf("CREATE TABLE records (");
    const qsizetype next = table < 0 ? -1 : dump.indexOf("\nCREATE ", table + 1);
    if (next < 0) return {};
    return dump.left(next + 1) +
           "CREATE TABLE earlier (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL, id TEXT NOT NULL,"
           " user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id));\n"
           "INSERT INTO earlier SELECT seq, collection, id, user_id, created_at, data FROM records;\n"
           "DROP TABLE records;\n"
           "ALTER TABLE earlier RENAME TO records;\n"
           "PRAGMA user_version = 0;\n";
}

// What a database holds: its version, its schema and every row of every table, as text.
QByteArray contentsOf(const QString& file) {
    sqlite3* db = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    const auto rowsOf = [&](const QByteArray& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) out += "cannot read: " + sql + '\n';
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                out += (text ? QByteArray(text) : QByteArray("NULL")) + '|';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
    };
    rowsOf("PRAGMA user_version");
    rowsOf("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    QList<QByteArray> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) tables << reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    for (const QByteArray& table : tables) {
        out += table + ":\n";
        rowsOf("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    }
    sqlite3_close(db);
    return out;
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

class TestStoredDatabases : public QObject {
    Q_OBJECT
    TestServer server;
    QString token;

    HttpAnswer call(const QByteArray& method, const QByteArray& target, const Json& body = Json()) {
        const QByteArray bytes = body.is_null() ? QByteArray() : json::dumpBytes(body);
        auto socket = connectAndWrite(server.port(), requestHead(method, target, token, "application/json", bytes.size(),
                                                                 "Connection: close\r\n") +
                                                         bytes);
        return socket ? readWholeAnswer(*socket) : HttpAnswer{};
    }
    // The first record of a list, or of a single read's `data`.
    Json member(const QByteArray& target, const char* name) {
        const Json answer = call("GET", target).json;
        const Json& record = answer.contains("data") ? (answer["data"].is_array() ? answer["data"][0] : answer["data"]) : answer;
        return record.is_object() ? record.value(name, Json()) : Json();
    }

    // A file holding the dump `name` of tests/server/databases/.
    bool loadDump(const QString& file, const QString& name) {
        QFile source(testpaths::testSourceDir() + QStringLiteral("/server/databases/") + name);
        if (!source.open(QIODevice::ReadOnly)) {
            qWarning("cannot read %s", qPrintable(source.fileName()));
            return false;
        }
        const QString error = loadScript(file, source.readAll());
        if (!error.isEmpty()) qWarning("%s", qPrintable(error));
        return error.isEmpty();
    }

private slots:
    // Each dump holds one shop ("shop"): vendor "lab" (opening balance 1000, a Purchase of 250
    // and a Payment of 100), frame "F1" (3 in stock, one taken by order "o1"), product "P1" (10,
    // two sold by sale "s1") and repair job "r1". A row may spoil the data first, as a damaged or
    // hand-edited database would hold it.
    void startsAndKeepsTheShop_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<int>("cases"); // product P1 in stock: version 0's sales took none
        QTest::newRow("derived tables of version 0") << "derived-tables-0.sql" << "" << 10;
        QTest::newRow("derived tables of version 0, no balance kept")
            << "derived-tables-0.sql" << "UPDATE records SET data = json_remove(data, '$.current_balance') WHERE id = 'lab'"
            << 10;
        QTest::newRow("derived tables of version 2") << "derived-tables-2.sql" << "" << 8;
        QTest::newRow("derived tables of version 2, a null balance")
            << "derived-tables-2.sql"
            << "UPDATE records SET data = json_set(data, '$.current_balance', json('null')) WHERE id = 'lab'" << 8;
        QTest::newRow("derived tables of version 3, a balance in words")
            << "derived-tables-3.sql"
            << "UPDATE records SET data = json_set(data, '$.current_balance', 'twelve') WHERE id = 'lab'" << 8;
        QTest::newRow("derived tables of version 4") << "derived-tables-4.sql" << "" << 8;
        for (const auto& [dump, cases] : {std::pair{"derived-tables-0.sql", 10}, std::pair{"derived-tables-2.sql", 8},
                                          std::pair{"derived-tables-3.sql", 8}, std::pair{"derived-tables-4.sql", 8}})
            QTest::addRow("%s, an unreadable record of every collection", dump) << dump << unreadableRecords() << cases;
    }
    void startsAndKeepsTheShop() {
        QFETCH(QString, dump);
        QFETCH(QString, spoil);
        QFETCH(int, cases);
        QFile source(testpaths::testSourceDir() + QStringLiteral("/server/databases/") + dump);
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QByteArray script = source.readAll();
        // Spoiled as stored: before the dump makes the triggers that would act on the change.
        const qsizetype triggers = script.indexOf("\nCREATE TRIGGER");
        QVERIFY(triggers > 0);
        if (!spoil.isEmpty()) script.insert(triggers + 1, spoil.toUtf8() + ";\n");
        QCOMPARE(loadScript(file, script), QString());
        // Written as earlier versions did, readable by anyone.
        QVERIFY(QFile::setPermissions(file, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));

        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/vendors/lab", "current_balance"), Json(1150.0));
        QCOMPARE(member("/api/vendors?user_id=shop", "current_balance"), Json(1150.0));
        QCOMPARE(call("GET", "/api/vendors/lab/ledger?user_id=shop").json.value("total", Json()), Json(2));
        QCOMPARE(member("/api/inventory/frames/F1", "stock_quantity"), Json(2));
        QCOMPARE(member("/api/inventory/products/P1", "quantity"), Json(cases));
        QCOMPARE(member("/api/prescriptions?user_id=shop", "frame_id"), Json("F1"));
        QCOMPARE(member("/api/repairing/r1", "total_amount"), Json(300));
        QCOMPARE(call("GET", "/api/sales?user_id=shop").json.value("total", Json()), Json(1));
        // Each list holds the shop's records, and none that cannot be read.
        for (const auto& [list, total] : {std::pair{"/api/vendors?user_id=shop", 1}, std::pair{"/api/inventory/frames?user_id=shop", 1},
                                          std::pair{"/api/inventory/products?user_id=shop", 1}, std::pair{"/api/inventory/lens?user_id=shop", 0},
                                          std::pair{"/api/inventory/contact-lenses?user_id=shop", 0},
                                          std::pair{"/api/prescriptions?user_id=shop", 1}, std::pair{"/api/repairing?user_id=shop", 1}}) {
            const Json answer = call("GET", list).json;
            QVERIFY2(answer.value("total", Json()) == Json(total), list);
            QVERIFY2(answer.dump().find("bad-") == std::string::npos, list);
        }
        // The figures derived from the records are rebuilt or kept: the product's units sold and
        // the stock's worth.
        const Json performance = call("GET", "/api/inventory/product-performance?user_id=shop").json;
        QVERIFY2(performance.dump().find("\"Case\"") != std::string::npos, performance.dump().c_str());
        const Json audit = call("GET", "/api/inventory/financial-audit?user_id=shop").json;
        QVERIFY2(audit.dump().find("240") != std::string::npos, audit.dump().c_str());
        QCOMPARE(call("GET", "/api/sales/totals?user_id=shop").json.value("totalCashIn", Json()), Json(240.0));

        // New writes fire the stored triggers and move the figures.
        QCOMPARE(call("POST", "/api/sales",
                      Json{{"id", "s2"}, {"user_id", "shop"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 120},
                           {"products_json", R"([{"id":"P1","inventory_type":"product","product":"Case","amount":120,"quantity":1}])"}})
                     .status,
                 201);
        QCOMPARE(member("/api/inventory/products/P1", "quantity"), Json(cases - 1));
        QCOMPARE(call("POST", "/api/vendors/ledger",
                      Json{{"id", "e3"}, {"user_id", "shop"}, {"vendor_id", "lab"}, {"transaction_type", "Payment"},
                           {"amount", 150}, {"date", "2026-12-03T10:00:00"}})
                     .status,
                 201);
        QCOMPARE(member("/api/vendors/lab", "current_balance"), Json(1000.0));
        server.stop();

        // The database and its log are the server user's alone, the file it was given included.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = file + QLatin1String(suffix);
            if (QFileInfo::exists(path)) QCOMPARE(QFile::permissions(path) & ~kOwnerOnly, QFile::Permissions());
        }
    }

    // A table derived from the records that has gone (as when a process died in the middle of
    // an earlier server's upgrade, or by hand) is built again at start-up, whether the database
    // is of an earlier version or of today's; the server starts and answers the figures.
    void aMissingDerivedTableIsBuiltAgain_data() {
        QTest::addColumn<bool>("upgradedFirst"); // started once by today's server before the table went
        QTest::addColumn<QString>("table");
        QTest::newRow("version 3, the audit's sale rows") << false << "audit_sales";
        QTest::newRow("version 3, the dashboard's facts") << false << "dashboard_facts";
        QTest::newRow("today's version, the audit's sale rows") << true << "audit_sales";
        QTest::newRow("today's version, the product report's rows") << true << "sale_item_facts";
        QTest::newRow("today's version, the sales list's search") << true << "sale_rows_search";
    }
    void aMissingDerivedTableIsBuiltAgain() {
        QFETCH(bool, upgradedFirst);
        QFETCH(QString, table);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, QStringLiteral("derived-tables-3.sql")));
        if (upgradedFirst) {
            QVERIFY(server.start({QStringLiteral("--db"), file}));
            server.stop();
        }
        QCOMPARE(loadScript(file, "DROP TABLE " + table.toUtf8()), QString());

        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/vendors/lab", "current_balance"), Json(1150.0));
        QCOMPARE(call("GET", "/api/vendors/lab/ledger?user_id=shop").json.value("total", Json()), Json(2));
        QCOMPARE(call("GET", "/api/sales/totals?user_id=shop").json.value("totalCashIn", Json()), Json(240.0));
        QCOMPARE(call("GET", "/api/inventory/financial-audit?user_id=shop").json.value("actualTotalRevenue", Json()), Json(240.0));
        const Json performance = call("GET", "/api/inventory/product-performance?user_id=shop").json;
        QVERIFY2(performance.dump().find("\"Case\"") != std::string::npos, performance.dump().c_str());
        QCOMPARE(call("GET", "/api/sales?user_id=shop&search=walk").json.value("total", Json()), Json(1));
        QCOMPARE(call("GET", "/api/sales?user_id=shop&search=nobody").json.value("total", Json()), Json(0));
        // Writes go on moving them.
        QCOMPARE(call("POST", "/api/sales", Json{{"id", "s2"}, {"user_id", "shop"}, {"name", "Walk-in"}, {"amount", 60}}).status, 201);
        QCOMPARE(call("GET", "/api/sales/totals?user_id=shop").json.value("totalCashIn", Json()), Json(300.0));
        QCOMPARE(call("GET", "/api/inventory/financial-audit?user_id=shop").json.value("actualTotalRevenue", Json()), Json(300.0));
        server.stop();
    }

    // Orders cancelled by a server from before cancelling gave an order's stock back still hold
    // their frame and lens: the upgrade changes no count, the order takes them no second time
    // when it is set back, and from then on it moves stock as any order does. The dump: frame F5
    // and lens L5, 5 of each, taken by order o1 (pending) and order o2 (since cancelled).
    void ordersCancelledBeforeTheUpgradeTakeTheirStockOnce_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<Json>("reopen");   // the write that sets o2 back to pending
        QTest::addColumn<QList<qint64>>("reopened"); // F5, L5, F6 after it
        QTest::addColumn<QList<qint64>>("again");    // after o2 is set back once more, past a restart
        QTest::newRow("version 3, reopened as it was")
            << "cancelled-orders-3.sql" << Json{{"status", "pending"}} << QList<qint64>{3, 3, 5} << QList<qint64>{3, 3, 5};
        QTest::newRow("version 3, reopened as a whole record")
            << "cancelled-orders-3.sql" << Json() << QList<qint64>{3, 3, 5} << QList<qint64>{3, 3, 5};
        QTest::newRow("version 2, reopened as it was")
            << "cancelled-orders-2.sql" << Json{{"status", "pending"}} << QList<qint64>{3, 3, 5} << QList<qint64>{3, 3, 5};
        QTest::newRow("version 3, reopened with another frame")
            << "cancelled-orders-3.sql" << Json{{"status", " Pending"}, {"frame_id", "F6"}} << QList<qint64>{4, 3, 4}
            << QList<qint64>{4, 3, 4};
    }
    void ordersCancelledBeforeTheUpgradeTakeTheirStockOnce() {
        QFETCH(QString, dump);
        QFETCH(Json, reopen);
        QFETCH(QList<qint64>, reopened);
        QFETCH(QList<qint64>, again);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, dump));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        const auto stock = [&] {
            return QList<qint64>{member("/api/inventory/frames/F5", "stock_quantity").get<qint64>(),
                                 member("/api/inventory/lens/L5", "quantity").get<qint64>(),
                                 member("/api/inventory/frames/F6", "stock_quantity").get<qint64>()};
        };
        const auto setO2 = [&](const Json& body) { return call("PUT", "/api/prescriptions/o2", body).status; };
        QCOMPARE(call("POST", "/api/inventory/frames", Json{{"id", "F6"}, {"user_id", "shop"}, {"stock_quantity", 5}}).status, 201);
        // The counts the old server left, and the order as it stored it.
        QCOMPARE(stock(), (QList<qint64>{3, 3, 5}));
        QCOMPARE(member("/api/prescriptions/o2", "status"), Json("cancelled"));

        Json body = reopen;
        if (body.is_null()) {
            body = call("GET", "/api/prescriptions/o2").json;
            body["status"] = "pending";
        }
        QCOMPARE(setO2(body), 200);
        QCOMPARE(stock(), reopened);
        // Cancelled again, it gives back what it now names, once however often it comes.
        QCOMPARE(setO2(Json{{"status", "cancelled"}}), 200);
        QCOMPARE(setO2(Json{{"status", "cancelled"}}), 200);
        QCOMPARE(stock(), (QList<qint64>{4, 4, 5}));
        // The order cancelled on the old server that was never reopened moves as any order.
        QCOMPARE(call("PUT", "/api/prescriptions/o1", Json{{"status", "cancelled"}}).status, 200);
        QCOMPARE(stock(), (QList<qint64>{5, 5, 5}));
        QCOMPARE(call("PUT", "/api/prescriptions/o1", Json{{"status", "pending"}}).status, 200);
        QCOMPARE(stock(), (QList<qint64>{4, 4, 5}));

        // The upgrade happened once: past a restart, o2 set back takes its pieces.
        server.stop();
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(stock(), (QList<qint64>{4, 4, 5}));
        QCOMPARE(setO2(reopen.is_null() ? Json{{"status", "pending"}} : reopen), 200);
        QCOMPARE(stock(), again);
        server.stop();
    }

    // The release before counted the money paid on glasses orders and repair jobs (an advance,
    // an advance given back, repairing charges) as products and units sold: the upgrade rebuilds
    // the reports' rows, which then count the pieces that left stock only (the dump: a glasses
    // order that took frame F7 and lens L7, its advance and a refund of it, a repair job's
    // charges and a sale of two cloths).
    void moneyLinesOfTheReleaseBeforeAreNoProducts() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, QStringLiteral("money-lines-4.sql")));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        const Json performance = call("GET", "/api/inventory/product-performance?user_id=shop").json;
        QCOMPARE(performance, Json::parse(R"({"stats":[{"productName":"Cloth","category":"Products/Accessories","unitsSold":2,
            "totalRevenue":100.0,"associatedSaleIds":["m4"]}]})"));
        const Json audit = call("GET", "/api/inventory/financial-audit?user_id=shop").json;
        QCOMPARE(audit.value("actualTotalRevenue", Json()), Json(1400.0));
        QCOMPARE(audit.value("actualItemsSold", Json()), Json(4)); // two cloths, the frame and the lens
        QCOMPARE(audit.value("topEarningProductName", Json()), Json("Cloth"));
        QCOMPARE(audit.value("mostSoldProductName", Json()), Json("Cloth"));
        // New sales are read the same way.
        QCOMPARE(call("POST", "/api/sales",
                      Json{{"id", "m5"}, {"user_id", "shop"}, {"name", "Bilal"}, {"type", "repairing"}, {"amount", 300},
                           {"products_json", R"x([{"product":"Repairing Charges (Advance Deposit)","amount":300,"quantity":1}])x"}})
                     .status,
                 201);
        QCOMPARE(call("GET", "/api/inventory/financial-audit?user_id=shop").json.value("actualItemsSold", Json()), Json(4));
        QCOMPARE(call("GET", "/api/inventory/product-performance?user_id=shop").json["stats"].size(), std::size_t(1));
        server.stop();
    }

    // Sales that the release before stored for an order or a repair job with their kind or serial
    // spelt otherwise (order-payments-5.sql: order 21 of 500 paid 300 with serial 21 as a number
    // and 100 typed " Prescription", serial "21 "; repair job R6 of 900, whose advance of 300 was
    // never recorded, paid 100 typed "Repairing", serial "R6 ") count as its payments after the
    // upgrade: in the bound, in what a completion records, in the sales list's filters and in the
    // figures.
    void salesOfAnOrderSpeltOtherwiseCountAfterTheUpgrade() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, QStringLiteral("order-payments-5.sql")));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(call("GET", "/api/sales?user_id=shop&type=prescription&serial=21").json.value("total", Json()), Json(2));
        QCOMPARE(call("GET", "/api/sales?user_id=shop&type=repairing&serial=R6").json.value("total", Json()), Json(1));
        QCOMPARE(call("GET", "/api/sales/stats?user_id=shop").json.value("prescriptions", Json()), Json(2));
        const auto sale = [](const char* type, const char* serial, double amount, bool settles) {
            Json body{{"user_id", "shop"}, {"name", "Amna"}, {"type", type}, {"serial", serial}, {"amount", amount},
                      {"products_json", R"([{"product":"Balance","amount":0}])"}};
            if (settles) body["settles_balance"] = true;
            return body;
        };
        QCOMPARE(call("POST", "/api/sales", sale("prescription", "21", 101, false)).status, 409);
        HttpAnswer settled = call("POST", "/api/sales", sale("prescription", "21", 200, true));
        QCOMPARE(settled.status, 201);
        QCOMPARE(settled.json["data"].value("amount", Json()), Json(100));
        settled = call("POST", "/api/sales", sale("repairing", "R6", 600, true));
        QCOMPARE(settled.status, 201);
        QCOMPARE(settled.json["data"].value("amount", Json()), Json(800));
        QCOMPARE(call("GET", "/api/sales/stats?user_id=shop").json.value("totalRevenue", Json()), Json(1400));
        server.stop();
    }

    // An order stored by an earlier version carries no version: it counts as 0, so the first change
    // read from it is taken and a second one from the same copy is refused; a change without a
    // version is taken as before. Its sales stop at what it costs, as any order's. The database
    // keeps it all past a restart.
    void anOrderOfAnEarlierVersionIsGuardedFromItsFirstChange_data() {
        QTest::addColumn<QString>("dump");
        QTest::newRow("version 0") << "derived-tables-0.sql";
        QTest::newRow("version 3") << "derived-tables-3.sql";
    }
    void anOrderOfAnEarlierVersionIsGuardedFromItsFirstChange() {
        QFETCH(QString, dump);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, dump));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/prescriptions/o1", "version"), Json());
        QCOMPARE(member("/api/prescriptions/o1", "total_amount"), Json(2500));
        const auto sale = [&](double amount) {
            return call("POST", "/api/sales",
                        Json{{"user_id", "shop"}, {"name", "Amna"}, {"serial", "1"}, {"type", "prescription"}, {"amount", amount},
                             {"products_json", "[]"}})
                .status;
        };
        QCOMPARE(sale(1000), 201);
        QCOMPARE(sale(1500), 201);
        QCOMPARE(sale(1500), 409);

        QCOMPARE(call("PUT", "/api/prescriptions/o1", Json{{"status", "completed"}, {"balance", 0}, {"version", 0}}).status, 200);
        QCOMPARE(member("/api/prescriptions/o1", "version"), Json(1));
        QCOMPARE(call("PUT", "/api/prescriptions/o1", Json{{"status", "pending"}, {"balance", 1500}, {"version", 0}}).status, 409);
        QCOMPARE(call("PUT", "/api/prescriptions/o1", Json{{"remarks", "kept"}}).status, 200);

        server.stop();
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/prescriptions/o1", "status"), Json("completed"));
        QCOMPARE(member("/api/prescriptions/o1", "remarks"), Json("kept"));
        QCOMPARE(member("/api/prescriptions/o1", "version"), Json(2));
        QCOMPARE(member("/api/prescriptions/o1", "frame_id"), Json("F1"));
        QCOMPARE(sale(1), 409);
        QCOMPARE(call("GET", "/api/sales/totals?user_id=shop").json.value("totalCashIn", Json()), Json(240.0 + 2500));
        server.stop();
    }

    // A sale that a server from before a sale's lines of one product moved it once stored with two
    // lines of one product (sale-lines-3.sql: product P1, 10 in stock, and sale s1 of 2 and 3 of
    // it, kept as what each line took): deleted after the upgrade, it gives back both lines, and
    // its items edited, what it took goes back whole before the new ones go out.
    void anOldSaleOfTwoLinesOfOneProductGivesBothBack_data() {
        QTest::addColumn<Json>("edit"); // null: the sale is deleted
        QTest::addColumn<qint64>("after");
        QTest::newRow("deleted") << Json() << qint64(10);
        QTest::newRow("its items edited to one of one")
            << Json{{"products_json", R"([{"id":"P1","inventory_type":"product","product":"Case","amount":120,"quantity":1}])"}}
            << qint64(9);
    }
    void anOldSaleOfTwoLinesOfOneProductGivesBothBack() {
        QFETCH(Json, edit);
        QFETCH(qint64, after);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(loadDump(file, QStringLiteral("sale-lines-3.sql")));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/inventory/products/P1", "quantity"), Json(5));
        QCOMPARE(edit.is_null() ? call("DELETE", "/api/sales/s1").status : call("PUT", "/api/sales/s1", edit).status, 200);
        QCOMPARE(member("/api/inventory/products/P1", "quantity"), Json(after));
        server.stop();
    }

    // A record whose text SQLite cannot read as JSON (cut short, plain text, empty, nested deeper
    // than it reads), in every collection, as an earlier version or a hand may have left it: in
    // a database of the earlier layout, or marked readable in a dump of each earlier version. The
    // server starts, its log names each such record by its collection and row, and it counts
    // nowhere: every list, figure and report of the shop answers as the same database without
    // them does; writes go on.
    void recordsThatAreNotJsonArePassedOver_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<bool>("earlierLayout");
        QTest::addColumn<QByteArray>("text");
        const QList<std::pair<const char*, QByteArray>> texts{
            {"cut short", "{\"id\":\"bad\",\"user_id\":\"shop\",\"name\":\"Walk-in\",\"amount\":120,\"products_json\":\"[{\\\"id"},
            {"plain text", "Walk-in, one case, paid 120 in cash"},
            {"empty", ""},
            {"nested 2,001 deep", R"({"id":"bad","user_id":"shop","x":)" + QByteArray(2001, '[') + QByteArray(2001, ']') + "}"},
        };
        for (const auto& [kind, text] : texts) {
            QTest::addRow("earlier layout, %s", kind) << "derived-tables-3.sql" << true << text;
            for (const char* dump : {"derived-tables-0.sql", "derived-tables-2.sql", "derived-tables-3.sql", "cancelled-orders-3.sql"})
                QTest::addRow("%s, %s", dump, kind) << dump << false << text;
        }
    }
    void recordsThatAreNotJsonArePassedOver() {
        QFETCH(QString, dump);
        QFETCH(bool, earlierLayout);
        QFETCH(QByteArray, text);
        QFile source(testpaths::testSourceDir() + QStringLiteral("/server/databases/") + dump);
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
        QByteArray script = source.readAll();
        if (earlierLayout) script = inTheEarlierLayout(script);
        QVERIFY(!script.isEmpty());
        // As stored: before the dump makes the triggers that would act on them.
        const qsizetype triggers = earlierLayout ? script.size() : script.indexOf("\nCREATE TRIGGER") + 1;
        QVERIFY(triggers > 0);
        QByteArray spoiled = script;
        spoiled.insert(triggers, recordsHolding(text));
        if (earlierLayout) {
            script += "COMMIT;\n";
            spoiled += "COMMIT;\n";
        }

        // What the shop is answered, asked for everything it reads.
        const QList<QByteArray> reads{
            "/api/vendors?user_id=shop", "/api/vendors/lab/ledger?user_id=shop", "/api/inventory/frames?user_id=shop",
            "/api/inventory/lens?user_id=shop", "/api/inventory/contact-lenses?user_id=shop",
            "/api/inventory/products?user_id=shop", "/api/inventory/products?user_id=shop&search=a",
            "/api/prescriptions?user_id=shop", "/api/repairing?user_id=shop", "/api/sales?user_id=shop",
            "/api/sales?user_id=shop&search=walk", "/api/sales/stats?user_id=shop", "/api/sales/totals?user_id=shop",
            "/api/inventory/financial-audit?user_id=shop", "/api/inventory/product-performance?user_id=shop",
            "/api/users?parent_id=shop", "/api/sales/bad-sales", "/api/inventory/frames/bad-frames",
            "/api/inventory/products/bad-products", "/api/vendors/bad-vendors", "/api/prescriptions/bad-prescriptions"};
        QTemporaryDir dir;
        const auto answers = [&](const QByteArray& sql, const QString& name, QByteArray* log) {
            QStringList out;
            const QString file = dir.filePath(name);
            const QString error = loadScript(file, sql);
            if (!error.isEmpty()) return QStringList{error};
            if (!server.start({QStringLiteral("--db"), file})) return QStringList{QStringLiteral("did not start: ") + server.errorOutput()};
            token = server.tokenFor(QStringLiteral("shop"));
            for (const QByteArray& target : reads) {
                const HttpAnswer answer = call("GET", target);
                out << QString::fromLatin1(target) + QStringLiteral(" ") + QString::number(answer.status) + QStringLiteral(" ") +
                           QString::fromStdString(answer.json.dump());
            }
            out << QString::number(call("POST", "/api/sales", Json{{"id", "s2"}, {"user_id", "shop"}, {"name", "Walk-in"}, {"amount", 60}}).status);
            out << QString::fromStdString(call("GET", "/api/sales/totals?user_id=shop").json.dump());
            server.stop();
            *log = server.errorOutput();
            return out;
        };
        QByteArray log;
        const QStringList expected = answers(script, QStringLiteral("as-kept.sqlite"), &log);
        QVERIFY2(expected.size() == reads.size() + 2, qPrintable(expected.join(QLatin1Char('\n'))));
        const QStringList got = answers(spoiled, QStringLiteral("spoiled.sqlite"), &log);
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(i < got.size() && got[i] == expected[i],
                     qPrintable(QStringLiteral("expected %1\n got %2").arg(expected[i], i < got.size() ? got[i] : QStringLiteral("nothing"))));
        // The log names each record passed over.
        int row = 900;
        for (const char* collection : kCollections) {
            const QByteArray named = "unreadable stored record of " + QByteArray(collection) + " (row " + QByteArray::number(++row);
            QVERIFY2(log.contains(named), qPrintable(QStringLiteral("%1 not in the log:\n%2").arg(QString::fromLatin1(named), QString::fromUtf8(log))));
        }
    }

    // A start that fails part way (here at a table in the way of the product report's rows, as a
    // hand-edited database might hold one) leaves the database as it found it, the records of the
    // earlier layout included, and a start once the table is out of the way upgrades it.
    void aStartCutShortLeavesTheDatabaseAsItWas_data() {
        QTest::addColumn<QString>("dump"); // "" for records of the earlier layout
        QTest::newRow("records of the earlier layout") << "";
        QTest::newRow("derived tables of version 3") << "derived-tables-3.sql";
    }
    void aStartCutShortLeavesTheDatabaseAsItWas() {
        QFETCH(QString, dump);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        if (dump.isEmpty()) {
            // Ids unique across shops, no readability mark.
            QCOMPARE(loadScript(file, "CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
                                      " id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '',"
                                      " data TEXT NOT NULL, UNIQUE (collection, id));"
                                      "INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('products', 'P1',"
                                      " 'shop', '2026-12-01T09:00:00.000Z', '{\"id\":\"P1\",\"user_id\":\"shop\",\"name\":\"Case\","
                                      "\"quantity\":10}')"),
                     QString());
        } else {
            QVERIFY(loadDump(file, dump));
        }
        QCOMPARE(loadScript(file, "DROP TABLE IF EXISTS sale_item_facts; CREATE TABLE sale_item_facts (x)"), QString());
        const QByteArray before = contentsOf(file);

        QVERIFY(!server.start({QStringLiteral("--db"), file}));
        QCOMPARE(contentsOf(file), before);

        QCOMPARE(loadScript(file, "DROP TABLE sale_item_facts"), QString());
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(member("/api/inventory/products?user_id=shop", "quantity"), Json(dump.isEmpty() ? 10 : 8));
        QCOMPARE(call("POST", "/api/sales",
                      Json{{"id", "s2"}, {"user_id", "shop"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 120},
                           {"products_json", R"([{"id":"P1","inventory_type":"product","product":"Case","amount":120,"quantity":1}])"}})
                     .status,
                 201);
        QCOMPARE(member("/api/inventory/products/P1", "quantity"), Json(dump.isEmpty() ? 9 : 7));
        const Json performance = call("GET", "/api/inventory/product-performance?user_id=shop").json;
        QVERIFY2(performance.dump().find("\"Case\"") != std::string::npos, performance.dump().c_str());
        server.stop();
    }

    void aNewDatabaseIsPrivate() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        token = server.tokenFor(QStringLiteral("shop"));
        QCOMPARE(call("POST", "/api/sales", Json{{"id", "s1"}, {"user_id", "shop"}, {"amount", 5}}).status, 201);
        int files = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = file + QLatin1String(suffix);
            if (!QFileInfo::exists(path)) continue;
            ++files;
            QCOMPARE(QFile::permissions(path) & ~kOwnerOnly, QFile::Permissions());
        }
        QCOMPARE(files, 3);
        server.stop();
    }
};

QRD_TEST_GUILESS_MAIN(TestStoredDatabases)
#include "test_stored_databases.moc"
