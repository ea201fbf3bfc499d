// Plain REST over the generic record store, one table entry per collection:
//   GET    <prefix>        list: {"data":[...],"total":N,"pageInfo":{"total":N,"page":P,"limit":L}}
//                          query: user_id (the shop), q (or the entry's search key), page (from 1)
//                          and limit (clamped to 1..10000, the largest page, which is also the
//                          page without a limit), sortBy/sortDir,
//                          the entry's filters; a stored record that cannot be read is left out
//   GET    <prefix>/{id}   the record itself; 404 {"message"} when missing or of another shop
//   POST   <prefix>        201 {"success":true,"data":record}; 400 for a body that is not a JSON
//                          object or nests deeper than 64 levels, 415 for one not sent as JSON;
//                          409 when the shop already holds a record under the id it brings
//                          (ids are the shop's own: another shop's record never conflicts)
//   PUT    <prefix>/{id}   merges the body's members: 200 {"success":true,"data":record}
//   PATCH  <prefix>/{id}   the same
//                          Glasses orders and repair jobs keep a `version`: a write that brings
//                          one older than the stored one is answered 409 {"message"}; sales
//                          taken for one never come above what it costs, else 409, and come to a
//                          cent at least, else 400; a sale with `settles_balance` records what is
//                          still owed, or nothing: 200 {"success":true,"recorded":false,"message"}
//                          (order_guards.h).
//   DELETE <prefix>/{id}   200 {"success":true}
// A `user_id` in the query (or a non-empty one in a write's body) that is not the record's
// makes the record count as missing. Behind the credential check, every request is scoped to the
// verified account's shop instead: another shop's records count as missing, a body naming
// another shop is refused, and a new record without a shop gets the caller's.
#include "auth_guard.h"
#include "cancelled_orders.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "order_guards.h"
#include "paging.h"
#include "record_stream.h"
#include "stock_moves.h"
#include "store.h"
#include "values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

struct CollectionDef {
    const char* prefix;     // path below the base URL
    const char* collection; // stored collection name
    // Accepted `sortBy` values and the member each sorts by ("" sorts by creation); any other
    // value lists newest first.
    std::vector<std::pair<const char*, const char*>> sortKeys = {};
    // Query keys matched for equality against a member; an empty value filters nothing.
    std::vector<std::pair<const char*, const char*>> filters = {};
    // Members that the search text looks in; empty: every text member.
    std::vector<const char*> searchKeys = {};
    const char* searchParam = "q";
    // Members that writes bring under another name than the rows carry: {written, row}.
    std::vector<std::pair<const char*, const char*>> writtenAs = {};
    // Applied to the body of every POST and PUT/PATCH before it is stored.
    void (*prepare)(Json& body) = nullptr;
    // Run after a POST stored its record, in the same transaction.
    void (*afterCreate)(Db& db, Store& store, const Json& record, const std::optional<std::string>& shop) = nullptr;
    // Run after a PUT or PATCH changed a record (as it stood, as it stands), in the same transaction.
    void (*afterUpdate)(Db& db, Store& store, const Json& before, const Json& after,
                        const std::optional<std::string>& shop) = nullptr;
    // The counts and amounts its writes may bring, read as every route reads them (values.h).
    std::vector<MemberRule> rules = {};
    // Sales: their stock items go out of stock with them (and back with their deletion).
    bool takesStock = false;
    // Glasses orders and repair jobs: each write takes the record's version (order_guards.h).
    bool versioned = false;
    // Sales: those taken for an order or a repair job never pay more than it costs (order_guards.h).
    bool boundsOrderPayments = false;
};

// A write refused inside its transaction (which is then rolled back): `status` (400 unless
// said) with the message.
struct Refused : std::runtime_error {
    explicit Refused(const std::string& message, int status = 400) : std::runtime_error(message), status(status) {}
    int status;
};

// A glasses order holds the stock frames and lenses it names out of stock while it is not
// cancelled (cancelled_orders.h), one piece per id (an order of several pairs names them all). A
// new order takes them; a write that cancels it puts back those of the order as it stood, and a
// write that makes a cancelled order anything else takes those of the order as it now stands. A
// write that leaves it cancelled, or not, moves nothing: a repeated write (a queue's replay) moves
// stock once, and the pieces an edit changes are the order form's to correct (adjust-stock). A
// piece whose record is gone moves nothing; a count may go below 0.
//
// An order cancelled before cancelling gave stock back still holds the pieces it held then
// (stock_moves.h): set to another status, it puts back those and takes those it now names, so
// that the pieces it names in both move nothing.
void moveOrderStock(Store& store, const Json& order, const std::optional<std::string>& shop, long long delta) {
    for (const std::string& id : orderStockIds(order, "frame_id")) moveStock(store, StockKind::Frame, id, shop, delta);
    for (const std::string& id : orderStockIds(order, "lens_id")) moveStock(store, StockKind::Lens, id, shop, delta);
}

// Puts back the pieces `held` holds and takes those `now` names, each id by the difference.
void moveOrderStockBetween(Store& store, const Json& held, const Json& now, const std::optional<std::string>& shop) {
    for (const auto& [kind, member] : {std::pair{StockKind::Frame, "frame_id"}, std::pair{StockKind::Lens, "lens_id"}}) {
        std::map<std::string, long long> delta;
        for (const std::string& id : orderStockIds(held, member)) ++delta[id];
        for (const std::string& id : orderStockIds(now, member)) --delta[id];
        for (const auto& [id, by] : delta)
            if (by != 0) moveStock(store, kind, id, shop, by);
    }
}

void takeOrderStock(Db&, Store& store, const Json& order, const std::optional<std::string>& shop) {
    if (!isCancelledRecord(order)) moveOrderStock(store, order, shop, -1);
}

void followOrderStatus(Db& db, Store& store, const Json& before, const Json& after, const std::optional<std::string>& shop) {
    const bool was = isCancelledRecord(before), is = isCancelledRecord(after);
    if (!was && is) {
        moveOrderStock(store, before, shop, 1);
    } else if (was && !is) {
        const auto kept = takeKeptOrderStock(db, valueText(after.value("user_id", Json())), valueText(after.value("id", Json())));
        if (kept) moveOrderStockBetween(store, *kept, after, shop);
        else moveOrderStock(store, after, shop, -1);
    }
}

// A contact lens's expiry date comes as a date-time without a zone mark ("2025-02-28T19:00:00.000",
// the picked local midnight in UTC): it is taken as UTC and stored with "Z", so that a reader in
// any time zone gets the picked day back instead of a day earlier on every edit east of UTC.
void markZonelessExpiryUtc(Json& body) {
    const auto it = body.find("expiry_date");
    if (it == body.end() || !it->is_string()) return;
    std::string text = it->get<std::string>();
    // A date alone has no time to shift; a text that is no date-time is stored as it came.
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
        return;
    const std::string time = text.substr(11);
    if (time.find_first_of("Zz+-") != std::string::npos) return;
    text[10] = 'T';
    *it = text + "Z";
}

using Keys = std::vector<std::pair<const char*, const char*>>;

// One line per collection. Longer prefixes are registered first, so "/api/vendors/ledger"
// comes before "/api/vendors/{id}" whatever the order here.
const std::vector<CollectionDef> kCollections{
    // Their lists are served by routes_customers.cpp, registered before these.
    {"/api/prescriptions", "prescriptions", {}, {}, {}, "q", {}, nullptr, &takeOrderStock, &followOrderStatus,
     orderAmountRules(), false, true},
    {"/api/repairing", "repairing", {}, {}, {}, "q", {}, nullptr, nullptr, nullptr, orderAmountRules(), false, true},
    {"/api/sales", "sales",
     {{"created_at", ""}, {"name", "name"}, {"contact_number", "contact_number"}, {"serial", "serial"},
      {"amount", "amount"}, {"date", "date"}, {"type", "type"}},
     {}, {}, "search", {}, nullptr, nullptr, nullptr, {moneyMember("amount", -kMaxMoney)}, true, false, true},
    {"/api/inventory/lens", "lens",
     {{"created_at", ""}, {"brand", "brand"}, {"type", "type"}, {"sph", "sph"}, {"cyl", "cyl"}, {"axis", "axis"},
      {"quantity", "quantity"}, {"price", "price"}, {"updated_at", "updated_at"}},
     {{"brand", "brand"}, {"type", "type"}}, {}, "q", {}, nullptr, nullptr, nullptr, stockRecordRules(StockKind::Lens)},
    // Its list is served by routes_stock_lists.cpp, registered before these.
    {"/api/inventory/contact-lenses", "contact_lenses",
     {{"created_at", ""}, {"brand", "brand"}, {"lens_type", "lens_type"}, {"sph", "sph"}, {"cyl", "cyl"},
      {"base_curve", "base_curve"}, {"diameter", "diameter"}, {"quantity", "quantity"}, {"price", "price"}},
     {{"lens_type", "lens_type"}}, {}, "q", {}, &markZonelessExpiryUtc, nullptr, nullptr,
     stockRecordRules(StockKind::ContactLens)},
    {"/api/inventory/frames", "frames",
     {{"created_at", ""}, {"date_added", ""}, {"brand", "brand"}, {"model_number", "model_number"},
      {"color", "color"}, {"size", "size"}, {"frame_type", "frame_type"}, {"selling_price", "selling_price"},
      {"stock_quantity", "stock_quantity"}},
     {}, {}, "q",
     // The frame form sends created_at/updated_at; frame rows carry date_added/last_updated.
     {{"created_at", "date_added"}, {"updated_at", "last_updated"}}, nullptr, nullptr, nullptr,
     stockRecordRules(StockKind::Frame)},
    {"/api/inventory/products", "products", {{"created_at", ""}, {"name", "name"}}, {}, {}, "q", {}, nullptr, nullptr,
     nullptr, stockRecordRules(StockKind::Product)},
    {"/api/vendors", "vendors", {{"created_at", ""}, {"name", "name"}}},
    {"/api/vendors/ledger", "vendor_ledger", {{"created_at", ""}}},
};

std::string regexEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::strchr(R"(\^$.|?*+()[]{})", c)) out += '\\';
        out += c;
    }
    return out;
}

// The shop a write acts for: the request's (see requestShop), else its body's; nullopt when
// neither names one.
std::optional<std::string> requestOrBodyShop(const httplib::Request& req, const Json& body) {
    if (auto shop = requestShop(req)) return shop;
    const auto it = body.find("user_id");
    if (it != body.end() && !valueText(*it).empty()) return valueText(*it);
    return std::nullopt;
}

ListQuery listQuery(const CollectionDef& collectionDef, const httplib::Request& req) {
    ListQuery q;
    q.userId = requestShop(req);
    q.q = queryParam(req, collectionDef.searchParam).value_or("");
    for (const char* key : collectionDef.searchKeys) q.searchKeys.emplace_back(key);
    if (const auto sortBy = queryParam(req, "sortBy")) {
        const auto it = std::find_if(collectionDef.sortKeys.begin(), collectionDef.sortKeys.end(),
                                     [&](const auto& k) { return *sortBy == k.first; });
        if (it != collectionDef.sortKeys.end()) {
            q.sortMember = it->second;
            std::string dir = queryParam(req, "sortDir").value_or("");
            std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return std::tolower(c); });
            q.ascending = dir == "asc";
        }
    }
    q.paging = readPaging(req);
    for (const auto& [param, member] : collectionDef.filters) {
        const auto value = queryParam(req, param);
        if (value && !value->empty()) q.equals.emplace_back(member, *value);
    }
    return q;
}

// The body with the members renamed as the rows carry them, in the order sent.
Json asRow(const CollectionDef& collectionDef, Json body) {
    if (collectionDef.writtenAs.empty()) return body;
    ObjectWriter out;
    for (auto& [key, value] : body.get_ref<Json::object_t&>()) {
        std::string name = key;
        for (const auto& [written, rowName] : collectionDef.writtenAs)
            if (name == written) name = rowName;
        out.set(std::move(name), std::move(value));
    }
    return out.take();
}

void registerCollection(ServerContext& ctx, const CollectionDef& collectionDef) {
    Store& store = ctx.store;
    Db& db = ctx.db;
    const std::string collection = collectionDef.collection;
    // A trailing "/" names the same resource, as most web frameworks take it.
    const std::string base = regexEscape(collectionDef.prefix) + "/?";
    const std::string item = regexEscape(collectionDef.prefix) + "/([^/]+)/?";

    ctx.server.Get(base, [&db, &store, &collectionDef, collection](const httplib::Request& req, httplib::Response& res) {
        const ListQuery q = listQuery(collectionDef, req);
        ListPage page = store.list(collection, q);
        recordstream::Answer answer;
        answer.collection = collection;
        answer.seqs = std::move(page.seqs);
        answer.after = Json{{"total", page.total}, {"pageInfo", q.paging.info(page.total)}};
        recordstream::send(res, db, std::move(answer));
    });

    ctx.server.Get(item, [&store, collection](const httplib::Request& req, httplib::Response& res) {
        const auto record = store.get(collection, req.matches[1], requestShop(req));
        if (!record) return sendMessage(res, 404, "Record not found");
        sendJson(res, 200, *record);
    });

    ctx.server.Post(base, [&db, &store, &collectionDef, collection](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, collection);
        if (!body) return;
        body = asRow(collectionDef, std::move(*body));
        if (collectionDef.prepare) collectionDef.prepare(*body);
        if (const std::string problem = membersBoundProblem(collection, *body); !problem.empty())
            return sendMessage(res, 400, problem);
        if (const std::string problem = checkMembers(*body, collectionDef.rules); !problem.empty())
            return sendMessage(res, 400, problem);
        // A sale's items are read before anything is written: a sale they refuse holds up no write.
        if (collectionDef.takesStock)
            if (const std::string problem = saleItemsProblem(*body); !problem.empty()) return sendMessage(res, 400, problem);
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        if (!t_requestShop.empty() && valueText(body->value("user_id", Json())).empty()) (*body)["user_id"] = t_requestShop;
        if (collectionDef.versioned) orderguards::stampFirstVersion(*body);
        try {
            // 201 with the stored record (its id and created_at included) under `data`; a
            // completion's sale that finds nothing owed stores nothing: 200 with `recorded` false.
            Json stored;
            std::string nothingOwed;
            db.transaction([&] {
                if (collectionDef.boundsOrderPayments) {
                    if (!orderguards::settleBalance(db, *body, nothingOwed)) return;
                    if (const std::string problem = orderguards::amountProblem(*body); !problem.empty()) throw Refused(problem);
                }
                stored = store.create(collection, std::move(*body));
                std::optional<std::string> shop;
                if (const std::string owner = valueText(stored.value("user_id", Json())); !owner.empty()) shop = owner;
                if (collectionDef.afterCreate) collectionDef.afterCreate(db, store, stored, shop);
                if (collectionDef.takesStock)
                    if (const std::string problem = takeSaleStock(db, store, stored); !problem.empty()) throw Refused(problem);
                if (collectionDef.boundsOrderPayments)
                    if (const std::string problem = orderguards::paymentsProblem(db, stored, std::nullopt); !problem.empty())
                        throw Refused(problem, 409);
            });
            if (!nothingOwed.empty())
                return sendJson(res, 200, Json{{"success", true}, {"recorded", false}, {"amount", 0}, {"message", nothingOwed}});
            sendJson(res, 201, Json{{"success", true}, {"data", stored}});
        } catch (const StoreConflict& e) {
            sendMessage(res, 409, e.what());
        } catch (const Refused& e) {
            sendMessage(res, e.status, e.what());
        }
    });

    const auto merge = [&db, &store, &collectionDef, collection](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, collection);
        if (!body) return;
        body = asRow(collectionDef, std::move(*body));
        if (collectionDef.prepare) collectionDef.prepare(*body);
        if (const std::string problem = membersBoundProblem(collection, *body); !problem.empty())
            return sendMessage(res, 400, problem);
        if (const std::string problem = checkMembers(*body, collectionDef.rules); !problem.empty())
            return sendMessage(res, 400, problem);
        // A sale's items are read before anything is written: a sale they refuse holds up no write.
        if (collectionDef.takesStock)
            if (const std::string problem = saleItemsProblem(*body); !problem.empty()) return sendMessage(res, 400, problem);
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        std::optional<Json> record;
        try {
            db.transaction([&] {
                const auto shop = requestOrBodyShop(req, *body);
                std::optional<Json> before;
                if (collectionDef.afterUpdate || collectionDef.versioned || collectionDef.boundsOrderPayments)
                    before = store.get(collection, req.matches[1], shop);
                // A write built from an older copy of the record than the stored one changes nothing.
                if (collectionDef.versioned && before)
                    if (const auto refusal = orderguards::takeVersion(before, *body)) throw Refused(refusal->message, refusal->status);
                record = store.update(collection, req.matches[1], *body, shop);
                if (record && before && collectionDef.afterUpdate) {
                    std::optional<std::string> owner;
                    if (std::string id = valueText(record->value("user_id", Json())); !id.empty()) owner = std::move(id);
                    collectionDef.afterUpdate(db, store, *before, *record, owner);
                }
                // A sale's edited items (or kind): what it took goes back and its items now go out.
                if (record && collectionDef.takesStock &&
                    (body->contains("products_json") || body->contains("products") || body->contains("type"))) {
                    const std::string shop = valueText(record->value("user_id", Json()));
                    returnSaleStock(db, store, shop, valueText(record->value("id", Json())));
                    if (const std::string problem = takeSaleStock(db, store, *record); !problem.empty()) throw Refused(problem);
                }
                if (record && collectionDef.boundsOrderPayments) {
                    if (body->contains("amount") || body->contains("type"))
                        if (const std::string problem = orderguards::amountProblem(*record); !problem.empty()) throw Refused(problem);
                    if (const std::string problem = orderguards::paymentsProblem(db, *record, before); !problem.empty())
                        throw Refused(problem, 409);
                }
            });
        } catch (const Refused& e) {
            return sendMessage(res, e.status, e.what());
        }
        if (!record) return sendMessage(res, 404, "Record not found");
        sendJson(res, 200, Json{{"success", true}, {"data", *record}});
    };
    ctx.server.Put(item, merge);
    ctx.server.Patch(item, merge);

    ctx.server.Delete(item, [&db, &store, &collectionDef, collection](const httplib::Request& req, httplib::Response& res) {
        const bool removed = db.transaction([&] {
            const std::string id = req.matches[1];
            // A deleted sale puts back what it took out of stock.
            if (collectionDef.takesStock)
                if (const auto sale = store.get(collection, id, requestShop(req)))
                    returnSaleStock(db, store, valueText(sale->value("user_id", Json())), valueText(sale->value("id", Json())));
            return store.remove(collection, id, requestShop(req));
        });
        if (!removed) return sendMessage(res, 404, "Record not found");
        sendJson(res, 200, Json{{"success", true}});
    });
}

} // namespace

void registerCollectionRoutes(ServerContext& ctx) {
    createSaleStockTable(ctx.db);
    setUpKeptOrderStock(ctx.db);
    std::vector<const CollectionDef*> ordered;
    for (const auto& collectionDef : kCollections) ordered.push_back(&collectionDef);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return std::strlen(a->prefix) > std::strlen(b->prefix); });
    for (const auto* collectionDef : ordered) registerCollection(ctx, *collectionDef);
}
