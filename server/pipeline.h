#pragma once

// Steps that run around every routed request, in the order they were added: before routing
// (a step may decide the answer itself, e.g. a refused credential or a repeated write) and
// after the handler (in reverse order). The test-control log and faults run ahead of them.
//
// A decided answer is served through an internal route rather than straight from the
// pre-routing hook, so that httplib still reads the request body and the kept-alive
// connection stays usable.
#include "request_head.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct DecidedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};
    // When set, the body is read (whatever its size) and this decides, from the request with its
    // body, whether another answer is given instead.
    std::function<std::optional<DecidedAnswer>(const httplib::Request&)> onBody = {};
};

struct PipelineStep {
    // Answers a decided answer, or nullopt to let the request go on.
    std::function<std::optional<DecidedAnswer>(const httplib::Request&)> before;
    std::function<void(const httplib::Request&, const httplib::Response&)> after;
    // Called instead of `after` when the handler threw.
    std::function<void()> abandoned;
};

class Pipeline {
public:
    static constexpr const char* kDecidedPath = "/__pipeline__/decided";

    void add(PipelineStep step) { m_steps.push_back(std::move(step)); }

    // The body a request announces (0 without a Content-Length). The edge takes a request only
    // with one Content-Length of digits and no Transfer-Encoding (request_head.h), so what is
    // served has no other; one that could not be read would count as larger than any body.
    static std::uint64_t announcedBody(const httplib::Request& req) {
        if (!req.has_header("Content-Length")) return 0;
        return requesthead::contentLength(req.get_header_value("Content-Length")).value_or(UINT64_MAX);
    }

    // A body up to this size is still read when the answer is decided without it, so that the
    // kept-alive connection stays usable; a larger one is never read, and the connection is
    // closed after the answer.
    static constexpr std::size_t kReadRefusedBodyUpTo = 64 * 1024;

    // Runs the steps; when one decides the answer, points the request at the internal route.
    void before(const httplib::Request& req) {
        t_ran = 0;
        t_decided.reset();
        t_closeAfterAnswer = false;
        t_unreadBody = 0;
        for (auto& step : m_steps) {
            if (step.before) {
                if (auto decided = step.before(req)) {
                    t_decided = std::move(decided);
                    auto& request = const_cast<httplib::Request&>(req);
                    request.path = kDecidedPath;
                    if (!t_decided->onBody && !smallBody(req)) skipBody(request);
                    return;
                }
            }
            ++t_ran;
        }
    }
    // Forgets what the request before on this thread left (its connection's end).
    static void startRequest() {
        t_closeAfterAnswer = false;
        t_unreadBody = 0;
    }
    // Whether the connection of the request just answered must be closed (its body was not read).
    static bool closeAfterAnswer() { return t_closeAfterAnswer; }
    // How much of its unread body is read and dropped before that connection closes, so that a
    // client that writes its whole body before reading gets the answer rather than a reset: what
    // the body announced, up to kDrainRefusedBodyUpTo.
    static std::size_t unreadBody() { return t_unreadBody; }
    static constexpr std::size_t kDrainRefusedBodyUpTo = 32u * 1024 * 1024;
    void after(const httplib::Request& req, const httplib::Response& res) {
        for (std::size_t i = t_ran; i-- > 0;)
            if (m_steps[i].after) m_steps[i].after(req, res);
        t_ran = 0;
    }
    void abandon() {
        for (std::size_t i = t_ran; i-- > 0;)
            if (m_steps[i].abandoned) m_steps[i].abandoned();
        t_ran = 0;
    }
    // Serves the decided answer (the internal route's handler).
    static void serveDecided(const httplib::Request& req, httplib::Response& res) {
        if (!t_decided) {
            res.status = 404;
            res.set_content(R"({"message":"Not found"})", "application/json");
            return;
        }
        if (t_decided->onBody) {
            std::optional<DecidedAnswer> other = t_decided->onBody(req);
            if (other) t_decided = std::move(other);
        }
        res.status = t_decided->status;
        for (const auto& [name, value] : t_decided->headers) res.set_header(name, value);
        res.set_content(t_decided->body, t_decided->contentType.c_str());
        t_decided.reset();
    }

private:
    static bool smallBody(const httplib::Request& req) { return announcedBody(req) <= kReadRefusedBodyUpTo; }
    // httplib reads as much body as the headers announce: announce none, and say that the
    // connection ends with the answer. A form body is no longer announced either: httplib would
    // read the empty body as a malformed form and answer 400 in place of the decided answer.
    static void skipBody(httplib::Request& req) {
        t_unreadBody = static_cast<std::size_t>(std::min<std::uint64_t>(announcedBody(req), kDrainRefusedBodyUpTo));
        req.headers.erase("Content-Length");
        req.headers.emplace("Content-Length", "0");
        if (req.is_multipart_form_data()) req.headers.erase("Content-Type");
        req.headers.erase("Connection");
        req.headers.emplace("Connection", "close");
        t_closeAfterAnswer = true;
    }

    std::vector<PipelineStep> m_steps;
    static inline thread_local bool t_closeAfterAnswer = false;
    static inline thread_local std::size_t t_unreadBody = 0;
    static inline thread_local std::size_t t_ran = 0;
    static inline thread_local std::optional<DecidedAnswer> t_decided;
};

// The account that the credential of the request being served belongs to ("" when none was
// verified). Set by the credential check for the handlers and steps after it.
inline thread_local std::string t_requestAccount;
