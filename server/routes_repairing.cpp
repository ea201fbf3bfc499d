// Repair jobs: their serial counter, writes and the figures beside the repair form. Registered
// before the generic collections, whose "/api/repairing/{id}" would take "stats" for an id (the
// collections keep GET, PATCH and DELETE of one job; routes_customers.cpp serves the list).
//
//   GET  /api/serial-repairing/peek  user_id: {"nextSerial": "<n>"}, the serial the shop's next job
//                                    takes, as a JSON string; nothing is used up.
//   GET  /api/serial-repairing/next  user_id: reserves that serial in one step and answers it; the
//                                    repair counter is the shop's own, apart from the glasses orders'.
//   POST /api/repairing              the job as sent, plus a text `id`, `created_at` and `status`
//                                    "pending" when none is sent: 201 {"success":true,"data":job}.
//   PUT  /api/repairing/{id}         merges the sent members (a sent `status` applies; `created_at`
//                                    never changes): 200 {"success":true,"data":job}; 404 {"message"};
//                                    409 {"message"} for a `version` older than the job's (order_guards.h).
//   GET  /api/repairing/stats        user_id: {"todayCount": integer, "todayAmount": number,
//                                    "recent": [the 10 newest jobs, newest first]}: the jobs taken
//                                    today (the backend's local date of `created_at`) that are not
//                                    cancelled (cancelled_orders.h), and their total; the list
//                                    shows cancelled jobs too.
// A body that is not a JSON object is answered 400 {"message"}.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "order_guards.h"
#include "store.h"
#include "values.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

constexpr const char* kCollection = "repairing";

// Seconds since the epoch of the backend's local midnight that starts the day of `t`, moved by
// `dayOffset` days (mktime takes daylight-saving changes into account).
double localMidnight(std::time_t t, int dayOffset) {
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_mday += dayOffset;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local));
}

bool missingOrNull(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() || it->is_null();
}

void repairSerialRoute(ServerContext& ctx, const char* path, bool reserve) {
    Db& db = ctx.db;
    ctx.server.Get(path, [&db, reserve](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        const long long serial = db.transaction([&]() -> long long {
            if (reserve) {
                db.exec("INSERT INTO repair_serials (user_id, last) VALUES (?1, 1)"
                        " ON CONFLICT (user_id) DO UPDATE SET last = last + 1",
                        {shop});
                return dbInt(db.query("SELECT last FROM repair_serials WHERE user_id = ?", {shop})[0][0]);
            }
            const auto rows = db.query("SELECT last FROM repair_serials WHERE user_id = ?", {shop});
            return (rows.empty() ? 0 : dbInt(rows[0][0])) + 1;
        });
        sendJson(res, 200, Json{{"nextSerial", std::to_string(serial)}});
    });
}

} // namespace

void registerRepairRoutes(ServerContext& ctx) {
    Db& db = ctx.db;
    Store& store = ctx.store;
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS repair_serials (
            user_id TEXT PRIMARY KEY,
            last    INTEGER NOT NULL DEFAULT 0
        );
    )");

    repairSerialRoute(ctx, "/api/serial-repairing/peek", false);
    repairSerialRoute(ctx, "/api/serial-repairing/next", true);

    // Counted and summed over the dashboard's fact rows (one per job, kept by triggers, indexed by
    // shop and instant), so the figures cost an index range whatever the number of jobs.
    ctx.server.Get(R"(/api/repairing/stats/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        const std::time_t now = std::chrono::system_clock::to_time_t(serverNow());
        const double dayStart = localMidnight(now, 0);
        const double dayEnd = localMidnight(now, 1);
        Json out = Json::object();
        std::vector<DbRow> recent;
        db.transaction([&] {
            // A cancelled job counts in no figure.
            const auto today = db.query("SELECT COUNT(*), TOTAL(amount) FROM dashboard_facts"
                                        " WHERE user_id = ?1 AND collection = 'repairing' AND at >= ?2 AND at < ?3"
                                        " AND kind <> 'cancelled'",
                                        {shop, dayStart, dayEnd});
            long long count = 0;
            double amount = 0;
            if (!today.empty()) {
                count = dbInt(today[0][0]);
                if (const auto* d = std::get_if<double>(&today[0][1])) amount = *d;
                else if (const auto* i = std::get_if<std::int64_t>(&today[0][1])) amount = static_cast<double>(*i);
            }
            out["todayCount"] = count;
            out["todayAmount"] = numberJson(amount);
            // Newest by the moment taken (created_at read as an instant, whatever zone it is
            // written in), walking the fact rows' (shop, collection, instant) index backwards.
            recent = db.query("SELECT CASE WHEN length(CAST(r.data AS BLOB)) <= ?2 THEN r.data END"
                              " FROM dashboard_facts AS f JOIN records AS r ON r.seq = f.seq"
                              " WHERE f.user_id = ?1 AND f.collection = 'repairing' AND r.readable = 1"
                              " ORDER BY f.at DESC, f.seq DESC LIMIT 10",
                              {shop, static_cast<std::int64_t>(recordBound(kCollection).bytes)});
        });
        // Parsed once the read is over, within the values budget, as stored records are read.
        out["recent"] = Json::array();
        for (const auto& row : recent) {
            if (std::holds_alternative<std::nullptr_t>(row[0])) continue;
            Json record = parseStoredRecord(dbText(row[0]));
            if (record.is_object()) out["recent"].push_back(std::move(record));
        }
        sendJson(res, 200, out);
    });

    ctx.server.Post(R"(/api/repairing/?)", [&store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, kCollection);
        if (!body) return;
        if (const std::string problem = membersBoundProblem(kCollection, *body); !problem.empty())
            return sendMessage(res, 400, problem);
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        if (!t_requestShop.empty() && valueText(body->value("user_id", Json())).empty()) (*body)["user_id"] = t_requestShop;
        // The job's id is a text whatever form a client gave it.
        if (!missingOrNull(*body, "id") && !(*body)["id"].is_string()) (*body)["id"] = valueText((*body)["id"]);
        if (missingOrNull(*body, "status")) (*body)["status"] = "pending";
        if (const std::string problem = checkMembers(*body, orderAmountRules()); !problem.empty())
            return sendMessage(res, 400, problem);
        orderguards::stampFirstVersion(*body);
        try {
            sendJson(res, 201, Json{{"success", true}, {"data", store.create(kCollection, std::move(*body))}});
        } catch (const StoreConflict& e) {
            sendMessage(res, 409, e.what());
        }
    });

    ctx.server.Put(R"(/api/repairing/([^/]+)/?)", [&db, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, kCollection);
        if (!body) return;
        if (const std::string problem = membersBoundProblem(kCollection, *body); !problem.empty())
            return sendMessage(res, 400, problem);
        const std::string named = valueText(body->value("user_id", Json()));
        if (!allowShop(named, res)) return;
        // When the job was taken stays as stamped: an edit sent from an old copy cannot move it.
        body->erase("created_at");
        if (const std::string problem = checkMembers(*body, orderAmountRules()); !problem.empty())
            return sendMessage(res, 400, problem);
        std::optional<std::string> shop;
        if (!t_requestShop.empty()) shop = t_requestShop;
        else if (const auto q = queryParam(req, "user_id")) shop = q;
        else if (!named.empty()) shop = named;
        std::optional<Json> record;
        std::optional<orderguards::Refusal> refusal;
        db.transaction([&] {
            // A write built from an older copy of the job than the stored one changes nothing.
            if (const auto stored = store.get(kCollection, req.matches[1], shop))
                if ((refusal = orderguards::takeVersion(stored, *body))) return;
            record = store.update(kCollection, req.matches[1], *body, shop);
        });
        if (refusal) return sendMessage(res, refusal->status, refusal->message);
        if (!record) return sendMessage(res, 404, "Record not found");
        sendJson(res, 200, Json{{"success", true}, {"data", *record}});
    });
}
