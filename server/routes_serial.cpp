// The order serials, counted per shop:
//   GET /api/serial/peek  user_id: {"nextSerial": "<n>"}, the serial that the shop's next order
//                         takes, as a JSON string. A peek does not use the serial up.
//   GET /api/serial/next  user_id: reserves that serial in one step and answers it the same way;
//                         it equals a preceding peek when nothing came in between, and no two
//                         calls answer the same serial.
// Behind the credential check the shop is the verified account's; the query names it otherwise.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"

namespace {

void orderSerialRoute(Db& db, Router& server, const char* path, bool reserve) {
    server.Get(path, [&db, reserve](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = requestShop(req).value_or("");
        if (shop.empty()) return sendMessage(res, 400, "user_id is required");
        const long long serial = db.transaction([&]() -> long long {
            if (reserve) {
                db.exec("INSERT INTO order_serials (user_id, last) VALUES (?1, 1)"
                        " ON CONFLICT (user_id) DO UPDATE SET last = last + 1",
                        {shop});
                return dbInt(db.query("SELECT last FROM order_serials WHERE user_id = ?", {shop})[0][0]);
            }
            const auto rows = db.query("SELECT last FROM order_serials WHERE user_id = ?", {shop});
            return (rows.empty() ? 0 : dbInt(rows[0][0])) + 1;
        });
        sendJson(res, 200, Json{{"nextSerial", std::to_string(serial)}});
    });
}

} // namespace

void registerSerialRoutes(ServerContext& ctx) {
    ctx.db.execScript(R"(
        CREATE TABLE IF NOT EXISTS order_serials (
            user_id TEXT PRIMARY KEY,
            last    INTEGER NOT NULL DEFAULT 0
        );
    )");
    orderSerialRoute(ctx.db, ctx.server, "/api/serial/peek", false);
    orderSerialRoute(ctx.db, ctx.server, "/api/serial/next", true);
}
