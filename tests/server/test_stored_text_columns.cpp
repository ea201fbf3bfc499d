// Every text column of every table that the server stores is either bounded where it is written
// (storedtexts::columnBounds()) or named as exempt with its reason (storedtexts::exemptTables()):
// a table or a text column added without a bound fails here, and so does a bound or an exemption
// that names nothing the database holds.
#include "server/stored_texts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>
#include <string>

namespace {

// The rows of one query, each column as text ("" for NULL).
std::vector<std::vector<std::string>> rowsOf(sqlite3* db, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row.emplace_back(text ? text : "");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
}

// Whether a column of this declared type may hold a text as it is written: SQLite gives it text
// or blob affinity (no type, or one naming CHAR, CLOB, TEXT or BLOB).
bool holdsTexts(std::string type) {
    for (char& c : type) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (type.empty()) return true;
    for (const char* word : {"CHAR", "CLOB", "TEXT", "BLOB"})
        if (type.find(word) != std::string::npos) return true;
    return false;
}

} // namespace

class TestStoredTextColumns : public QObject {
    Q_OBJECT

private slots:
    // The database of a server started as the shop starts it: each table (SQLite's own and the
    // storage of a search table aside) and each of its text columns.
    void everyTextColumnIsBoundedOrExempt() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("fresh.sqlite"));
        TestServer server;
        server.setTestControl(false);
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        server.stop();

        std::size_t count = 0;
        std::set<std::pair<std::string, std::string>> bounded;
        const storedtexts::ColumnBound* bounds = storedtexts::columnBounds(&count);
        for (std::size_t i = 0; i < count; ++i) bounded.insert({bounds[i].table, bounds[i].column});
        std::map<std::string, std::string> exempt;
        const storedtexts::ExemptTable* exempted = storedtexts::exemptTables(&count);
        for (std::size_t i = 0; i < count; ++i) {
            QVERIFY2(std::string(exempted[i].why).size() > 20, exempted[i].table);
            exempt[exempted[i].table] = exempted[i].why;
        }

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::set<std::pair<std::string, std::string>> textColumns;
        std::set<std::string> tables;
        QStringList unbounded;
        for (const auto& table : rowsOf(db, "SELECT name FROM pragma_table_list WHERE schema = 'main'"
                                            " AND type IN ('table', 'virtual') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                                            " ORDER BY name")) {
            const std::string& name = table[0];
            tables.insert(name);
            for (const auto& column : rowsOf(db, "SELECT name, type FROM pragma_table_info('" + name + "')")) {
                if (!holdsTexts(column[1])) continue;
                textColumns.insert({name, column[0]});
                if (!bounded.count({name, column[0]}) && !exempt.count(name))
                    unbounded << QString::fromStdString(name + "." + column[0]);
            }
        }
        sqlite3_close(db);
        QVERIFY2(tables.size() > 30, "the database holds too few tables to be the server's");
        QVERIFY2(unbounded.isEmpty(), qPrintable("text columns neither bounded nor exempt: " + unbounded.join(QStringLiteral(", "))));

        // Nothing bounded or exempt that the database does not hold (a renamed column would lose
        // its bound unseen).
        QStringList stale;
        for (const auto& [table, column] : bounded)
            if (!textColumns.count({table, column})) stale << QString::fromStdString(table + "." + column);
        for (const auto& [table, why] : exempt)
            if (!tables.count(table)) stale << QString::fromStdString(table);
        QVERIFY2(stale.isEmpty(), qPrintable("bounds or exemptions of nothing stored: " + stale.join(QStringLiteral(", "))));
    }
};

QRD_TEST_GUILESS_MAIN(TestStoredTextColumns)
#include "test_stored_text_columns.moc"
