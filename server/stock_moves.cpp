#include "stock_moves.h"

#include "store.h"

#include <cmath>
#include <limits>
#include <vector>

std::optional<long long> wholeNumber(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<long long>(d);
    }
    return std::nullopt;
}

long long storedQuantity(const Json& record, const char* member) {
    const auto it = record.find(member);
    if (it == record.end()) return 0;
    const Json& q = *it;
    if (q.is_number_integer()) return q.get<long long>();
    if (q.is_number_float()) {
        const double d = q.get<double>();
        return std::isfinite(d) ? static_cast<long long>(std::trunc(d)) : 0;
    }
    if (q.is_string()) {
        try {
            std::size_t used = 0;
            const long long v = std::stoll(q.get<std::string>(), &used);
            return used == q.get<std::string>().size() ? v : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

StockMove moveStock(Store& store, StockKind kind, const std::string& id, const std::optional<std::string>& shop,
                    long long delta) {
    const bool frame = kind == StockKind::Frame;
    const std::string collection = frame ? "frames" : "lens";
    const char* member = frame ? "stock_quantity" : "quantity";
    StockMove out;
    const auto record = store.get(collection, id, shop);
    if (!record) return out;
    out.found = true;
    const long long before = storedQuantity(*record, member);
    if ((delta > 0 && before > std::numeric_limits<long long>::max() - delta) ||
        (delta < 0 && before < std::numeric_limits<long long>::min() - delta)) {
        out.outOfRange = true;
        return out;
    }
    out.newQty = before + delta;
    Json patch = Json::object();
    patch[member] = out.newQty;
    // Frame rows carry their update time as `last_updated`.
    patch[frame ? "last_updated" : "updated_at"] = nowIso();
    if (!store.update(collection, id, patch, shop)) out.found = false;
    return out;
}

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
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return ids;
}
