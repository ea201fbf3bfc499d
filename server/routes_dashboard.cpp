// The dashboard's month figures: GET /api/sales/totals.
//
// The figures need, per shop, sums over this month's and the last four weeks' sales, glasses
// orders and repair jobs, each customer's first order and the open balances. Reading those
// members out of 200,000 JSON texts per request would take far too long, so triggers keep one
// row of plain, indexed columns per such record (`dashboard_facts`) up to date as records are
// written; the request then only sums index ranges.
#include "auth_guard.h"
#include "cancelled_orders.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "order_guards.h"
#include "sql_functions.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

void sqlfn::amount(sqlite3_context* c, int, sqlite3_value** argv) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string t = type ? type : "";
    if (t == "integer" || t == "real") return sqlite3_result_double(c, sqlite3_value_double(argv[1]));
    double v = 0;
    if (t == "text") {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        if (!text || !readDecimalText(text, v)) v = 0;
    }
    sqlite3_result_double(c, v);
}

void sqlfn::instant(sqlite3_context* c, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    double t = 0;
    if (text && readIsoInstant(text, t)) return sqlite3_result_double(c, t);
    sqlite3_result_null(c);
}

namespace {

constexpr const char* kSales = "sales";
constexpr const char* kOrders = "prescriptions";
constexpr const char* kRepairs = "repairing";

// The fact columns of one record row `r` (NEW in the triggers), by the rules of
// cancelled_orders.h: creation instant, the kind (a sale's type, that of a sale taken for an
// order or repair job read as order_guards.h reads it; "cancelled" for a cancelled
// order or repair job, else ""), its amount (sales) or what it counts for (orders, repairs: the
// amount payable), the open balance of an order or repair that is neither completed nor
// cancelled, and the customer of an order or repair job (its contact number, else its name).
std::string factValues(const std::string& r) {
    const auto member = [&](const char* name) { return "json_extract(" + r + ".data, '$." + name + "')"; };
    const auto amount = [&](const char* name) {
        return std::string("qrd_amount(json_type(") + r + ".data, '$." + name + "'), " + member(name) + ")";
    };
    return r + ".seq, " + r + ".collection, " + r + ".user_id, qrd_instant(" + r + ".created_at), " +
           "CASE WHEN " + r + ".collection = 'sales' THEN COALESCE(" + orderguards::saleOrderKindSql(r) + ", CAST(" +
           member("type") + " AS TEXT), '') WHEN " + cancelledRecordSql(r) + " THEN 'cancelled' ELSE '' END, " +
           "CASE WHEN " + r + ".collection = 'sales' THEN " + amount("amount") + " ELSE " + orderPayableSql(r) +
           " END, " +
           "CASE WHEN " + r + ".collection <> 'sales' AND " + orderStatusSql(r) + " <> 'completed' AND NOT " +
           cancelledRecordSql(r) + " AND " + amount("balance") + " > 0 THEN " + amount("balance") + " ELSE 0 END, " +
           "CASE WHEN " + r + ".collection <> 'sales' THEN COALESCE(NULLIF(trim(CAST(" + member("contact_number") +
           " AS TEXT)), ''), NULLIF(trim(CAST(" + member("name") + " AS TEXT)), ''), '') ELSE '' END";
}

const std::string kTracked = "('sales', 'prescriptions', 'repairing')";

void createDashboardFacts(Db& db) {
    const std::string insert =
        "INSERT OR REPLACE INTO dashboard_facts (seq, collection, user_id, at, kind, amount, open_balance, customer) "
        "SELECT ";
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS dashboard_facts (
            seq          INTEGER PRIMARY KEY,
            collection   TEXT NOT NULL,
            user_id      TEXT NOT NULL,
            at           REAL,
            kind         TEXT NOT NULL,
            amount       REAL NOT NULL,
            open_balance REAL NOT NULL,
            customer     TEXT NOT NULL
        );
        CREATE INDEX IF NOT EXISTS dashboard_facts_by_time ON dashboard_facts (user_id, collection, at);
        CREATE INDEX IF NOT EXISTS dashboard_facts_by_customer ON dashboard_facts (user_id, collection, customer, at);
        CREATE INDEX IF NOT EXISTS dashboard_facts_open ON dashboard_facts (user_id, open_balance) WHERE open_balance > 0;
        DROP TRIGGER IF EXISTS dashboard_facts_insert;
        DROP TRIGGER IF EXISTS dashboard_facts_update;
        DROP TRIGGER IF EXISTS dashboard_facts_delete;
    )");
    // A record that SQLite's JSON functions cannot read has no facts, as it has no row in the lists.
    db.execScript("CREATE TRIGGER dashboard_facts_insert AFTER INSERT ON records WHEN NEW.collection IN " + kTracked +
                  " AND NEW.readable = 1 BEGIN " + insert + factValues("NEW") + "; END;");
    db.execScript("CREATE TRIGGER dashboard_facts_update AFTER UPDATE ON records WHEN NEW.collection IN " + kTracked +
                  " AND NEW.readable = 1 BEGIN " + insert + factValues("NEW") + "; END;");
    db.execScript("CREATE TRIGGER dashboard_facts_delete AFTER DELETE ON records"
                  " BEGIN DELETE FROM dashboard_facts WHERE seq = OLD.seq; END;");
    // Built from the records when missing or of an earlier definition (see Db::derivedTablesCurrent).
    if (db.derivedTablesCurrent()) return;
    db.transaction([&] {
        db.exec("DELETE FROM dashboard_facts");
        db.exec(insert + factValues("r") + " FROM records AS r WHERE r.collection IN " + kTracked + " AND r.readable = 1");
    });
}

Json totalsFor(Db& db, const std::string& shop) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday = 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    const double monthStart = static_cast<double>(std::mktime(&local));
    const double end = static_cast<double>(now) + 0.999; // "now" includes this second's fractions
    constexpr double week = 7 * 24 * 3600.0;

    return db.transaction([&] {
        const auto sales = db.query(
            "SELECT TOTAL(CASE WHEN kind <> 'expense' THEN amount END), TOTAL(CASE WHEN kind = 'expense' THEN amount END),"
            " TOTAL(CASE WHEN kind = 'product' THEN amount END)"
            " FROM dashboard_facts WHERE user_id = ?1 AND collection = 'sales' AND at >= ?2 AND at <= ?3",
            {shop, monthStart, end});
        // A cancelled order or repair job books nothing.
        const auto booked = db.query(
            "SELECT TOTAL(amount) FROM dashboard_facts"
            " WHERE user_id = ?1 AND collection IN ('prescriptions', 'repairing') AND at >= ?2 AND at <= ?3"
            " AND kind <> 'cancelled'",
            {shop, monthStart, end});

        // Four spans of 7 days ending now, oldest first: (end - 28d, end - 21d], ...
        std::string weekSums;
        for (int k = 0; k < 4; ++k) {
            weekSums += k ? ", " : "";
            weekSums += "TOTAL(CASE WHEN at > ?" + std::to_string(2 + k) + " AND at <= ?" + std::to_string(3 + k) +
                        " THEN amount END)";
        }
        std::vector<DbValue> weekParams{shop};
        for (int k = 0; k <= 4; ++k) weekParams.emplace_back(end - (4 - k) * week);
        const auto weeks = db.query("SELECT " + weekSums +
                                        " FROM dashboard_facts WHERE user_id = ?1"
                                        " AND collection IN ('sales', 'prescriptions', 'repairing')"
                                        " AND at > ?2 AND at <= ?6 AND ((collection IN ('prescriptions', 'repairing')"
                                        "  AND kind <> 'cancelled') OR (collection = 'sales' AND kind = 'product'))",
                                    weekParams);

        const auto growth = db.query(
            "SELECT COUNT(DISTINCT f.customer) FROM dashboard_facts AS f"
            " WHERE f.user_id = ?1 AND f.collection = 'prescriptions' AND f.at >= ?2 AND f.at <= ?3 AND f.customer <> ''"
            " AND f.kind <> 'cancelled'"
            " AND NOT EXISTS (SELECT 1 FROM dashboard_facts AS g WHERE g.user_id = ?1 AND g.collection = 'prescriptions'"
            "                 AND g.customer = f.customer AND g.at < ?2 AND g.kind <> 'cancelled')",
            {shop, monthStart, end});
        // Debtors are customers: two open orders of one customer count once. A record that names
        // no customer at all is a debtor of its own.
        const auto open = db.query(
            "SELECT TOTAL(open_balance), COUNT(DISTINCT NULLIF(customer, '')) + COUNT(CASE WHEN customer = '' THEN 1 END)"
            " FROM dashboard_facts WHERE user_id = ?1 AND open_balance > 0",
            {shop});

        Json out = Json::object();
        out["monthlyRevenue"] = firstRowReal(sales, 2) + firstRowReal(booked, 0);
        out["customerGrowth"] = growth.empty() ? 0 : dbInt(growth[0][0]);
        out["pendingAccounts"] = firstRowReal(open, 0);
        out["debtorCount"] = open.empty() ? 0 : dbInt(open[0][1]);
        out["storeExpenses"] = firstRowReal(sales, 1);
        out["totalCashIn"] = firstRowReal(sales, 0);
        out["weeklyRevenue"] = Json::array();
        for (std::size_t k = 0; k < 4; ++k) out["weeklyRevenue"].push_back(firstRowReal(weeks, k));
        return out;
    });
}

} // namespace

void registerDashboardRoutes(ServerContext& ctx) {
    createDashboardFacts(ctx.db);
    // Before the sales collection's "/api/sales/{id}", which would take "totals" for an id.
    ctx.server.Get(R"(/api/sales/totals/?)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        sendJson(res, 200, totalsFor(ctx.db, shop));
    });
}
