// The spectacle-lens stock list and its stock adjustment:
//   GET  /api/inventory/lens               paged, filtered, searched and sorted list
//   POST /api/inventory/lens/adjust-stock  {lensId, delta, user_id} -> {newQty}
// One lens, writes and deletions stay with the generic collection (routes_collections.cpp).
// Triggers keep a narrow projection of each lens's list columns (`lens_rows`) beside the
// records, indexed per sort key, so that a page of a shop with tens of thousands of lenses is a
// walk down an index (or a scan of small rows) rather than JSON parsing of every record.
//
// List query (every key optional but the shop): user_id, page (from 1), limit (every row without
// one), q (case-insensitive substring of brand, sph or cyl, or the exact barcode), brand and type
// (exact; empty filters nothing), sortBy (created_at, brand, type, sph, cyl, axis, quantity,
// price, updated_at; sph and cyl by numeric value), sortDir ("asc", anything else descending).
// A sort key, page or limit that cannot be read lists as if it were not given: a 400 would reach
// the application as a silent cache answer.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr long long kMaxLimit = 1000000;

std::string member(const char* key) { return std::string("json_extract(NEW.data, '$.\"") + key + "\"')"; }
std::string textOf(const char* key) { return "coalesce(CAST(" + member(key) + " AS TEXT), '')"; }
std::string realOf(const char* key) { return "CAST(" + member(key) + " AS REAL)"; }

std::string projectionSelect() {
    return "SELECT NEW.seq, NEW.user_id, NEW.id, NEW.created_at, " + textOf("brand") + ", " + textOf("type") + ", " +
           "lower(" + textOf("brand") + "), lower(" + textOf("type") + "), " + "coalesce(" + realOf("sph") +
           ", 0), coalesce(" + realOf("cyl") + ", 0), " + realOf("axis") + ", coalesce(CAST(" + member("quantity") +
           " AS INTEGER), 0), " + realOf("price") + ", " + textOf("updated_at") + ", trim(" + textOf("barcode") +
           "), lower(" + textOf("brand") + " || char(31) || " + textOf("sph") + " || char(31) || " + textOf("cyl") + ")";
}

const char* const kColumns = "seq, user_id, id, created_at, brand, type, brand_key, type_key, sph, cyl, axis, "
                             "quantity, price, updated_at, barcode, search_text";

std::string withRecords(std::string s) {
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

void createSchema(Db& db) {
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS lens_rows (
            seq         INTEGER PRIMARY KEY,
            user_id     TEXT NOT NULL,
            id          TEXT NOT NULL,
            created_at  TEXT NOT NULL,
            brand       TEXT NOT NULL,
            type        TEXT NOT NULL,
            brand_key   TEXT NOT NULL,
            type_key    TEXT NOT NULL,
            sph         REAL NOT NULL,
            cyl         REAL NOT NULL,
            axis        REAL,
            quantity    INTEGER NOT NULL,
            price       REAL,
            updated_at  TEXT NOT NULL,
            barcode     TEXT NOT NULL,
            search_text TEXT NOT NULL
        );
        CREATE INDEX IF NOT EXISTS lens_rows_created ON lens_rows (user_id, created_at, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_brand_filter ON lens_rows (user_id, brand, type);
        CREATE INDEX IF NOT EXISTS lens_rows_type_filter ON lens_rows (user_id, type);
        CREATE INDEX IF NOT EXISTS lens_rows_brand ON lens_rows (user_id, brand_key, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_type ON lens_rows (user_id, type_key, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_sph ON lens_rows (user_id, sph, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_cyl ON lens_rows (user_id, cyl, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_axis ON lens_rows (user_id, axis, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_quantity ON lens_rows (user_id, quantity, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_price ON lens_rows (user_id, price, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_updated ON lens_rows (user_id, updated_at, seq);
        CREATE INDEX IF NOT EXISTS lens_rows_barcode ON lens_rows (user_id, barcode);
    )");
    const std::string when = " WHEN NEW.collection = 'lens' AND NEW.readable = 1 BEGIN INSERT OR REPLACE INTO lens_rows (" +
                             std::string(kColumns) + ") " + projectionSelect() + "; END;";
    db.execScript("CREATE TRIGGER IF NOT EXISTS lens_rows_insert AFTER INSERT ON records" + when);
    db.execScript("CREATE TRIGGER IF NOT EXISTS lens_rows_update AFTER UPDATE ON records" + when);
    db.execScript("CREATE TRIGGER IF NOT EXISTS lens_rows_delete AFTER DELETE ON records WHEN OLD.collection = 'lens'"
                  " BEGIN DELETE FROM lens_rows WHERE seq = OLD.seq; END;");
    // Lenses stored before the projection existed.
    db.execScript("INSERT OR IGNORE INTO lens_rows (" + std::string(kColumns) + ") " + withRecords(projectionSelect()) +
                  " FROM records WHERE collection = 'lens' AND readable = 1");
}

// The sort keys the list knows and the projection column each sorts by.
const char* sortColumn(const std::string& sortBy) {
    static const std::vector<std::pair<const char*, const char*>> keys{
        {"created_at", "created_at"}, {"brand", "brand_key"}, {"type", "type_key"},    {"sph", "sph"},
        {"cyl", "cyl"},               {"axis", "axis"},       {"quantity", "quantity"}, {"price", "price"},
        {"updated_at", "updated_at"}};
    for (const auto& [key, column] : keys)
        if (sortBy == key) return column;
    return nullptr;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Counts go out as JSON integers and ids as texts, whatever form a record was stored in.
void normaliseRow(Json& row) {
    if (const auto it = row.find("id"); it != row.end() && !it->is_string() && !it->is_null()) *it = valueText(*it);
    for (const char* key : {"quantity", "sold"}) {
        const auto it = row.find(key);
        if (it == row.end() || !it->is_number_float()) continue;
        const double v = it->get<double>();
        if (std::isfinite(v) && std::fabs(v) < 9.0e15) *it = static_cast<long long>(std::trunc(v));
    }
}

void listLenses(Db& db, const httplib::Request& req, httplib::Response& res) {
    std::string where = " WHERE 1";
    std::vector<DbValue> params;
    const std::optional<std::string> shop =
        t_requestShop.empty() ? queryParam(req, "user_id") : std::optional<std::string>(t_requestShop);
    if (shop) {
        where += " AND user_id = ?";
        params.emplace_back(*shop);
    }
    for (const char* filter : {"brand", "type"}) {
        if (const auto value = queryParam(req, filter); value && !value->empty()) {
            where += std::string(" AND ") + filter + " = ?";
            params.emplace_back(*value);
        }
    }
    if (const auto q = queryParam(req, "q"); q && !q->empty()) {
        where += " AND (instr(search_text, lower(?)) > 0 OR barcode = trim(?))";
        params.emplace_back(*q);
        params.emplace_back(*q);
    }

    const std::string sortBy = queryParam(req, "sortBy").value_or("");
    const char* known = sortColumn(sortBy);
    const std::string column = known ? known : "created_at";
    const bool ascending = known && lowerAscii(queryParam(req, "sortDir").value_or("")) == "asc";
    long long limit = 0;
    if (const auto l = queryInt(req, "limit")) limit = std::clamp(*l, 1LL, kMaxLimit);
    long long page = std::max(1LL, queryInt(req, "page").value_or(1));
    if (limit > 0 && page - 1 > std::numeric_limits<std::int64_t>::max() / limit) page = 1;

    // With a filter or a search the matching rows are few or must all be looked at anyway: they
    // are found through the filter index (or a scan) and sorted, rather than walked in sort order
    // one table lookup at a time until a page is full ("+" keeps SQLite off the sort index).
    const bool narrowed = where.find(" AND brand") != std::string::npos || where.find(" AND type") != std::string::npos ||
                          where.find("instr(") != std::string::npos;
    Json out = Json::object();
    out["data"] = Json::array();
    long long total = 0;
    db.transaction([&] {
        const char* dir = ascending ? " ASC" : " DESC";
        // The page's rows first, by their record numbers alone (their JSON only for the page). A
        // narrowed list is counted in the same pass that finds its rows.
        std::string sql = std::string("SELECT seq") + (narrowed ? ", COUNT(*) OVER ()" : "") + " FROM lens_rows" + where +
                          " ORDER BY " + (narrowed ? "+" : "") + column + dir + ", seq" + dir;
        std::vector<DbValue> rowParams = params;
        if (limit > 0) {
            sql += " LIMIT ? OFFSET ?";
            rowParams.emplace_back(static_cast<std::int64_t>(limit));
            rowParams.emplace_back(static_cast<std::int64_t>((page - 1) * limit));
        }
        const auto seqs = db.query(sql, rowParams);
        if (narrowed && !seqs.empty()) {
            total = dbInt(seqs[0][1]);
        } else {
            const auto count = db.query("SELECT COUNT(*) FROM lens_rows" + where, params);
            total = count.empty() ? 0 : dbInt(count[0][0]);
        }
        for (const auto& seq : seqs) {
            const auto stored = db.query("SELECT data FROM records WHERE seq = ?", {seq[0]});
            if (stored.empty()) continue;
            Json record = parseJsonText(dbText(stored[0][0]));
            if (record.is_discarded() || !record.is_object()) continue;
            normaliseRow(record);
            out["data"].push_back(std::move(record));
        }
    });
    out["total"] = total;
    out["pageInfo"] = Json{{"total", total}, {"page", limit > 0 ? page : 1}, {"limit", limit > 0 ? limit : total}};
    sendJson(res, 200, out);
}

// A JSON number that is a whole number; nullopt for anything else (2.5, "3", null, missing).
std::optional<long long> wholeNumber(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<long long>(d);
    }
    return std::nullopt;
}

const Json* memberOf(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// The stored quantity as a whole number (a text or real stored by an older client included).
long long storedQuantity(const Json& record) {
    const Json* q = memberOf(record, "quantity");
    if (!q) return 0;
    if (q->is_number_integer()) return q->get<long long>();
    if (q->is_number_float()) {
        const double d = q->get<double>();
        return std::isfinite(d) ? static_cast<long long>(std::trunc(d)) : 0;
    }
    if (q->is_string()) {
        try {
            std::size_t used = 0;
            const long long v = std::stoll(q->get<std::string>(), &used);
            return used == q->get<std::string>().size() ? v : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

void adjustStock(ServerContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto body = bodyObject(req, res);
    if (!body) return;
    const std::string named = valueText(body->value("user_id", Json()));
    if (!allowShop(named, res)) return;
    const std::string lensId = valueText(body->value("lensId", Json()));
    if (lensId.empty()) return sendMessage(res, 400, "lensId is required");
    const auto delta = wholeNumber(memberOf(*body, "delta"));
    if (!delta) return sendMessage(res, 400, "delta must be a whole number");
    std::optional<std::string> shop;
    if (!t_requestShop.empty()) shop = t_requestShop;
    else if (!named.empty()) shop = named;

    // Read, add and write in one transaction: two desks adjusting at once both count.
    std::optional<long long> newQty;
    bool outOfRange = false;
    ctx.db.transaction([&] {
        const auto record = ctx.store.get("lens", lensId, shop);
        if (!record) return;
        const long long before = storedQuantity(*record);
        if ((*delta > 0 && before > std::numeric_limits<long long>::max() - *delta) ||
            (*delta < 0 && before < std::numeric_limits<long long>::min() - *delta)) {
            outOfRange = true;
            return;
        }
        const long long after = before + *delta;
        Json patch = Json::object();
        patch["quantity"] = after;
        patch["updated_at"] = nowIso();
        if (ctx.store.update("lens", lensId, patch, shop)) newQty = after;
    });
    if (outOfRange) return sendMessage(res, 400, "delta is out of range");
    if (!newQty) return sendMessage(res, 404, "Lens not found");
    sendJson(res, 200, Json{{"success", true}, {"newQty", *newQty}});
}

} // namespace

void registerLensRoutes(ServerContext& ctx) {
    createSchema(ctx.db);
    Db& db = ctx.db;
    ctx.server.Get("/api/inventory/lens/?",
                   [&db](const httplib::Request& req, httplib::Response& res) { listLenses(db, req, res); });
    ctx.server.Post("/api/inventory/lens/adjust-stock/?",
                    [&ctx](const httplib::Request& req, httplib::Response& res) { adjustStock(ctx, req, res); });
}
