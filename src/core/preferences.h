#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;

// One step of Preferences::changeStringLists.
struct StringListChange {
    enum class Kind {
        Replace, // the first item equal to `item` becomes `replacement`, in its place
        Remove,  // the first item equal to `item` is removed
        Append,  // `item` is appended
    };
    Kind kind = Kind::Append;
    QString key;
    QString item;
    QString replacement;
};

// The local key-value preferences store (strings, flags, numbers, string lists) over SQLite.
// Every write is one atomic statement or transaction in WAL mode, so a killed process never
// leaves half a value. String lists are stored one row per item: appending to the write queue
// writes one row, not the whole list again.
class Preferences {
public:
    // The program-wide store (in the application's data folder), opened on first use.
    static Preferences& instance();
    // Its file.
    static QString defaultPath();
    // Replaces the program-wide store by one at the given file (tests use a temp folder).
    static void useFile(const QString& path);

    // Nothing is opened or made until the store is used; reading a store that has no file yet
    // answers "no value" and makes none (the first write makes it).
    explicit Preferences(const QString& path);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    QString path() const { return m_path; }
    // True when the store can be read and written (it is made when it has no file yet).
    bool ok() const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QString> getString(const QString& key) const;
    QString stringOr(const QString& key, const QString& fallback = {}) const;
    bool setString(const QString& key, const QString& value);

    std::optional<bool> getBool(const QString& key) const;
    bool setBool(const QString& key, bool value);

    std::optional<qint64> getInt(const QString& key) const;
    bool setInt(const QString& key, qint64 value);

    std::optional<double> getDouble(const QString& key) const;
    bool setDouble(const QString& key, double value);

    // A missing key is an empty list. When the key holds a value of another kind, *error
    // says so and the answer is empty.
    QStringList getStringList(const QString& key, QString* error = nullptr) const;
    bool setStringList(const QString& key, const QStringList& values, QString* error = nullptr);
    // Appends one item; answers the new number of items, or -1 with *error on failure.
    qint64 appendToStringList(const QString& key, const QString& value, QString* error = nullptr);
    // Appends the items in their order in one transaction (one disk flush): all of them or none.
    qint64 appendAllToStringList(const QString& key, const QStringList& values, QString* error = nullptr);
    // Removes the first item equal to value; true when one was removed.
    bool removeFirstFromStringList(const QString& key, const QString& value, QString* error = nullptr);
    // Makes the changes in their order in one transaction (one disk flush): all of them or none,
    // so that a run stopped at any point leaves the lists as they were or as they are meant to
    // be. A Replace or Remove that finds no such item changes nothing. False with *error when the
    // store failed or a key holds a value of another kind.
    bool changeStringLists(const QList<StringListChange>& changes, QString* error = nullptr);
    qint64 stringListLength(const QString& key, QString* error = nullptr) const;
    // The items that hold `part` somewhere in their text, in their order (read without reading the
    // others).
    QStringList stringListItemsHolding(const QString& key, const QString& part, QString* error = nullptr) const;

    bool remove(const QString& key);
    // Removes every value and leaves nothing of them readable in the store's files (its freed
    // pages and its write-ahead log included). False when something may remain.
    bool clear();

    // The kind of value stored under key ("string", "bool", "int", "double", "list"), or "".
    QString kindOf(const QString& key) const;

    // The read cache's books. Its answers are strings under "http_cache_" keys; beside them the
    // store keeps a clock that counts the record changes the server took, the clock reading at
    // which each answer was asked for (with the backend path it answers), and each changed record
    // once (by its list and id) with the reading at which it was taken. A copy served from the
    // cache takes the changes taken after it was asked for, so keeping the cache current costs
    // what the change costs, not what was read before. The answers of an earlier version are
    // entered at the reading 0 when the store is first opened, without a path until ApiService
    // gives them theirs. A value that setString (or any other writer) stores under a cache key
    // has no reading: it counts as older than every kept change, and keeps none of them.
    struct CachedChange {
        QString id;
        QString record; // the record's members as the server answered them, JSON text
    };
    // The clock: 0 until the first change.
    qint64 readCacheClock() const;
    // Stores `text` under `key` as the answer to a request for `path` asked at `asked`, and drops
    // the kept changes that no kept answer is older than any more. One transaction.
    bool setCachedAnswer(const QString& key, const QString& text, const QString& path, qint64 asked);
    // The reading at which the answer under `key` was asked for; nullopt when it has none.
    std::optional<qint64> cachedAnswerAsked(const QString& key) const;
    // Whether an answer for one of `paths` is kept.
    bool holdsCachedAnswerFor(const QStringList& paths) const;
    // Keys of answers whose path is not known yet (kept by an earlier version), and the paths
    // they are given.
    QStringList cachedAnswersWithoutPath() const;
    bool placeCachedAnswers(const std::vector<std::pair<QString, QString>>& keyAndPath);
    // Takes the change of record `id` of `list`: the clock moves on, and the record is kept as
    // `merge` makes it from the copy kept before (none the first time). One transaction.
    bool keepCachedChange(const QString& list, const QString& id,
                          const std::function<QString(const std::optional<QString>& earlier)>& merge);
    // The changes of records of `list` taken after the reading `asked` (all of `id`'s when given).
    std::vector<CachedChange> cachedChangesAfter(const QString& list, qint64 asked, const QString& id = {}) const;
    bool dropCachedChange(const QString& list, const QString& id);

private:
    bool setScalar(const QString& key, const QString& kind, const QString& value);
    std::optional<QString> scalar(const QString& key, const QString& kind) const;
    // The store's connection, opened on first use. Without `create`, a store with no file is
    // not made: the answer is an invalid connection.
    QSqlDatabase database(bool create = false) const;
    bool holdsNothing() const;

    QString m_path;
    QString m_connection;
    mutable bool m_opened = false;
};
