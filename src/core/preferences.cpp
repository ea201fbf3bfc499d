#include "core/preferences.h"

#include "core/pref_keys.h"
#include "core/private_files.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
// Closed when the application object goes away (Qt Sql cannot be used after that); without an
// application object the store simply lives until the process ends.
std::unique_ptr<Preferences>& globalStore() {
    static std::unique_ptr<Preferences>* store = [] {
        auto* p = new std::unique_ptr<Preferences>();
        qAddPostRoutine([] { globalStore().reset(); });
        return p;
    }();
    return *store;
}

QString lastError(const QSqlQuery& q) { return q.lastError().text(); }

// The read cache's books (see the header). A store of an earlier version has answers and no
// books: each of its answers is entered without a path (ApiService gives them theirs) and with
// the reading 0, older than every change to come. All in one transaction, so a start cut short
// leaves the store as it was.
void createReadCacheBooks(QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cache_answers'"));
    if (q.next()) return;
    q.finish();
    if (!db.transaction()) return;
    const bool ok =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cache_clock (one INTEGER PRIMARY KEY CHECK (one = 1), reading INTEGER NOT NULL)")) &&
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cache_changes (list TEXT NOT NULL, id TEXT NOT NULL, taken INTEGER NOT NULL, "
                              "record TEXT NOT NULL, PRIMARY KEY (list, id))")) &&
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cache_answers (key TEXT PRIMARY KEY, path TEXT, asked INTEGER NOT NULL)")) &&
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cache_answers_by_path ON cache_answers (path, asked)")) &&
        q.exec(QStringLiteral("INSERT OR IGNORE INTO cache_answers (key, path, asked) SELECT key, NULL, 0 FROM kv "
                              "WHERE kind = 'string' AND substr(key, 1, %1) = '%2'")
                   .arg(qstrlen(prefkeys::httpCachePrefix))
                   .arg(QLatin1String(prefkeys::httpCachePrefix)));
    if (!ok) {
        qWarning("Preferences: the read cache's books could not be made: %s", qPrintable(lastError(q)));
        db.rollback();
        return;
    }
    db.commit();
}

// A value written under `key` by anything but setCachedAnswer has no reading of the read cache.
bool dropAnswerBooks(QSqlQuery& q, const QString& key) {
    q.prepare(QStringLiteral("DELETE FROM cache_answers WHERE key = ?"));
    q.addBindValue(key);
    return q.exec();
}
} // namespace

Preferences& Preferences::instance() {
    auto& store = globalStore();
    if (!store) store = std::make_unique<Preferences>(defaultPath());
    return *store;
}

void Preferences::useFile(const QString& path) {
    auto& store = globalStore();
    store.reset();
    store = std::make_unique<Preferences>(path);
}

Preferences::Preferences(const QString& path)
    : m_path(path), m_connection(QStringLiteral("prefs-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

QString Preferences::defaultPath() { return Settings::dataDir() + QStringLiteral("/preferences.sqlite"); }

// The store is opened on first use. Until a value is written, a store with no file holds
// nothing: reading it answers "no value" without making the file (the first start's first
// window reads the chosen language and finds none, without waiting for a database to be made).
QSqlDatabase Preferences::database(bool create) const {
    if (!m_opened) {
        if (!create && !QFileInfo::exists(m_path)) return {};
        m_opened = true;
        // The store and its log files are this user's alone from the moment they exist: the
        // file is made 0600 before SQLite opens it (which gives its log files the same mode), in
        // a folder made 0700; a store from an older version is narrowed.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QFileInfo(folder).isDir()) privatefiles::ensureFolder(folder);
        const bool fresh = !QFileInfo::exists(m_path);
        privatefiles::ensureFile(m_path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        if (!db.open()) {
            qWarning("Preferences store cannot open %s: %s", qPrintable(m_path), qPrintable(db.lastError().text()));
            return db;
        }
        QSqlQuery q(db);
        // A new store holds nothing to lose: making its file and tables waits for no disk sync
        // (on a busy disk one sync can take a large part of a second, at every first start).
        if (fresh) q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, kind TEXT NOT NULL, value TEXT)"));
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS list_items (key TEXT NOT NULL, pos INTEGER NOT NULL, "
                              "value TEXT NOT NULL, PRIMARY KEY (key, pos))"));
        createReadCacheBooks(db);
        // Every commit reaches the disk before it returns (a sync of the log file per commit), so
        // a record reported as kept survives a power cut, not only a crash of the program.
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        for (const char* log : {"-wal", "-shm"}) privatefiles::narrow(m_path + QLatin1String(log));
        return db;
    }
    return QSqlDatabase::database(m_connection, false);
}

Preferences::~Preferences() {
    if (!m_opened) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool Preferences::ok() const { return database(true).isOpen(); }

QString Preferences::kindOf(const QString& key) const {
    const QSqlDatabase db = database();
    if (!db.isValid()) return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT kind FROM kv WHERE key = ?"));
    q.addBindValue(key);
    if (q.exec() && q.next()) return q.value(0).toString();
    return {};
}

bool Preferences::contains(const QString& key) const { return !kindOf(key).isEmpty(); }

QStringList Preferences::keys() const {
    QStringList out;
    const QSqlDatabase db = database();
    if (!db.isValid()) return out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT key FROM kv ORDER BY key")))
        while (q.next()) out << q.value(0).toString();
    return out;
}

bool Preferences::setScalar(const QString& key, const QString& kind, const QString& value) {
    QSqlDatabase db = database(true);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ?"));
    q.addBindValue(key);
    bool ok = q.exec() && dropAnswerBooks(q, key);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO kv (key, kind, value) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(kind);
    q.addBindValue(value);
    ok = ok && q.exec();
    if (!ok) {
        qWarning("Preferences write failed for %s: %s", qPrintable(key), qPrintable(lastError(q)));
        db.rollback();
        return false;
    }
    return db.commit();
}

std::optional<QString> Preferences::scalar(const QString& key, const QString& kind) const {
    const QSqlDatabase db = database();
    if (!db.isValid()) return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT kind, value FROM kv WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) return std::nullopt;
    if (q.value(0).toString() != kind) return std::nullopt;
    return q.value(1).toString();
}

std::optional<QString> Preferences::getString(const QString& key) const { return scalar(key, QStringLiteral("string")); }
QString Preferences::stringOr(const QString& key, const QString& fallback) const {
    return getString(key).value_or(fallback);
}
bool Preferences::setString(const QString& key, const QString& value) {
    return setScalar(key, QStringLiteral("string"), value);
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    auto v = scalar(key, QStringLiteral("bool"));
    if (!v) return std::nullopt;
    return *v == QLatin1String("1");
}
bool Preferences::setBool(const QString& key, bool value) {
    return setScalar(key, QStringLiteral("bool"), value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    auto v = scalar(key, QStringLiteral("int"));
    if (!v) return std::nullopt;
    return v->toLongLong();
}
bool Preferences::setInt(const QString& key, qint64 value) {
    return setScalar(key, QStringLiteral("int"), QString::number(value));
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    auto v = scalar(key, QStringLiteral("double"));
    if (!v) return std::nullopt;
    return v->toDouble();
}
bool Preferences::setDouble(const QString& key, double value) {
    return setScalar(key, QStringLiteral("double"), QString::number(value, 'g', 17));
}

QStringList Preferences::getStringList(const QString& key, QString* error) const {
    const QString kind = kindOf(key);
    if (kind.isEmpty()) return {};
    if (kind != QLatin1String("list")) {
        if (error) *error = QStringLiteral("The value stored under \"%1\" is not a string list").arg(key);
        return {};
    }
    QStringList out;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT value FROM list_items WHERE key = ? ORDER BY pos"));
    q.addBindValue(key);
    if (!q.exec()) {
        if (error) *error = lastError(q);
        return {};
    }
    while (q.next()) out << q.value(0).toString();
    return out;
}

qint64 Preferences::stringListLength(const QString& key, QString* error) const {
    const QString kind = kindOf(key);
    if (kind.isEmpty()) return 0;
    if (kind != QLatin1String("list")) {
        if (error) *error = QStringLiteral("The value stored under \"%1\" is not a string list").arg(key);
        return 0;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM list_items WHERE key = ?"));
    q.addBindValue(key);
    if (q.exec() && q.next()) return q.value(0).toLongLong();
    if (error) *error = lastError(q);
    return 0;
}

QStringList Preferences::stringListItemsHolding(const QString& key, const QString& part, QString* error) const {
    const QString kind = kindOf(key);
    if (kind.isEmpty()) return {};
    if (kind != QLatin1String("list")) {
        if (error) *error = QStringLiteral("The value stored under \"%1\" is not a string list").arg(key);
        return {};
    }
    QStringList out;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT value FROM list_items WHERE key = ? AND instr(value, ?) > 0 ORDER BY pos"));
    q.addBindValue(key);
    q.addBindValue(part);
    if (!q.exec()) {
        if (error) *error = lastError(q);
        return {};
    }
    while (q.next()) out << q.value(0).toString();
    return out;
}

bool Preferences::setStringList(const QString& key, const QStringList& values, QString* error) {
    QSqlDatabase db = database(true);
    if (!db.transaction()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ?"));
    q.addBindValue(key);
    bool ok = q.exec() && dropAnswerBooks(q, key);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO kv (key, kind, value) VALUES (?, 'list', NULL)"));
    q.addBindValue(key);
    ok = ok && q.exec();
    q.prepare(QStringLiteral("INSERT INTO list_items (key, pos, value) VALUES (?, ?, ?)"));
    for (int i = 0; ok && i < values.size(); ++i) {
        q.addBindValue(key);
        q.addBindValue(i);
        q.addBindValue(values[i]);
        ok = q.exec();
    }
    if (!ok) {
        if (error) *error = lastError(q);
        db.rollback();
        return false;
    }
    return db.commit();
}

qint64 Preferences::appendToStringList(const QString& key, const QString& value, QString* error) {
    return appendAllToStringList(key, QStringList{value}, error);
}

qint64 Preferences::appendAllToStringList(const QString& key, const QStringList& values, QString* error) {
    const QString kind = kindOf(key);
    if (!kind.isEmpty() && kind != QLatin1String("list")) {
        if (error) *error = QStringLiteral("The value stored under \"%1\" is not a string list").arg(key);
        return -1;
    }
    QSqlDatabase db = database(true);
    if (!db.transaction()) {
        if (error) *error = db.lastError().text();
        return -1;
    }
    QSqlQuery q(db);
    bool ok = true;
    if (kind.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO kv (key, kind, value) VALUES (?, 'list', NULL)"));
        q.addBindValue(key);
        ok = q.exec();
    }
    // Each position is taken in the statement that writes it, so a second process appending to
    // the same list at the same time never gets the same one.
    if (ok) {
        q.prepare(QStringLiteral("INSERT INTO list_items (key, pos, value) VALUES "
                                 "(?, (SELECT COALESCE(MAX(pos), -1) + 1 FROM list_items WHERE key = ?), ?)"));
        for (const QString& value : values) {
            q.addBindValue(key);
            q.addBindValue(key);
            q.addBindValue(value);
            if (!(ok = q.exec())) break;
        }
    }
    qint64 count = -1;
    if (ok) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM list_items WHERE key = ?"));
        q.addBindValue(key);
        ok = q.exec() && q.next();
        if (ok) count = q.value(0).toLongLong();
    }
    if (!ok || !db.commit()) {
        if (error) *error = ok ? db.lastError().text() : lastError(q);
        db.rollback();
        return -1;
    }
    return count;
}

bool Preferences::removeFirstFromStringList(const QString& key, const QString& value, QString* error) {
    const QString kind = kindOf(key);
    if (kind != QLatin1String("list")) {
        if (!kind.isEmpty() && error)
            *error = QStringLiteral("The value stored under \"%1\" is not a string list").arg(key);
        return false;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ? AND pos = "
                             "(SELECT pos FROM list_items WHERE key = ? AND value = ? ORDER BY pos LIMIT 1)"));
    q.addBindValue(key);
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec()) {
        if (error) *error = lastError(q);
        return false;
    }
    return q.numRowsAffected() > 0;
}

bool Preferences::changeStringLists(const QList<StringListChange>& changes, QString* error) {
    if (changes.isEmpty()) return true;
    QSqlDatabase db = database(true);
    if (!db.transaction()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    QString failure;
    for (const StringListChange& change : changes) {
        q.prepare(QStringLiteral("SELECT kind FROM kv WHERE key = ?"));
        q.addBindValue(change.key);
        if (!(ok = q.exec())) break;
        const QString kind = q.next() ? q.value(0).toString() : QString();
        if (!kind.isEmpty() && kind != QLatin1String("list")) {
            ok = false;
            failure = QStringLiteral("The value stored under \"%1\" is not a string list").arg(change.key);
            break;
        }
        switch (change.kind) {
        case StringListChange::Kind::Replace:
            q.prepare(QStringLiteral("UPDATE list_items SET value = ? WHERE key = ? AND pos = "
                                     "(SELECT pos FROM list_items WHERE key = ? AND value = ? ORDER BY pos LIMIT 1)"));
            q.addBindValue(change.replacement);
            q.addBindValue(change.key);
            q.addBindValue(change.key);
            q.addBindValue(change.item);
            ok = q.exec();
            break;
        case StringListChange::Kind::Remove:
            q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ? AND pos = "
                                     "(SELECT pos FROM list_items WHERE key = ? AND value = ? ORDER BY pos LIMIT 1)"));
            q.addBindValue(change.key);
            q.addBindValue(change.key);
            q.addBindValue(change.item);
            ok = q.exec();
            break;
        case StringListChange::Kind::Append:
            if (kind.isEmpty()) {
                q.prepare(QStringLiteral("INSERT INTO kv (key, kind, value) VALUES (?, 'list', NULL)"));
                q.addBindValue(change.key);
                if (!(ok = q.exec())) break;
            }
            q.prepare(QStringLiteral("INSERT INTO list_items (key, pos, value) VALUES "
                                     "(?, (SELECT COALESCE(MAX(pos), -1) + 1 FROM list_items WHERE key = ?), ?)"));
            q.addBindValue(change.key);
            q.addBindValue(change.key);
            q.addBindValue(change.item);
            ok = q.exec();
            break;
        }
        if (!ok) break;
    }
    if (!ok || !db.commit()) {
        if (error) *error = !failure.isEmpty() ? failure : ok ? db.lastError().text() : lastError(q);
        db.rollback();
        return false;
    }
    return true;
}

// A store with no file holds nothing: there is nothing to remove, and no file is made for it.
bool Preferences::holdsNothing() const { return !m_opened && !QFileInfo::exists(m_path); }

bool Preferences::remove(const QString& key) {
    if (holdsNothing()) return true;
    QSqlDatabase db = database(true);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ?"));
    q.addBindValue(key);
    bool ok = q.exec();
    q.prepare(QStringLiteral("DELETE FROM kv WHERE key = ?"));
    q.addBindValue(key);
    ok = ok && q.exec() && dropAnswerBooks(q, key);
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

bool Preferences::clear() {
    if (holdsNothing()) return true;
    QSqlDatabase db = database(true);
    QSqlQuery q(db);
    // Deleted rows leave their bytes in freed pages and in the write-ahead log: freed pages are
    // overwritten with zeros, the file is rebuilt without them, and the log is copied back and
    // cut to nothing, so that no file holds anything of what was stored.
    q.exec(QStringLiteral("PRAGMA secure_delete=ON"));
    if (!db.transaction()) return false;
    bool ok = q.exec(QStringLiteral("DELETE FROM list_items")) && q.exec(QStringLiteral("DELETE FROM kv"));
    for (const char* table : {"cache_answers", "cache_changes", "cache_clock"})
        ok = ok && q.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) return false;
    if (!q.exec(QStringLiteral("VACUUM"))) {
        qWarning("Preferences store not compacted: %s", qPrintable(lastError(q)));
        return false;
    }
    // Answers (busy, log frames, frames copied); busy is 1 when another connection held the log.
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !q.next() || q.value(0).toInt() != 0) {
        qWarning("Preferences log not emptied: %s", qPrintable(lastError(q)));
        return false;
    }
    return true;
}

qint64 Preferences::readCacheClock() const {
    const QSqlDatabase db = database();
    if (!db.isValid()) return 0;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT reading FROM cache_clock")) && q.next()) return q.value(0).toLongLong();
    return 0;
}

bool Preferences::setCachedAnswer(const QString& key, const QString& text, const QString& path, qint64 asked) {
    QSqlDatabase db = database(true);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ?"));
    q.addBindValue(key);
    bool ok = q.exec();
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO kv (key, kind, value) VALUES (?, 'string', ?)"));
    q.addBindValue(key);
    q.addBindValue(text);
    ok = ok && q.exec();
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO cache_answers (key, path, asked) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(path);
    q.addBindValue(asked);
    ok = ok && q.exec();
    // A change stays while an answer of its list, or of the record itself, is older than it.
    // Only this path's answers grew newer: the changes of its records, and its own.
    const QString older = QStringLiteral(
        "DELETE FROM cache_changes WHERE %1 "
        "AND taken <= COALESCE((SELECT MIN(asked) FROM cache_answers WHERE path = cache_changes.list), taken) "
        "AND taken <= COALESCE((SELECT MIN(asked) FROM cache_answers "
        "WHERE path = cache_changes.list || '/' || cache_changes.id), taken)");
    q.prepare(older.arg(QStringLiteral("list = ?")));
    q.addBindValue(path);
    ok = ok && q.exec();
    if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); ok && slash > 0) {
        q.prepare(older.arg(QStringLiteral("list = ? AND id = ?")));
        q.addBindValue(path.left(slash));
        q.addBindValue(path.mid(slash + 1));
        ok = q.exec();
    }
    if (!ok) {
        qWarning("Preferences write failed for %s: %s", qPrintable(key), qPrintable(lastError(q)));
        db.rollback();
        return false;
    }
    return db.commit();
}

std::optional<qint64> Preferences::cachedAnswerAsked(const QString& key) const {
    const QSqlDatabase db = database();
    if (!db.isValid()) return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT asked FROM cache_answers WHERE key = ?"));
    q.addBindValue(key);
    if (q.exec() && q.next()) return q.value(0).toLongLong();
    return std::nullopt;
}

bool Preferences::holdsCachedAnswerFor(const QStringList& paths) const {
    const QSqlDatabase db = database();
    if (!db.isValid()) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM cache_answers WHERE path = ? LIMIT 1"));
    for (const QString& path : paths) {
        q.addBindValue(path);
        if (q.exec() && q.next()) return true;
    }
    return false;
}

QStringList Preferences::cachedAnswersWithoutPath() const {
    QStringList out;
    const QSqlDatabase db = database();
    if (!db.isValid()) return out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT key FROM cache_answers WHERE path IS NULL")))
        while (q.next()) out << q.value(0).toString();
    return out;
}

bool Preferences::placeCachedAnswers(const std::vector<std::pair<QString, QString>>& keyAndPath) {
    QSqlDatabase db = database(true);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE cache_answers SET path = ? WHERE key = ?"));
    bool ok = true;
    for (const auto& [key, path] : keyAndPath) {
        q.addBindValue(path);
        q.addBindValue(key);
        if (!(ok = q.exec())) break;
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

bool Preferences::keepCachedChange(const QString& list, const QString& id,
                                   const std::function<QString(const std::optional<QString>& earlier)>& merge) {
    QSqlDatabase db = database(true);
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    bool ok = q.exec(QStringLiteral("INSERT OR IGNORE INTO cache_clock (one, reading) VALUES (1, 0)")) &&
              q.exec(QStringLiteral("UPDATE cache_clock SET reading = reading + 1")) &&
              q.exec(QStringLiteral("SELECT reading FROM cache_clock")) && q.next();
    const qint64 taken = ok ? q.value(0).toLongLong() : 0;
    std::optional<QString> earlier;
    if (ok) {
        q.prepare(QStringLiteral("SELECT record FROM cache_changes WHERE list = ? AND id = ?"));
        q.addBindValue(list);
        q.addBindValue(id);
        ok = q.exec();
        if (ok && q.next()) earlier = q.value(0).toString();
    }
    if (ok) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO cache_changes (list, id, taken, record) VALUES (?, ?, ?, ?)"));
        q.addBindValue(list);
        q.addBindValue(id);
        q.addBindValue(taken);
        q.addBindValue(merge(earlier));
        ok = q.exec();
    }
    if (!ok) {
        qWarning("Preferences: the change of %s in %s was not kept: %s", qPrintable(id), qPrintable(list),
                 qPrintable(lastError(q)));
        db.rollback();
        return false;
    }
    return db.commit();
}

std::vector<Preferences::CachedChange> Preferences::cachedChangesAfter(const QString& list, qint64 asked,
                                                                       const QString& id) const {
    std::vector<CachedChange> out;
    const QSqlDatabase db = database();
    if (!db.isValid()) return out;
    QSqlQuery q(db);
    q.prepare(id.isEmpty() ? QStringLiteral("SELECT id, record FROM cache_changes WHERE list = ? AND taken > ?")
                           : QStringLiteral("SELECT id, record FROM cache_changes WHERE list = ? AND taken > ? AND id = ?"));
    q.addBindValue(list);
    q.addBindValue(asked);
    if (!id.isEmpty()) q.addBindValue(id);
    if (q.exec())
        while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString()});
    return out;
}

bool Preferences::dropCachedChange(const QString& list, const QString& id) {
    if (holdsNothing()) return true;
    QSqlQuery q(database(true));
    q.prepare(QStringLiteral("DELETE FROM cache_changes WHERE list = ? AND id = ?"));
    q.addBindValue(list);
    q.addBindValue(id);
    return q.exec();
}
