// The stock financial audit: GET /api/inventory/financial-audit?user_id=[&start_date=][&end_date=]
// Registered before the generic collections. One object: `framesStats`, `lensesStats`,
// `contactLensesStats`, `productsStats` (ten members each) and the fifteen summary figures;
// counts are JSON integers, money JSON numbers. 400 {message} for a date that is not "yyyy-MM-dd".
//
// Stock now, per category (frames, spectacle lenses, contact lenses, products):
//   types     = the category's records
//   units     = Σ `quantity` (frames: `stock_quantity`); a stock below 0 counts 0
//   cost      = Σ units × `purchase_price`
//   retail    = Σ units × `price` (spectacle and contact lenses) or `selling_price` (frames, products)
//   profit    = retail − cost; margin = profit ÷ retail × 100; WAC = cost ÷ units
//               (a zero divisor gives 0)
//   low stock = the lists' marks: a spectacle lens at 5 or fewer, a contact lens at 0 or fewer, a
//               frame whose `min_stock_level` is above 0 with its stock at or below it, a product
//               at 5 or fewer
//   dead stock = in stock, created more than 90 days ago, and named by no sale item (its `id`) and
//               no glasses order (`frame_id`, `lens_id`) of the last 90 days
//   The summary holds the sums; its margin comes from the summed profit and retail.
//
// Realised, over the sales of the period other than `type` "expense": a sale's day is the first
// ten characters of its `date`, else the local day of its `created_at`; it counts from `start_date`
// to `end_date`, both inclusive, each optional.
//   revenue   = Σ `amount`
//   items     = the sale's `products_json` list (a JSON text, or a list); an item without
//               `quantity` counts 1; its unit `amount` is a number or a text holding one
//   COGS      = the cost of what the period's sales and glasses orders took out of stock, against
//               the revenue of the same period (an order's money comes in through its advance and
//               balance sales, its frame and lenses leave stock on the order's day):
//               Σ item quantity × `purchase_price` of the stock record the item's `id` names (0
//               when it names none), over the period's sales, plus
//               Σ `purchase_price` of each frame and lens (one piece per id of `frame_id` and
//               `lens_id`, split at "|||") of the glasses orders whose local creation day lies in
//               the period
//   A cancelled order (cancelled_orders.h) counts nowhere: its frames and lenses are not in COGS
//   (nor stock that moved), and the sales taken for it (order_guards.h: type "prescription", its
//   serial) are in neither revenue, items, units nor earners.
//   net       = revenue − COGS; margin = net ÷ revenue × 100 (0 without revenue)
//   units sold = the pieces that left stock: Σ item quantity over the period's sales, plus one per
//               frame and lens of the period's glasses orders that names a stock record
//   top earner (Σ quantity × unit amount) and most sold (Σ quantity) by the item's `name` (else
//   `product`); ties go to the alphabetically first name; "-" and 0 without sales.
//   A sale taken for a glasses order or a repair job (order_guards.h) holds money, not pieces (an advance, a change of it, a balance, repairing charges): it counts in
//   revenue only, its lines in neither items, units nor earners.
//
// Reading those members out of 140,000 JSON texts per request would take seconds, so triggers on
// `records` keep plain rows of them as records are written (`audit_stock`, `audit_sales`,
// `audit_items`, `audit_order_pieces`); a request sums index ranges.
#include "auth_guard.h"
#include "cancelled_orders.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "order_guards.h"
#include "sql_functions.h"
#include "stock_moves.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <string>

namespace {

struct Category {
    const char* key;        // member of the answer
    const char* name;       // its categoryName
    const char* collection; // where its records are stored
    const char* quantity;   // member holding the stock
    const char* retail;     // member holding the selling price
    const char* low;        // SQL: whether a record is at low stock (q = its stock)
};

const Category kCategories[] = {
    {"framesStats", "Frames", "frames", "stock_quantity", "selling_price",
     "(CAST(json_extract(r.data, '$.min_stock_level') AS INTEGER) > 0 AND "
     "q <= CAST(json_extract(r.data, '$.min_stock_level') AS INTEGER))"},
    {"lensesStats", "Lenses", "lens", "quantity", "price", "(q <= 5)"},
    {"contactLensesStats", "Contact Lenses", "contact_lenses", "quantity", "price", "(q <= 0)"},
    {"productsStats", "Accessories & Products", "products", "quantity", "selling_price", "(q <= 5)"},
};

// A member of `row`'s record read as a number: JSON numbers as they are, texts that start with a
// number, anything else 0.
std::string real(const std::string& row, const std::string& member) {
    return "COALESCE(CAST(json_extract(" + row + ".data, '$.\"" + member + "\"') AS REAL), 0)";
}

// The fact rows of one record row `r` (NEW in the triggers).
std::string stockFacts(const std::string& r, const std::string& from) {
    std::string qty = "CASE " + r + ".collection";
    std::string retail = "CASE " + r + ".collection";
    for (const Category& c : kCategories) {
        qty += std::string(" WHEN '") + c.collection + "' THEN CAST(" + real(r, c.quantity) + " AS INTEGER)";
        retail += std::string(" WHEN '") + c.collection + "' THEN " + real(r, c.retail);
    }
    qty += " END";
    retail += " END";
    return "SELECT " + r + ".seq, " + r + ".collection, " + r + ".user_id, " + r + ".id, " + qty + ", " +
           real(r, "purchase_price") + ", " + retail + ", CAST(" + real(r, "min_stock_level") + " AS INTEGER), " +
           // Frames keep their day of entry in `date_added`.
           "julianday(CASE WHEN " + r + ".collection = 'frames' THEN COALESCE(json_extract(" + r +
           ".data, '$.date_added'), " + r + ".created_at) ELSE " + r + ".created_at END)" +
           from + " WHERE " + r + ".readable = 1 AND " + r + ".collection IN ('frames', 'lens', 'contact_lenses', 'products')";
}

// The day of a sale: the first ten characters of `date`, else the local day of `created_at`.
std::string saleDay(const std::string& r) {
    return "CASE WHEN json_type(" + r + ".data, '$.date') = 'text' AND json_extract(" + r + ".data, '$.date') <> ''"
           " THEN substr(json_extract(" + r + ".data, '$.date'), 1, 10) ELSE date(" + r + ".created_at, 'localtime') END";
}

// The item list of a sale that sells pieces as JSON text that json_each can walk, read once per
// sale ('[]' when it holds none, and for a record that is no readable sale, whose text is never
// read). The lines of a sale taken for a glasses order or a repair job (type "prescription" or
// "repairing") are money (an advance, a change of it, a balance, repairing charges), no pieces:
// such a sale gives none.
std::string saleItems(const std::string& r) {
    const std::string list = "json_extract(" + r + ".data, '$.products_json')";
    return "CASE WHEN " + r + ".readable = 1 AND " + r + ".collection = 'sales' THEN CASE WHEN " +
           orderguards::saleOrderKindSql(r) + " IS NOT NULL THEN '[]' ELSE CASE json_type(" + r +
           ".data, '$.products_json') WHEN 'array' THEN " + list + " WHEN 'text' THEN CASE WHEN json_valid(" + list +
           ") AND json_type(" + list + ") = 'array' THEN " + list + " ELSE '[]' END ELSE '[]' END END ELSE '[]' END";
}

// The serial of the order a sale was taken for (a glasses order's sale, read as order_guards.h
// reads it), else NULL.
std::string saleOrderSerial(const std::string& r) {
    return "CASE WHEN " + orderguards::saleOrderKindSql(r) + " = 'prescription' THEN " + orderguards::orderSerialSql(r) + " END";
}

std::string saleFacts(const std::string& r, const std::string& from) {
    return "SELECT " + r + ".seq, " + r + ".user_id, " + saleDay(r) + ", " + real(r, "amount") +
           ", COALESCE(CAST(json_extract(" + r + ".data, '$.type') AS TEXT), '') = 'expense', " + saleOrderSerial(r) + from +
           " WHERE " + r + ".readable = 1 AND " + r + ".collection = 'sales'";
}

// The rows of a sale's items (saleItems). The sale's own columns (shop, day, kind, order) come from its row of
// audit_sales, written just before, rather than from its record once per item: each item then
// costs what it holds, and a sale what it was sent.
std::string itemFacts(const std::string& r, const std::string& from) {
    return "SELECT s.seq, i.key, s.user_id, s.day, s.expense,"
           " COALESCE(NULLIF(CAST(json_extract(i.value, '$.name') AS TEXT), ''),"
           "          CAST(json_extract(i.value, '$.product') AS TEXT), ''),"
           " CASE WHEN json_type(i.value, '$.quantity') IS NULL OR json_type(i.value, '$.quantity') = 'null' THEN 1"
           "      ELSE COALESCE(CAST(json_extract(i.value, '$.quantity') AS REAL), 0) END,"
           " COALESCE(CAST(json_extract(i.value, '$.amount') AS REAL), 0),"
           " CASE WHEN json_type(i.value, '$.id') IN ('text', 'integer') THEN CAST(json_extract(i.value, '$.id') AS TEXT) END,"
           " s.serial FROM " + (from.empty() ? std::string() : from.substr(6) + ", ") + "audit_sales AS s, json_each(" +
           saleItems(r) + ") AS i WHERE s.seq = " + r + ".seq AND i.type = 'object'";
}

} // namespace

// One id per piece the order took; "[]" for none.
void sqlfn::stockIds(sqlite3_context* c, int, sqlite3_value** argv) {
    Json order = Json::object();
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER: order["ids"] = static_cast<long long>(sqlite3_value_int64(argv[0])); break;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        order["ids"] = std::string(text ? text : "");
    }
    }
    Json ids = Json::array();
    for (const std::string& id : orderStockIds(order, "ids")) ids.push_back(id);
    const std::string out = dumpJson(ids);
    sqlite3_result_text(c, out.c_str(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

namespace {

// One row per stock piece a glasses order took (its frames and lenses), with the order's instant
// and local day.
std::string orderPieces(const std::string& r, const std::string& from) {
    std::string out;
    for (const char* member : {"frame_id", "lens_id"}) {
        out += std::string(out.empty() ? "" : " UNION ALL ") + "SELECT " + r + ".seq, '" + member + "', p.key, " + r +
               ".user_id, julianday(" + r + ".created_at), date(" + r + ".created_at, 'localtime'), p.value FROM " +
               (from.empty() ? std::string() : from.substr(6) + ", ") + "json_each(qrd_stock_ids(CASE WHEN " + r +
               ".readable = 1 AND " + r + ".collection = 'prescriptions' AND json_type(" + r + ".data, '$." + member +
               "') IN ('text', 'integer') THEN json_extract(" + r + ".data, '$." + member + "') END)) AS p WHERE " + r +
               ".readable = 1 AND " + r + ".collection = 'prescriptions' AND NOT " + cancelledRecordSql(r);
    }
    return out;
}

// The serials of the shop's cancelled glasses orders, whose sales count nowhere.
std::string cancelledOrders(const std::string& r, const std::string& from) {
    return "SELECT " + r + ".seq, " + r + ".user_id, " + orderguards::orderSerialSql(r) + from + " WHERE " + r +
           ".readable = 1 AND " + r + ".collection = 'prescriptions' AND " + cancelledRecordSql(r) + " AND " +
           orderguards::orderSerialSql(r) + " IS NOT NULL";
}

// SQL: whether the fact row `alias` (of audit_sales or audit_items) belongs to a cancelled order.
std::string ofCancelledOrder(const std::string& alias) {
    return "(" + alias + ".serial IS NOT NULL AND EXISTS (SELECT 1 FROM audit_cancelled AS c WHERE c.user_id = " + alias +
           ".user_id AND c.serial = " + alias + ".serial))";
}

void createAuditFacts(Db& db) {
    // Of an earlier definition: the sale rows gained the serial of their order.
    if (!db.derivedTablesCurrent()) db.execScript("DROP TABLE IF EXISTS audit_sales; DROP TABLE IF EXISTS audit_items;");
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS audit_stock (seq INTEGER PRIMARY KEY, collection TEXT NOT NULL, user_id TEXT NOT NULL,
            id TEXT NOT NULL, qty INTEGER NOT NULL, cost REAL NOT NULL, retail REAL NOT NULL, min_level INTEGER NOT NULL,
            created REAL);
        CREATE INDEX IF NOT EXISTS audit_stock_by_shop ON audit_stock (user_id, collection);
        CREATE INDEX IF NOT EXISTS audit_stock_by_id ON audit_stock (user_id, id);
        CREATE TABLE IF NOT EXISTS audit_sales (seq INTEGER PRIMARY KEY, user_id TEXT NOT NULL, day TEXT, amount REAL NOT NULL,
            expense INTEGER NOT NULL, serial TEXT);
        CREATE INDEX IF NOT EXISTS audit_sales_by_day ON audit_sales (user_id, expense, day, amount);
        CREATE TABLE IF NOT EXISTS audit_items (seq INTEGER NOT NULL, idx INTEGER NOT NULL, user_id TEXT NOT NULL, day TEXT,
            expense INTEGER NOT NULL, name TEXT NOT NULL, qty REAL NOT NULL, unit REAL NOT NULL, stock_id TEXT, serial TEXT,
            PRIMARY KEY (seq, idx));
        CREATE TABLE IF NOT EXISTS audit_cancelled (seq INTEGER PRIMARY KEY, user_id TEXT NOT NULL, serial TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS audit_cancelled_by_serial ON audit_cancelled (user_id, serial);
        CREATE INDEX IF NOT EXISTS audit_items_by_day ON audit_items (user_id, expense, day);
        CREATE INDEX IF NOT EXISTS audit_items_named ON audit_items (user_id, day, stock_id);
        DROP TABLE IF EXISTS audit_order_refs;
        CREATE TABLE IF NOT EXISTS audit_order_pieces (seq INTEGER NOT NULL, member TEXT NOT NULL, idx INTEGER NOT NULL,
            user_id TEXT NOT NULL, at REAL, day TEXT, ref TEXT NOT NULL, PRIMARY KEY (seq, member, idx));
        CREATE INDEX IF NOT EXISTS audit_order_pieces_by_time ON audit_order_pieces (user_id, at, ref);
        CREATE INDEX IF NOT EXISTS audit_order_pieces_by_day ON audit_order_pieces (user_id, day);
        DROP TRIGGER IF EXISTS audit_facts_insert;
        DROP TRIGGER IF EXISTS audit_facts_update;
        DROP TRIGGER IF EXISTS audit_facts_delete;
    )");
    const auto inserts = [](const std::string& r, const std::string& from) {
        return "INSERT INTO audit_stock " + stockFacts(r, from) + "; INSERT INTO audit_sales " + saleFacts(r, from) +
               "; INSERT INTO audit_items " + itemFacts(r, from) + "; INSERT INTO audit_order_pieces " + orderPieces(r, from) +
               "; INSERT INTO audit_cancelled " + cancelledOrders(r, from) + ";";
    };
    const std::string removal = "DELETE FROM audit_stock WHERE seq = OLD.seq; DELETE FROM audit_sales WHERE seq = OLD.seq;"
                                " DELETE FROM audit_items WHERE seq = OLD.seq; DELETE FROM audit_order_pieces WHERE seq = OLD.seq;"
                                " DELETE FROM audit_cancelled WHERE seq = OLD.seq;";
    const std::string tracked = "('frames', 'lens', 'contact_lenses', 'products', 'sales', 'prescriptions')";
    db.execScript("CREATE TRIGGER audit_facts_insert AFTER INSERT ON records WHEN NEW.collection IN " + tracked +
                  " BEGIN " + inserts("NEW", "") + " END;");
    db.execScript("CREATE TRIGGER audit_facts_update AFTER UPDATE ON records WHEN NEW.collection IN " + tracked +
                  " OR OLD.collection IN " + tracked + " BEGIN " + removal + " " + inserts("NEW", "") + " END;");
    db.execScript("CREATE TRIGGER audit_facts_delete AFTER DELETE ON records WHEN OLD.collection IN " + tracked +
                  " BEGIN " + removal + " END;");
    // Built from the records when missing or of an earlier definition (see Db::derivedTablesCurrent).
    if (db.derivedTablesCurrent()) return;
    db.transaction([&] {
        for (const char* t : {"audit_stock", "audit_sales", "audit_items", "audit_order_pieces", "audit_cancelled"})
            db.exec(std::string("DELETE FROM ") + t);
        db.execScript(inserts("r", " FROM records AS r"));
    });
}

// "yyyy-MM-dd" naming a real day.
bool isCalendarDay(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    if (m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

double ratio(double part, double whole) { return whole != 0 ? part / whole : 0.0; }

struct Cutoff {
    std::string instant; // UTC, "yyyy-MM-ddTHH:mm:ssZ"
    std::string day;     // the backend's local day
};

Cutoff ninetyDaysAgo() {
    const std::time_t t = std::chrono::system_clock::to_time_t(serverNow() - std::chrono::hours(24 * 90));
    std::tm utc{}, local{};
    gmtime_r(&t, &utc);
    localtime_r(&t, &local);
    char a[32], b[16];
    std::strftime(a, sizeof a, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::strftime(b, sizeof b, "%Y-%m-%d", &local);
    return {a, b};
}

Json stockFigures(Db& db, const std::string& shop, Json& out) {
    const Cutoff cutoff = ninetyDaysAgo();
    // Stock ids named by a sale item or a glasses order of the last 90 days.
    const std::string named =
        "named(id) AS MATERIALIZED (SELECT stock_id FROM audit_items WHERE user_id = ?1 AND day >= ?3"
        " AND stock_id IS NOT NULL UNION SELECT ref FROM audit_order_pieces WHERE user_id = ?1 AND at >= julianday(?2))";
    std::string sql = "WITH " + named + " SELECT collection, COUNT(*), TOTAL(u), TOTAL(u * cost), TOTAL(u * retail),"
                      " TOTAL(CASE collection"
                      "  WHEN 'frames' THEN min_level > 0 AND qty <= min_level"
                      "  WHEN 'contact_lenses' THEN qty <= 0 ELSE qty <= 5 END),"
                      " TOTAL(u > 0 AND created < julianday(?2) AND id NOT IN named)"
                      " FROM (SELECT *, MAX(0, qty) AS u FROM audit_stock WHERE user_id = ?1) GROUP BY collection";
    const auto rows = db.query(sql, {shop, cutoff.instant, cutoff.day});

    std::int64_t low = 0, dead = 0;
    double cost = 0, retail = 0;
    for (const Category& c : kCategories) {
        const DbRow* found = nullptr;
        for (const DbRow& row : rows)
            if (dbText(row[0]) == c.collection) found = &row;
        const DbRow none{nullptr, std::int64_t(0), 0.0, 0.0, 0.0, 0.0, 0.0};
        const DbRow& row = found ? *found : none;
        const std::int64_t units = truncatedInt(dbReal(row[2]));
        const double categoryCost = dbReal(row[3]), categoryRetail = dbReal(row[4]);
        const std::int64_t categoryLow = truncatedInt(dbReal(row[5]));
        const std::int64_t categoryDead = truncatedInt(dbReal(row[6]));
        Json stats = Json::object();
        stats["categoryName"] = c.name;
        stats["totalTypesCount"] = dbInt(row[1]);
        stats["totalPhysicalQty"] = units;
        stats["totalInvestmentCost"] = categoryCost;
        stats["totalExpectedRevenue"] = categoryRetail;
        stats["projectedProfit"] = categoryRetail - categoryCost;
        stats["profitMarginPercentage"] = ratio(categoryRetail - categoryCost, categoryRetail) * 100;
        stats["weightedAverageCost"] = ratio(categoryCost, static_cast<double>(units));
        stats["lowStockCount"] = categoryLow;
        stats["deadStockCount"] = categoryDead;
        out[c.key] = stats;
        cost += categoryCost;
        retail += categoryRetail;
        low += categoryLow;
        dead += categoryDead;
    }
    Json summary = Json::object();
    summary["totalInvestment"] = cost;
    summary["projectedRevenue"] = retail;
    summary["projectedProfit"] = retail - cost;
    summary["overallMarginPercentage"] = ratio(retail - cost, retail) * 100;
    summary["lowStockAlerts"] = low;
    summary["deadStockAlerts"] = dead;
    return summary;
}

void realisedFigures(Db& db, const std::string& shop, const std::string& from, const std::string& to, Json& out) {
    // Days compare as texts; an absent bound is the lowest or highest text.
    const std::string low = from, high = to.empty() ? std::string("\xff") : to;
    const auto sales = db.query("SELECT TOTAL(s.amount) FROM audit_sales AS s WHERE s.user_id = ?1 AND s.expense = 0"
                                " AND s.day >= ?2 AND s.day <= ?3 AND NOT " + ofCancelledOrder("s"),
                                {shop, low, high});
    // The frames and lenses that glasses orders of the period took, each at its stock record's cost.
    // Each counts as a unit sold when it names a stock record.
    const std::string piece = "FROM audit_stock AS st WHERE st.user_id = ?1 AND st.id = p.ref"
                              " AND st.collection = CASE p.member WHEN 'frame_id' THEN 'frames' ELSE 'lens' END";
    const auto orders = db.query(
        "SELECT TOTAL(COALESCE((SELECT MAX(st.cost) " + piece + "), 0)), TOTAL(EXISTS (SELECT 1 " + piece + "))"
        " FROM audit_order_pieces AS p WHERE p.user_id = ?1 AND p.day >= ?2 AND p.day <= ?3",
        {shop, low, high});

    // Each item's unit cost is that of the stock record its id names (of any category).
    // Read a name at a time: a shop may sell any number of names.
    double cogs = dbReal(orders[0][0]), units = dbReal(orders[0][1]);
    std::string topName = "-", mostName = "-";
    double topRevenue = 0, mostQty = 0;
    bool any = false;
    db.eachRow(
        "SELECT g.name, TOTAL(g.qty), TOTAL(g.earned),"
        " TOTAL(g.qty * COALESCE((SELECT MAX(st.cost) FROM audit_stock AS st WHERE st.user_id = ?1 AND st.id = g.stock_id), 0))"
        " FROM (SELECT i.name AS name, i.stock_id AS stock_id, TOTAL(i.qty) AS qty, TOTAL(i.qty * i.unit) AS earned"
        "  FROM audit_items AS i WHERE i.user_id = ?1 AND i.expense = 0 AND i.day >= ?2 AND i.day <= ?3 AND NOT " +
        ofCancelledOrder("i") +
        "  GROUP BY i.name, i.stock_id) AS g"
        " GROUP BY g.name ORDER BY g.name",
        {shop, low, high}, [&](const DbRow& row) { // alphabetical, so the first of equals stays
            const double qty = dbReal(row[1]), earned = dbReal(row[2]);
            cogs += dbReal(row[3]);
            units += qty;
            if (dbText(row[0]).empty()) return; // unnamed items count, but name nothing
            if (!any || earned > topRevenue) topName = dbText(row[0]), topRevenue = earned;
            if (!any || qty > mostQty) mostName = dbText(row[0]), mostQty = qty;
            any = true;
        });

    const double revenue = dbReal(sales[0][0]);
    out["actualTotalRevenue"] = revenue;
    out["actualTotalCOGS"] = cogs;
    out["realizedNetProfit"] = revenue - cogs;
    out["realizedProfitMarginPct"] = ratio(revenue - cogs, revenue) * 100;
    out["actualItemsSold"] = truncatedInt(units);
    out["topEarningProductName"] = topName;
    out["topEarningProductRevenue"] = topRevenue;
    out["mostSoldProductName"] = mostName;
    out["mostSoldProductQty"] = truncatedInt(mostQty);
}

} // namespace

void registerFinancialAuditRoutes(ServerContext& ctx) {
    createAuditFacts(ctx.db);
    ctx.server.Get(R"(/api/inventory/financial-audit/?)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        const std::string from = queryParam(req, "start_date").value_or("");
        const std::string to = queryParam(req, "end_date").value_or("");
        for (const std::string* day : {&from, &to})
            if (!day->empty() && !isCalendarDay(*day)) return sendMessage(res, 400, "Dates must be written yyyy-MM-dd");

        Json out = Json::object();
        const Json summary = ctx.db.transaction([&] {
            Json s = stockFigures(ctx.db, shop, out);
            realisedFigures(ctx.db, shop, from, to, s);
            return s;
        });
        for (const auto& [key, value] : summary.items()) out[key] = value;
        sendJson(res, 200, out);
    });
}
