// The sales list and its figures. Registered before the generic collections, whose POST, single
// GET and DELETE serve /api/sales/{id}.
//   GET /api/sales        user_id, page, limit, type ("all" or empty: every kind), search (name,
//                         contact_number, serial or remarks, in any letter case), from/to (local times
//                         without a zone, inclusive, against created_at), sortBy, sortDir.
//                         {"data":[rows with `products` decoded from products_json], "total",
//                          "pageInfo":{"total","page","limit"}}
//   GET /api/sales/stats  user_id, from, to: totalRevenue, totalExpenses, netCashInHand,
//                         totalAmountSold, totalSalesCount, prescriptions.
// An unreadable value falls back to its default; nothing here answers 400.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr long long kMaxLimit = 1000000;

const std::vector<std::pair<const char*, const char*>> kSortKeys{
    {"created_at", ""}, {"name", "name"}, {"contact_number", "contact_number"}, {"serial", "serial"},
    {"amount", "amount"}, {"date", "date"}, {"type", "type"}};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "2026-12-14T00:00:00.000" in the server's local time → the same moment as stored
// ("2026-12-13T19:00:00.000Z"); nullopt when it does not read as such a time.
std::optional<std::string> localToUtc(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::tm tm{};
    int ms = 0;
    char sep = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d.%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &sep,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms);
    if (n < 3) return std::nullopt;
    if (n < 7) tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    if (n >= 4 && sep != 'T' && sep != ' ') return std::nullopt;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || ms < 0 || ms > 999) return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return std::string(buf);
}

std::optional<std::string> shop(const httplib::Request& req) {
    if (!t_requestShop.empty()) return t_requestShop;
    return queryParam(req, "user_id");
}

Json numberJson(double v) {
    // Whole sums go out as integers, others as reals.
    if (std::floor(v) == v && std::fabs(v) < 9e15) return Json(static_cast<long long>(v));
    return Json(v);
}

double realAt(const std::vector<DbRow>& rows, std::size_t col) {
    if (rows.empty() || col >= rows[0].size()) return 0;
    const DbValue& v = rows[0][col];
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

void addProducts(Json& row) {
    Json products = Json::array();
    const auto it = row.find("products_json");
    if (it != row.end() && it->is_string()) {
        Json parsed = Json::parse(it->get<std::string>(), nullptr, false);
        if (parsed.is_array()) products = std::move(parsed);
    }
    row["products"] = std::move(products);
}

} // namespace

void registerSalesRoutes(ServerContext& ctx) {
    Store& store = ctx.store;
    Db& db = ctx.db;

    // The figures come from the dashboard's fact rows (one per sale, order and repair, kept by
    // triggers), so a period of any length is a sum over an index range.
    ctx.server.Get(R"(/api/sales/stats/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shopId = shop(req).value_or("");
        std::string range;
        std::vector<DbValue> params{shopId};
        const std::string from = queryParam(req, "from").value_or("");
        const std::string to = queryParam(req, "to").value_or("");
        if (localToUtc(from)) {
            params.emplace_back(from);
            range += " AND at >= qrd_instant(?" + std::to_string(params.size()) + ")";
        }
        if (localToUtc(to)) {
            params.emplace_back(to);
            range += " AND at <= qrd_instant(?" + std::to_string(params.size()) + ")";
        }
        Json out = Json::object();
        db.transaction([&] {
            const auto sales = db.query(
                "SELECT TOTAL(CASE WHEN kind <> 'expense' THEN amount END), TOTAL(CASE WHEN kind = 'expense' THEN amount END),"
                " TOTAL(CASE WHEN kind = 'product' THEN amount END), COUNT(CASE WHEN kind <> 'expense' THEN 1 END),"
                " COUNT(CASE WHEN kind = 'prescription' THEN 1 END)"
                " FROM dashboard_facts WHERE user_id = ?1 AND collection = 'sales'" + range,
                params);
            const auto booked = db.query("SELECT TOTAL(amount) FROM dashboard_facts"
                                         " WHERE user_id = ?1 AND collection IN ('prescriptions', 'repairing')" + range,
                                         params);
            const double revenue = realAt(sales, 0), expenses = realAt(sales, 1);
            out["totalRevenue"] = numberJson(revenue);
            out["totalExpenses"] = numberJson(expenses);
            out["netCashInHand"] = numberJson(revenue - expenses);
            out["totalAmountSold"] = numberJson(realAt(sales, 2) + realAt(booked, 0));
            out["totalSalesCount"] = static_cast<long long>(realAt(sales, 3));
            out["prescriptions"] = static_cast<long long>(realAt(sales, 4));
        });
        sendJson(res, 200, out);
    });

    ctx.server.Get(R"(/api/sales/?)", [&store](const httplib::Request& req, httplib::Response& res) {
        ListQuery q;
        q.userId = shop(req);
        q.q = queryParam(req, "search").value_or("");
        q.searchKeys = {"name", "contact_number", "serial", "remarks"};
        const std::string type = queryParam(req, "type").value_or("");
        if (!type.empty() && lower(type) != "all") q.equals.emplace_back("type", type);
        q.createdFrom = localToUtc(queryParam(req, "from").value_or(""));
        q.createdTo = localToUtc(queryParam(req, "to").value_or(""));
        const std::string sortBy = queryParam(req, "sortBy").value_or("");
        const auto key = std::find_if(kSortKeys.begin(), kSortKeys.end(), [&](const auto& k) { return sortBy == k.first; });
        q.sortMember = key != kSortKeys.end() ? key->second : "";
        q.numericSort = q.sortMember == "amount";
        q.ascending = lower(queryParam(req, "sortDir").value_or("")) == "asc";
        // Without a readable limit every row comes, as from the other lists, up to the cap.
        const long long limit = queryInt(req, "limit").value_or(0);
        q.limit = limit < 1 ? kMaxLimit : std::min(limit, kMaxLimit);
        const long long page = queryInt(req, "page").value_or(1);
        q.page = page < 1 ? 1 : page;
        ListResult result = store.list("sales", q);
        Json out = Json::object();
        out["data"] = Json::array();
        for (auto& row : result.rows) {
            addProducts(row);
            out["data"].push_back(std::move(row));
        }
        out["total"] = result.total;
        out["pageInfo"] = Json{{"total", result.total}, {"page", q.page}, {"limit", limit < 1 ? result.total : q.limit}};
        sendJson(res, 200, out);
    });
}
