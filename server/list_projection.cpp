#include "list_projection.h"

#include "sql_functions.h"

#include <sqlite3.h>


namespace projection {

namespace {

// A filter that leaves at most this many rows is sorted from its own index (a bounded sort);
// more rows are found by walking the sort index, which stops once the page is full.
constexpr long long kSortAtMost = 10000;

// Rows counted by qrd_tally() in the statement running on this thread. A bounded sort feeds
// every matching row to the sorter, and the sorter works out each row's sort keys; a tally as a
// sort key (always 0, so the order is the same) therefore counts the matching rows in the pass
// that sorts them, which spares the count its own walk over every hit.
thread_local long long tallied = 0;


std::string searchTable(const ListLayout& layout) { return layout.table + "_search"; }
std::string countsTable(const ListLayout& layout) { return layout.table + "_counts"; }

std::string joined(const std::vector<std::string>& parts, const std::string& glue) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? glue : "") + parts[i];
    return out;
}

std::string collectionList(const ListLayout& layout) {
    std::vector<std::string> quoted;
    for (const auto& c : layout.collections) quoted.push_back("'" + c + "'");
    return "(" + joined(quoted, ", ") + ")";
}

std::string columnNames(const ListLayout& layout) {
    std::string s = "seq";
    for (const auto& c : layout.columns) s += ", " + c.name;
    return s;
}

std::string overRecords(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 4, "NEW.") == 0) {
            out += "records.";
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The projected rows: one per record of the inner select (over NEW, or over `records` with
// `overStored`, `tail` being its FROM/WHERE); the derived columns are worked out from the others.
std::string projectedRows(const ListLayout& layout, bool overStored, const std::string& tail) {
    std::string inner = "SELECT NEW.seq AS seq";
    bool derived = false;
    for (const auto& c : layout.columns) {
        if (c.derived) derived = true;
        else inner += ", " + c.expr + " AS " + c.name;
    }
    if (overStored) inner = overRecords(inner);
    inner += tail;
    if (!derived) return inner;
    std::string outer = "SELECT seq";
    for (const auto& c : layout.columns) outer += ", " + (c.derived ? c.expr : c.name);
    return outer + " FROM (" + inner + ")";
}

// Projects the stored records of the list's collections (those not projected yet, with
// `missingOnly`).
std::string fillFromRecords(const ListLayout& layout, bool missingOnly) {
    return "INSERT INTO " + layout.table + " (" + columnNames(layout) + ") " +
           projectedRows(layout, true,
                         " FROM records WHERE collection IN " + collectionList(layout) + " AND readable = 1" +
                             (missingOnly ? " AND NOT EXISTS (SELECT 1 FROM " + layout.table + " WHERE seq = records.seq)" : ""));
}

// Every statement that builds the projection, in order: the table filled from the records, then
// its indexes, search table and counts (built in bulk, far quicker than row by row), then the
// triggers that keep them. The text is the projection's version.
std::vector<std::string> schema(const ListLayout& layout) {
    std::vector<std::string> sql;
    std::string table = "CREATE TABLE " + layout.table + " (seq INTEGER PRIMARY KEY";
    for (const auto& c : layout.columns) table += ", " + c.name + (c.type.empty() ? "" : " " + c.type);
    sql.push_back(table + ")");
    sql.push_back(fillFromRecords(layout, false));
    for (const auto& [name, columns] : layout.indexes)
        sql.push_back("CREATE INDEX " + layout.table + "_" + name + " ON " + layout.table + " (" + columns + ")");

    // The projection's own triggers keep the search table and the counts.
    std::string onInsert, onDelete;
    if (!layout.searchColumn.empty()) {
        sql.push_back("CREATE VIRTUAL TABLE " + searchTable(layout) +
                      " USING fts5(body, tokenize = 'trigram case_sensitive 1')");
        sql.push_back("INSERT INTO " + searchTable(layout) + " (rowid, body) SELECT seq, " + layout.searchColumn + " FROM " +
                      layout.table);
        onInsert += " INSERT INTO " + searchTable(layout) + " (rowid, body) VALUES (NEW.seq, NEW." + layout.searchColumn + ");";
        onDelete += " DELETE FROM " + searchTable(layout) + " WHERE rowid = OLD.seq;";
    }
    if (!layout.countedColumns.empty()) {
        std::vector<std::string> fresh, old;
        for (const auto& c : layout.countedColumns) {
            fresh.push_back("NEW." + c);
            old.push_back(c + " IS OLD." + c);
        }
        const std::string counted = joined(layout.countedColumns, ", ");
        sql.push_back("CREATE TABLE " + countsTable(layout) + " (" + counted + ", n INTEGER NOT NULL, PRIMARY KEY (" +
                      counted + ")) WITHOUT ROWID");
        sql.push_back("INSERT INTO " + countsTable(layout) + " (" + counted + ", n) SELECT " + counted + ", COUNT(*) FROM " +
                      layout.table + " GROUP BY " + counted);
        onInsert += " INSERT INTO " + countsTable(layout) + " (" + counted + ", n) VALUES (" + joined(fresh, ", ") +
                    ", 1) ON CONFLICT (" + counted + ") DO UPDATE SET n = n + 1;";
        onDelete += " UPDATE " + countsTable(layout) + " SET n = n - 1 WHERE " + joined(old, " AND ") + ";";
    }
    if (!onInsert.empty()) {
        sql.push_back("CREATE TRIGGER " + layout.table + "_added AFTER INSERT ON " + layout.table + " BEGIN" + onInsert + " END");
        sql.push_back("CREATE TRIGGER " + layout.table + "_removed AFTER DELETE ON " + layout.table + " BEGIN" + onDelete + " END");
    }

    // The records' triggers. A change deletes the old row and projects the new one (rather than
    // replacing it), so that the projection's own triggers see both.
    const std::string insertRow = "INSERT INTO " + layout.table + " (" + columnNames(layout) + ") ";
    const std::string in = collectionList(layout);
    sql.push_back("CREATE TRIGGER " + layout.table + "_insert AFTER INSERT ON records WHEN NEW.collection IN " + in +
                  " AND NEW.readable = 1 BEGIN " + insertRow + projectedRows(layout, false, "") + "; END");
    sql.push_back("CREATE TRIGGER " + layout.table + "_update AFTER UPDATE ON records WHEN OLD.collection IN " + in +
                  " OR NEW.collection IN " + in + " BEGIN DELETE FROM " + layout.table + " WHERE seq = OLD.seq; " + insertRow +
                  projectedRows(layout, false, " WHERE NEW.collection IN " + in + " AND NEW.readable = 1") + "; END");
    sql.push_back("CREATE TRIGGER " + layout.table + "_delete AFTER DELETE ON records WHEN OLD.collection IN " + in +
                  " BEGIN DELETE FROM " + layout.table + " WHERE seq = OLD.seq; END");
    return sql;
}

// The tables and triggers that schema() makes.
std::vector<std::string> builtNames(const ListLayout& layout) {
    std::vector<std::string> names{layout.table, layout.table + "_insert", layout.table + "_update",
                                   layout.table + "_delete"};
    if (!layout.searchColumn.empty()) names.push_back(searchTable(layout));
    if (!layout.countedColumns.empty()) names.push_back(countsTable(layout));
    if (!layout.searchColumn.empty() || !layout.countedColumns.empty()) {
        names.push_back(layout.table + "_added");
        names.push_back(layout.table + "_removed");
    }
    return names;
}

std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

std::string member(const char* key) { return std::string("json_extract(NEW.data, '$.\"") + key + "\"')"; }
std::string textOf(const char* key) { return "coalesce(CAST(" + member(key) + " AS TEXT), '')"; }
std::string lowerTextOf(const char* key) { return "lower(" + textOf(key) + ")"; }
std::string realOf(const char* key) { return "CAST(" + member(key) + " AS REAL)"; }
std::string searchTextOf(const std::vector<const char*>& keys) {
    std::string s = "lower(";
    for (std::size_t i = 0; i < keys.size(); ++i)
        s += (i ? " || char(31) || " : "") + std::string("substr(") + textOf(keys[i]) + ", 1, " +
             std::to_string(kMaxIndexedChars) + ")";
    return s + ")";
}

void install(Db& db, const ListLayout& layout) {
    const std::vector<std::string> statements = schema(layout);
    const std::string version = joined(statements, ";\n");
    db.transaction([&] {
        db.execScript("CREATE TABLE IF NOT EXISTS list_projections (name TEXT PRIMARY KEY, definition TEXT NOT NULL)");
        const auto stored = db.query("SELECT definition FROM list_projections WHERE name = ?", {layout.table});
        // Of this definition, and whole: a table or trigger of it that has gone (the records'
        // triggers are dropped when one no longer prepares, Store::dropBrokenTriggers) has it
        // built again.
        bool current = !stored.empty() && dbText(stored[0][0]) == version;
        for (const std::string& name : builtNames(layout)) {
            if (!current) break;
            current = !db.query("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'trigger') AND name = ?", {name}).empty();
        }
        if (current) {
            // Records written by a server of an earlier version, whose triggers may have kept
            // this projection differently, come in once (see Db::derivedTablesCurrent).
            if (!db.derivedTablesCurrent()) db.exec(fillFromRecords(layout, true));
            return;
        }
        // A projection of an earlier definition (or none): built again from the records.
        for (const char* suffix : {"_insert", "_update", "_delete", "_added", "_removed"})
            db.execScript("DROP TRIGGER IF EXISTS " + quotedIdentifier(layout.table + suffix));
        for (const std::string& table : {searchTable(layout), countsTable(layout), layout.table})
            db.execScript("DROP TABLE IF EXISTS " + quotedIdentifier(table));
        for (const auto& statement : statements) db.execScript(statement);
        db.exec("INSERT OR REPLACE INTO list_projections (name, definition) VALUES (?, ?)", {layout.table, version});
    });
}

std::optional<std::string> searchPhrase(const std::string& q) {
    int characters = 0;
    std::string phrase = "\"";
    for (char c : q) {
        // FTS5 reads a query only up to a NUL.
        if (c == '\0') return std::nullopt;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    if (characters < 3) return std::nullopt;
    return phrase + "\"";
}

Page page(Db& db, const PageQuery& q) {
    const ListLayout& layout = *q.layout;
    std::string scope = " WHERE 1";
    for (const auto& [column, value] : q.scope) scope += " AND " + column + " = ?";
    std::vector<DbValue> params;
    for (const auto& [column, value] : q.scope) params.push_back(value);
    params.insert(params.end(), q.filterParams.begin(), q.filterParams.end());

    // Walking the list in order: the search is checked row by row.
    std::string walkWhere = scope + q.filters;
    std::vector<DbValue> walkParams = params;
    if (!q.search.empty()) {
        walkWhere += " AND (instr(" + layout.searchColumn + ", lower(?)) > 0" +
                     std::string(q.barcodeHits ? " OR barcode = trim(?))" : ")");
        walkParams.emplace_back(q.search);
        if (q.barcodeHits) walkParams.emplace_back(q.search);
    }

    // The narrow way in, when there is one: the rows the search table finds (and an exact
    // barcode), or the filter's own index.
    std::optional<std::string> narrowFrom, narrowWhere, hitsSql;
    std::vector<DbValue> narrowParams, hitsParams;
    const std::optional<std::string> phrase = layout.searchColumn.empty() ? std::nullopt : searchPhrase(q.search);
    if (!q.search.empty() && phrase) {
        hitsSql = "SELECT rowid FROM " + searchTable(layout) + " WHERE " + searchTable(layout) + " MATCH ?";
        hitsParams.emplace_back(*phrase);
        if (q.barcodeHits) {
            *hitsSql += " UNION SELECT seq FROM " + layout.table + scope + " AND barcode = trim(?)";
            for (const auto& [column, value] : q.scope) hitsParams.push_back(value);
            hitsParams.emplace_back(q.search);
        }
        // NOT INDEXED: the rows are reached by their numbers.
        narrowFrom = layout.table + " NOT INDEXED";
        narrowWhere = scope + q.filters + " AND seq IN (" + *hitsSql + ")";
        narrowParams = params;
        narrowParams.insert(narrowParams.end(), hitsParams.begin(), hitsParams.end());
    } else if (!q.narrowIndex.empty()) {
        narrowFrom = layout.table + " INDEXED BY " + q.narrowIndex;
        narrowWhere = walkWhere;
        narrowParams = walkParams;
    }

    const auto addOrderAndLimit = [&](std::string& sql, std::vector<DbValue>& rowParams, const char* firstKey) {
        sql += std::string(" ORDER BY ") + firstKey + q.orderBy;
        rowParams.insert(rowParams.end(), q.orderParams.begin(), q.orderParams.end());
        if (q.limit > 0) {
            sql += " LIMIT ? OFFSET ?";
            rowParams.emplace_back(static_cast<std::int64_t>(q.limit));
            rowParams.emplace_back(static_cast<std::int64_t>(q.offset));
        }
    };

    Page out;
    // When the search table finds few rows in all, the shop's hits are fewer still: they are
    // sorted and counted in one pass.
    if (!q.total && hitsSql) {
        const auto hits = db.query("SELECT COUNT(*) FROM (" + *hitsSql + ")", hitsParams);
        if (!hits.empty() && dbInt(hits[0][0]) <= kSortAtMost) {
            std::string sql = "SELECT seq FROM " + *narrowFrom + *narrowWhere;
            std::vector<DbValue> rowParams = narrowParams;
            // The tally leads the keys: no index can give that order, so every hit goes through the sorter.
            addOrderAndLimit(sql, rowParams, "qrd_tally(), ");
            tallied = 0;
            for (const auto& row : db.query(sql, rowParams)) out.seqs.push_back(dbInt(row[0]));
            out.total = tallied;
            return out;
        }
    }

    if (q.total) {
        out.total = *q.total;
    } else {
        const auto count = narrowFrom ? db.query("SELECT COUNT(*) FROM " + *narrowFrom + *narrowWhere, narrowParams)
                                      : db.query("SELECT COUNT(*) FROM " + layout.table + walkWhere, walkParams);
        out.total = count.empty() ? 0 : dbInt(count[0][0]);
    }
    if (out.total == 0 || (q.limit > 0 && q.offset >= out.total)) return out;

    const bool sortFew = narrowFrom && out.total <= kSortAtMost;
    std::string sql = sortFew ? "SELECT seq FROM " + *narrowFrom + *narrowWhere
                              : "SELECT seq FROM " + layout.table + (q.sortIndex.empty() ? "" : " INDEXED BY " + q.sortIndex) +
                                    walkWhere;
    std::vector<DbValue> rowParams = sortFew ? narrowParams : walkParams;
    addOrderAndLimit(sql, rowParams, "");
    for (const auto& row : db.query(sql, rowParams)) out.seqs.push_back(dbInt(row[0]));
    return out;
}

} // namespace projection

void sqlfn::tally(sqlite3_context* ctx, int, sqlite3_value**) {
    ++projection::tallied;
    sqlite3_result_int(ctx, 0);
}
