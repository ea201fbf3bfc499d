#include "order_guards.h"

#include "cancelled_orders.h"
#include "db.h"
#include "values.h"

#include <cmath>
#include <cstdio>
#include <limits>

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

// The collection whose records a sale of `type` is taken for; nullptr for other sales.
const char* orderCollectionOf(const Json& sale) {
    const std::string type = valueText(sale.value("type", Json()));
    if (type == "prescription") return "prescriptions";
    if (type == "repairing") return "repairing";
    return nullptr;
}

// The order or job a sale is taken for: its kind, shop and serial; nullopt when it names none.
struct OrderKey {
    const char* collection;
    std::string shop;
    std::string serial;
    bool operator==(const OrderKey& o) const {
        return std::string(collection) == o.collection && shop == o.shop && serial == o.serial;
    }
};
std::optional<OrderKey> orderKeyOf(const Json& sale) {
    if (!sale.is_object()) return std::nullopt;
    const char* collection = orderCollectionOf(sale);
    if (!collection) return std::nullopt;
    const auto serial = sale.find("serial");
    if (serial == sale.end() || serial->is_null()) return std::nullopt;
    OrderKey key{collection, valueText(sale.value("user_id", Json())), valueText(*serial)};
    if (key.serial.empty()) return std::nullopt;
    return key;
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

std::string paymentsProblem(Db& db, const Json& sale, const std::optional<Json>& before) {
    const auto key = orderKeyOf(sale);
    if (!key) return {};
    // What this write adds to the payments of the order: the sale's amount, less what it counted
    // for that order before an edit.
    long long added = cents(saleAmount(sale));
    if (before)
        if (const auto was = orderKeyOf(*before); was && *was == *key) added -= cents(saleAmount(*before));
    if (added <= 0) return {};

    // What the order costs: its kind's records with that serial in the shop (by the customer
    // list's serial index; the serial compared exactly after), cancelled or not.
    const auto orders = db.query("SELECT coalesce(CAST(json_extract(r.data, '$.serial') AS TEXT), ''), " +
                                     orderPayableSql("r") +
                                     ", trim(coalesce(CAST(json_extract(r.data, '$.total_amount') AS TEXT), ''))" +
                                     " FROM order_rows AS o JOIN records AS r ON r.seq = o.seq"
                                     " WHERE o.collection = ?1 AND o.user_id = ?2 AND o.serial_key = lower(?3)"
                                     " AND r.readable = 1",
                                 {std::string(key->collection), key->shop, key->serial});
    bool found = false;
    long long cost = 0;
    for (const DbRow& row : orders) {
        if (dbText(row[0]) != key->serial) continue;
        // An order that states no total has no bound to hold its payments to.
        if (dbText(row[2]).empty()) return {};
        found = true;
        cost += cents(dbReal(row[1]));
    }
    if (!found) return {};

    // What its sales come to now, this one included.
    const auto sales = db.query("SELECT CAST(sort_serial AS TEXT), type_text, amount FROM sale_rows"
                                " WHERE user_id = ?1 AND sort_serial = ?2 COLLATE NOCASE",
                                {key->shop, key->serial});
    const std::string type = valueText(sale.value("type", Json()));
    long long paid = 0;
    for (const DbRow& row : sales) {
        if (dbText(row[0]) != key->serial || dbText(row[1]) != type) continue;
        paid += cents(dbReal(row[2]));
    }
    if (paid <= cost) return {};
    const std::string what = std::string(key->collection) == "prescriptions" ? "order" : "repair job";
    return "The payments of " + what + " " + key->serial + " would come to " + moneyText(double(paid) / 100) +
           ", more than its " + moneyText(double(cost) / 100) + ": this payment is already recorded";
}

} // namespace orderguards
