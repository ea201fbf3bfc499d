#include "store.h"

#include "db.h"
#include "list_projection.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace {

std::string jsonPath(const std::string& member) {
    // Quoted so that any member name is one path step.
    std::string out = "$.\"";
    for (char c : member) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// An id or user id sent as a number still names the record by its text.
std::string keyText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return {};
    return valueText(*it);
}

} // namespace

namespace {

const char* const kRecordsSchema = R"(
    CREATE TABLE IF NOT EXISTS records (
        seq        INTEGER PRIMARY KEY AUTOINCREMENT,
        collection TEXT NOT NULL,
        id         TEXT NOT NULL,
        user_id    TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL DEFAULT '',
        data       TEXT NOT NULL,
        readable   INTEGER NOT NULL DEFAULT 1,
        UNIQUE (collection, user_id, id)
    );
    CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at);
    CREATE INDEX IF NOT EXISTS records_by_id ON records (collection, id);
)";

bool keyedAcrossShops(const std::string& collection) { return collection == kUsersCollection; }

std::string shopKey(const std::string& collection, const std::string& userId) {
    return keyedAcrossShops(collection) ? std::string() : userId;
}

// A stored record (data, id); data NULL: larger than its kind may be.
std::optional<Json> readRecord(const std::string& collection, const DbRow& row) {
    if (std::holds_alternative<std::nullptr_t>(row[0])) {
        std::cerr << "skipped a stored record of " << collection << " larger than its kind may be: " << dbText(row[1])
                  << std::endl;
        return std::nullopt;
    }
    Json record = parseStoredRecord(dbText(row[0]));
    if (record.is_discarded() || !record.is_object()) {
        std::cerr << "skipped an unreadable stored record of " << collection << ": " << dbText(row[1]) << std::endl;
        return std::nullopt;
    }
    return record;
}

// The stored text when it is within its kind's bytes, else NULL.
const char* const kBoundedData = "CASE WHEN length(CAST(data AS BLOB)) <= ? THEN data END";

std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

Json parseStoredRecord(const std::string& text) {
    return Db::holdsWriter() ? parseStoredJsonWhileWriting(text) : parseStoredJson(text);
}

const RecordBound& recordBound(const std::string& collection) {
    static const RecordBound kRecord{64 * 1024, 2'000};
    static const RecordBound kSale{1024 * 1024, 50'000};
    return collection == "sales" ? kSale : kRecord;
}

namespace {

std::string tooManyBytes(const std::string& collection, const std::string& size) {
    return "A record of " + collection + " may be at most " + thousands(recordBound(collection).bytes / 1024) +
           " KB as stored (this one is " + size + " KB)";
}

std::string tooManyValues(const std::string& collection) {
    return "A record of " + collection + " may hold at most " + thousands(recordBound(collection).values) +
           " values (counting member names, and the values of JSON kept as text)";
}

} // namespace

std::string recordBoundProblem(const std::string& collection, const Json& record, const std::string& text) {
    const RecordBound& bound = recordBound(collection);
    if (text.size() > bound.bytes) return tooManyBytes(collection, thousands((text.size() + 1023) / 1024));
    if (countJsonValues(record, bound.values) > bound.values) return tooManyValues(collection);
    return {};
}

std::optional<Json> recordBody(const httplib::Request& req, httplib::Response& res, const std::string& collection) {
    if (hasJsonContentType(req)) {
        const std::size_t most = 2 * recordBound(collection).values;
        const JsonShape shape = scanJson(req.body, kMaxJsonDepth, most);
        if (!shape.tooDeep && shape.values > most) {
            sendMessage(res, 400, tooManyValues(collection));
            return std::nullopt;
        }
    }
    return bodyObject(req, res);
}

std::string membersBoundProblem(const std::string& collection, const Json& members) {
    if (!members.is_object()) return {};
    const RecordBound& bound = recordBound(collection);
    // As dumpJson writes them: "{", the members with a comma between two, "}"; one value for the
    // object itself. Counted until past the bound, so a body far past it costs no more.
    std::size_t bytes = 2, values = 1, kept = 0;
    for (const auto& [name, value] : members.get_ref<const Json::object_t&>()) {
        if (name == "id" || name == "user_id" || name == "password") continue;
        bytes += (kept++ > 0 ? 1 : 0) + dumpJson(Json(name)).size() + 1 + dumpJson(value).size();
        values += 1 + countJsonValues(value, bound.values);
        if (bytes > bound.bytes) return tooManyBytes(collection, "at least " + thousands((bytes + 1023) / 1024));
        if (values > bound.values) return tooManyValues(collection);
    }
    return {};
}

Store::Store(Db& db) : m_db(db) {}

void Store::setUp() {
    m_db.transaction([&] {
        const auto schema = m_db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'records'");
        if (!schema.empty() && dbText(schema[0][0]).find("readable") == std::string::npos) {
            // A database of an earlier version: ids were unique across shops, and records were
            // not marked readable. Rebuilt once under the current key.
            m_db.execScript("ALTER TABLE records RENAME TO records_before;"
                            "DROP INDEX IF EXISTS records_by_shop;");
            m_db.execScript(kRecordsSchema);
            m_db.execScript("INSERT INTO records (seq, collection, id, user_id, created_at, data, readable) "
                            "SELECT seq, collection, id, CASE WHEN collection = 'users' THEN '' ELSE user_id END, "
                            "created_at, data, json_valid(data) FROM records_before;"
                            "DROP TABLE records_before;");
            m_db.markDerivedTablesStale();
        } else {
            m_db.execScript(kRecordsSchema);
        }
        dropBrokenTriggers();
        // Built again from the records (an upgrade, a derived table gone): what this server cannot
        // read is marked first, so that every step after it, list, total and figure passes over it.
        if (!m_db.derivedTablesCurrent()) markUnreadableRecords();
    });
}

void Store::markUnreadableRecords() {
    // Text that SQLite's JSON functions cannot read (cut short, plain text, empty, nested past their
    // depth), left by an earlier version or by hand, would end every statement that reads it; a
    // record past the bounds of a parse, not an object, or more bytes than its kind may hold is
    // one this server's reads leave out. An account's record is kept unless SQLite cannot read it:
    // who the account is and what it may do is read from what is kept beside it (account_rows),
    // however large an earlier version let it grow.
    std::vector<std::int64_t> unreadable;
    m_db.eachRow("SELECT seq, collection, data, json_valid(data) FROM records WHERE readable = 1", {}, [&](DbRow&& row) {
        const std::string collection = dbText(row[1]);
        const std::string* text = std::get_if<std::string>(&row[2]);
        bool readable = text && dbInt(row[3]) != 0;
        if (readable && collection != kUsersCollection) {
            // Parsed as every read parses a stored record (uncounted: this thread holds the writer).
            readable = parseStoredRecord(*text).is_object() && text->size() <= recordBound(collection).bytes;
        }
        if (!readable) unreadable.push_back(dbInt(row[0]));
    });
    if (!unreadable.empty()) {
        // The records' triggers would read the texts they cannot read as their mark changes: they
        // go, and the modules build theirs and the derived tables again, as for broken ones.
        dropRecordTriggers();
        for (const std::int64_t seq : unreadable) m_db.exec("UPDATE records SET readable = 0 WHERE seq = ?", {seq});
    }
    m_db.eachRow("SELECT collection, seq, id FROM records WHERE readable = 0", {}, [](DbRow&& row) {
        std::cerr << "qrd-server: passed over an unreadable stored record of " << dbText(row[0]) << " (row " << dbInt(row[1])
                  << ", id " << dbText(row[2]) << "): it is left out of every list and figure" << std::endl;
    });
}

void Store::dropRecordTriggers() {
    const auto triggers = m_db.query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'records'");
    for (const auto& row : triggers) {
        std::string quoted = "\"";
        for (char c : dbText(row[0])) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        m_db.execScript("DROP TRIGGER " + quoted + "\"");
    }
    m_db.markDerivedTablesStale();
}

void Store::dropBrokenTriggers() {
    // Prepared with their triggers, none of them changes a row.
    static const char* const kWrites[] = {
        "INSERT INTO records (collection, id, data) SELECT '', '', '' WHERE 0",
        "UPDATE records SET data = data WHERE 0",
        "DELETE FROM records WHERE 0",
    };
    bool broken = false;
    for (const char* write : kWrites) {
        try {
            m_db.exec(write);
        } catch (const DbError& e) {
            std::cerr << "qrd-server: the records' triggers are rebuilt: " << e.what() << std::endl;
            broken = true;
        }
    }
    if (broken) dropRecordTriggers();
}

ListPage Store::list(const std::string& collection, const ListQuery& query) {
    // A record that SQLite's JSON functions cannot read would fail every search and sort of
    // its collection: it is left out (and reported when read back).
    std::string where = " WHERE collection = ? AND readable = 1";
    std::vector<DbValue> params{collection};
    if (query.userId) {
        where += " AND user_id = ?";
        params.emplace_back(*query.userId);
    }
    for (const auto& [member, value] : query.equals) {
        // Flags read back from json_extract as 1/0; json_type tells them apart from numbers.
        where += " AND (CASE json_type(data, ?) WHEN 'true' THEN 'true' WHEN 'false' THEN 'false'"
                 " ELSE CAST(json_extract(data, ?) AS TEXT) END) = ?";
        params.emplace_back(jsonPath(member));
        params.emplace_back(jsonPath(member));
        params.emplace_back(value);
    }
    if (query.createdFrom) {
        where += " AND created_at >= ?";
        params.emplace_back(*query.createdFrom);
    }
    if (query.createdTo) {
        where += " AND created_at <= ?";
        params.emplace_back(*query.createdTo);
    }
    // A record whose barcode equals the search text (blanks aside, a number read as its text) is
    // always a hit, and comes first when no sort is asked for: a scanner's lookup asks for one row.
    const std::string exactBarcode = "trim(CAST(json_extract(data, '$.\"barcode\"') AS TEXT)) = trim(?)";
    if (!query.q.empty()) {
        // Of each member its first characters only, as the projected lists search them.
        const std::string searched = std::to_string(projection::kMaxIndexedChars);
        where += " AND (" + exactBarcode + " OR ";
        params.emplace_back(query.q);
        if (query.searchKeys.empty()) {
            // Ids and timestamps are bookkeeping: "77" must not find every record made at :77 ms.
            where += "EXISTS (SELECT 1 FROM json_each(data) AS e WHERE e.type = 'text'"
                     " AND e.key NOT IN ('id', 'user_id', 'created_at', 'updated_at')"
                     " AND instr(lower(substr(e.value, 1, " + searched + ")), lower(?)) > 0)";
            params.emplace_back(query.q);
        } else {
            where += "(0";
            for (const auto& key : query.searchKeys) {
                where += " OR instr(lower(substr(CAST(json_extract(data, ?) AS TEXT), 1, " + searched + ")), lower(?)) > 0";
                params.emplace_back(jsonPath(key));
                params.emplace_back(query.q);
            }
            where += ")";
        }
        where += ")";
    }

    ListPage result;
    const auto count = m_db.query("SELECT COUNT(*) FROM records" + where, params);
    result.total = count.empty() ? 0 : dbInt(count[0][0]);

    std::string sql = "SELECT seq FROM records" + where;
    std::vector<DbValue> rowParams = params;
    const char* dir = query.ascending ? " ASC" : " DESC";
    if (query.sortMember.empty() && !query.q.empty()) {
        sql += " ORDER BY CASE WHEN " + exactBarcode + " THEN 0 ELSE 1 END, created_at" + dir + ", seq" + dir;
        rowParams.emplace_back(query.q);
    } else if (query.sortMember.empty()) {
        sql += std::string(" ORDER BY created_at") + dir + ", seq" + dir;
    } else if (query.numericSort) {
        sql += std::string(" ORDER BY CAST(json_extract(data, ?) AS REAL)") + dir + ", seq" + dir;
        rowParams.emplace_back(jsonPath(query.sortMember));
    } else {
        sql += std::string(" ORDER BY json_extract(data, ?) COLLATE NOCASE") + dir + ", seq" + dir;
        rowParams.emplace_back(jsonPath(query.sortMember));
    }
    // A page past the end has no rows to read.
    if (query.paging.offset() >= result.total) return result;
    sql += " LIMIT ? OFFSET ?";
    rowParams.emplace_back(static_cast<std::int64_t>(query.paging.limit));
    rowParams.emplace_back(static_cast<std::int64_t>(query.paging.offset()));
    for (const auto& row : m_db.query(sql, rowParams)) result.seqs.push_back(dbInt(row[0]));
    return result;
}

std::optional<Json> Store::get(const std::string& collection, const std::string& id,
                               const std::optional<std::string>& userId) {
    const auto bytes = static_cast<std::int64_t>(recordBound(collection).bytes);
    const auto rows =
        userId ? m_db.query(std::string("SELECT ") + kBoundedData + ", id FROM records WHERE collection = ? AND user_id = ? AND id = ?",
                            {bytes, collection, shopKey(collection, *userId), id})
               : m_db.query(std::string("SELECT ") + kBoundedData + ", id FROM records WHERE collection = ? AND id = ? ORDER BY seq LIMIT 1",
                            {bytes, collection, id});
    if (rows.empty()) return std::nullopt;
    return readRecord(collection, rows[0]);
}

namespace {

// A new record's id (made when it brings none), shop and creation time, with `created_at` added
// when missing.
struct NewRow {
    std::string id, userId, createdAt;
};
NewRow prepareNew(const std::string& collection, Json& body) {
    std::string id = keyText(body, "id");
    if (id.empty()) {
        id = newUuid();
        body["id"] = id;
    }
    const auto created = body.find("created_at");
    if (created == body.end() || created->is_null() || (created->is_string() && created->get<std::string>().empty()))
        body["created_at"] = nowIso();
    return {id, shopKey(collection, keyText(body, "user_id")), valueText(body["created_at"])};
}

// Rows per INSERT statement of createMany (five parameters each).
constexpr std::size_t kRowsPerInsert = 100;

} // namespace

Json Store::create(const std::string& collection, Json body) {
    auto stored = createMany(collection, {std::move(body)});
    return std::move(stored.front());
}

std::vector<Json> Store::createMany(const std::string& collection, std::vector<Json> bodies) {
    std::vector<NewRow> rows;
    std::vector<std::string> texts;
    rows.reserve(bodies.size());
    texts.reserve(bodies.size());
    for (Json& body : bodies) {
        rows.push_back(prepareNew(collection, body));
        texts.push_back(dumpJson(body));
        if (std::string problem = recordBoundProblem(collection, body, texts.back()); !problem.empty())
            throw RequestRefused(400, problem);
    }
    std::set<std::pair<std::string, std::string>> ids;
    for (const NewRow& row : rows)
        if (!ids.emplace(row.userId, row.id).second) throw StoreConflict("A record with this id already exists");
    m_db.transaction([&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Ids are the shop's own: another shop's record under the same id is no conflict.
            if (!m_db.query("SELECT 1 FROM records WHERE collection = ? AND user_id = ? AND id = ?",
                            {collection, rows[i].userId, rows[i].id})
                     .empty())
                throw StoreConflict("A record with this id already exists");
        }
        for (std::size_t from = 0; from < rows.size(); from += kRowsPerInsert) {
            const std::size_t to = std::min(rows.size(), from + kRowsPerInsert);
            std::string sql = "INSERT INTO records (collection, id, user_id, created_at, data) VALUES ";
            std::vector<DbValue> params;
            params.reserve((to - from) * 5);
            for (std::size_t i = from; i < to; ++i) {
                sql += i == from ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
                params.insert(params.end(), {collection, rows[i].id, rows[i].userId, rows[i].createdAt, std::move(texts[i])});
            }
            m_db.exec(sql, params);
        }
    });
    return bodies;
}

std::optional<Json> Store::update(const std::string& collection, const std::string& id, const Json& patch,
                                  const std::optional<std::string>& userId) {
    return m_db.transaction([&]() -> std::optional<Json> {
        const auto rows =
            userId ? m_db.query("SELECT seq FROM records WHERE collection = ? AND user_id = ? AND id = ?",
                                {collection, shopKey(collection, *userId), id})
                   : m_db.query("SELECT seq FROM records WHERE collection = ? AND id = ? ORDER BY seq LIMIT 1",
                                {collection, id});
        if (rows.empty()) return std::nullopt;
        const auto stored = m_db.query(std::string("SELECT ") + kBoundedData + ", id FROM records WHERE seq = ?",
                                       {static_cast<std::int64_t>(recordBound(collection).bytes), rows[0][0]});
        auto record = readRecord(collection, stored[0]);
        if (!record) return std::nullopt;
        // The id and the owning shop name the record; a body cannot move it elsewhere.
        mergeMembers(*record, patch, {"id", "user_id"});
        std::string text = dumpJson(*record);
        if (std::string problem = recordBoundProblem(collection, *record, text); !problem.empty())
            throw RequestRefused(400, problem);
        m_db.exec("UPDATE records SET data = ?, readable = 1 WHERE seq = ?", {std::move(text), rows[0][0]});
        return record;
    });
}

bool Store::remove(const std::string& collection, const std::string& id, const std::optional<std::string>& userId) {
    if (userId)
        return m_db.exec("DELETE FROM records WHERE collection = ? AND user_id = ? AND id = ?",
                         {collection, shopKey(collection, *userId), id}) > 0;
    return m_db.exec("DELETE FROM records WHERE seq = (SELECT seq FROM records WHERE collection = ? AND id = ? "
                     "ORDER BY seq LIMIT 1)",
                     {collection, id}) > 0;
}
