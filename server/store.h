#pragma once

#include "json_util.h"
#include "paging.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Db;

// The collection of account records: one per account whatever shop it names (its id is the
// account's).
inline constexpr const char* kUsersCollection = "users";

// What one record of a kind (its collection) may be as stored: the bytes of its JSON text, and its
// values counted as a body's are (every value and member name, and the values of JSON kept as text
// in a member). Sized from what the application writes, with a wide margin: a glasses order, the
// largest record but a sale, holds about 150 values in a few KB (2,000 values and 64 KB for every
// kind but sales); a sale holds its items as JSON text, at most 1,000 of about 11 values and 130
// bytes each (50,000 values and 1 MB). A write that would store more is refused with 400
// naming the bound (RequestRefused); a record stored larger than its kind may be (by an earlier
// version) is read as an unreadable one is: left out of lists, missing to single reads.
struct RecordBound {
    std::size_t bytes;
    std::size_t values;
};
const RecordBound& recordBound(const std::string& collection);
// Why `record`, as `text`, may not be stored as a record of `collection`; "" when it may.
std::string recordBoundProblem(const std::string& collection, const Json& record, const std::string& text);

// A write's body is held to its kind's bound before any work is done for it, outside the writer,
// so that a body that cannot make such a record costs no more than reading it:
//  - recordBody reads it as bodyObject does, but first refuses (400 naming the bound, answered) a
//    body whose text holds more than twice the values such a record may hold, counted as a body's
//    values are (the account profile sends some members under two spellings, kept once);
//  - membersBoundProblem then tells why the members a write is about to store, as parsed (and
//    renamed), cannot be part of such a record: their values or their bytes as stored are more
//    than it may hold already (`id`, `user_id` and `password` aside: a record keeps its own id and
//    shop, and no password). A record holds every member written to it, so this never refuses
//    members that would make a record within its bound; Store::create and Store::update check
//    the record itself as it is written.
std::optional<Json> recordBody(const httplib::Request& req, httplib::Response& res, const std::string& collection);
std::string membersBoundProblem(const std::string& collection, const Json& members);

// A stored record's text parsed as the server reads stored records (json_util.h): within the values
// budget, waiting for room as a body does; while this thread holds the writer, uncounted and without
// waiting. Discarded when unreadable.
Json parseStoredRecord(const std::string& text);

// One page of a collection's list.
struct ListQuery {
    // The shop; no filter on the shop when not given.
    std::optional<std::string> userId;
    // Case-insensitive substring searched in the members `searchKeys` (when that is empty, every
    // top-level text member but id, user_id, created_at and updated_at).
    std::string q;
    std::vector<std::string> searchKeys;
    // Member to sort by; empty sorts by creation (creation time, then insertion order).
    std::string sortMember;
    bool ascending = false;
    // The page asked for (paging.h).
    Paging paging;
    // Member equals text (numbers and flags compared as JSON writes them).
    std::vector<std::pair<std::string, std::string>> equals;
    // Creation time bounds, inclusive, as ISO 8601 UTC texts ("2026-12-14T00:00:00.000Z").
    std::optional<std::string> createdFrom;
    std::optional<std::string> createdTo;
    // Sorts `sortMember` by its value read as a number (text that does not read as one counts 0).
    bool numericSort = false;
};

// The records of a page by their number (records.seq), in order, and how many match in all.
struct ListPage {
    std::vector<std::int64_t> seqs;
    long long total = 0;
};

// A record that already exists under the id that a create brought.
struct StoreConflict : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Generic JSON records by collection, each owned by one shop (`user_id`). The JSON text is kept
// as the client sent it (member order, 3 versus 3.0); id, shop and creation time sit beside it
// in columns for lookups.
class Store {
public:
    explicit Store(Db& db);
    // Makes the records table, or rebuilds one of an earlier layout under the current key. Then,
    // as the derived tables are kept by triggers on the records (Db::derivedTablesCurrent): when a
    // write to the records no longer prepares, as when a table that a trigger fills has gone,
    // every write would fail, so every trigger on the records is dropped and the derived tables
    // are marked for building again, which each module's set-up then does with its own triggers.
    // Before the derived tables are built from every record, a record whose text SQLite cannot
    // read as JSON is marked unreadable (never read by any later step, left out of every list and
    // figure), and the log names each record so passed over.
    // Run at start-up, first in the transaction that sets the modules up, before anything reads
    // or writes a record: a start cut short leaves the records as they were.
    void setUp();

    // The page's records; the answer reads them (record_stream.h).
    ListPage list(const std::string& collection, const ListQuery& query);

    // The stored record, parsed within the values budget (parseStoredJson): while this thread
    // writes, without waiting for room. nullopt when missing or unreadable.
    // `userId`, when given, makes a record of another shop count as missing.
    std::optional<Json> get(const std::string& collection, const std::string& id,
                            const std::optional<std::string>& userId = std::nullopt);

    // Keeps a non-empty `id` that the body brings (clients make their own ids), else makes one;
    // adds `created_at` when missing. Throws StoreConflict when the id is taken.
    Json create(const std::string& collection, Json body);

    // Stores many new records as create() stores one, in one transaction: all of them, or none
    // when an id is taken (StoreConflict). The rows go in by statements of many rows each, so the
    // work of setting up the triggers on `records` is done once per statement rather than per
    // record.
    std::vector<Json> createMany(const std::string& collection, std::vector<Json> bodies);

    // Merges the members of `patch` into the stored record; `id` and the owning shop stay.
    // nullopt when the record is missing (or of another shop when `userId` is given).
    std::optional<Json> update(const std::string& collection, const std::string& id, const Json& patch,
                               const std::optional<std::string>& userId = std::nullopt);

    // False when the record is missing (or of another shop when `userId` is given).
    bool remove(const std::string& collection, const std::string& id,
                const std::optional<std::string>& userId = std::nullopt);

private:
    void dropBrokenTriggers();
    // Marks unreadable (`readable = 0`) every record this server's reads leave out: text SQLite
    // cannot read as JSON, not an object, past the bounds of a parse (nesting, values), or more
    // bytes than its kind may hold, as an earlier version may have stored it (an account's record
    // only for the first); and names in the log each record that the steps after it pass over (its
    // collection, row and id). Run when the derived tables are built again from the records; every
    // write of this version stores only what it can read.
    void markUnreadableRecords();
    // Drops every trigger on the records; the derived tables are then built again.
    void dropRecordTriggers();

    Db& m_db;
};
