/*
 * Answers a health probe with a constant, reading neither request nor database.
 */
#include "context.h"
#include "json_util.h"

void registerHealthRoutes(ServerContext& ctx) {
    ctx.server.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, Json{{"ok", true}});
    });
}
