// How much body a request may bring, checked from its headers before any of it is read:
//   JSON bodies                        up to kMaxJsonBodyBytes (4 MB): 413 beyond
//   POST /api/inventory/bulk-import    up to kMaxUploadBodyBytes (26 MB: a 25 MB spreadsheet and
//                                      its form): 413 beyond
//   a write without Content-Length     has no body
// (A chunked body, or a Content-Length that is no number, is refused at the edge before this:
// request_head.h.)
// A refused body larger than a few KB is not read at all, and its connection closes after the
// answer (see Pipeline).
// A path longer than inputchecks::kMaxPathLength is answered 414 before anything matches it.
// The lists' search texts (`q`, `search`) are bounded the same way, from the query: one longer
// than projection::kMaxSearchChars characters, or holding a NUL, is answered 400.
#include "body_limits.h"

#include "context.h"
#include "control.h"
#include "input_checks.h"
#include "json_util.h"
#include "list_projection.h"
#include "pipeline.h"

namespace {

DecidedAnswer refusal(int status, const std::string& message) {
    return DecidedAnswer{status, dumpJson(Json{{"message", message}})};
}

// Whether a path is one of the routes that take a body without a credential.
bool openToAnyone(std::string_view path) {
    for (const std::string_view prefix : {"/identitytoolkit.googleapis.com/", "/securetoken.googleapis.com/"})
        if (path.substr(0, prefix.size()) == prefix) return true;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path == "/__/auth/action" || path == "/api/users/login";
}

std::optional<DecidedAnswer> checkBody(const httplib::Request& req, bool testControl) {
    const bool write = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (!req.has_header("Content-Length")) {
        // A write that announces no body has none (httplib would otherwise read until the
        // client closes the connection).
        if (write) const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
        return std::nullopt;
    }
    // (The edge took it as one Content-Length of digits, without Transfer-Encoding.)
    const std::size_t bound = maxBodyBytes(req.method, req.path, testControl);
    if (Pipeline::announcedBody(req) <= bound) return std::nullopt;
    if (isUploadRequest(req.method, req.path)) return refusal(413, "The spreadsheet is larger than 25 MB.");
    if (bound == kMaxOpenRouteBodyBytes) return refusal(413, "The body is larger than 16 KB");
    return refusal(413, "The body is larger than 4 MB");
}

std::optional<DecidedAnswer> checkSearch(const httplib::Request& req) {
    if (req.method != "GET") return std::nullopt;
    for (const char* key : {"q", "search"}) {
        const auto text = queryParam(req, key);
        if (!text) continue;
        if (text->find('\0') != std::string::npos) return refusal(400, std::string("The ") + key + " text holds a NUL");
        std::size_t characters = 0;
        for (const char c : *text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
        if (characters > static_cast<std::size_t>(projection::kMaxSearchChars))
            return refusal(400, std::string("The ") + key + " text is longer than " +
                                    std::to_string(projection::kMaxSearchChars) + " characters");
    }
    return std::nullopt;
}

} // namespace

bool isUploadPath(std::string_view path) { return path == "/api/inventory/bulk-import" || path == "/api/inventory/bulk-import/"; }

bool isUploadRequest(std::string_view method, std::string_view path) { return method == "POST" && isUploadPath(path); }

std::size_t maxBodyBytes(std::string_view method, std::string_view path, bool testControl) {
    if (isUploadRequest(method, path)) return kMaxUploadBodyBytes;
    if (openToAnyone(path)) return kMaxOpenRouteBodyBytes;
    const auto under = [&](std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; };
    if (under("/api/") || (testControl && under("/__control/")) || isFirestoreWrite(std::string(method), std::string(path)))
        return kMaxJsonBodyBytes;
    return kMaxOpenRouteBodyBytes;
}

void registerBodyLimits(ServerContext& ctx) {
    // httplib's own bound, for whatever comes past the check (it then skips the body and answers 413).
    ctx.server.set_payload_max_length(kMaxUploadBodyBytes);
    PipelineStep step;
    step.before = [testControl = ctx.control.enabled()](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        if (req.path.size() > inputchecks::kMaxPathLength)
            return refusal(414, "The path is longer than " + std::to_string(inputchecks::kMaxPathLength) + " characters");
        if (auto refused = checkBody(req, testControl)) return refused;
        return checkSearch(req);
    };
    ctx.pipeline.add(std::move(step));
}
