// The sales list and its figures. Registered before the generic collections, whose POST, single
// GET and DELETE serve /api/sales/{id}.
//   GET /api/sales        user_id, page, limit, type ("all" or empty: every kind; "prescription" or
//                         "repairing": the sales taken for orders or repair jobs, read as
//                         order_guards.h reads them), serial (the sales taken for the order or
//                         repair job of that serial, read so), search (name,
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
#include "paging.h"
#include "list_projection.h"
#include "order_guards.h"
#include "record_stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// sortBy -> the projection's column; members sort by their stored value in any letter case,
// the amount by its value read as a number (text that does not read as one counts 0).
const std::vector<std::pair<const char*, const char*>> kSaleSortKeys{
    {"created_at", "created_at"}, {"name", "sort_name"}, {"contact_number", "sort_contact"}, {"serial", "sort_serial"},
    {"amount", "amount"},         {"date", "sort_date"}, {"type", "sort_type"}};

std::string collated(const std::string& column) {
    return column == "created_at" || column == "amount" ? column : column + " COLLATE NOCASE";
}

// The list's projection (see list_projection.h): each sale's shop, creation time, `type` as the
// filter compares it, barcode, search text and sort values; one index per sort key carrying the
// filters' columns, and the ways in for a type or a period that leaves few sales.
const projection::ListLayout& saleRows() {
    static const projection::ListLayout layout = [] {
        using projection::member;
        projection::ListLayout s;
        s.table = "sale_rows";
        s.collections = {"sales"};
        s.columns = {
            {"user_id", "TEXT NOT NULL", "NEW.user_id"},
            {"created_at", "TEXT NOT NULL", "NEW.created_at"},
            // Flags compare as true/false, numbers as JSON writes them.
            {"type_text", "TEXT", "CASE json_type(NEW.data, '$.\"type\"') WHEN 'true' THEN 'true' WHEN 'false' THEN 'false'"
                                  " ELSE CAST(" + member("type") + " AS TEXT) END"},
            {"barcode", "TEXT", "trim(CAST(" + member("barcode") + " AS TEXT))"},
            {"search_text", "TEXT NOT NULL", projection::searchTextOf({"name", "contact_number", "serial", "remarks"})},
            {"sort_name", "", member("name")},
            {"sort_contact", "", member("contact_number")},
            {"sort_serial", "", member("serial")},
            {"amount", "REAL", projection::realOf("amount")},
            {"sort_date", "", member("date")},
            {"sort_type", "", member("type")},
            // The order or repair job the sale is taken for, by the one reading of order_guards.h.
            {"order_kind", "TEXT", orderguards::saleOrderKindSql("NEW")},
            {"order_serial", "TEXT", orderguards::orderSerialSql("NEW")},
        };
        for (const auto& [key, column] : kSaleSortKeys) {
            std::string columns = "user_id, " + collated(column) + ", seq, type_text";
            if (std::string(column) != "created_at") columns += ", created_at";
            s.indexes.emplace_back(std::string("by_") + column, columns);
        }
        s.indexes.emplace_back("types", "user_id, type_text, created_at");
        s.indexes.emplace_back("barcode", "user_id, barcode");
        s.indexes.emplace_back("orders", "user_id, order_kind, order_serial");
        s.searchColumn = "search_text";
        return s;
    }();
    return layout;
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

void addProducts(Json& row, ParseRoom& room) {
    // Bounded like a body, in depth and in values, and read within the values budget: text stored
    // before writes were held to the bounds could otherwise nest deep enough to overflow the stack
    // when the answer is written, or cost any memory. Items that cannot be read are left out of
    // the sale's row.
    const auto items = row.find("products_json");
    Json products = items != row.end() && items->is_string()
                        ? parseStoredJson(items->get_ref<const std::string&>(), kParseRoomWait, &room)
                        : Json();
    row["products"] = products.is_array() ? std::move(products) : Json::array();
}

} // namespace

void registerSalesRoutes(ServerContext& ctx) {
    Db& db = ctx.db;
    projection::install(db, saleRows());
    // The figures read kinds and amounts of a period: from the index alone, not row by row.
    db.execScript("CREATE INDEX IF NOT EXISTS dashboard_facts_amounts ON dashboard_facts (user_id, collection, at, kind, amount)");

    // The figures come from the dashboard's fact rows (one per sale, order and repair, kept by
    // triggers), so a period of any length is a sum over an index range.
    ctx.server.Get(R"(/api/sales/stats/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shopId = requestShop(req).value_or("");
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
            // A cancelled order or repair job books nothing.
            const auto booked = db.query("SELECT TOTAL(amount) FROM dashboard_facts"
                                         " WHERE user_id = ?1 AND collection IN ('prescriptions', 'repairing')"
                                         " AND kind <> 'cancelled'" + range,
                                         params);
            const double revenue = firstRowReal(sales, 0), expenses = firstRowReal(sales, 1);
            out["totalRevenue"] = numberJson(revenue);
            out["totalExpenses"] = numberJson(expenses);
            out["netCashInHand"] = numberJson(revenue - expenses);
            out["totalAmountSold"] = numberJson(firstRowReal(sales, 2) + firstRowReal(booked, 0));
            out["totalSalesCount"] = static_cast<long long>(firstRowReal(sales, 3));
            out["prescriptions"] = static_cast<long long>(firstRowReal(sales, 4));
        });
        sendJson(res, 200, out);
    });

    ctx.server.Get(R"(/api/sales/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const projection::ListLayout& layout = saleRows();
        projection::PageQuery query;
        query.layout = &layout;
        if (const auto userId = requestShop(req)) query.scope.emplace_back("user_id", *userId);
        const std::string type = queryParam(req, "type").value_or("");
        const std::string orderKind = lowerAscii(trimmed(type));
        const bool ofOrders = orderKind == "prescription" || orderKind == "repairing";
        if (ofOrders) {
            // The money of glasses orders or repair jobs, however their sales spell the kind.
            query.filters += " AND order_kind = ?";
            query.filterParams.emplace_back(orderKind);
            query.narrowIndex = layout.table + "_orders";
        } else if (!type.empty() && orderKind != "all") {
            query.filters += " AND type_text = ?";
            query.filterParams.emplace_back(type);
            query.narrowIndex = layout.table + "_types";
        }
        // The sales taken for the orders or repair jobs of one serial (order_guards.h).
        if (const auto serial = queryParam(req, "serial")) {
            query.filters += " AND order_serial = ?";
            query.filterParams.emplace_back(trimmed(*serial));
        }
        if (const auto from = localToUtc(queryParam(req, "from").value_or(""))) {
            query.filters += " AND created_at >= ?";
            query.filterParams.emplace_back(*from);
            if (query.narrowIndex.empty()) query.narrowIndex = layout.table + "_by_created_at";
        }
        if (const auto to = localToUtc(queryParam(req, "to").value_or(""))) {
            query.filters += " AND created_at <= ?";
            query.filterParams.emplace_back(*to);
            if (query.narrowIndex.empty()) query.narrowIndex = layout.table + "_by_created_at";
        }
        const std::string search = queryParam(req, "search").value_or("");
        query.search = search;
        // A sale whose barcode equals the search text is a hit too, and comes first when no sort
        // is asked for.
        query.barcodeHits = true;

        const std::string sortBy = queryParam(req, "sortBy").value_or("");
        const auto key = std::find_if(kSaleSortKeys.begin(), kSaleSortKeys.end(),
                                      [&](const auto& k) { return sortBy == k.first; });
        const bool sorted = key != kSaleSortKeys.end() && sortBy != "created_at";
        const std::string column = key != kSaleSortKeys.end() ? key->second : "created_at";
        const char* dir = lowerAscii(queryParam(req, "sortDir").value_or("")) == "asc" ? " ASC" : " DESC";
        if (!sorted && !search.empty()) {
            query.orderBy = "CASE WHEN barcode = trim(?) THEN 0 ELSE 1 END, ";
            query.orderParams.emplace_back(search);
        }
        query.orderBy += collated(column) + dir + ", seq" + dir;
        query.sortIndex = layout.table + "_by_" + column;

        const Paging paging = readPaging(req);
        query.limit = paging.limit;
        query.offset = paging.offset();

        projection::Page found;
        db.transaction([&] { found = projection::page(db, query); });
        recordstream::Answer answer;
        answer.collection = "sales";
        answer.seqs = std::move(found.seqs);
        answer.shape = &addProducts;
        answer.after = Json{{"total", found.total}, {"pageInfo", paging.info(found.total)}};
        recordstream::send(res, db, std::move(answer));
    });
}
