/*
 * Moves the counts of stored stock records and remembers what sales and cancelled orders did to
 * them. takeSaleStock checks a sale's items, sums them per stock record, moves each record through
 * moveStock and notes the amount in sale_stock_taken. returnSaleStock works from those notes and
 * not from the sale, so a sale edited meanwhile still gives back what it took. For orders,
 * orderStockIds reads the ids, and order_stock_kept holds the pieces of orders found already
 * cancelled in an older database. Both tables must be created before the functions that use them
 * run.
 */
#include "stock_moves.h"

#include "cancelled_orders.h"
#include "db.h"
#include "store.h"
#include "values.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Maps a kind to its collection, count member, update-time member and largest count. The entries
// are static, so the reference stays valid for the whole run.
const StockKindInfo& stockKindInfo(StockKind kind) {
    // Frame rows carry their update time as `last_updated`.
    static const StockKindInfo kFrame{"frames", "stock_quantity", "last_updated", kMaxCount};
    static const StockKindInfo kLens{"lens", "quantity", "updated_at", kMaxCount};
    static const StockKindInfo kProduct{"products", "quantity", "updated_at", kMaxProductCount};
    static const StockKindInfo kContactLens{"contact_lenses", "quantity", "updated_at", kMaxCount};
    switch (kind) {
    case StockKind::Frame: return kFrame;
    case StockKind::Lens: return kLens;
    case StockKind::Product: return kProduct;
    case StockKind::ContactLens: break;
    }
    return kContactLens;
}

const std::vector<MemberRule>& stockRecordRules(StockKind kind) {
    static const std::vector<MemberRule> kFrame{countMember("stock_quantity"), countMember("min_stock_level"),
                                                countMember("total_sold"), moneyMember("purchase_price"),
                                                moneyMember("selling_price"), moneyMember("total_revenue")};
    static const std::vector<MemberRule> kLens{countMember("quantity"), countMember("sold"), moneyMember("price"),
                                               moneyMember("purchase_price")};
    // Only this quantity is given its bounds here; the upper one is the maximum that stockKindInfo
    // sets for moves of products.
    static const std::vector<MemberRule> kProduct{countMember("quantity", 0, kMaxProductCount),
                                                  moneyMember("purchase_price"), moneyMember("selling_price")};
    static const std::vector<MemberRule> kContactLens{countMember("quantity"), countMember("lenses_per_box"),
                                                      countMember("boxes_per_pack"), moneyMember("price"),
                                                      moneyMember("purchase_price")};
    switch (kind) {
    case StockKind::Frame: return kFrame;
    case StockKind::Lens: return kLens;
    case StockKind::Product: return kProduct;
    case StockKind::ContactLens: break;
    }
    return kContactLens;
}

// Accepts the whole range of long long, so the caller must apply its own limits; a null pointer
// gives nullopt.
std::optional<long long> wholeNumber(const Json* v) {
    if (!v) return std::nullopt;
    return readCount(*v, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
}

long long storedQuantity(const Json& record, const char* member) {
    const auto it = record.find(member);
    if (it == record.end()) return 0;
    const Json& q = *it;
    if (q.is_number_integer()) return q.get<long long>();
    if (q.is_number_float()) {
        const double d = q.get<double>();
        // Casting a double outside the range of long long is undefined, so the bound stays below
        // its maximum of about 9.22e18.
        return std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<long long>(std::trunc(d)) : 0;
    }
    if (q.is_string()) {
        try {
            std::size_t used = 0;
            const long long v = std::stoll(q.get<std::string>(), &used);
            // stoll stops at the first character it cannot read; comparing `used` with the length
            // rejects a text with anything after the number.
            return used == q.get<std::string>().size() ? v : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Reads the record, adds `delta` to its count and writes the sum with a new update time. Without a
// record `found` stays false; a sum outside -maxCount..maxCount sets outOfRange and writes
// nothing. `before` is filled in that case too, because returnSaleStock computes its capped move
// from it. A count may go below zero: 2 moved by -5 is stored as -3.
StockMove moveStock(Store& store, StockKind kind, const std::string& id, const std::optional<std::string>& shop,
                    long long delta) {
    const StockKindInfo& info = stockKindInfo(kind);
    StockMove out;
    const auto record = store.get(info.collection, id, shop);
    if (!record) return out;
    out.found = true;
    const long long before = storedQuantity(*record, info.member);
    out.before = before;
    long long after = 0;
    if (__builtin_add_overflow(before, delta, &after) || after > info.maxCount || after < -info.maxCount) {
        out.outOfRange = true;
        return out;
    }
    out.newQty = after;
    Json patch = Json::object();
    patch[info.member] = out.newQty;
    patch[info.updatedMember] = nowIso();
    // The record can still fail to be updated after it was read; the move then counts as not
    // found, although newQty is filled.
    if (!store.update(info.collection, id, patch, shop)) out.found = false;
    return out;
}

// Splits the member's text at "|||", trims blanks and tabs, and drops empty parts and the words
// "custom" and "null". " A1 |||custom|||B2" gives A1 and B2. An id named twice is listed twice.
std::vector<std::string> orderStockIds(const Json& order, const char* member) {
    std::vector<std::string> ids;
    const auto it = order.find(member);
    if (it == order.end() || it->is_null()) return ids;
    const std::string text = valueText(*it);
    const std::string separator = "|||";
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        std::string part = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        const auto first = part.find_first_not_of(" \t");
        const auto last = part.find_last_not_of(" \t");
        part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
        if (!part.empty() && part != "custom" && part != "null") ids.push_back(part);
        // Tested after the part is handled, so that the last part, which no separator follows, is
        // kept too.
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return ids;
}

void setUpKeptOrderStock(Db& db) {
    db.execScript("CREATE TABLE IF NOT EXISTS order_stock_kept (seq INTEGER PRIMARY KEY, pieces TEXT NOT NULL)");
    // A database already at this version gets only the table; the copying below is for older ones.
    if (db.openedVersion() >= kCancellingReturnsStockSince) return;
    // A record that JSON cannot read has no status to read (it is never listed either).
    const auto member = [](const char* name) { return "json_extract(r.data, '$." + std::string(name) + "')"; };
    // Copies the frame and lens ids of each order already cancelled. The CASE makes SQLite test
    // that the data is readable JSON before the status expression looks into it, an order that a
    // plain AND does not promise. With seq as the primary key, a row kept earlier is left as it
    // is.
    db.exec("INSERT OR IGNORE INTO order_stock_kept (seq, pieces)"
            " SELECT r.seq, json_object('frame_id', " + member("frame_id") + ", 'lens_id', " + member("lens_id") + ")"
            " FROM records AS r WHERE r.collection = 'prescriptions'"
            " AND CASE WHEN r.readable = 1 AND json_valid(r.data) THEN " + cancelledRecordSql("r") + " ELSE 0 END");
}

// Hands out an order's kept pieces once: the row is deleted, so a second call answers nullopt.
// Pieces that are no JSON object give an empty object, which still tells the caller that the order
// had a row. The join needs the order's record, so call this while that record exists.
std::optional<Json> takeKeptOrderStock(Db& db, const std::string& shop, const std::string& orderId) {
    const auto kept = db.query("SELECT k.seq, k.pieces FROM order_stock_kept AS k JOIN records AS r ON r.seq = k.seq"
                               " WHERE r.collection = 'prescriptions' AND r.user_id = ? AND r.id = ?",
                               {shop, orderId});
    if (kept.empty()) return std::nullopt;
    db.exec("DELETE FROM order_stock_kept WHERE seq = ?", {kept[0][0]});
    const Json pieces = parseJsonText(dbText(kept[0][1]));
    return pieces.is_object() ? pieces : Json::object();
}

// Lists the sale's lines that name a product or contact lens by a usable id, in their order and
// with repeats. An expense has none. Quantities are passed on unchecked, for takeSaleStock to
// judge.
std::vector<SaleStockItem> saleStockItems(const Json& sale) {
    std::vector<SaleStockItem> out;
    if (valueText(sale.value("type", Json())) == "expense") return out;
    const auto list = sale.find("products_json");
    if (list == sale.end()) return out;
    // The list may be stored as an array or as a text holding JSON.
    const Json items = list->is_string() ? parseJsonText(list->get<std::string>()) : *list;
    if (!items.is_array()) return out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        if (!item.is_object()) continue;
        const std::string type = valueText(item.value("inventory_type", Json()));
        StockKind kind;
        if (type == "product") kind = StockKind::Product;
        else if (type == "contact_lens") kind = StockKind::ContactLens;
        else continue;
        const Json id = item.value("id", Json());
        if (!id.is_string() && !id.is_number_integer()) continue;
        const std::string idText = valueText(id);
        if (idText.empty()) continue;
        const Json quantity = item.value("quantity", Json());
        // The index is the position in the sale's own list, skipped items included, so that a
        // problem names the line the sender wrote. A missing or null quantity takes one unit.
        out.push_back({kind, idText, "products_json[" + std::to_string(i) + "].quantity", quantity.is_null() ? Json(1) : quantity});
    }
    return out;
}

void createSaleStockTable(Db& db) {
    db.execScript("CREATE TABLE IF NOT EXISTS sale_stock_taken (user_id TEXT NOT NULL, sale_id TEXT NOT NULL,"
                  " kind INTEGER NOT NULL, stock_id TEXT NOT NULL, quantity INTEGER NOT NULL);"
                  "CREATE INDEX IF NOT EXISTS sale_stock_taken_by_sale ON sale_stock_taken (user_id, sale_id)");
}

namespace {

// A whole number of 1..hi written as a text: digits, blanks around them allowed.
std::optional<long long> wholeText(const std::string& text, long long hi) {
    const std::string digits = trimmed(text);
    // Eighteen digits always fit a long long, so stoll cannot throw. Signs and decimal points are
    // refused, while "007" reads as 7.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long n = std::stoll(digits);
    if (n < 1 || n > hi) return std::nullopt;
    return n;
}

} // namespace

// Answers the first problem found in either list, or an empty text. It looks at each item object,
// also those that move no stock; a missing or null quantity passes.
std::string saleItemsProblem(const Json& sale) {
    for (const char* member : {"products_json", "products"}) {
        const auto list = sale.find(member);
        if (list == sale.end()) continue;
        const Json items = list->is_string() ? parseJsonText(list->get<std::string>()) : *list;
        if (!items.is_array()) continue;
        if (items.size() > kMaxSaleItems)
            return std::string(member) + " holds " + std::to_string(items.size()) + " items: a sale holds at most " +
                   std::to_string(kMaxSaleItems);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& item = items[i];
            if (!item.is_object()) continue;
            const auto quantity = item.find("quantity");
            if (quantity == item.end() || quantity->is_null()) continue;
            const long long hi = valueText(item.value("inventory_type", Json())) == "product" ? kMaxProductCount : kMaxCount;
            if (readCount(*quantity, 1, hi)) continue;
            if (quantity->is_string() && wholeText(quantity->get<std::string>(), hi)) continue;
            return countProblem(std::string(member) + "[" + std::to_string(i) + "].quantity", &*quantity, 1, hi);
        }
    }
    return {};
}

// Works in two passes: the first reads and checks all items, the second writes. A problem in the
// last item thus leaves every count as it was. The answer is the problem, or an empty text when
// the stock was taken.
std::string takeSaleStock(Db& db, Store& store, const Json& sale) {
    if (std::string problem = saleItemsProblem(sale); !problem.empty()) return problem;
    const std::string shop = valueText(sale.value("user_id", Json()));
    const std::string saleId = valueText(sale.value("id", Json()));
    // The items of one stock record move it once, by their sum, so that a sale's many lines of
    // one product write its record once; each item is checked as if it moved the count itself.
    struct Taking {
        StockKind kind;
        std::string id;
        long long count;        // the stored count
        long long quantity = 0; // what the sale's items take of it
    };
    std::vector<Taking> takings;
    // Maps a stock record to its place in `takings`. An index is kept because push_back may move
    // the elements. Items A, B, A with quantities 2, 1, 3 give takings A:5 and B:1, with A at 0
    // and B at 1.
    std::map<std::pair<StockKind, std::string>, std::optional<std::size_t>> records; // nullopt: none stored
    for (const SaleStockItem& item : saleStockItems(sale)) {
        const StockKindInfo& info = stockKindInfo(item.kind);
        // `first` is true only when the key is new, so each record is read once and a missing one
        // is remembered as nullopt.
        const auto [found, first] = records.try_emplace({item.kind, item.id});
        // An item whose record is gone (or never was) is a line of the receipt alone: it takes
        // nothing, and its quantity is the reports' to read.
        if (first)
            if (const auto record = store.get(info.collection, item.id, shop)) {
                found->second = takings.size();
                takings.push_back({item.kind, item.id, storedQuantity(*record, info.member)});
            }
        if (!found->second) continue;
        const auto quantity = readCount(item.quantity, 1, info.maxCount);
        if (!quantity) return countProblem(item.member, &item.quantity, 1, info.maxCount);
        Taking& taking = takings[*found->second];
        long long after = 0;
        // The sum grows in place and is tested after each item. A stored count of 4 with items of
        // 2 and 3 passes through 2 and ends at -1, which is allowed down to -maxCount.
        if (__builtin_add_overflow(taking.quantity, *quantity, &taking.quantity) ||
            __builtin_sub_overflow(taking.count, taking.quantity, &after) || after > info.maxCount || after < -info.maxCount)
            return item.member + " takes the stock of " + item.id + " below -" + std::to_string(info.maxCount);
    }
    for (const Taking& taking : takings) {
        moveStock(store, taking.kind, taking.id, shop, -taking.quantity);
        // The quantity is stored as a positive number, which returnSaleStock adds back. The kind
        // is stored as its enum number, so renumbering StockKind would misread existing rows.
        db.exec("INSERT INTO sale_stock_taken (user_id, sale_id, kind, stock_id, quantity) VALUES (?, ?, ?, ?, ?)",
                {shop, saleId, static_cast<std::int64_t>(taking.kind), taking.id, static_cast<std::int64_t>(taking.quantity)});
    }
    return {};
}

// Gives back what the sale's rows say it took and then deletes them, so a second call returns
// nothing. A stock record deleted since is passed over.
void returnSaleStock(Db& db, Store& store, const std::string& shop, const std::string& saleId) {
    // A record comes back once, by all that the sale took of it.
    const auto taken = db.query("SELECT kind, stock_id, SUM(quantity) FROM sale_stock_taken WHERE user_id = ? AND sale_id = ?"
                                " GROUP BY kind, stock_id",
                                {shop, saleId});
    for (const DbRow& row : taken) {
        const auto kind = static_cast<StockKind>(dbInt(row[0]));
        // A count already near the top of its range goes to the top rather than failing the deletion.
        const StockMove move = moveStock(store, kind, dbText(row[1]), shop, dbInt(row[2]));
        // The refused move wrote nothing, so this one starts from the same count. With a maximum
        // of 1000, a count of 995 and 10 to return, it adds 5.
        if (move.outOfRange) moveStock(store, kind, dbText(row[1]), shop, stockKindInfo(kind).maxCount - move.before);
    }
    db.exec("DELETE FROM sale_stock_taken WHERE user_id = ? AND sale_id = ?", {shop, saleId});
}
