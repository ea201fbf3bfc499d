/*
 * Turns a request's page and limit parameters into row offsets that stay in range: whatever number
 * a client sends, parsing and multiplying stop at the largest value instead of overflowing.
 */
#include "paging.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A whole number of the query, saturated at the ends of its type; nullopt when absent or not a
// whole number.
std::optional<long long> queryCount(const httplib::Request& req, const char* key) {
    const auto text = queryParam(req, key);
    if (!text || text->empty()) return std::nullopt;
    std::size_t i = 0;
    const bool negative = (*text)[0] == '-';
    if (negative || (*text)[0] == '+') ++i;
    if (i == text->size()) return std::nullopt;
    long long value = 0;
    bool saturated = false;
    for (; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined: at 922337203685477580 a
        // next digit of 7 still fits, while 8 saturates. The loop runs on afterwards, so a later
        // non-digit still gives nullopt.
        if (!saturated && value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) saturated = true;
        if (!saturated) value = value * 10 + (c - '0');
    }
    if (saturated) return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return negative ? -value : value;
}

} // namespace

Paging readPaging(const httplib::Request& req) {
    Paging p;
    if (const auto limit = queryCount(req, "limit")) p.limit = std::clamp(*limit, 1LL, kMaxPageLimit);
    p.page = std::max(1LL, queryCount(req, "page").value_or(1));
    return p;
}

long long Paging::offset() const {
    // Dividing avoids overflow in the product and needs a limit of at least 1, which readPaging
    // ensures. Page 3 of 50 skips 100 rows.
    if (page - 1 > std::numeric_limits<std::int64_t>::max() / limit) return std::numeric_limits<std::int64_t>::max();
    return (page - 1) * limit;
}

Json Paging::info(long long total) const {
    return Json{{"total", total}, {"page", page}, {"limit", limit}};
}
