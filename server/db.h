#pragma once

#include "write_budget.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using DbRow = std::vector<DbValue>;

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A trigger that refuses a write for what it would store raises an error whose message starts with
// this mark (stored_texts.h): the statement throws RequestRefused (400) with the rest of the
// message, the bound it names, rather than a DbError.
inline constexpr const char* kStoredBoundMark = "stored text bound: ";

// Column value helpers: text of any value ("" for null), whole number (0 for null or text),
// number (0 for null or text).
std::string dbText(const DbValue& v);
std::int64_t dbInt(const DbValue& v);
// A double as a whole number: truncated, and held within the range of int64 (NaN gives 0); a
// plain conversion of a double beyond that range is undefined.
std::int64_t truncatedInt(double v);
double dbReal(const DbValue& v);
// A column of the first row as a number, as aggregates answer; 0 when there is no row or no such
// column.
double firstRowReal(const std::vector<DbRow>& rows, std::size_t col);

// The server's SQLite database. Every write goes through one connection, one thread at a time
// (an in-memory database exists once per connection, so there every read does too). A file
// database in WAL mode also has a few read-only connections, each used by one thread at a time:
// the requests that only read (see readOnlyRequest) run their statements there, so that one long
// read holds up neither the writes nor the other reads. The readers are shared between shops
// (see readFor): one shop holds at most all the first readers but one, and a reader that comes
// free goes to the waiting shop that holds the fewest. A read of a shop that holds none never
// waits: when every reader is lent, one more read-only connection is opened for it (up to
// kMaxReaders in all; past that it is the first to get a freed one), and closed when it comes
// free. So any number of busy shops leave a reader for another shop. One more read-only
// connection serves the short reads of readCommitted, a statement at a time. Values always
// travel as bound parameters; SQL text comes only from the code.
class Db {
public:
    // Opens (creating when missing) the database file, or a fresh in-memory one for ":memory:",
    // with `readers` read-only connections beside the writing one (none for ":memory:").
    explicit Db(const std::string& path, int readers = 4);
    // The most read-only connections open at once, the ones opened for shops that held none
    // included.
    static constexpr int kMaxReaders = 32;
    // Each connection's page cache (PRAGMA cache_size, in KiB), set as it is opened: the writing
    // connection's and the kept readers' hold the indexes the lists walk; the readers opened
    // beyond those and readCommitted's serve a read each and keep less. Temporary tables and sorts
    // go to temporary files once past the cache (temp_store=FILE) rather than growing in memory,
    // and no file is mapped into memory (mmap_size=0). So the page caches of all connections
    // together take at most pageCacheBoundKib: 244 MiB with the 4 kept readers.
    static constexpr int kWriterCacheKib = 64 * 1024;
    static constexpr int kKeptReaderCacheKib = 16 * 1024;
    static constexpr int kReaderCacheKib = 4 * 1024;
    static constexpr int pageCacheBoundKib(int keptReaders) {
        return kWriterCacheKib + keptReaders * kKeptReaderCacheKib + (kMaxReaders - keptReaders) * kReaderCacheKib +
               kReaderCacheKib;
    }
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one statement with bound parameters (?1, ?2 ... or ?) and answers its rows.
    std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& params = {});
    // The same, its rows given to fn one at a time as they are read, none kept.
    void eachRow(const std::string& sql, const std::vector<DbValue>& params, const std::function<void(DbRow&&)>& fn);
    // A statement whose rows are read a few at a time over a while (an answer written as it is
    // read): it holds a read-only connection (the writing one, under its lock, where there are
    // none) from its making to its end, and reads one snapshot all along. Made outside any
    // transaction; used and ended by the thread that made it.
    class Rows;
    std::unique_ptr<Rows> readRows(const std::string& sql, const std::vector<DbValue>& params = {});
    // Runs one statement with bound parameters; answers the number of rows it changed.
    int exec(const std::string& sql, const std::vector<DbValue>& params = {});
    // Runs fixed SQL that takes no parameters (schema set-up).
    void execScript(const std::string& sql);
    std::int64_t lastInsertRowId();
    // Makes a C++ function callable from SQL (triggers, queries) on every connection. Called while
    // the server starts, before any request.
    using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
    void createFunction(const char* name, int argCount, bool deterministic, ScalarFunction fn);

    // Runs fn inside one transaction (rolled back when fn throws), holding the connection for
    // its whole run so that no other request interleaves, within the writer's budget
    // (write_budget.h): past it, a statement or a loop that looks throws RequestRefused (503, Retry-After). A nested call runs inside a savepoint
    // of the outer one: when it throws, its own writes are undone and the outer one goes on.
    template <class F>
    decltype(auto) transaction(F&& fn) {
        if (t_readOnly) return readTransaction(std::forward<F>(fn));
        std::unique_lock lock(m_mutex);
        const bool outermost = m_txDepth == 0;
        const std::string savepoint = "nested_" + std::to_string(m_txDepth);
        execScript(outermost ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint);
        ++m_txDepth;
        if (outermost) {
            t_holdsWriter = true;
            writebudget::start();
        }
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
            if (outermost) writebudget::end();
            try {
                execScript(outermost ? std::string("ROLLBACK") : "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint);
            } catch (...) {
            }
            if (outermost) t_holdsWriter = false;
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

    // Whether this thread is inside a write transaction (a deferred one included): it holds the
    // writing connection, which every other write waits for, so nothing it does may wait for
    // another request.
    static bool holdsWriter() { return t_holdsWriter; }

    // Marks the request that this thread serves from now on as one that only reads: its
    // transactions read one snapshot, on a read-only connection where there are any, and any
    // write (exec, execScript) throws DbError. Cleared with false.
    static void readOnlyRequest(bool on) { t_readOnly = on; }
    // Runs fn with each of its statements reading what was last committed, on a read-only
    // connection kept for such short reads (the writing one where there are no readers), which a
    // statement holds only while it runs: a write under way, however long, and the shops' long
    // reads never hold fn up. Any write in fn throws DbError. For the reads that come before a
    // request's own work (the credential check).
    template <class F>
    decltype(auto) readCommitted(F&& fn) {
        struct Restore {
            bool readOnly, committed;
            ~Restore() {
                t_readOnly = readOnly;
                t_readCommitted = committed;
            }
        } restore{t_readOnly, t_readCommitted};
        t_readOnly = true;
        t_readCommitted = true;
        return fn();
    }
    // The shop that this thread's reads are for, which the readers are shared between ("" for
    // none). Set for every request.
    static void readFor(std::string shop) { t_readerShare = std::move(shop); }
    // How this thread reads now (readOnlyRequest, readFor): an answer written after its handler
    // has returned (as it is read, a piece at a time) reads as its request did.
    struct ReadMode {
        bool readOnly = false;
        std::string share;
    };
    static ReadMode readMode() { return {t_readOnly, t_readerShare}; }
    static void setReadMode(const ReadMode& mode) {
        t_readOnly = mode.readOnly;
        t_readerShare = mode.share;
    }
    // Runs fn while holding one read-only connection as this thread's shop, as a long read would
    // (test control's faults use it); fn alone where there are no read-only connections.
    void holdReader(const std::function<void()>& fn);
    // The read-only connections lent to no thread, and the reads waiting for one.
    struct ReaderUse {
        int idle = 0;
        int waiting = 0;
    };
    ReaderUse readerUse();
    // The settings of memory of the connections opened with the database (the writing one, the
    // kept readers and readCommitted's), as SQLite reported them once they were set, for the test
    // control's report.
    struct PageCache {
        std::string connection; // "writer", "committed" or "reader"
        std::int64_t cacheSize = 0;
        std::int64_t tempStore = 0;
        std::int64_t mmapSize = 0;
    };
    const std::vector<PageCache>& pageCaches() const { return m_pageCaches; }
    // The tables derived from the records (list projections, the dashboard's and the reports'
    // fact rows) are kept by triggers as records are written, so they need building from the
    // records only when they are missing or of an older definition: when the database's
    // `PRAGMA user_version`, read as it was opened, is not kDerivedTablesVersion. Start-up then
    // costs the same whatever the number of records.
    // A derived table that is missing has them all built again (see Store::dropBrokenTriggers).
    // Start-up sets up every module and marks them current in one transaction, so a process that
    // dies on the way leaves the database as it found it.
    bool derivedTablesCurrent() const { return m_derivedCurrent; }
    void markDerivedTablesStale() { m_derivedCurrent = false; }
    // Records that every derived table has been built (called once every module has set up).
    void markDerivedTablesCurrent();
    // The database's `PRAGMA user_version` as it was opened: the derived tables' version of the
    // server that last started on it (0 for a new database).
    int openedVersion() const { return m_openedVersion; }

private:
    // A read-only connection lent to this thread for one statement or read transaction (the
    // writing connection, held under its lock, where there are none).
    class ReadLease {
    public:
        explicit ReadLease(Db& db);
        ~ReadLease();
        ReadLease(const ReadLease&) = delete;
        ReadLease& operator=(const ReadLease&) = delete;
        sqlite3* connection() const { return m_conn; }

    private:
        Db& m_db;
        sqlite3* m_conn = nullptr;
        std::string m_share;
        std::unique_lock<std::recursive_mutex> m_writerLock;
    };

public:
    class Rows {
    public:
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;
        // The next row; nullopt past the last. A DbError when the read fails.
        std::optional<DbRow> next();

    private:
        friend class Db;
        Rows(Db& db, const std::string& sql, const std::vector<DbValue>& params);
        ReadLease m_lease;
        sqlite3_stmt* m_stmt = nullptr;
        bool m_done = false;
    };

private:
    // A read waiting for a connection, and the one it was given.
    struct ReaderWaiter {
        std::string share;
        sqlite3* granted = nullptr;
    };
    // Lends idle connections to waiting reads: each to the oldest waiting read of the shop that
    // holds the fewest, never a shop's last but one. Under m_readersMutex.
    void lendIdleReaders();

    template <class F>
    decltype(auto) readTransaction(F&& fn) {
        // A read transaction inside another one reads the same snapshot.
        if (t_readConn) return fn();
        ReadLease lease(*this);
        beginRead(lease.connection());
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                endRead();
            } else {
                decltype(auto) result = fn();
                endRead();
                return result;
            }
        } catch (...) {
            endRead();
            throw;
        }
    }
    void beginRead(sqlite3* conn);
    void endRead();
    sqlite3* readerFor();
    void refuseWrite(const std::string& sql) const;

    void finishTransaction(bool outermost, const std::string& savepoint, std::unique_lock<std::recursive_mutex>& lock);

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    int m_txDepth = 0;

    struct Function {
        std::string name;
        int argCount;
        int flags;
        ScalarFunction fn;
        // Makes it callable on `conn`; a DbError when SQLite refuses.
        void installOn(sqlite3* conn) const;
    };
    std::vector<Function> m_functions;   // every connection has them (under m_readersMutex)
    std::string m_path;
    std::size_t m_firstReaders = 0;      // opened with the database, kept open
    std::vector<sqlite3*> m_readers;     // every read-only connection
    std::vector<sqlite3*> m_idleReaders; // those lent to no thread
    sqlite3* m_committedReader = nullptr; // readCommitted's, one statement at a time
    std::mutex m_committedMutex;
    std::map<std::string, int> m_readersLent;  // by shop
    std::list<ReaderWaiter*> m_readerQueue;    // reads waiting, in order of arrival
    std::mutex m_readersMutex;
    std::condition_variable m_readerLent;

    static inline thread_local bool t_readOnly = false;
    static inline thread_local bool t_holdsWriter = false;
    static inline thread_local bool t_readCommitted = false; // within readCommitted
    static inline thread_local sqlite3* t_readConn = nullptr; // of this thread's read transaction
    static inline thread_local std::string t_readerShare;
    std::vector<PageCache> m_pageCaches;
    bool m_derivedCurrent = false;
    int m_openedVersion = 0;
};

// The definition of the derived tables: raise it whenever one of them (its columns or what a
// trigger writes into it) or what counts as a readable record (Store::markUnreadableRecords) changes, so
// that databases of earlier versions rebuild them once.
constexpr int kDerivedTablesVersion = 6;
