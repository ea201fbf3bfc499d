// The customer order lists: GET /api/prescriptions and GET /api/repairing, paged, searched,
// filtered and sorted by the backend. The records stay in the generic store (routes_collections
// serves one record, writes and deletions); triggers keep a projection of each order's list
// columns beside it (`order_rows`, see list_projection.h), indexed per sort key, with the orders
// counted per combination of the few-valued filters and the search text in a trigram table, so
// a page of 100,000 orders is a walk down an index (or a sort of the few rows a filter leaves)
// instead of a scan over JSON texts.
//
// Query (every key optional but the shop): user_id, q (name, WhatsApp, contact or serial, any
// case), page (from 1), limit (paging.h), sortBy (name, whatsapp_number, serial,
// balance, status, date, created_at), sortDir (ASC or DESC), dateFrom/dateTo (yyyy-MM-dd, on the
// order's date, else its creation day), status (pending, completed, cancelled), gender,
// fulfillment (Self-Collection, Delivery), birthday (today, this_week: Monday to Sunday of this
// week, this_month, or MM-dd), balance ("Remaining Balance > 0": above 0, so a credit does not
// count; "Fully Cleared (Zero Balance)": exactly 0). An unknown sort key or filter value lists as
// if it were not given: a read error would reach the application as a silent cache answer.
// Ties are broken by id, so pages never overlap and the application can merge both kinds in the
// very same order.
#include "auth_guard.h"
#include "cancelled_orders.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "paging.h"
#include "list_projection.h"
#include "record_stream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

// The status word the application shows for a record (CustomerItem::normaliseStatus), from the
// status that every figure reads (cancelled_orders.h).
std::string statusExpr() {
    const std::string raw = orderStatusSql("NEW");
    return "CASE " + raw +
           " WHEN 'complete' THEN 'completed' WHEN 'done' THEN 'completed' WHEN 'delivered' THEN 'completed'"
           " WHEN 'deliver' THEN 'completed' WHEN 'ready for pickup' THEN 'ready' WHEN 'ready_for_pickup' THEN"
           " 'ready' WHEN 'canceled' THEN 'cancelled' WHEN '' THEN 'pending' ELSE " +
           raw + " END";
}

std::string balanceExpr() { return "coalesce(" + projection::realOf("balance") + ", 0)"; }

// The four filters that take one of a few values are kept together as one small number, the
// facet: ((status * 4 + gender) * 3 + fulfilment) * 3 + balance, each the position of its value
// in the lists below (the last position: any other value). A filter is then a list of facets,
// and the number of orders per facet is kept, so such a list is counted without a walk.
const std::vector<std::string> kStatuses{"pending", "completed", "cancelled"}; // 4 places
const std::vector<std::string> kGenders{"male", "female", "other"};          // 4 places
const std::vector<std::string> kFulfilments{"self-collection", "delivery"};  // 3 places
// Balance places: 0 above zero, 1 exactly zero, 2 below zero.
constexpr int kFacets = 4 * 4 * 3 * 3;

std::string placeOf(const std::string& expr, const std::vector<std::string>& values) {
    std::string s = "CASE " + expr;
    for (std::size_t i = 0; i < values.size(); ++i) s += " WHEN '" + values[i] + "' THEN " + std::to_string(i);
    return s + " ELSE " + std::to_string(values.size()) + " END";
}

// Over the projected columns.
std::string facetExpr() {
    return "((" + placeOf("status_key", kStatuses) + " * 4 + " + placeOf("gender_key", kGenders) + ") * 3 + " +
           placeOf("fulfillment_key", kFulfilments) + ") * 3 + CASE WHEN balance > 0 THEN 0 WHEN balance = 0 THEN 1 ELSE 2 END";
}

// Sort keys and their columns, a fixed list.
const std::vector<std::pair<const char*, const char*>> kOrderSortKeys{
    {"name", "name_key"},   {"whatsapp_number", "whatsapp_key"}, {"serial", "serial_key"}, {"balance", "balance"},
    {"status", "status_key"}, {"date", "order_date"},          {"created_at", "created_at"}};

const projection::ListLayout& orderRows() {
    static const projection::ListLayout layout = [] {
        projection::ListLayout s;
        s.table = "order_rows";
        s.collections = {"prescriptions", "repairing"};
        s.columns = {
            {"collection", "TEXT NOT NULL", "NEW.collection"},
            {"user_id", "TEXT NOT NULL", "NEW.user_id"},
            {"id", "TEXT NOT NULL", "NEW.id"},
            {"created_at", "TEXT NOT NULL", "NEW.created_at"},
            {"order_date", "TEXT NOT NULL", "coalesce(nullif(" + projection::textOf("date") + ", ''), NEW.created_at)"},
            {"name_key", "TEXT NOT NULL", projection::lowerTextOf("name")},
            {"whatsapp_key", "TEXT NOT NULL", projection::lowerTextOf("whatsapp_number")},
            {"serial_key", "TEXT NOT NULL", projection::lowerTextOf("serial")},
            {"status_key", "TEXT NOT NULL", statusExpr()},
            {"balance", "REAL NOT NULL", balanceExpr()},
            {"gender_key", "TEXT NOT NULL", "lower(trim(" + projection::textOf("gender") + "))"},
            {"fulfillment_key", "TEXT NOT NULL",
             "lower(coalesce(nullif(trim(" + projection::textOf("fulfillment_mode") + "), ''), 'Self-Collection'))"},
            {"dob_md", "TEXT", "strftime('%m-%d', " + projection::member("dob") + ")"},
            {"facet", "INTEGER NOT NULL", facetExpr(), true},
            {"search_text", "TEXT NOT NULL", projection::searchTextOf({"name", "whatsapp_number", "contact_number", "serial"})},
        };
        // One index per sort key, carrying what the filters look at so that a walk in order
        // never reads the table; and the ways in for a filter that leaves few orders (facets,
        // birthdays, the order date's index), carrying every sort key too, so that the few
        // orders are sorted without reading the table either.
        const std::string sortColumns = "created_at, name_key, whatsapp_key, serial_key, status_key, balance";
        for (const auto& [key, column] : kOrderSortKeys) {
            if (std::string(column) == "order_date") continue;
            s.indexes.emplace_back(std::string("by_") + column,
                                   std::string("collection, user_id, ") + column + ", id, facet, order_date, dob_md");
        }
        s.indexes.emplace_back("by_order_date", "collection, user_id, order_date, id, facet, dob_md, " + sortColumns);
        s.indexes.emplace_back("facets", "collection, user_id, facet, order_date, dob_md, id, " + sortColumns);
        s.indexes.emplace_back("birthdays", "collection, user_id, dob_md, facet, order_date, id, " + sortColumns);
        s.searchColumn = "search_text";
        s.countedColumns = {"collection", "user_id", "facet"};
        return s;
    }();
    return layout;
}

int placeIn(const std::vector<std::string>& values, const std::string& value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : int(it - values.begin());
}

bool hasDayShape(const std::string& s) {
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

// Adds the birthday filter; false when the value is not one (it then filters nothing).
bool addBirthday(const std::string& value, std::string& where, std::vector<DbValue>& params) {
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
        // "MM-" up to (not including) "MM.": every day of the month.
        const std::string month = monthDay(today).substr(0, 2);
        where += " AND dob_md >= ? AND dob_md < ?";
        params.emplace_back(month + "-");
        params.emplace_back(month + ".");
    } else if (value.size() == 5 && value[2] == '-' && std::isdigit(static_cast<unsigned char>(value[0])) &&
               std::isdigit(static_cast<unsigned char>(value[1])) && std::isdigit(static_cast<unsigned char>(value[3])) &&
               std::isdigit(static_cast<unsigned char>(value[4]))) {
        where += " AND dob_md = ?";
        params.emplace_back(value);
    } else {
        return false;
    }
    return true;
}

void listOrders(Db& db, const std::string& collection, const httplib::Request& req, httplib::Response& res) {
    const projection::ListLayout& layout = orderRows();
    projection::PageQuery query;
    query.layout = &layout;
    query.scope.emplace_back("collection", collection);
    const std::optional<std::string> shop = requestShop(req);
    if (shop) query.scope.emplace_back("user_id", *shop);
    query.search = queryParam(req, "q").value_or("");

    std::string& where = query.filters;
    std::vector<DbValue>& params = query.filterParams;
    bool dated = false;
    if (const auto from = queryParam(req, "dateFrom"); from && hasDayShape(*from)) {
        where += " AND order_date >= ?";
        params.emplace_back(*from);
        dated = true;
    }
    if (const auto to = queryParam(req, "dateTo"); to && hasDayShape(*to)) {
        // Every date of that day: below the day after it in text order ("2024-09-3:").
        std::string after = *to;
        after.back() = char(after.back() + 1);
        where += " AND order_date < ?";
        params.emplace_back(after);
        dated = true;
    }
    const bool birthday = addBirthday(queryParam(req, "birthday").value_or(""), where, params);

    const int status = placeIn(kStatuses, lowerAscii(queryParam(req, "status").value_or("")));
    const int gender = placeIn(kGenders, lowerAscii(queryParam(req, "gender").value_or("")));
    const int fulfilment = placeIn(kFulfilments, lowerAscii(queryParam(req, "fulfillment").value_or("")));
    const std::string balanceText = queryParam(req, "balance").value_or("");
    const int balance = balanceText == "Remaining Balance > 0" ? 0 : balanceText == "Fully Cleared (Zero Balance)" ? 1 : -1;
    std::vector<DbValue> facets;
    const bool faceted = status >= 0 || gender >= 0 || fulfilment >= 0 || balance >= 0;
    if (faceted) {
        for (int facet = 0; facet < kFacets; ++facet) {
            if ((status < 0 || facet / 36 == status) && (gender < 0 || facet / 9 % 4 == gender) &&
                (fulfilment < 0 || facet / 3 % 3 == fulfilment) && (balance < 0 || facet % 3 == balance))
                facets.emplace_back(static_cast<std::int64_t>(facet));
        }
        where += " AND facet IN (?";
        for (std::size_t i = 1; i < facets.size(); ++i) where += ", ?";
        where += ")";
        params.insert(params.end(), facets.begin(), facets.end());
    }

    const std::string sortBy = queryParam(req, "sortBy").value_or("");
    const auto key = std::find_if(kOrderSortKeys.begin(), kOrderSortKeys.end(),
                                  [&](const auto& k) { return sortBy == k.first; });
    // An unknown sort key lists as if none were given: newest first.
    const std::string column = key != kOrderSortKeys.end() ? key->second : "created_at";
    const bool ascending = key != kOrderSortKeys.end() && lowerAscii(queryParam(req, "sortDir").value_or("")) == "asc";
    // A filter on the sort column itself lets the walk start where its rows begin.
    if (column == "status_key" && status >= 0) {
        where += " AND status_key = ?";
        params.emplace_back(kStatuses[std::size_t(status)]);
    }
    if (column == "balance" && balance >= 0) where += balance == 0 ? " AND balance > 0" : " AND balance = 0";
    const char* dir = ascending ? " ASC" : " DESC";
    query.sortIndex = layout.table + "_by_" + column;
    query.orderBy = column + dir + ", id" + dir;
    if (birthday) query.narrowIndex = layout.table + "_birthdays";
    else if (dated) query.narrowIndex = layout.table + "_by_order_date";
    else if (faceted) query.narrowIndex = layout.table + "_facets";

    const Paging paging = readPaging(req);
    query.limit = paging.limit;
    query.offset = paging.offset();

    projection::Page found;
    db.transaction([&] {
        if (!dated && !birthday && query.search.empty()) {
            // Counted per facet as the orders are written.
            std::string sql = "SELECT TOTAL(n) FROM " + layout.table + "_counts WHERE collection = ?";
            std::vector<DbValue> countParams{collection};
            if (shop) {
                sql += " AND user_id = ?";
                countParams.emplace_back(*shop);
            }
            if (faceted) {
                sql += " AND facet IN (?";
                for (std::size_t i = 1; i < facets.size(); ++i) sql += ", ?";
                sql += ")";
                countParams.insert(countParams.end(), facets.begin(), facets.end());
            }
            const auto count = db.query(sql, countParams);
            query.total = count.empty() ? 0 : static_cast<long long>(std::get<double>(count[0][0]));
        }
        found = projection::page(db, query);
    });
    recordstream::Answer answer;
    answer.collection = collection;
    answer.seqs = std::move(found.seqs);
    answer.after = Json{{"total", found.total}, {"pageInfo", paging.info(found.total)}};
    recordstream::send(res, db, std::move(answer));
}

} // namespace

void registerCustomerRoutes(ServerContext& ctx) {
    projection::install(ctx.db, orderRows());
    Db& db = ctx.db;
    for (const char* collection : {"prescriptions", "repairing"}) {
        const std::string name = collection;
        ctx.server.Get("/api/" + name + "/?", [&db, name](const httplib::Request& req, httplib::Response& res) {
            listOrders(db, name, req, res);
        });
    }
}
