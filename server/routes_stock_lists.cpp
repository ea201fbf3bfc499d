// The stock lists that the backend pages, filters, searches and sorts itself, and their stock
// changes:
//   GET   /api/inventory/lens                         the spectacle-lens list
//   POST  /api/inventory/lens/adjust-stock            {lensId, delta} -> {newQty}
//   POST  /api/inventory/frames/adjust-stock          {frameId, delta} -> {newQty}
//   GET   /api/inventory/contact-lenses               the contact-lens list (and the point of
//                                                     sale's search: user_id, q, limit)
//   PATCH /api/inventory/contact-lenses/{id}/stock    {stock_quantity, updated_at[, delta]} -> the record
//   GET   /api/inventory/frames                       the frame list (frame_type filter)
//   PATCH /api/inventory/frames/{id}/stock            {stock_quantity[, delta]} -> the record
//   GET   /api/inventory/products                     the product list (category filter; and the
//                                                     point of sale's search: user_id, q, limit)
//   GET   /api/inventory/products/{id}                {data: the record}
//   PUT   /api/inventory/products/{id}                merges the body; with `delta` the stored
//                                                     quantity changes by it, within 0..999999
// Other single records, writes and deletions stay with the generic collections
// (routes_collections.cpp).
// Triggers keep a narrow projection of each list's columns beside the records (`lens_rows`,
// `contact_lens_rows`, see list_projection.h), indexed per sort key, so that a page of a shop
// with tens of thousands of records is a walk down an index (or a sort of the few rows a filter
// or search leaves) rather than JSON parsing of every record.
//
// List query (every key optional but the shop): user_id, page (from 1), limit (paging.h), q
// (case-insensitive substring of the list's search members, or the exact barcode), the list's
// exact filters (an empty value filters nothing), sortBy (the list's keys; powers and sizes
// by numeric value), sortDir ("asc" in any case ascends, anything else descends). A sort key,
// page or limit that cannot be read lists as if it were not given: a 400 would reach the
// application as a silent cache answer.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "paging.h"
#include "list_projection.h"
#include "record_stream.h"
#include "stock_lists.h"
#include "stock_moves.h"
#include "store.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string numberOr0(const char* key) { return "coalesce(" + projection::realOf(key) + ", 0)"; }

// One list: its collection, the projection's table and columns, the exact filters, the sort keys
// and the members the search looks in.
struct StockList {
    std::string collection;
    std::string table;
    std::string path;
    std::vector<projection::Column> columns;
    std::vector<const char*> searchMembers;
    std::vector<std::pair<std::string, std::string>> filters;  // query key -> column
    std::vector<std::pair<std::string, std::string>> sortKeys; // sortBy -> column
    // Without a sort key, an exact barcode comes first (a scanner's lookup asks for one row).
    bool barcodeFirst = false;
    projection::ListLayout projection;
    // The column of the default order (newest first) when no known sort key is asked for.
    std::string defaultColumn = "created_at";
    // Filter values that name every row ("All Categories"): they filter nothing, as an empty one.
    std::vector<std::string> filterAll = {};
    // The search text is trimmed before it is looked for.
    bool trimSearch = false;
};

// The projection of a list: the record's shop, id, creation time, barcode and search text, its
// own columns; one index per sort key carrying the filters' columns, one for the filters
// together (the way in for a filter that leaves few rows) and one for the barcode.
void project(StockList& layout) {
    projection::ListLayout& p = layout.projection;
    p.table = layout.table;
    p.collections = {layout.collection};
    p.columns = {{"user_id", "TEXT NOT NULL", "NEW.user_id"},
                 {"id", "TEXT NOT NULL", "NEW.id"},
                 {"created_at", "TEXT NOT NULL", "NEW.created_at"},
                 {"barcode", "TEXT NOT NULL", "trim(" + projection::textOf("barcode") + ")"},
                 {"search_text", "TEXT NOT NULL", projection::searchTextOf(layout.searchMembers)}};
    p.columns.insert(p.columns.end(), layout.columns.begin(), layout.columns.end());
    std::string filterColumns;
    for (const auto& [param, column] : layout.filters) filterColumns += ", " + column;
    for (const auto& [key, column] : layout.sortKeys) p.indexes.emplace_back("by_" + column, "user_id, " + column + ", seq" + filterColumns);
    p.indexes.emplace_back("filters", "user_id" + filterColumns);
    p.indexes.emplace_back("barcode", "user_id, barcode");
    p.searchColumn = "search_text";
}

const StockList& lensList() {
    static const StockList layout = [] {
        StockList s{
            "lens", "lens_rows", "/api/inventory/lens",
            {{"brand", "TEXT NOT NULL", projection::textOf("brand")},
             {"type", "TEXT NOT NULL", projection::textOf("type")},
             {"brand_key", "TEXT NOT NULL", projection::lowerTextOf("brand")},
             {"type_key", "TEXT NOT NULL", projection::lowerTextOf("type")},
             {"sph", "REAL NOT NULL", numberOr0("sph")},
             {"cyl", "REAL NOT NULL", numberOr0("cyl")},
             {"axis", "REAL", projection::realOf("axis")},
             {"quantity", "INTEGER NOT NULL", "coalesce(CAST(" + projection::member("quantity") + " AS INTEGER), 0)"},
             {"price", "REAL", projection::realOf("price")},
             {"updated_at", "TEXT NOT NULL", projection::textOf("updated_at")}},
            {"brand", "sph", "cyl"},
            {{"brand", "brand"}, {"type", "type"}},
            {{"created_at", "created_at"}, {"brand", "brand_key"}, {"type", "type_key"}, {"sph", "sph"}, {"cyl", "cyl"},
             {"axis", "axis"}, {"quantity", "quantity"}, {"price", "price"}, {"updated_at", "updated_at"}},
            false,
            {}};
        project(s);
        return s;
    }();
    return layout;
}

const StockList& contactLensList() {
    static const StockList layout = [] {
        StockList s{
            "contact_lenses", "contact_lens_rows", "/api/inventory/contact-lenses",
            {{"lens_type", "TEXT NOT NULL", projection::textOf("lens_type")},
             {"brand_key", "TEXT NOT NULL", projection::lowerTextOf("brand")},
             {"lens_type_key", "TEXT NOT NULL", projection::lowerTextOf("lens_type")},
             {"sph", "REAL NOT NULL", numberOr0("sph")},
             {"cyl", "REAL NOT NULL", numberOr0("cyl")},
             {"base_curve", "REAL NOT NULL", numberOr0("base_curve")},
             {"diameter", "REAL NOT NULL", numberOr0("diameter")},
             {"quantity", "INTEGER NOT NULL", "coalesce(CAST(" + projection::member("quantity") + " AS INTEGER), 0)"},
             {"price", "REAL", projection::realOf("price")}},
            {"brand", "lens_type", "sph", "cyl"},
            {{"lens_type", "lens_type"}},
            {{"created_at", "created_at"}, {"brand", "brand_key"}, {"lens_type", "lens_type_key"}, {"sph", "sph"},
             {"cyl", "cyl"}, {"base_curve", "base_curve"}, {"diameter", "diameter"}, {"quantity", "quantity"},
             {"price", "price"}},
            true,
            {}};
        project(s);
        return s;
    }();
    return layout;
}

// Frames: rows carry `date_added` (the form's `created_at`); a record without one sorts by the
// time it was stored.
const StockList& frameList() {
    static const StockList layout = [] {
        StockList s{
            "frames", "frame_rows", "/api/inventory/frames",
            {{"frame_type", "TEXT NOT NULL", projection::textOf("frame_type")},
             {"brand_key", "TEXT NOT NULL", projection::lowerTextOf("brand")},
             {"model_key", "TEXT NOT NULL", projection::lowerTextOf("model_number")},
             {"color_key", "TEXT NOT NULL", projection::lowerTextOf("color")},
             {"size_key", "TEXT NOT NULL", projection::lowerTextOf("size")},
             {"frame_type_key", "TEXT NOT NULL", projection::lowerTextOf("frame_type")},
             {"selling_price", "REAL NOT NULL", numberOr0("selling_price")},
             {"stock_quantity", "INTEGER NOT NULL",
              "coalesce(CAST(" + projection::member("stock_quantity") + " AS INTEGER), 0)"},
             {"date_added", "TEXT NOT NULL",
              "coalesce(nullif(" + projection::textOf("date_added") + ", ''), NEW.created_at)"}},
            {"brand", "model_number", "color", "barcode"},
            {{"frame_type", "frame_type"}},
            {{"date_added", "date_added"}, {"brand", "brand_key"}, {"model_number", "model_key"}, {"color", "color_key"},
             {"size", "size_key"}, {"frame_type", "frame_type_key"}, {"selling_price", "selling_price"},
             {"stock_quantity", "stock_quantity"}},
            false,
            {},
            "date_added"};
        project(s);
        return s;
    }();
    return layout;
}

// Products: the list's category filter names the category exactly ("All Categories" names every
// one); the search looks in name, brand, supplier and barcode. Creation times written as
// "yyyy-MM-dd HH:mm:ss" (the product form) and as ISO texts sort together.
const StockList& productList() {
    static const StockList layout = [] {
        StockList s{
            "products", "product_rows", "/api/inventory/products",
            {{"category", "TEXT NOT NULL", projection::textOf("category")},
             {"name_key", "TEXT NOT NULL", projection::lowerTextOf("name")},
             {"created_key", "TEXT NOT NULL", "replace(NEW.created_at, ' ', 'T')"}},
            {"name", "brand", "supplier", "barcode"},
            {{"category", "category"}},
            {{"created_at", "created_key"}, {"name", "name_key"}},
            true,
            {},
            "created_key",
            {"All Categories"},
            true};
        project(s);
        return s;
    }();
    return layout;
}

// Counts go out as JSON integers and ids as texts, whatever form a record was stored in.
void normaliseRow(Json& row) {
    if (const auto it = row.find("id"); it != row.end() && !it->is_string() && !it->is_null()) *it = valueText(*it);
    for (const char* key : {"quantity", "sold", "lenses_per_box", "boxes_per_pack", "stock_quantity", "min_stock_level", "total_sold"}) {
        const auto it = row.find(key);
        if (it == row.end() || !it->is_number_float()) continue;
        const double v = it->get<double>();
        if (std::isfinite(v) && std::fabs(v) < 9.0e15) *it = static_cast<long long>(std::trunc(v));
    }
}

void listStock(Db& db, const StockList& layout, const httplib::Request& req, httplib::Response& res) {
    projection::PageQuery query;
    query.layout = &layout.projection;
    const std::optional<std::string> shop = requestShop(req);
    if (shop) query.scope.emplace_back("user_id", *shop);
    bool filtered = false;
    for (const auto& [param, column] : layout.filters) {
        const auto value = queryParam(req, param);
        if (value && std::find(layout.filterAll.begin(), layout.filterAll.end(), *value) != layout.filterAll.end()) continue;
        if (value && !value->empty()) {
            query.filters += " AND " + column + " = ?";
            query.filterParams.emplace_back(*value);
            filtered = true;
        }
    }
    if (filtered) query.narrowIndex = layout.table + "_filters";
    std::string q = queryParam(req, "q").value_or("");
    if (layout.trimSearch) q = trimmed(q);
    query.search = q;
    query.barcodeHits = true;

    const std::string sortBy = queryParam(req, "sortBy").value_or("");
    std::string column;
    for (const auto& [key, col] : layout.sortKeys)
        if (sortBy == key) column = col;
    const bool known = !column.empty();
    if (!known) column = layout.defaultColumn;
    const bool ascending = known && lowerAscii(queryParam(req, "sortDir").value_or("")) == "asc";
    const Paging paging = readPaging(req);
    query.limit = paging.limit;
    query.offset = paging.offset();

    const char* dir = ascending ? " ASC" : " DESC";
    if (!known && layout.barcodeFirst && !q.empty()) {
        query.orderBy = "(barcode = trim(?)) DESC, ";
        query.orderParams.emplace_back(q);
    }
    query.orderBy += column + dir + ", seq" + dir;
    query.sortIndex = layout.table + "_by_" + column;

    projection::Page found;
    db.transaction([&] { found = projection::page(db, query); });
    recordstream::Answer answer;
    answer.collection = layout.collection;
    answer.seqs = std::move(found.seqs);
    answer.shape = [](Json& record, ParseRoom&) { normaliseRow(record); };
    answer.after = Json{{"total", found.total}, {"pageInfo", paging.info(found.total)}};
    recordstream::send(res, db, std::move(answer));
}

const Json* memberOf(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// POST /api/inventory/{frames,lens}/adjust-stock: {frameId|lensId, delta} adds `delta` to the
// record's stock count in one transaction, so two desks adjusting at once both count, and answers
// {"success":true,"newQty":n}. The count may go below 0. The shop is the verified account's (an
// edited order's corrections carry no `user_id`); a `user_id` naming another shop is refused.
void adjustStock(ServerContext& ctx, StockKind kind, const httplib::Request& req, httplib::Response& res) {
    auto body = bodyObject(req, res);
    if (!body) return;
    const bool frame = kind == StockKind::Frame;
    const std::string named = valueText(body->value("user_id", Json()));
    if (!allowShop(named, res)) return;
    const std::string id = valueText(body->value(frame ? "frameId" : "lensId", Json()));
    if (id.empty()) return sendMessage(res, 400, frame ? "frameId is required" : "lensId is required");
    const long long most = stockKindInfo(kind).maxCount;
    const Json* deltaValue = memberOf(*body, "delta");
    const auto delta = deltaValue ? readCount(*deltaValue, -most, most) : std::nullopt;
    if (!delta) return sendMessage(res, 400, countProblem("delta", deltaValue, -most, most));
    std::optional<std::string> shop;
    if (!t_requestShop.empty()) shop = t_requestShop;
    else if (!named.empty()) shop = named;

    StockMove move;
    ctx.db.transaction([&] { move = moveStock(ctx.store, kind, id, shop, *delta); });
    if (move.outOfRange) return sendMessage(res, 400, "delta is out of range");
    if (!move.found) return sendMessage(res, 404, frame ? "Frame not found" : "Lens not found");
    sendJson(res, 200, Json{{"success", true}, {"newQty", move.newQty}});
}

// How one list's stock PATCH stores a change.
struct StockPatch {
    const char* collection;
    const char* quantityMember;  // the stored member the change writes
    const char* updatedMember;   // the stored time of the change
    bool takesSentTime;          // the body's `updated_at` is stored (else the time now)
    std::optional<std::pair<long long, long long>> clamp; // the stored quantity stays within
    const char* notFound;
};

// PATCH <list>/{id}/stock: `delta`, when sent, is added to the stored quantity in one
// transaction (two desks changing the same record both count, and a replayed change counts once
// through its idempotency key); otherwise `stock_quantity` is stored. Answers the stored record.
void patchStock(ServerContext& ctx, const StockPatch& stock, const httplib::Request& req, httplib::Response& res) {
    auto body = bodyObject(req, res);
    if (!body) return;
    const std::string named = valueText(body->value("user_id", Json()));
    if (!allowShop(named, res)) return;
    const Json* deltaValue = memberOf(*body, "delta");
    const Json* quantityValue = memberOf(*body, "stock_quantity");
    if (!quantityValue) quantityValue = memberOf(*body, "quantity");
    // A list that clamps takes any whole number and keeps the result within its range (the
    // frame stock dialog works out the same clamped count); the others refuse what lies beyond.
    const long long most = kMaxCount;
    const long long least = std::numeric_limits<long long>::min(), largest = std::numeric_limits<long long>::max();
    const auto delta = deltaValue ? readCount(*deltaValue, stock.clamp ? least : -most, stock.clamp ? largest : most)
                                  : std::nullopt;
    const auto quantity = quantityValue ? readCount(*quantityValue, stock.clamp ? least : 0, stock.clamp ? largest : most)
                                        : std::nullopt;
    if (deltaValue && !deltaValue->is_null() && !delta)
        return sendMessage(res, 400, countProblem("delta", deltaValue, -most, most));
    if (!delta && !quantity) return sendMessage(res, 400, countProblem("stock_quantity", quantityValue, 0, most));
    std::optional<std::string> shop;
    if (!t_requestShop.empty()) shop = t_requestShop;
    else if (auto fromQuery = queryParam(req, "user_id")) shop = fromQuery;
    else if (!named.empty()) shop = named;
    const std::string id = req.matches[1];
    const auto updatedAt = memberOf(*body, "updated_at");
    // The one text of the body that may be stored: refused before the write when no record could hold it.
    if (updatedAt && stock.takesSentTime)
        if (const std::string problem = membersBoundProblem(stock.collection, Json{{stock.updatedMember, *updatedAt}});
            !problem.empty())
            return sendMessage(res, 400, problem);

    std::optional<Json> stored;
    bool outOfRange = false;
    ctx.db.transaction([&] {
        const auto record = ctx.store.get(stock.collection, id, shop);
        if (!record) return;
        long long after = quantity.value_or(0);
        if (delta) {
            const long long before = storedQuantity(*record, stock.quantityMember);
            if (__builtin_add_overflow(before, *delta, &after)) after = *delta > 0 ? largest : least;
            if (!stock.clamp && (after > most || after < -most)) {
                outOfRange = true;
                return;
            }
        }
        if (stock.clamp) after = std::clamp(after, stock.clamp->first, stock.clamp->second);
        Json patch = Json::object();
        patch[stock.quantityMember] = after;
        patch[stock.updatedMember] = stock.takesSentTime && updatedAt && updatedAt->is_string() &&
                                            !updatedAt->get<std::string>().empty()
                                        ? *updatedAt
                                        : Json(nowIso());
        stored = ctx.store.update(stock.collection, id, patch, shop);
    });
    if (outOfRange) return sendMessage(res, 400, "delta is out of range");
    if (!stored) return sendMessage(res, 404, stock.notFound);
    normaliseRow(*stored);
    sendJson(res, 200, *stored);
}

const StockPatch kContactLensStock{"contact_lenses", "quantity", "updated_at", true, std::nullopt,
                                       "Contact lens not found"};
// A frame's count is a signed 32-bit number on the application's side.
const StockPatch kFrameStock{"frames", "stock_quantity", "last_updated", false,
                                 std::make_pair(0LL, static_cast<long long>(std::numeric_limits<std::int32_t>::max())),
                                 "Frame not found"};

// The shop a single-record request acts for: the verified account's, else the query's, else the
// body's.
std::optional<std::string> shopFor(const httplib::Request& req, const std::string& named = {}) {
    if (!t_requestShop.empty()) return t_requestShop;
    if (auto fromQuery = queryParam(req, "user_id")) return fromQuery;
    if (!named.empty()) return named;
    return std::nullopt;
}

constexpr long long kMaxProductQuantity = kMaxProductCount;

// GET /api/inventory/products/{id}: {data: the record}, its members as stored (`updated_at`
// included), the id a text and the quantity a whole number.
void getProduct(ServerContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto record = ctx.store.get("products", req.matches[1], shopFor(req));
    if (!record) return sendMessage(res, 404, "Product not found");
    normaliseRow(*record);
    sendJson(res, 200, Json{{"data", *record}});
}

// PUT /api/inventory/products/{id}: the body's members merged into the stored product (members not
// sent stay). With `delta`, the stored quantity changes by it in the same transaction, whatever
// `quantity` the body brings, kept within 0..999999: two desks changing one product from the same
// stale row both count. `delta` itself is not stored.
void putProduct(ServerContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto body = recordBody(req, res, "products");
    if (!body) return;
    const std::string named = valueText(body->value("user_id", Json()));
    if (!allowShop(named, res)) return;
    const Json* deltaValue = memberOf(*body, "delta");
    // Any whole number: the quantity it leads to is kept within 0..999999, as the product stock
    // dialog keeps it.
    const auto delta = wholeNumber(deltaValue);
    if (deltaValue && !deltaValue->is_null() && !delta)
        return sendMessage(res, 400, countProblem("delta", deltaValue, -kMaxProductQuantity, kMaxProductQuantity));
    const bool hasDelta = deltaValue && !deltaValue->is_null();
    body->erase("delta");
    // With a delta the sent quantity is not stored.
    if (hasDelta) body->erase("quantity");
    if (const std::string problem = membersBoundProblem("products", *body); !problem.empty())
        return sendMessage(res, 400, problem);
    if (const std::string problem = checkMembers(*body, stockRecordRules(StockKind::Product)); !problem.empty())
        return sendMessage(res, 400, problem);
    const auto shop = shopFor(req, named);
    const std::string id = req.matches[1];

    std::optional<Json> stored;
    ctx.db.transaction([&] {
        const auto record = ctx.store.get("products", id, shop);
        if (!record) return;
        Json patch = *body;
        if (hasDelta) {
            const long long before = storedQuantity(*record, "quantity");
            long long after = 0;
            if (__builtin_add_overflow(before, *delta, &after)) after = *delta > 0 ? kMaxProductQuantity : 0;
            patch["quantity"] = std::clamp(after, 0LL, kMaxProductQuantity);
        }
        stored = ctx.store.update("products", id, patch, shop);
    });
    if (!stored) return sendMessage(res, 404, "Product not found");
    normaliseRow(*stored);
    sendJson(res, 200, Json{{"success", true}, {"data", *stored}});
}

} // namespace

std::string stockListTable(const std::string& collection) {
    for (const StockList* layout : {&lensList(), &contactLensList(), &frameList(), &productList()})
        if (layout->collection == collection) return layout->table;
    return {};
}

void registerStockListRoutes(ServerContext& ctx) {
    for (const StockList* layout : {&lensList(), &contactLensList(), &frameList(), &productList()}) {
        projection::install(ctx.db, layout->projection);
        Db& db = ctx.db;
        ctx.server.Get(layout->path + "/?", [&db, layout](const httplib::Request& req, httplib::Response& res) {
            listStock(db, *layout, req, res);
        });
    }
    ctx.server.Post("/api/inventory/lens/adjust-stock/?", [&ctx](const httplib::Request& req, httplib::Response& res) {
        adjustStock(ctx, StockKind::Lens, req, res);
    });
    ctx.server.Post("/api/inventory/frames/adjust-stock/?", [&ctx](const httplib::Request& req, httplib::Response& res) {
        adjustStock(ctx, StockKind::Frame, req, res);
    });
    ctx.server.Patch("/api/inventory/contact-lenses/([^/]+)/stock/?", [&ctx](const httplib::Request& req, httplib::Response& res) {
        patchStock(ctx, kContactLensStock, req, res);
    });
    ctx.server.Patch("/api/inventory/frames/([^/]+)/stock/?", [&ctx](const httplib::Request& req, httplib::Response& res) {
        patchStock(ctx, kFrameStock, req, res);
    });
    // Before the generic collection's routes of the same paths.
    ctx.server.Get("/api/inventory/products/([^/]+)/?",
                   [&ctx](const httplib::Request& req, httplib::Response& res) { getProduct(ctx, req, res); });
    ctx.server.Put("/api/inventory/products/([^/]+)/?",
                   [&ctx](const httplib::Request& req, httplib::Response& res) { putProduct(ctx, req, res); });
}
