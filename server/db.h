#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using DbRow = std::vector<DbValue>;

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Column value helpers: text of any value ("" for null), whole number (0 for null or text).
std::string dbText(const DbValue& v);
std::int64_t dbInt(const DbValue& v);

// The one SQLite connection of the server. The server answers on many threads, and an in-memory
// database exists once per connection, so every thread goes through this connection, one at a
// time. Values always travel as bound parameters; SQL text comes only from the code.
class Db {
public:
    // Opens (creating when missing) the database file, or a fresh in-memory one for ":memory:".
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one statement with bound parameters (?1, ?2 ... or ?) and answers its rows.
    std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& params = {});
    // Runs one statement with bound parameters; answers the number of rows it changed.
    int exec(const std::string& sql, const std::vector<DbValue>& params = {});
    // Runs fixed SQL that takes no parameters (schema set-up).
    void execScript(const std::string& sql);
    std::int64_t lastInsertRowId();
    // Makes a C++ function callable from SQL (triggers, queries) on this connection.
    using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
    void createFunction(const char* name, int argCount, bool deterministic, ScalarFunction fn);

    // Runs fn inside one transaction (rolled back when fn throws), holding the connection for
    // its whole run so that no other request interleaves. A nested call runs inside a savepoint
    // of the outer one: when it throws, its own writes are undone and the outer one goes on.
    template <class F>
    decltype(auto) transaction(F&& fn) {
        std::unique_lock lock(m_mutex);
        const bool outermost = m_txDepth == 0;
        const std::string savepoint = "nested_" + std::to_string(m_txDepth);
        execScript(outermost ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint);
        ++m_txDepth;
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                finishTransaction(outermost, savepoint, lock);
            } else {
                decltype(auto) result = fn();
                finishTransaction(outermost, savepoint, lock);
                return result;
            }
        } catch (...) {
            --m_txDepth;
            try {
                execScript(outermost ? std::string("ROLLBACK") : "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
            } catch (...) {
            }
            throw;
        }
    }

    // Deferred commits, for a request whose answer must be stored with what it wrote: after
    // deferCommits(), the first transaction that this thread completes stays open (and the
    // connection held) until finishDeferred() runs `lastWrites` in it and commits it all, or
    // abandonDeferred() rolls it back. The deferral ends with either call.
    void deferCommits();
    void finishDeferred(const std::function<void()>& lastWrites);
    void abandonDeferred();

    // Deletes every row of every table (the test reset); the schema stays.
    void wipeAll();

    // The tables derived from the records (list projections, the dashboard's and the reports'
    // fact rows) are kept by triggers as records are written, so they need building from the
    // records only when they are missing or of an older definition: when the database's
    // `PRAGMA user_version`, read as it was opened, is not kDerivedTablesVersion. Start-up then
    // costs the same whatever the number of records.
    bool derivedTablesCurrent() const { return m_derivedCurrent; }
    // Records that every derived table has been built (called once every module has set up).
    void markDerivedTablesCurrent();

private:
    void finishTransaction(bool outermost, const std::string& savepoint, std::unique_lock<std::recursive_mutex>& lock);

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    int m_txDepth = 0;
    bool m_derivedCurrent = false;
};

// The definition of the derived tables: raise it whenever one of them (its columns or what a
// trigger writes into it) changes, so that databases of earlier versions rebuild them once.
constexpr int kDerivedTablesVersion = 2;
