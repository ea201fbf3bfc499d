// The requests that only read: the lists, figures and records of the shop's areas. They run on
// the database's read-only connections (see Db::readOnlyRequest), so that a long list or search
// of one shop holds up no other request. Every GET below these paths only reads; a write there
// would throw (and answer 500) rather than write outside the writing connection.
#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "pipeline.h"

#include <regex>

void registerReadOnlyRequests(ServerContext& ctx) {
    static const std::regex readOnlyPaths(R"(/api/(sales|prescriptions|repairing|inventory|vendors)(/.*)?)");
    PipelineStep step;
    step.before = [](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        Db::readOnlyRequest(req.method == "GET" && std::regex_match(req.path, readOnlyPaths));
        // The readers are shared between shops: this request reads as its account's shop.
        Db::readFor(t_requestShop);
        return std::nullopt;
    };
    step.after = [](const httplib::Request&, const httplib::Response&) { Db::readOnlyRequest(false); };
    step.abandoned = [] { Db::readOnlyRequest(false); };
    ctx.pipeline.add(std::move(step));
}
