// The customer order lists: GET /api/prescriptions and GET /api/repairing, paged, searched,
// filtered and sorted by the backend. The records stay in the generic store (routes_collections
// serves one record, writes and deletions); triggers keep a projection of each order's list
// columns beside it (`order_rows`), indexed per sort key, so a page of 100,000 orders is a walk
// down an index instead of a scan over JSON texts.
//
// Query (every key optional but the shop): user_id, q (name, WhatsApp, contact or serial, any
// case), page (from 1), limit (all rows without one), sortBy (name, whatsapp_number, serial,
// balance, status, date, created_at), sortDir (ASC or DESC), dateFrom/dateTo (yyyy-MM-dd, on the
// order's date, else its creation day), status (pending, completed, cancelled), gender,
// fulfillment (Self-Collection, Delivery), birthday (today, this_week: Monday to Sunday of this
// week, this_month, or MM-dd), balance ("Remaining Balance > 0": above 0, so a credit does not
// count; "Fully Cleared (Zero Balance)": exactly 0). An unknown sort key or filter value lists as
// if it were not given: a read error would reach the application as a silent cache answer.
// Ties are broken by id, so pages never overlap and the application can merge both kinds in the
// very same order.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string member(const char* key) {
    return std::string("json_extract(NEW.data, '$.\"") + key + "\"')";
}
// A member as text; "" when missing or null.
std::string textOf(const char* key) { return "coalesce(CAST(" + member(key) + " AS TEXT), '')"; }
std::string lowerText(const char* key) { return "lower(" + textOf(key) + ")"; }

// The status word the application shows for a record (CustomerItem::normaliseStatus).
std::string statusExpr() {
    const std::string raw = "lower(trim(coalesce(CAST(" + member("status") + " AS TEXT), CAST(" +
                            member("order_status") + " AS TEXT), CAST(" + member("fulfillment_status") +
                            " AS TEXT), CAST(" + member("delivery_status") +
                            " AS TEXT), 'pending'), ' ' || char(9) || char(10) || char(13)))";
    return "CASE " + raw +
           " WHEN 'complete' THEN 'completed' WHEN 'done' THEN 'completed' WHEN 'delivered' THEN 'completed'"
           " WHEN 'deliver' THEN 'completed' WHEN 'ready for pickup' THEN 'ready' WHEN 'ready_for_pickup' THEN"
           " 'ready' WHEN 'canceled' THEN 'cancelled' WHEN '' THEN 'pending' ELSE " +
           raw + " END";
}

std::string projectionSelect() {
    return "SELECT NEW.seq, NEW.collection, NEW.user_id, NEW.id, NEW.created_at, coalesce(nullif(" + textOf("date") +
           ", ''), NEW.created_at), " + lowerText("name") + ", " + lowerText("whatsapp_number") + ", " +
           lowerText("serial") + ", " + statusExpr() + ", coalesce(CAST(" + member("balance") +
           " AS REAL), 0), lower(trim(" + textOf("gender") + ")), lower(coalesce(nullif(trim(" +
           textOf("fulfillment_mode") + "), ''), 'Self-Collection')), strftime('%m-%d', " + member("dob") +
           "), lower(" + textOf("name") + " || char(31) || " + textOf("whatsapp_number") + " || char(31) || " +
           textOf("contact_number") + " || char(31) || " + textOf("serial") + ")";
}

const char* const kColumns =
    "seq, collection, user_id, id, created_at, order_date, name_key, whatsapp_key, serial_key, status_key, "
    "balance, gender_key, fulfillment_key, dob_md, search_text";

void createSchema(Db& db) {
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS order_rows (
            seq             INTEGER PRIMARY KEY,
            collection      TEXT NOT NULL,
            user_id         TEXT NOT NULL,
            id              TEXT NOT NULL,
            created_at      TEXT NOT NULL,
            order_date      TEXT NOT NULL,
            name_key        TEXT NOT NULL,
            whatsapp_key    TEXT NOT NULL,
            serial_key      TEXT NOT NULL,
            status_key      TEXT NOT NULL,
            balance         REAL NOT NULL,
            gender_key      TEXT NOT NULL,
            fulfillment_key TEXT NOT NULL,
            dob_md          TEXT,
            search_text     TEXT NOT NULL
        );
        CREATE INDEX IF NOT EXISTS order_rows_created ON order_rows (collection, user_id, created_at, id);
        CREATE INDEX IF NOT EXISTS order_rows_date ON order_rows (collection, user_id, order_date, id);
        CREATE INDEX IF NOT EXISTS order_rows_name ON order_rows (collection, user_id, name_key, id);
        CREATE INDEX IF NOT EXISTS order_rows_whatsapp ON order_rows (collection, user_id, whatsapp_key, id);
        CREATE INDEX IF NOT EXISTS order_rows_serial ON order_rows (collection, user_id, serial_key, id);
        CREATE INDEX IF NOT EXISTS order_rows_status ON order_rows (collection, user_id, status_key, id);
        CREATE INDEX IF NOT EXISTS order_rows_balance ON order_rows (collection, user_id, balance, id);
    )");
    const std::string when = " WHEN NEW.collection IN ('prescriptions', 'repairing') BEGIN INSERT OR REPLACE INTO "
                             "order_rows (" + std::string(kColumns) + ") " + projectionSelect() + "; END;";
    db.execScript("CREATE TRIGGER IF NOT EXISTS order_rows_insert AFTER INSERT ON records" + when);
    db.execScript("CREATE TRIGGER IF NOT EXISTS order_rows_update AFTER UPDATE ON records" + when);
    db.execScript("CREATE TRIGGER IF NOT EXISTS order_rows_delete AFTER DELETE ON records"
                  " WHEN OLD.collection IN ('prescriptions', 'repairing')"
                  " BEGIN DELETE FROM order_rows WHERE seq = OLD.seq; END;");
    // Records stored before the projection existed.
    db.execScript("INSERT OR IGNORE INTO order_rows (" + std::string(kColumns) + ") " +
                  [] {
                      std::string s = projectionSelect();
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
                  }() +
                  " FROM records WHERE collection IN ('prescriptions', 'repairing')");
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Sort keys and their columns, a fixed list.
const char* sortColumn(const std::string& sortBy) {
    static const std::vector<std::pair<const char*, const char*>> keys{
        {"name", "name_key"},     {"whatsapp_number", "whatsapp_key"}, {"serial", "serial_key"},
        {"balance", "balance"},   {"status", "status_key"},            {"date", "order_date"},
        {"created_at", "created_at"}};
    for (const auto& [key, column] : keys)
        if (sortBy == key) return column;
    return "created_at";
}

bool isDay(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::string monthDay(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d", t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::tm localDay(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

void addBirthday(const std::string& value, std::string& where, std::vector<DbValue>& params) {
    const std::time_t now = std::time(nullptr);
    const std::tm today = localDay(now);
    if (value == "today") {
        where += " AND dob_md = ?";
        params.emplace_back(monthDay(today));
    } else if (value == "this_week") {
        // Monday to Sunday of the current week; noon steps keep clear of daylight-saving shifts.
        std::tm noon = today;
        noon.tm_hour = 12;
        noon.tm_min = noon.tm_sec = 0;
        const std::time_t base = std::mktime(&noon);
        const int sinceMonday = (today.tm_wday + 6) % 7;
        where += " AND dob_md IN (?, ?, ?, ?, ?, ?, ?)";
        for (int d = 0; d < 7; ++d) params.emplace_back(monthDay(localDay(base + (d - sinceMonday) * 86400)));
    } else if (value == "this_month") {
        where += " AND substr(dob_md, 1, 2) = ?";
        params.emplace_back(monthDay(today).substr(0, 2));
    } else if (value.size() == 5 && value[2] == '-' && std::isdigit(static_cast<unsigned char>(value[0])) &&
               std::isdigit(static_cast<unsigned char>(value[1])) && std::isdigit(static_cast<unsigned char>(value[3])) &&
               std::isdigit(static_cast<unsigned char>(value[4]))) {
        where += " AND dob_md = ?";
        params.emplace_back(value);
    }
}

void listOrders(Db& db, const std::string& collection, const httplib::Request& req, httplib::Response& res) {
    std::string where = " WHERE collection = ?";
    std::vector<DbValue> params{collection};
    const std::optional<std::string> shop =
        t_requestShop.empty() ? queryParam(req, "user_id") : std::optional<std::string>(t_requestShop);
    if (shop) {
        where += " AND user_id = ?";
        params.emplace_back(*shop);
    }
    if (const auto q = queryParam(req, "q"); q && !q->empty()) {
        where += " AND instr(search_text, lower(?)) > 0";
        params.emplace_back(*q);
    }
    if (const auto from = queryParam(req, "dateFrom"); from && isDay(*from)) {
        where += " AND substr(order_date, 1, 10) >= ?";
        params.emplace_back(*from);
    }
    if (const auto to = queryParam(req, "dateTo"); to && isDay(*to)) {
        where += " AND substr(order_date, 1, 10) <= ?";
        params.emplace_back(*to);
    }
    if (const auto status = queryParam(req, "status")) {
        const std::string s = lowerAscii(*status);
        if (s == "pending" || s == "completed" || s == "cancelled") {
            where += " AND status_key = ?";
            params.emplace_back(s);
        }
    }
    if (const auto gender = queryParam(req, "gender")) {
        const std::string g = lowerAscii(*gender);
        if (g == "male" || g == "female" || g == "other") {
            where += " AND gender_key = ?";
            params.emplace_back(g);
        }
    }
    if (const auto mode = queryParam(req, "fulfillment")) {
        const std::string f = lowerAscii(*mode);
        if (f == "self-collection" || f == "delivery") {
            where += " AND fulfillment_key = ?";
            params.emplace_back(f);
        }
    }
    if (const auto birthday = queryParam(req, "birthday")) addBirthday(*birthday, where, params);
    if (const auto balance = queryParam(req, "balance")) {
        if (*balance == "Remaining Balance > 0") where += " AND balance > 0";
        else if (*balance == "Fully Cleared (Zero Balance)") where += " AND balance = 0";
    }

    const std::string sortBy = queryParam(req, "sortBy").value_or("");
    const std::string column = sortColumn(sortBy);
    // An unknown sort key lists as if none were given: newest first.
    const bool known = column != std::string("created_at") || sortBy == "created_at";
    const bool ascending = known && lowerAscii(queryParam(req, "sortDir").value_or("")) == "asc";
    const long long limit = std::max(0LL, queryInt(req, "limit").value_or(0));
    const long long page = std::max(1LL, queryInt(req, "page").value_or(1));

    Json out = Json::object();
    out["data"] = Json::array();
    long long total = 0;
    db.transaction([&] {
        const auto count = db.query("SELECT COUNT(*) FROM order_rows" + where, params);
        total = count.empty() ? 0 : dbInt(count[0][0]);
        const char* dir = ascending ? " ASC" : " DESC";
        std::string sql = "SELECT (SELECT data FROM records WHERE records.seq = order_rows.seq) FROM order_rows" +
                          where + " ORDER BY " + column + dir + ", id" + dir;
        std::vector<DbValue> rowParams = params;
        if (limit > 0) {
            sql += " LIMIT ? OFFSET ?";
            rowParams.emplace_back(static_cast<std::int64_t>(limit));
            rowParams.emplace_back(static_cast<std::int64_t>((page - 1) * limit));
        }
        for (const auto& row : db.query(sql, rowParams)) out["data"].push_back(Json::parse(dbText(row[0])));
    });
    out["total"] = total;
    out["pageInfo"] = Json{{"total", total}, {"page", limit > 0 ? page : 1}, {"limit", limit > 0 ? limit : total}};
    sendJson(res, 200, out);
}

} // namespace

void registerCustomerRoutes(ServerContext& ctx) {
    createSchema(ctx.db);
    Db& db = ctx.db;
    for (const char* collection : {"prescriptions", "repairing"}) {
        const std::string name = collection;
        ctx.server.Get("/api/" + name + "/?", [&db, name](const httplib::Request& req, httplib::Response& res) {
            listOrders(db, name, req, res);
        });
    }
}
