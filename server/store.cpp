#include "store.h"

#include "db.h"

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

Store::Store(Db& db) : m_db(db) {
    m_db.execScript(R"(
        CREATE TABLE IF NOT EXISTS records (
            seq        INTEGER PRIMARY KEY AUTOINCREMENT,
            collection TEXT NOT NULL,
            id         TEXT NOT NULL,
            user_id    TEXT NOT NULL DEFAULT '',
            created_at TEXT NOT NULL DEFAULT '',
            data       TEXT NOT NULL,
            UNIQUE (collection, id)
        );
        CREATE INDEX IF NOT EXISTS records_by_shop ON records (collection, user_id, created_at);
    )");
}

ListResult Store::list(const std::string& collection, const ListQuery& query) {
    std::string where = " WHERE collection = ?";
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
    // A record whose barcode equals the search text (blanks aside, a number read as its text) is
    // always a hit, and comes first when no sort is asked for: a scanner's lookup asks for one row.
    const std::string exactBarcode = "trim(CAST(json_extract(data, '$.\"barcode\"') AS TEXT)) = trim(?)";
    if (!query.q.empty()) {
        where += " AND (" + exactBarcode + " OR ";
        params.emplace_back(query.q);
        if (query.searchKeys.empty()) {
            // Ids and timestamps are bookkeeping: "77" must not find every record made at :77 ms.
            where += "EXISTS (SELECT 1 FROM json_each(data) AS e WHERE e.type = 'text'"
                     " AND e.key NOT IN ('id', 'user_id', 'created_at', 'updated_at')"
                     " AND instr(lower(e.value), lower(?)) > 0)";
            params.emplace_back(query.q);
        } else {
            where += "(0";
            for (const auto& key : query.searchKeys) {
                where += " OR instr(lower(CAST(json_extract(data, ?) AS TEXT)), lower(?)) > 0";
                params.emplace_back(jsonPath(key));
                params.emplace_back(query.q);
            }
            where += ")";
        }
        where += ")";
    }

    ListResult result;
    const auto count = m_db.query("SELECT COUNT(*) FROM records" + where, params);
    result.total = count.empty() ? 0 : dbInt(count[0][0]);

    std::string sql = "SELECT data FROM records" + where;
    std::vector<DbValue> rowParams = params;
    const char* dir = query.ascending ? " ASC" : " DESC";
    if (query.sortMember.empty() && !query.q.empty()) {
        sql += " ORDER BY CASE WHEN " + exactBarcode + " THEN 0 ELSE 1 END, created_at" + dir + ", seq" + dir;
        rowParams.emplace_back(query.q);
    } else if (query.sortMember.empty()) {
        sql += std::string(" ORDER BY created_at") + dir + ", seq" + dir;
    } else {
        sql += std::string(" ORDER BY json_extract(data, ?) COLLATE NOCASE") + dir + ", seq" + dir;
        rowParams.emplace_back(jsonPath(query.sortMember));
    }
    if (query.limit > 0) {
        const long long page = query.page < 1 ? 1 : query.page;
        sql += " LIMIT ? OFFSET ?";
        rowParams.emplace_back(static_cast<std::int64_t>(query.limit));
        rowParams.emplace_back(static_cast<std::int64_t>((page - 1) * query.limit));
    }
    for (const auto& row : m_db.query(sql, rowParams)) result.rows.push_back(Json::parse(dbText(row[0])));
    return result;
}

std::optional<Json> Store::get(const std::string& collection, const std::string& id,
                               const std::optional<std::string>& userId) {
    const auto rows = m_db.query("SELECT data, user_id FROM records WHERE collection = ? AND id = ?", {collection, id});
    if (rows.empty()) return std::nullopt;
    if (userId && dbText(rows[0][1]) != *userId) return std::nullopt;
    return Json::parse(dbText(rows[0][0]));
}

Json Store::create(const std::string& collection, Json body) {
    std::string id = keyText(body, "id");
    if (id.empty()) {
        id = newUuid();
        body["id"] = id;
    }
    const auto created = body.find("created_at");
    if (created == body.end() || created->is_null() || (created->is_string() && created->get<std::string>().empty()))
        body["created_at"] = nowIso();
    const std::string createdAt = valueText(body["created_at"]);
    const std::string userId = keyText(body, "user_id");
    return m_db.transaction([&] {
        if (!m_db.query("SELECT 1 FROM records WHERE collection = ? AND id = ?", {collection, id}).empty())
            throw StoreConflict("A record with this id already exists");
        m_db.exec("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)",
                  {collection, id, userId, createdAt, dumpJson(body)});
        return body;
    });
}

std::optional<Json> Store::update(const std::string& collection, const std::string& id, const Json& patch,
                                  const std::optional<std::string>& userId) {
    return m_db.transaction([&]() -> std::optional<Json> {
        auto record = get(collection, id, userId);
        if (!record) return std::nullopt;
        for (const auto& [key, value] : patch.items()) {
            // The id and the owning shop name the record; a body cannot move it elsewhere.
            if (key == "id" || key == "user_id") continue;
            (*record)[key] = value;
        }
        m_db.exec("UPDATE records SET data = ? WHERE collection = ? AND id = ?", {dumpJson(*record), collection, id});
        return record;
    });
}

bool Store::remove(const std::string& collection, const std::string& id, const std::optional<std::string>& userId) {
    if (userId)
        return m_db.exec("DELETE FROM records WHERE collection = ? AND id = ? AND user_id = ?",
                         {collection, id, *userId}) > 0;
    return m_db.exec("DELETE FROM records WHERE collection = ? AND id = ?", {collection, id}) > 0;
}
