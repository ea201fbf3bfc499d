// The product performance report: GET /api/inventory/product-performance?user_id=[&from=][&to=]
//   {"stats":[{"productName","category","unitsSold","totalRevenue","associatedSaleIds"}]}
// One row per item name and category over the shop's sales of products, highest revenue first:
// expenses and the money paid on glasses orders and repair jobs (sales of type "prescription" and
// "repairing": advances, refunds, balances, repairing charges) are no products and are left out.
// An item's category is "Contact Lenses" for an `inventory_type` of "contact_lens", else
// "Products/Accessories". `unitsSold` is the sum of the items' quantities (an item without one counts 1),
// `totalRevenue` the sum of quantity × unit amount (amounts written as text count too),
// `associatedSaleIds` the ids of the sales that hold the item, each once, oldest sale first.
// `from` and `to` are date-times; they bound the sale's day (the first ten characters of its
// `date`, else of its `created_at`) by calendar day, both days included, so a `to` of the end
// day's first moment takes that whole day. A value that is no date-time answers 400.
//
// A sale's items sit in a JSON text (`products_json`). Reading 100,000 of those per request
// would be slow, so triggers keep one row of plain columns per item (`sale_item_facts`) as sales
// are written, and the request reads an index range of those. The answer is written as it is read.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "order_guards.h"
#include "record_stream.h"
#include "sql_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An item's quantity as a whole number: a number (rounded), or a text that reads as one; 1 when
// there is none or it cannot be read.
void sqlfn::itemCount(sqlite3_context* c, int, sqlite3_value** argv) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string t = type ? type : "";
    double v = 1;
    if (t == "integer") return sqlite3_result_int64(c, sqlite3_value_int64(argv[1]));
    if (t == "real") {
        v = sqlite3_value_double(argv[1]);
    } else if (t == "text") {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        if (!text || !readDecimalText(text, v)) v = 1;
    }
    if (!(std::fabs(v) < 9e15)) v = 1;
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(std::llround(v)));
}

void sqlfn::itemPrice(sqlite3_context* c, int, sqlite3_value** argv) {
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

namespace {

// A sale's own values that each of its item rows takes (its day and kind) are worked out once per
// sale into `sale_item_sales`, which holds them only while the item rows are written, and each
// item reads them from there rather than from the whole record again: a sale's rows then cost
// what it holds. `r` is the record (NEW in the triggers, `records AS r` for the rebuild, `from`
// naming it then); a record of another collection and an unreadable one give none.
std::string saleValues(const std::string& r, const std::string& from = {}) {
    const std::string data = r + ".data";
    // A sale taken for an order or repair job read as order_guards.h reads it.
    const std::string kind = "COALESCE(" + orderguards::saleOrderKindSql(r) +
                             ", lower(trim(CAST(COALESCE(json_extract(" + data + ", '$.type'), '') AS TEXT))))";
    const std::string date = "CAST(json_extract(" + data + ", '$.date') AS TEXT)";
    const std::string day = "CASE WHEN substr(" + date + ", 1, 10) GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'"
                            " THEN substr(" + date + ", 1, 10) ELSE substr(" + r + ".created_at, 1, 10) END";
    return "INSERT OR REPLACE INTO sale_item_sales (seq, day, kind) SELECT " + r + ".seq, " + day + ", " + kind + from +
           " WHERE " + r + ".collection = 'sales' AND " + r + ".readable = 1";
}

// The kinds of sale whose lines are money, not products: an expense, and what was paid on a glasses
// order or a repair job (its advance, a change of it, its balance, the repairing charges). Those
// pieces leave stock with the order, not with its sales.
constexpr const char* kNoProductKinds = "('expense', 'prescription', 'repairing')";

// The item rows of the sales in `sale_item_sales`: money lines (kNoProductKinds) and items that
// are no object or have no name give none.
std::string itemRows(const std::string& r, const std::string& from = {}) {
    const std::string data = r + ".data";
    // CASE reads the record only once it is known to be a readable sale.
    const std::string sale = r + ".collection = 'sales' AND " + r + ".readable = 1";
    const std::string list = "COALESCE(json_extract(" + data + ", '$.products_json'), json_extract(" + data +
                             ", '$.products'))";
    const std::string items = "CASE WHEN " + sale + " THEN CASE WHEN json_valid(" + list + ") AND json_type(" + list +
                              ") = 'array' THEN " + list + " ELSE '[]' END ELSE '[]' END";
    // Only objects are read; json_extract of a bare text element would fail.
    const auto item = [](const char* key) {
        return std::string("CASE WHEN j.type = 'object' THEN json_extract(j.value, '$.") + key + "') END";
    };
    const auto itemType = [](const char* key) {
        return std::string("CASE WHEN j.type = 'object' THEN json_type(j.value, '$.") + key + "') END";
    };
    const std::string name = "COALESCE(NULLIF(CAST(" + item("product") + " AS TEXT), ''), CAST(" + item("name") +
                             " AS TEXT), '')";
    const std::string inventory = "lower(trim(CAST(COALESCE(" + item("inventory_type") + ", '') AS TEXT)))";
    const std::string category = "CASE WHEN " + inventory + " = 'contact_lens' THEN 'Contact Lenses'"
                                 " ELSE 'Products/Accessories' END";
    const std::string count = "qrd_item_count(" + itemType("quantity") + ", " + item("quantity") + ")";
    const std::string price = "qrd_item_price(" + itemType("amount") + ", " + item("amount") + ")";
    return "SELECT s.seq, j.key, " + r + ".user_id, " + r + ".id, s.day, " + name + ", " + category + ", " + count +
           ", " + count + " * " + price + " FROM " + from + "sale_item_sales AS s, json_each(" + items +
           ") AS j WHERE s.seq = " + r + ".seq AND s.kind NOT IN " + kNoProductKinds + " AND j.type = 'object' AND " + name + " <> ''";
}

// Every statement that writes the item rows of the record `r`, in order.
std::string itemStatements(const std::string& r, const std::string& insert, const std::string& records = {}) {
    return saleValues(r, records.empty() ? std::string() : " FROM " + records) + "; " + insert +
           itemRows(r, records.empty() ? std::string() : records + ", ") + "; DELETE FROM sale_item_sales;";
}

void createItemFacts(Db& db) {
    const std::string insert =
        "INSERT OR REPLACE INTO sale_item_facts (seq, idx, user_id, sale_id, day, name, category, units, revenue) ";
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS sale_item_facts (
            seq      INTEGER NOT NULL,
            idx      INTEGER NOT NULL,
            user_id  TEXT NOT NULL,
            sale_id  TEXT NOT NULL,
            day      TEXT NOT NULL,
            name     TEXT NOT NULL,
            category TEXT NOT NULL,
            units    INTEGER NOT NULL,
            revenue  REAL NOT NULL,
            PRIMARY KEY (seq, idx)
        );
        CREATE INDEX IF NOT EXISTS sale_item_facts_by_day
            ON sale_item_facts (user_id, day, seq, idx, name, category, units, revenue, sale_id);
        CREATE TABLE IF NOT EXISTS sale_item_sales (seq INTEGER PRIMARY KEY, day TEXT NOT NULL, kind TEXT NOT NULL);
        DROP TRIGGER IF EXISTS sale_item_facts_insert;
        DROP TRIGGER IF EXISTS sale_item_facts_update;
        DROP TRIGGER IF EXISTS sale_item_facts_delete;
    )");
    db.execScript("CREATE TRIGGER sale_item_facts_insert AFTER INSERT ON records WHEN NEW.collection = 'sales'"
                  " BEGIN " + itemStatements("NEW", insert) + " END;");
    // An update may drop items or turn the sale into an expense: its rows are made anew.
    db.execScript("CREATE TRIGGER sale_item_facts_update AFTER UPDATE ON records"
                  " WHEN OLD.collection = 'sales' OR NEW.collection = 'sales'"
                  " BEGIN DELETE FROM sale_item_facts WHERE seq = OLD.seq; " + itemStatements("NEW", insert) + " END;");
    db.execScript("CREATE TRIGGER sale_item_facts_delete AFTER DELETE ON records WHEN OLD.collection = 'sales'"
                  " BEGIN DELETE FROM sale_item_facts WHERE seq = OLD.seq; END;");
    // Built from the records when missing or of an earlier definition (see Db::derivedTablesCurrent).
    if (db.derivedTablesCurrent()) return;
    db.transaction([&] {
        db.exec("DELETE FROM sale_item_facts");
        db.execScript(itemStatements("r", insert, "records AS r"));
    });
}

// The day of a bound: the first ten characters of a date-time; nullopt when it is no date-time.
std::optional<std::string> boundDay(const std::string& value) {
    double instant = 0;
    if (!readIsoInstant(value, instant)) return std::nullopt;
    return value.substr(0, 10);
}

// The report's rows, one per item fact, grouped by item and ranked: every row carries its group's
// sums, so that a group can be written as its first row comes. SQLite sorts them (in temporary
// files past its page cache, see Db), so the report costs the server what one row and one piece
// of the answer hold, whatever the number of sales and items.
std::string reportSql(const std::optional<std::string>& from, const std::optional<std::string>& to,
                      std::vector<DbValue>& params) {
    std::string where = "user_id = ?1";
    if (from) {
        params.emplace_back(*from);
        where += " AND day >= ?" + std::to_string(params.size());
    }
    if (to) {
        params.emplace_back(*to);
        where += " AND day <= ?" + std::to_string(params.size());
    }
    // A quantity is summed in halves (its high 32 bits, shifted with its sign, and its low 32), so
    // that items stored before their quantities were bounded, which may hold any count, never
    // overflow the sum: the whole is put together, and held within a whole number's range, here.
    // The revenue is summed in the sales' order.
    return "SELECT name, category, SUM(units >> 32) OVER item, SUM(units & 4294967295) OVER item,"
           " TOTAL(revenue) OVER item AS earned, sale_id FROM sale_item_facts WHERE " + where +
           " WINDOW item AS (PARTITION BY name, category ORDER BY seq, idx"
           "  ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)"
           " ORDER BY earned DESC, name, category, seq, idx";
}

long long unitsOf(const DbValue& high, const DbValue& low) {
    const __int128 sum = static_cast<__int128>(dbInt(high)) * 4294967296 + dbInt(low);
    if (sum > std::numeric_limits<long long>::max()) return std::numeric_limits<long long>::max();
    if (sum < std::numeric_limits<long long>::min()) return std::numeric_limits<long long>::min();
    return static_cast<long long>(sum);
}

// The report being written: its rows read as the pieces are written, from one snapshot.
struct Report {
    std::unique_ptr<Db::Rows> rows;
    std::optional<DbRow> next; // read, not yet written
    std::string name, category, saleId; // of the group being written, and its last sale
    bool begun = false, inGroup = false;
};

// Writes rows into `piece` until it holds about recordstream::kPieceBytes; true once the report has ended.
bool fillPiece(Report& r, std::string& piece) {
    if (!r.begun) {
        piece += "{\"stats\":[";
        r.begun = true;
    }
    while (piece.size() < recordstream::kPieceBytes) {
        if (!r.next) {
            if (r.inGroup) piece += "]}";
            piece += "]}";
            return true;
        }
        const DbRow& row = *r.next;
        const std::string name = dbText(row[0]);
        const std::string category = dbText(row[1]);
        std::string id = dbText(row[5]);
        if (!r.inGroup || name != r.name || category != r.category) {
            if (r.inGroup) piece += "]},";
            Json head = Json::object();
            head["productName"] = name;
            head["category"] = category;
            head["unitsSold"] = unitsOf(row[2], row[3]);
            head["totalRevenue"] = dbReal(row[4]);
            head["associatedSaleIds"] = Json::array();
            std::string text = dumpJson(head);
            text.resize(text.size() - 2); // "]}": the ids follow
            piece += text;
            r.name = name;
            r.category = category;
            r.inGroup = true;
            piece += dumpJson(Json(id));
        } else if (id != r.saleId) {
            // A sale's items come together (by its number), so a sale is named once.
            piece += ',';
            piece += dumpJson(Json(id));
        }
        r.saleId = std::move(id);
        r.next = r.rows->next();
    }
    return false;
}

// Answers the report, written as it is read (see reportSql). The first row is read before the
// answer begins, so that a failure to read answers 500; a failure once it has begun ends the
// connection before the answer's end, so that a client never takes a cut report for a whole one.
void sendReport(httplib::Response& res, Db& db, const std::string& shop, const std::optional<std::string>& from,
                const std::optional<std::string>& to) {
    std::vector<DbValue> params{shop};
    const std::string sql = reportSql(from, to, params);
    auto report = std::make_shared<Report>();
    report->rows = db.readRows(sql, params);
    report->next = report->rows->next();
    res.status = 200;
    res.set_chunked_content_provider("application/json", [report](std::size_t, httplib::DataSink& sink) {
        try {
            std::string piece;
            const bool last = fillPiece(*report, piece);
            if (!sink.write(piece.data(), piece.size())) return false;
            if (last) {
                report->rows.reset(); // the connection it holds goes back at once
                sink.done();
            }
            return true;
        } catch (const std::exception& e) {
            std::cerr << "the product performance report ended early: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "the product performance report ended early" << std::endl;
        }
        return false;
    });
}

} // namespace

void registerProductPerformanceRoutes(ServerContext& ctx) {
    createItemFacts(ctx.db);
    // Before the generic inventory collections, whose "/api/inventory/{kind}" would take it.
    ctx.server.Get(R"(/api/inventory/product-performance/?)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        std::optional<std::string> bounds[2];
        const char* keys[2] = {"from", "to"};
        for (int k = 0; k < 2; ++k) {
            const std::string value = queryParam(req, keys[k]).value_or("");
            if (value.empty()) continue;
            bounds[k] = boundDay(value);
            if (!bounds[k]) return sendMessage(res, 400, std::string(keys[k]) + " is not a date-time: " + value);
        }
        sendReport(res, ctx.db, shop, bounds[0], bounds[1]);
    });
}
