// The order serials: GET /api/serial/peek answers {"nextSerial": "<n>"}, the serial that the
// next order of the shop will take, as a JSON string. A peek does not use the serial up.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"

void registerSerialRoutes(ServerContext& ctx) {
    Db& db = ctx.db;
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS order_serials (
            user_id TEXT PRIMARY KEY,
            last    INTEGER NOT NULL DEFAULT 0
        );
    )");

    ctx.server.Get("/api/serial/peek", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = t_requestShop.empty() ? queryParam(req, "user_id").value_or("") : t_requestShop;
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        const auto rows = db.query("SELECT last FROM order_serials WHERE user_id = ?", {shop});
        const long long last = rows.empty() ? 0 : dbInt(rows[0][0]);
        sendJson(res, 200, Json{{"nextSerial", std::to_string(last + 1)}});
    });
}
