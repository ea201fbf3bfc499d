#include "order_guards.h"

#include "cancelled_orders.h"
#include "db.h"
#include "values.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace orderguards {

namespace {

// A stored version: a whole number from 0, else 0 (a record of before versions, or one written
// with a version of its own by hand).
long long storedVersion(const std::optional<Json>& stored) {
    if (!stored || !stored->is_object()) return 0;
    const auto it = stored->find(kVersion);
    if (it == stored->end()) return 0;
    return readCount(*it, 0, std::numeric_limits<long long>::max() - 1).value_or(0);
}

// The order or job a sale is taken for, by the one reading (order_guards.h): its kind, shop and
// serial, and the name that tells jobs of one serial apart; nullopt when it names none.
struct OrderKey {
    std::string kind; // "prescription" or "repairing"
    std::string shop;
    std::string serial;
    std::string name; // lower case, trimmed
    const char* collection() const { return kind == "prescription" ? "prescriptions" : "repairing"; }
    bool operator==(const OrderKey& o) const = default;
};

std::string saleKind(const Json& sale) {
    const std::string kind = lowerAscii(trimmed(valueText(sale.value("type", Json()))));
    return kind == "prescription" || kind == "repairing" ? kind : std::string();
}

std::optional<OrderKey> orderKeyOf(const Json& sale) {
    if (!sale.is_object()) return std::nullopt;
    OrderKey key{saleKind(sale), valueText(sale.value("user_id", Json())), trimmed(valueText(sale.value("serial", Json()))),
                 lowerAscii(trimmed(valueText(sale.value("name", Json()))))};
    if (key.kind.empty() || key.serial.empty()) return std::nullopt;
    return key;
}

// The blanks the reading trims, as SQL.
const std::string kBlanks = "' ' || char(9, 10, 13)";

// SQL: the member `key` of the row's data as text (flags as true/false, numbers as JSON writes
// them, as valueText reads them), NULL when missing.
std::string jsonMemberSql(const std::string& row, const char* key) {
    const std::string path = std::string("'$.\"") + key + "\"'";
    return "CASE json_type(" + row + ".data, " + path + ") WHEN 'true' THEN 'true' WHEN 'false' THEN 'false' ELSE CAST(json_extract(" +
           row + ".data, " + path + ") AS TEXT) END";
}

double saleAmount(const Json& sale) {
    const auto it = sale.find("amount");
    if (it == sale.end() || it->is_null()) return 0;
    return readMoney(*it).value_or(0);
}

std::string moneyText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    if (s.size() > 3 && s.compare(s.size() - 3, 3, ".00") == 0) s.resize(s.size() - 3);
    return s;
}

// Cents: amounts compare without the noise of sums of doubles.
long long cents(double v) { return std::llround(v * 100); }

} // namespace

void stampFirstVersion(Json& body) { body[kVersion] = 1; }

std::optional<Refusal> takeVersion(const std::optional<Json>& stored, Json& body) {
    const long long now = storedVersion(stored);
    const auto it = body.find(kVersion);
    if (it != body.end() && !it->is_null()) {
        const auto read = readCount(*it, 0, std::numeric_limits<long long>::max() - 1);
        if (!read) return Refusal{400, "version must be a whole number from 0"};
        if (*read != now)
            return Refusal{409, "This record was changed after it was read (version " + std::to_string(*read) +
                                    ", now " + std::to_string(now) + "): read it again before changing it"};
    }
    body[kVersion] = now + 1;
    return std::nullopt;
}

namespace {

// What an order or job costs and what its sales come to, in cents.
struct OrderMoney {
    long long cost = 0;
    long long paid = 0;
};

// The money of the order or job `key` names; nullopt when it names none, or one that states no
// total (nothing bounds its payments).
std::optional<OrderMoney> orderMoney(Db& db, const OrderKey& key) {
    // Its kind's records of that serial in the shop, by the customer list's serial index.
    const auto rows = db.query("SELECT trim(" + jsonMemberSql("r", "serial") + ", " + kBlanks + "), " + orderPayableSql("r") +
                                   ", trim(coalesce(CAST(json_extract(r.data, '$.total_amount') AS TEXT), ''))"
                                   ", lower(trim(coalesce(" + jsonMemberSql("r", "name") + ", ''), " + kBlanks + "))"
                                   " FROM order_rows AS o JOIN records AS r ON r.seq = o.seq"
                                   " WHERE o.collection = ?1 AND o.user_id = ?2 AND o.serial_key = lower(?3)"
                                   " AND r.readable = 1",
                               {std::string(key.collection()), key.shop, key.serial});
    std::vector<const DbRow*> found;
    for (const DbRow& row : rows)
        if (dbText(row[0]) == key.serial) found.push_back(&row);
    if (found.empty()) return std::nullopt;
    // Several of one serial: those of the sale's name, when the name tells them apart.
    bool byName = false;
    if (found.size() > 1) {
        std::vector<const DbRow*> named;
        for (const DbRow* row : found)
            if (dbText((*row)[3]) == key.name) named.push_back(row);
        if (!named.empty() && named.size() < found.size()) {
            found = std::move(named);
            byName = true;
        }
    }
    OrderMoney money;
    for (const DbRow* row : found) {
        if (dbText((*row)[2]).empty()) return std::nullopt;
        money.cost += cents(dbReal((*row)[1]));
    }
    const auto sales = db.query("SELECT s.amount, lower(trim(coalesce(" + jsonMemberSql("r", "name") + ", ''), " + kBlanks +
                                    ")) FROM sale_rows AS s JOIN records AS r ON r.seq = s.seq"
                                    " WHERE s.user_id = ?1 AND s.order_kind = ?2 AND s.order_serial = ?3",
                                {key.shop, key.kind, key.serial});
    for (const DbRow& row : sales)
        if (!byName || dbText(row[1]) == key.name) money.paid += cents(dbReal(row[0]));
    return money;
}

std::string orderWord(const OrderKey& key) { return key.kind == "prescription" ? "order" : "repair job"; }

// The amount of the sale's one item in products_json (a JSON text or a list) set to `amount`.
void setItemAmount(Json& sale, double amount) {
    const auto it = sale.find("products_json");
    if (it == sale.end()) return;
    const bool text = it->is_string();
    Json items = text ? parseJsonText(it->get_ref<const std::string&>()) : *it;
    if (!items.is_array() || items.size() != 1 || !items[0].is_object()) return;
    items[0]["amount"] = numberJson(amount);
    *it = text ? Json(dumpJson(items)) : items;
}

} // namespace

std::string saleOrderKindSql(const std::string& row) {
    return "CASE lower(trim(" + jsonMemberSql(row, "type") + ", " + kBlanks +
           ")) WHEN 'prescription' THEN 'prescription' WHEN 'repairing' THEN 'repairing' END";
}

std::string orderSerialSql(const std::string& row) {
    return "NULLIF(trim(" + jsonMemberSql(row, "serial") + ", " + kBlanks + "), '')";
}

bool settleBalance(Db& db, Json& sale, std::string& why) {
    const auto marker = sale.find(kSettlesBalance);
    if (marker == sale.end()) return true;
    const bool settles = marker->is_boolean() && marker->get<bool>();
    sale.erase(marker);
    if (!settles) return true;
    const auto key = orderKeyOf(sale);
    const auto money = key ? orderMoney(db, *key) : std::nullopt;
    const long long owed = money ? money->cost - money->paid : cents(saleAmount(sale));
    if (owed <= 0) {
        why = money ? "Nothing is owed on " + orderWord(*key) + " " + key->serial + ": its payments already come to " +
                          moneyText(double(money->paid) / 100) + " of its " + moneyText(double(money->cost) / 100)
                    : std::string("Nothing is owed: the amount comes to no cent");
        return false;
    }
    if (money) {
        const double amount = double(owed) / 100;
        sale["amount"] = numberJson(amount);
        setItemAmount(sale, amount);
    }
    return true;
}

std::string amountProblem(const Json& sale) {
    if (!sale.is_object() || saleKind(sale).empty() || cents(saleAmount(sale)) != 0) return {};
    return "A payment of an order or repair job must come to at least a cent";
}

std::string paymentsProblem(Db& db, const Json& sale, const std::optional<Json>& before) {
    const auto key = orderKeyOf(sale);
    if (!key) return {};
    // What this write adds to the payments of the order: the sale's amount, less what it counted
    // for that order before an edit.
    long long added = cents(saleAmount(sale));
    if (before)
        if (const auto was = orderKeyOf(*before); was && *was == *key) added -= cents(saleAmount(*before));
    if (added <= 0) return {};
    // The sale rows hold this one already.
    const auto money = orderMoney(db, *key);
    if (!money || money->paid <= money->cost) return {};
    return "The payments of " + orderWord(*key) + " " + key->serial + " would come to " +
           moneyText(double(money->paid) / 100) + ", more than its " + moneyText(double(money->cost) / 100) +
           ": this payment is already recorded";
}

} // namespace orderguards
