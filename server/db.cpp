/*
 * Runs SQL against SQLite through one writing connection and, for a database in a file, a pool of
 * read-only connections plus one for committed reads. eachRow picks the connection: the thread's
 * open read snapshot, the committed reader, a leased reader, or else the writer under its mutex.
 * Writes go to the writer after refuseWrite has let them pass. An in-memory database has no
 * readers, so a lease there holds the writer itself. A transaction whose commit was deferred keeps
 * the writer's mutex locked until finishDeferred or abandonDeferred ends it on the same thread.
 */
#include "db.h"

#include "json_util.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

// Null gives an empty string, just as an empty text does. A double gets six decimals from
// std::to_string: 2.5 becomes "2.500000".
std::string dbText(const DbValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

// Text is not parsed: "12" gives 0, as null does. A double is cut toward zero, so 2.9 gives 2 and
// -2.9 gives -2.
std::int64_t dbInt(const DbValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return truncatedInt(*d);
    return 0;
}

// Casting a double that does not fit into an int64 is undefined in C++, so such values are settled
// before the cast: 1e19 gives INT64_MAX, -1e19 gives INT64_MIN.
std::int64_t truncatedInt(double v) {
    // -2^63 and 2^63 are held exactly by a double; INT64_MAX is not.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // NaN compares false with everything, so it would pass both range tests below and reach the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits, hence "<" here where the upper end needs ">=".
    if (v < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

double dbReal(const DbValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

// No row, or a column past the row's end, reads as 0, so a caller cannot tell those from a stored
// 0.
double firstRowReal(const std::vector<DbRow>& rows, std::size_t col) {
    if (rows.empty() || col >= rows[0].size()) return 0;
    return dbReal(rows[0][col]);
}

namespace {

// Finalizes the statement on every way out, a throw from a bind or a row's callback included.
// Finalizing null does nothing, so a failed prepare needs no special case.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// A refusal of a bound's trigger (kStoredBoundMark) as the request's refusal; else nothing.
void refuseForItsBound(const std::string& message) {
    // The mark counts only at the very start of the message; what follows it becomes the text of
    // the 400 answer.
    const std::string mark = kStoredBoundMark;
    if (message.rfind(mark, 0) == 0) throw RequestRefused(400, message.substr(mark.size()));
}

// A statement that the writer's budget interrupted refuses its request (write_budget.h).
void refuseWhenBudgetSpent(int rc) {
    // Both conditions are needed: an interrupt with budget left is no refusal and goes on to
    // become a DbError.
    if (rc == SQLITE_INTERRUPT && writebudget::spent()) throw RequestRefused(503, writebudget::message(), writebudget::kRetryAfterSeconds);
}

// The writing connection's progress handler: interrupts the statement under way once the request
// that holds the writer has spent its budget.
int interruptWhenBudgetSpent(void*) { return writebudget::spent() ? 1 : 0; }

// SQLite's virtual machine instructions between two looks at the budget.
constexpr int kBudgetLookEvery = 1000;

void checkSqlite(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        refuseWhenBudgetSpent(rc);
        // The text belongs to the connection and is replaced by later calls on it, so it is copied
        // at once.
        const std::string message = sqlite3_errmsg(db);
        refuseForItsBound(message);
        throw DbError(std::string(what) + ": " + message);
    }
}

// The statement is the caller's, so it is finalized there when a bind throws here. Only the first
// statement of sql is compiled; several at once need runScript.
void prepare(sqlite3* db, Statement& st, const std::string& sql, const std::vector<DbValue>& params) {
    checkSqlite(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, nullptr), "prepare");
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1: params[0] goes to parameter 1. A value too many fails
        // the bind and throws, while a parameter left without a value reads as NULL.
        const int idx = static_cast<int>(i + 1);
        const DbValue& v = params[i];
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st.stmt, idx);
        else if (const auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st.stmt, idx, *n);
        else if (const auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st.stmt, idx, *d);
        else {
            const auto& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the text. Db::Rows steps its statement after the
            // constructor's params may be gone, so a mere pointer would dangle.
            rc = sqlite3_bind_text(st.stmt, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        checkSqlite(db, rc, "bind");
    }
}

} // namespace

namespace {

sqlite3* openConnection(const std::string& path, int flags) {
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(path.c_str(), &conn, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still hands back a connection, which carries the message and must
        // be closed; it is null only when memory for it ran out.
        const std::string err = conn ? sqlite3_errmsg(conn) : "out of memory";
        sqlite3_close(conn);
        throw DbError("cannot open database " + path + ": " + err);
    }
    // A statement that meets another connection's lock retries for up to 5 seconds before it fails
    // as busy.
    sqlite3_busy_timeout(conn, 5000);
    return conn;
}

void runScript(sqlite3* conn, const std::string& sql) {
    char* err = nullptr;
    if (const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
        if (rc == SQLITE_INTERRUPT && writebudget::spent()) {
            // Freed here because the next call throws and would skip the free below.
            sqlite3_free(err);
            refuseWhenBudgetSpent(rc);
        }
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        refuseForItsBound(msg);
        throw DbError("exec: " + msg);
    }
}

DbRow readRow(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    DbRow row;
    row.reserve(n);
    for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
        case SQLITE_NULL: row.emplace_back(nullptr); break;
        default: {
            // The text is fetched before its length, since sqlite3_column_text may convert the
            // value and sqlite3_column_bytes then counts the converted form. Blobs come this way
            // too, and zero bytes inside a value are kept.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
        }
    }
    return row;
}

// Hands rows over one at a time, so a long result need not fit in memory. fn runs while the
// statement is open and under whatever lock or lease the caller took; if it throws, the reading
// ends.
void runEach(sqlite3* conn, const std::string& sql, const std::vector<DbValue>& params,
             const std::function<void(DbRow&&)>& fn) {
    Statement st;
    prepare(conn, st, sql, params);
    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) break;
        checkSqlite(conn, rc, "step");
        fn(readRow(st.stmt));
    }
}

std::vector<DbRow> runQuery(sqlite3* conn, const std::string& sql) {
    std::vector<DbRow> rows;
    runEach(conn, sql, {}, [&](DbRow&& row) { rows.push_back(std::move(row)); });
    return rows;
}

} // namespace

namespace {

// Sets a connection's room in memory (see Db::kWriterCacheKib): its page cache, temporary tables and
// sorts in files past the cache, no file mapped.
void setMemory(sqlite3* conn, int cacheKib) {
    // A negative cache_size is in KiB, a positive one in pages: cacheKib 2048 sends -2048, which
    // is 2 MB whatever the page size.
    runScript(conn, "PRAGMA cache_size=-" + std::to_string(cacheKib) + "; PRAGMA temp_store=FILE; PRAGMA mmap_size=0");
}

// A read-only connection, used by one thread at a time (lent under the readers' mutex): no
// locking of its own.
sqlite3* openReader(const std::string& path, int cacheKib) {
    sqlite3* conn = openConnection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    try {
        setMemory(conn, cacheKib);
    } catch (...) {
        sqlite3_close(conn);
        throw;
    }
    return conn;
}

// What a connection's settings of memory are (PRAGMA cache_size, temp_store, mmap_size).
Db::PageCache settingsOf(sqlite3* conn, const char* kind) {
    Db::PageCache out;
    out.connection = kind;
    out.cacheSize = dbInt(runQuery(conn, "PRAGMA cache_size").at(0).at(0));
    out.tempStore = dbInt(runQuery(conn, "PRAGMA temp_store").at(0).at(0));
    const auto mmap = runQuery(conn, "PRAGMA mmap_size");
    out.mmapSize = mmap.empty() ? 0 : dbInt(mmap[0][0]);
    return out;
}

} // namespace

Db::Db(const std::string& path, int readers) {
    m_db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    // The lists walk indexes of a hundred thousand records and read their rows by number: with
    // SQLite's default 2 MB page cache every such read would go back to the file.
    setMemory(m_db, kWriterCacheKib);
    // Only the writing connection gets the handler, so a spent budget does not interrupt a
    // statement on a reader.
    sqlite3_progress_handler(m_db, kBudgetLookEvery, &interruptWhenBudgetSpent, nullptr);
    m_pageCaches.push_back(settingsOf(m_db, "writer"));
    const auto version = query("PRAGMA user_version");
    m_openedVersion = version.empty() ? 0 : static_cast<int>(dbInt(version[0][0]));
    m_derivedCurrent = m_openedVersion == kDerivedTablesVersion;
    // Every connection to ":memory:" opens a database of its own, so readers would see none of the
    // writer's data. With no first readers, leases fall back to the writer.
    if (path == ":memory:") return;
    // WAL keeps every committed answer on disk across a crash of the server, and lets the
    // read-only connections read while the writing one writes.
    execScript("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL syncs the log at checkpoints instead of at each commit, which makes
    // commits cheaper; a power cut may undo the latest of them without damaging the file.
    execScript("PRAGMA synchronous=NORMAL");
    // Every shop's records and the password hashes: readable by the server's own user only, a
    // file made by an earlier version included (new files follow the server's umask).
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        // The -wal and -shm files may not exist at this moment, so ENOENT is passed over; another
        // failure is reported and the opening goes on.
        if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
            std::cerr << "qrd-server: could not make " << file << " readable by this user only: " << std::strerror(errno)
                      << '\n';
    }
    try {
        for (int i = 0; i < readers; ++i) {
            // Each is used by one thread at a time (lent under m_readersMutex): no locking of its own.
            m_readers.push_back(openReader(path, kKeptReaderCacheKib));
        }
        m_committedReader = openReader(path, kReaderCacheKib);
    } catch (...) {
        // The destructor does not run when a constructor throws, so what was opened is closed
        // here. m_committedReader is opened last and needs no closing.
        for (sqlite3* conn : m_readers) sqlite3_close(conn);
        sqlite3_close(m_db);
        throw;
    }
    for (sqlite3* conn : m_readers) m_pageCaches.push_back(settingsOf(conn, "reader"));
    m_pageCaches.push_back(settingsOf(m_committedReader, "committed"));
    m_idleReaders = m_readers;
    // The size the pool shrinks back to: ~ReadLease closes idle readers above this number.
    m_firstReaders = m_readers.size();
    m_path = path;
}

// sqlite3_close refuses a connection that still has an open statement, so every Rows and ReadLease
// must be gone before the Db is.
Db::~Db() {
    sqlite3_close(m_committedReader);
    for (sqlite3* conn : m_readers) sqlite3_close(conn);
    sqlite3_close(m_db);
}

// Queues for a reader, takes an idle one at once if its share allows, may open an extra one, and
// otherwise blocks until a returning lease grants one.
Db::ReadLease::ReadLease(Db& db) : m_db(db) {
    if (db.m_firstReaders == 0) {
        // The writer's mutex stays locked for the lease's whole life.
        m_writerLock = std::unique_lock(db.m_mutex);
        m_conn = db.m_db;
        return;
    }
    // The queue holds the address of this local, so it must be off the queue before the
    // constructor ends: lendIdleReaders removes it on granting, and the branch that opens a reader
    // removes it itself.
    ReaderWaiter me{t_readerShare};
    std::unique_lock lock(db.m_readersMutex);
    db.m_readerQueue.push_back(&me);
    db.lendIdleReaders();
    if (!me.granted && !db.m_readersLent.count(me.share) && db.m_readers.size() < static_cast<std::size_t>(kMaxReaders)) {
        // Every reader is lent, none to this shop: one more, for this read.
        try {
            sqlite3* conn = openReader(db.m_path, kReaderCacheKib);
            try {
                // createFunction updates the readers and this list under m_readersMutex, held here
                // as well, so a new reader misses no function.
                for (const Function& f : db.m_functions) f.installOn(conn);
            } catch (...) {
                sqlite3_close(conn);
                throw;
            }
            db.m_readers.push_back(conn);
            db.m_readerQueue.remove(&me);
            me.granted = conn;
            ++db.m_readersLent[me.share];
        } catch (const DbError&) {
            // It waits for a reader as any other.
        }
    }
    // All waiters share one condition variable, so each looks at its own grant; one made before
    // the wait passes straight through.
    db.m_readerLent.wait(lock, [&] { return me.granted != nullptr; });
    m_conn = me.granted;
    m_share = std::move(me.share);
}

Db::ReadLease::~ReadLease() {
    if (m_writerLock.owns_lock()) return;
    std::lock_guard lock(m_db.m_readersMutex);
    // The connection is returned and the share's count lowered before lending, so a waiter of this
    // same share can be chosen for it.
    m_db.m_idleReaders.push_back(m_conn);
    const auto lent = m_db.m_readersLent.find(m_share);
    // An entry is erased at zero because the constructor takes a mere entry in m_readersLent to
    // mean that the share holds a reader.
    if (lent != m_db.m_readersLent.end() && --lent->second <= 0) m_db.m_readersLent.erase(lent);
    m_db.lendIdleReaders();
    // The readers opened beyond the first ones close once no read waits for them.
    while (m_db.m_readers.size() > m_db.m_firstReaders && !m_db.m_idleReaders.empty()) {
        // The number counts, not which reader it is: with 4 first readers, 6 open and 2 idle, both
        // idle ones close even if they were among the first.
        sqlite3* spare = m_db.m_idleReaders.back();
        m_db.m_idleReaders.pop_back();
        // createFunction and the destructor walk m_readers, so a closed connection must not stay
        // in it.
        m_db.m_readers.erase(std::find(m_db.m_readers.begin(), m_db.m_readers.end(), spare));
        sqlite3_close(spare);
    }
}

// Pairs idle readers with waiters, preferring the share that holds fewest. The caller must hold
// m_readersMutex.
void Db::lendIdleReaders() {
    // One share may not take every first reader: with 4 it holds 3 at most through this function.
    // With a single reader the limit is 1, or nobody could read.
    const int shareAtMost = m_firstReaders > 1 ? static_cast<int>(m_firstReaders) - 1 : 1;
    bool lentAny = false;
    while (!m_idleReaders.empty()) {
        auto best = m_readerQueue.end();
        int bestHeld = shareAtMost;
        for (auto it = m_readerQueue.begin(); it != m_readerQueue.end(); ++it) {
            const auto lent = m_readersLent.find((*it)->share);
            const int held = lent == m_readersLent.end() ? 0 : lent->second;
            // Starting from the limit, "<" passes over shares already at it and leaves ties to the
            // earliest in the queue. With a limit of 3 and waiters holding 2, 0 and 0, the second
            // is chosen.
            if (held < bestHeld) {
                best = it;
                bestHeld = held;
            }
        }
        // Waiters may remain, all at their limit; the reader then stays idle.
        if (best == m_readerQueue.end()) break;
        (*best)->granted = m_idleReaders.back();
        m_idleReaders.pop_back();
        ++m_readersLent[(*best)->share];
        m_readerQueue.erase(best);
        lentAny = true;
    }
    // notify_one could wake a thread that was granted nothing and leave the granted one asleep.
    if (lentAny) m_readerLent.notify_all();
}

void Db::holdReader(const std::function<void()>& fn) {
    // Without a pool a lease would lock the writer for all of fn, so fn runs with nothing held.
    if (m_firstReaders == 0) return fn();
    ReadLease lease(*this);
    fn();
}

Db::ReaderUse Db::readerUse() {
    std::lock_guard lock(m_readersMutex);
    return {static_cast<int>(m_idleReaders.size()), static_cast<int>(m_readerQueue.size())};
}

// A plain BEGIN takes no snapshot yet; the first read after it does. t_readConn is set only once
// BEGIN has succeeded, so a failure leaves eachRow's choice unchanged.
void Db::beginRead(sqlite3* conn) {
    runScript(conn, "BEGIN");
    t_readConn = conn;
}

void Db::endRead() {
    sqlite3* conn = t_readConn;
    t_readConn = nullptr;
    // Ends the snapshot; a read transaction has nothing to keep.
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Db::refuseWrite(const std::string& sql) const {
    if (t_readOnly) throw DbError("a request that only reads cannot write: " + sql.substr(0, 80));
}

std::vector<DbRow> Db::query(const std::string& sql, const std::vector<DbValue>& params) {
    std::vector<DbRow> rows;
    eachRow(sql, params, [&](DbRow&& row) { rows.push_back(std::move(row)); });
    return rows;
}

// The choice decides what is seen: the writer shows the changes of its own open transaction, while
// the committed reader shows only what has been committed.
void Db::eachRow(const std::string& sql, const std::vector<DbValue>& params, const std::function<void(DbRow&&)>& fn) {
    if (t_readConn) return runEach(t_readConn, sql, params, fn);
    if (t_readCommitted && m_committedReader) {
        // This one connection serves all threads and was opened without SQLite's own locking, so
        // the mutex is what keeps them apart.
        std::lock_guard lock(m_committedMutex);
        return runEach(m_committedReader, sql, params, fn);
    }
    if (t_readOnly) {
        ReadLease lease(*this);
        return runEach(lease.connection(), sql, params, fn);
    }
    // The mutex is recursive, so fn may query or write again on this thread.
    std::lock_guard lock(m_mutex);
    // Each statement of a request that holds the writer looks at its budget before it runs.
    writebudget::check();
    runEach(m_db, sql, params, fn);
}

Db::Rows::Rows(Db& db, const std::string& sql, const std::vector<DbValue>& params) : m_lease(db) {
    Statement st;
    prepare(m_lease.connection(), st, sql, params);
    // A throw in prepare would skip ~Rows, so the local Statement owns the handle until binding is
    // done; the swap leaves it null.
    std::swap(m_stmt, st.stmt);
}

// The body runs before the m_lease member is destroyed, so the connection goes back to the pool
// with no statement open on it.
Db::Rows::~Rows() { sqlite3_finalize(m_stmt); }

std::optional<DbRow> Db::Rows::next() {
    // Stepping a finished statement again would start it over from its first row.
    if (m_done) return std::nullopt;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_done = true;
        return std::nullopt;
    }
    checkSqlite(m_lease.connection(), rc, "step");
    return readRow(m_stmt);
}

// Always reads through a lease, whatever eachRow would choose, and keeps it until the Rows is
// destroyed; one kept long keeps a reader from others.
std::unique_ptr<Db::Rows> Db::readRows(const std::string& sql, const std::vector<DbValue>& params) {
    return std::unique_ptr<Rows>(new Rows(*this, sql, params));
}

int Db::exec(const std::string& sql, const std::vector<DbValue>& params) {
    refuseWrite(sql);
    std::lock_guard lock(m_mutex);
    writebudget::check();
    Statement st;
    prepare(m_db, st, sql, params);
    int rc;
    // Rows that the statement returns are dropped, but it must be stepped to its end for its work
    // to be complete.
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    }
    checkSqlite(m_db, rc, "step");
    // Read under the same lock, before another thread's write can change the count. A statement
    // other than INSERT, UPDATE or DELETE leaves the previous count standing.
    return sqlite3_changes(m_db);
}

void Db::execScript(const std::string& sql) {
    refuseWrite(sql);
    std::lock_guard lock(m_mutex);
    runScript(m_db, sql);
}

namespace {
thread_local bool t_deferCommit = false;
// While true, this thread holds m_mutex with a transaction open, and must call finishDeferred or
// abandonDeferred to free the writer.
thread_local bool t_deferredOpen = false;
} // namespace

// Ends a transaction by its place: an inner one folds its savepoint into the enclosing one, and
// the outermost commits or, when deferred, stays open.
void Db::finishTransaction(bool outermost, const std::string& savepoint, std::unique_lock<std::recursive_mutex>& lock) {
    if (!outermost) {
        execScript("RELEASE " + savepoint);
        --m_txDepth;
        return;
    }
    if (t_deferCommit) {
        // Left open, connection held, until the request's answer is stored with it.
        t_deferredOpen = true;
        // release() gives up the lock object without unlocking, so the mutex stays held after the
        // caller returns. m_txDepth is left as it is, since the transaction is still open.
        lock.release();
        return;
    }
    // The budget ends first, or the progress handler could interrupt the COMMIT itself.
    writebudget::end();
    execScript("COMMIT");
    --m_txDepth;
    t_holdsWriter = false;
}

void Db::deferCommits() {
    // A transaction left over from earlier on this thread is rolled back, so its writes cannot be
    // committed with the next request's.
    if (t_deferredOpen) abandonDeferred();
    t_deferCommit = true;
}

void Db::finishDeferred(const std::function<void()>& lastWrites) {
    // Cleared first, so that the transaction below commits at once instead of being left open in
    // its turn.
    t_deferCommit = false;
    if (!t_deferredOpen) {
        if (lastWrites) transaction(lastWrites);
        return;
    }
    t_deferredOpen = false;
    try {
        // Runs inside the open transaction, so these writes and the request's own are kept or
        // rolled back together.
        if (lastWrites) lastWrites();
        m_txDepth = 0;
        writebudget::end();
        execScript("COMMIT");
    } catch (...) {
        m_txDepth = 0;
        writebudget::end();
        // A failing ROLLBACK is swallowed so that the mutex is still unlocked and the first error
        // is the one the caller gets.
        try {
            execScript("ROLLBACK");
        } catch (...) {
        }
        t_holdsWriter = false;
        m_mutex.unlock();
        throw;
    }
    t_holdsWriter = false;
    m_mutex.unlock();
}

// Rolls back what deferCommits left open and frees the writer; with nothing open it only turns
// deferring off.
void Db::abandonDeferred() {
    t_deferCommit = false;
    if (!t_deferredOpen) return;
    t_deferredOpen = false;
    m_txDepth = 0;
    writebudget::end();
    try {
        execScript("ROLLBACK");
    } catch (...) {
    }
    t_holdsWriter = false;
    m_mutex.unlock();
}

void Db::markDerivedTablesCurrent() {
    execScript("PRAGMA user_version = " + std::to_string(kDerivedTablesVersion));
    m_derivedCurrent = true;
}

// The number belongs to the connection, not to the thread: the caller must hold the writer from
// its insert through this call, or another thread's insert may be the one answered.
std::int64_t Db::lastInsertRowId() {
    std::lock_guard lock(m_mutex);
    return sqlite3_last_insert_rowid(m_db);
}

void Db::Function::installOn(sqlite3* conn) const {
    checkSqlite(conn, sqlite3_create_function_v2(conn, name.c_str(), argCount, flags, nullptr, fn, nullptr, nullptr, nullptr),
                "create function");
}

// SQLite keeps functions per connection, so each open one gets it. Locks are taken in the order
// writer, readers, committed reader; code that needs several must keep to it.
void Db::createFunction(const char* name, int argCount, bool deterministic, ScalarFunction fn) {
    std::lock_guard lock(m_mutex);
    const Function f{name, argCount, SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0), fn};
    f.installOn(m_db);
    std::lock_guard readersLock(m_readersMutex);
    for (sqlite3* conn : m_readers) f.installOn(conn);
    if (m_committedReader) {
        std::lock_guard committedLock(m_committedMutex);
        f.installOn(m_committedReader);
    }
    // Kept for the readers that ReadLease opens later.
    m_functions.push_back(f);
}

// Empties the tables but keeps the schema, in one transaction, so a failure midway leaves the data
// as it was.
void Db::wipeAll() {
    transaction([&] {
        // Full-text tables are emptied through themselves, never through their shadow tables.
        const auto tables = query("SELECT name FROM pragma_table_list WHERE schema = 'main'"
                                  " AND type IN ('table', 'virtual') AND name NOT LIKE 'sqlite_%'");
        for (const auto& row : tables) {
            // Table names come from the schema itself, quoted as identifiers.
            std::string name = dbText(row[0]);
            std::string quoted = "\"";
            // A quote inside an identifier is doubled: a"b becomes "a""b".
            for (char c : name) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
            quoted += '"';
            exec("DELETE FROM " + quoted);
        }
        // This table exists only once a table with AUTOINCREMENT has been created; emptying it
        // makes such numbering start from 1 again.
        if (!query("SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'").empty())
            exec("DELETE FROM sqlite_sequence");
    });
}
