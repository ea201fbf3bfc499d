#include "control.h"
#include "pipeline.h"

#include "context.h"
#include "db.h"

#include "connections.h"
#include "import_admission.h"
#include "write_budget.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <utility>

void ControlState::addFault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void ControlState::clearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> ControlState::takeFault(const std::string& method, const std::string& path, const Json& query) {
    std::lock_guard lock(m_mutex);
    const auto queryMatches = [&query](const Fault& f) {
        for (const auto& [key, value] : f.query.items())
            if (!query.contains(key) || query[key] != value) return false;
        return true;
    };
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((it->method == "*" || it->method == method) && it->path == path && queryMatches(*it)) {
            Fault hit = *it;
            if (it->times > 0 && --it->times == 0) m_faults.erase(it);
            return hit;
        }
    }
    return std::nullopt;
}

std::size_t ControlState::logRequest(Json entry) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(entry));
    // Awaited from the start: a reader that sees the request must find it with its body, also
    // while the steps before its route (the credential check among them) still run.
    const std::size_t entryNumber = m_firstEntry + m_log.size() - 1;
    m_bodiesComing.insert(entryNumber);
    return entryNumber;
}

void ControlState::bodyHeldBack(std::size_t entry) {
    {
        std::lock_guard lock(m_mutex);
        m_bodiesComing.erase(entry);
    }
    m_bodiesIn.notify_all();
}

void ControlState::bodyComing(std::size_t entry) {
    std::lock_guard lock(m_mutex);
    if (entry >= m_firstEntry) m_bodiesComing.insert(entry);
}

void ControlState::setLoggedBody(std::size_t entry, Json body) {
    {
        std::lock_guard lock(m_mutex);
        // An entry from before a reset is gone; its number never names a newer one.
        if (entry >= m_firstEntry && entry - m_firstEntry < m_log.size()) m_log[entry - m_firstEntry]["body"] = std::move(body);
        m_bodiesComing.erase(entry);
    }
    m_bodiesIn.notify_all();
}

Json ControlState::requestLog() const {
    std::unique_lock lock(m_mutex);
    // A request is logged as it arrives and its body once its route has answered: a reader that
    // saw it arrive must not then find it without its body, however long the route takes on a
    // busy machine. (A request reaches its route only once all of it has arrived, so no stalled
    // client is waited for; the bound only keeps a stuck route from holding the reader for good.)
    m_bodiesIn.wait_for(lock, std::chrono::minutes(2), [this] { return m_bodiesComing.empty() || m_stopping; });
    return m_log;
}

void ControlState::onReset(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_resetHooks.push_back(std::move(hook));
}

void ControlState::reportActivity(std::string name, std::function<Json()> report) {
    std::lock_guard lock(m_mutex);
    m_activity.emplace_back(std::move(name), std::move(report));
}

Json ControlState::activity() const {
    std::vector<std::pair<std::string, std::function<Json()>>> reports;
    {
        std::lock_guard lock(m_mutex);
        reports = m_activity;
    }
    Json out = Json::object();
    for (const auto& [name, report] : reports) out[name] = report();
    return out;
}

void ControlState::reset() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_firstEntry += m_log.size();
        m_log = Json::array();
        m_bodiesComing.clear();
        hooks = m_resetHooks;
    }
    m_bodiesIn.notify_all();
    for (const auto& hook : hooks) hook();
}

bool ControlState::sleepFor(int ms, std::optional<std::uint64_t> since) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t ended = since.value_or(m_delaysEnded);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping || m_delaysEnded != ended; });
    return !m_stopping;
}

std::uint64_t ControlState::delaysEnded() const {
    std::lock_guard lock(m_mutex);
    return m_delaysEnded;
}

void ControlState::endDelays() {
    {
        std::lock_guard lock(m_mutex);
        ++m_delaysEnded;
    }
    m_wake.notify_all();
}

void ControlState::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_bodiesIn.notify_all();
}

bool ControlState::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

namespace {

// A faulted request is re-routed here after its delay, so that httplib still reads its body
// (for the log, and so that the body's bytes do not spoil the next request on a kept-alive
// connection) before the fault answers or drops it.
const char* const kFaultPath = "/__control/__fault__";
thread_local std::optional<Fault> t_pendingFault;
thread_local std::size_t t_logIndex = static_cast<std::size_t>(-1);
thread_local int t_holdAnswerMs = 0; // a delay taken once the route has made its answer,
thread_local std::uint64_t t_holdAnswerSince = 0; // unless the delays are ended after its fault was taken
thread_local int t_holdRunMs = 0; // a delay the route takes in the midst of its work
// Requests taking a fault's delay while holding the writing connection.
std::atomic<int> g_writesHeld{0};
// Requests taking a fault's delay in the midst of their route's work.
std::atomic<int> g_runsHeld{0};

Json loggedHeaders(const httplib::Request& req) {
    Json headers = Json::object();
    for (const char* name : {"Authorization", "Idempotency-Key", "Content-Type"})
        if (req.has_header(name)) headers[name] = req.get_header_value(name);
    return headers;
}

// The log is kept until the next reset: a body longer than this (a spreadsheet, a flood) is
// logged as its length alone.
constexpr std::size_t kLoggedBodyUpTo = 64 * 1024;

Json loggedBody(const std::string& text) {
    if (text.empty()) return nullptr;
    if (text.size() > kLoggedBodyUpTo) return "(" + std::to_string(text.size()) + " bytes)";
    JsonRefusal why;
    Json j = parseRequestJson(text, why);
    if (j.is_discarded()) return text;
    return j;
}

bool isControlPath(const std::string& path) { return path.rfind("/__control/", 0) == 0; }

// Answers go out uncompressed. This backend serves the shop's own machine or network, where
// compressing costs far more than the bytes it saves: httplib picks brotli at its highest
// quality whenever the client offers "br" (Qt does), about a millisecond for every record of a
// page. Forgetting the offer before routing (the request is httplib's own, not const, for this
// one request) leaves every answer as its handler made it.
void answerUncompressed(const httplib::Request& req) { const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding"); }

void installCommonHandlers(ServerContext& ctx) {
    ctx.server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) -> httplib::Server::HandlerResponse {
        // A body still arriving at its deadline, or whose next bytes found no room: the
        // connection ends with the answer. (The request is httplib's own, not const, for this one
        // request.)
        if (connections::arrivedTooLate() || connections::arrivedWithoutRoom()) {
            auto& request = const_cast<httplib::Request&>(req);
            request.headers.erase("Connection");
            request.headers.emplace("Connection", "close");
            if (connections::arrivedTooLate()) {
                sendMessage(res, 408, connections::tooSlowMessage(req.path));
            } else {
                res.set_header("Retry-After", std::to_string(connections::kBusyRetryAfterSeconds));
                sendMessage(res, 503, connections::kBusyMessage);
            }
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404) sendMessage(res, 404, "Not found");
        else if (res.status >= 400) sendMessage(res, res.status, res.status < 500 ? "Bad request" : "Server error");
        return httplib::Server::HandlerResponse::Handled;
    }));
    ctx.server.set_exception_handler([&ctx](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        ctx.pipeline.abandon();
        releaseParsedBodies();
        std::string what = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const RequestRefused& refused) {
            // Refused for what it asked: answered as its route answers a refusal.
            if (refused.retryAfterSeconds > 0) res.set_header("Retry-After", std::to_string(refused.retryAfterSeconds));
            return sendMessage(res, refused.status, refused.what());
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "error in " << req.method << ' ' << req.path << ": " << what << std::endl;
        sendMessage(res, 500, "Internal server error");
    });
}

std::optional<Fault> faultFromJson(const Json& j) {
    Fault f;
    try {
        f.method = j.value("method", std::string("*"));
        f.path = j.at("path").get<std::string>();
        f.status = j.value("status", 0);
        f.delayMs = j.value("delay_ms", 0);
        f.drop = j.value("drop", false);
        f.holdReader = j.value("hold_reader", false);
        f.holdWriter = j.value("hold_writer", false);
        f.holdImport = j.value("hold_import", false);
        f.holdAnswer = j.value("hold_answer", false);
        f.holdRun = j.value("hold_run", false);
        f.times = j.value("times", -1);
        if (j.contains("body")) f.body = j["body"];
        if (j.contains("query")) {
            if (!j["query"].is_object()) return std::nullopt;
            for (const auto& [key, value] : j["query"].items())
                if (!value.is_string()) return std::nullopt;
            f.query = j["query"];
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (f.path.empty() || f.times == 0 || f.delayMs < 0 || (f.status != 0 && (f.status < 100 || f.status > 599)))
        return std::nullopt;
    // A held reader, writer, import, answer or run belongs to a request that goes on to its route.
    if ((f.holdReader || f.holdWriter || f.holdImport || f.holdAnswer || f.holdRun) && (f.status != 0 || f.drop))
        return std::nullopt;
    return f;
}

// Test control's part before routing: logs the request and applies its fault. Answers whether
// the request goes on to the pipeline and its route.
bool testControlBefore(ServerContext& ctx, const httplib::Request& req) {
    ControlState& control = ctx.control;
    Json entry = Json::object();
    entry["method"] = req.method;
    entry["path"] = req.path;
    entry["target"] = req.target;
    entry["query"] = orderedQuery(req.target);
    entry["body"] = nullptr; // filled in after routing has read it
    entry["headers"] = loggedHeaders(req);
    t_logIndex = control.logRequest(std::move(entry));

    auto fault = control.takeFault(req.method, req.path, orderedQuery(req.target));
    // A fault may hold the request a long while: the log is read meanwhile without its body.
    if (fault) control.bodyHeldBack(t_logIndex);
    const bool holdReader = fault && fault->holdReader;
    const bool holdImport = fault && fault->holdImport;
    const bool holdAnswer = fault && fault->holdAnswer;
    const bool holdRun = fault && fault->holdRun;
    if (fault && fault->holdWriter) {
        ++g_writesHeld;
        ctx.db.transaction([&] { control.sleepFor(fault->delayMs); });
        --g_writesHeld;
    } else if (fault && fault->delayMs > 0 && !holdReader && !holdImport && !holdAnswer && !holdRun &&
               !control.sleepFor(fault->delayMs)) {
        fault->drop = true;
    }
    // A fault that only delays still lets the request go on to its route.
    const bool routed = !fault || (fault->status == 0 && !fault->drop);
    if (routed) {
        try {
            ctx.pipeline.before(req);
        } catch (...) {
            control.bodyHeldBack(t_logIndex); // answered without its route
            throw;
        }
    }
    if (holdImport) holdWhenImporting([&control, ms = fault->delayMs] { control.sleepFor(ms); });
    if (holdReader) ctx.db.holdReader([&] { control.sleepFor(fault->delayMs); });
    if (holdAnswer) {
        t_holdAnswerMs = fault->delayMs;
        t_holdAnswerSince = control.delaysEnded();
    }
    if (holdRun) t_holdRunMs = fault->delayMs;
    control.bodyComing(t_logIndex); // read next, on either route
    if (routed) return true;
    t_pendingFault = std::move(fault);
    // The request object is httplib's own (not const) for this one request; pointing it at
    // the fault route keeps httplib's body handling while the fault decides the answer.
    const_cast<httplib::Request&>(req).path = kFaultPath;
    return false;
}

// Test control's part after routing: the request's body goes to the log, and a held answer waits
// (holding what the route took, as a long route would).
void testControlAfter(ServerContext& ctx, const httplib::Request& req) {
    if (t_logIndex != static_cast<std::size_t>(-1)) ctx.control.setLoggedBody(t_logIndex, loggedBody(req.body));
    t_logIndex = static_cast<std::size_t>(-1);
    if (t_holdAnswerMs > 0) ctx.control.sleepFor(std::exchange(t_holdAnswerMs, 0), t_holdAnswerSince);
}

// What every request goes through around its route, with test control or without (which adds
// its log and faults): before routing, the pipeline's steps; after the handler, theirs, and the
// room in the parse budget that the request held is given back, its answer being made.
void installRequestSteps(ServerContext& ctx) {
    ctx.server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response&) {
        const bool testControl = ctx.control.enabled();
        if (testControl) {
            t_logIndex = static_cast<std::size_t>(-1);
            t_pendingFault.reset();
            t_holdAnswerMs = 0;
            t_holdRunMs = 0;
        }
        // Whatever the request before on this thread was, this one may write until told otherwise.
        Db::readOnlyRequest(false);
        Db::readFor({});
        answerUncompressed(req);
        // (A test-control path leaves what this thread holds in the parse budget as it finds it,
        // so that the activity report shows room a request kept past its answer.)
        if (testControl && isControlPath(req.path)) return httplib::Server::HandlerResponse::Unhandled;
        // Room held by the request before on this thread (given back after its answer as a rule).
        releaseParsedBodies();
        if (!testControl) ctx.pipeline.before(req);
        else testControlBefore(ctx, req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    ctx.server.set_post_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
        const bool testControl = ctx.control.enabled();
        if (!testControl || (!isControlPath(req.path) && req.path != kFaultPath)) ctx.pipeline.after(req, res);
        if (testControl) testControlAfter(ctx, req);
        // The answer is made: what the request parsed is gone.
        releaseParsedBodies();
    });
}

void installTestControl(ServerContext& ctx) {
    ControlState& control = ctx.control;

    const auto answerFault = [](const httplib::Request& req, httplib::Response& res) {
        std::optional<Fault> fault = std::move(t_pendingFault);
        t_pendingFault.reset();
        if (!fault) return sendMessage(res, 404, "Not found");
        if (fault->drop) {
            connections::dropConnection();
            res.status = 500; // never reaches the client: the connection is already shut
            return;
        }
        if (!fault->body.is_null()) sendJson(res, fault->status, fault->body);
        else sendMessage(res, fault->status, "Simulated failure");
    };
    ctx.server.Get(kFaultPath, answerFault);
    ctx.server.Post(kFaultPath, answerFault);
    ctx.server.Put(kFaultPath, answerFault);
    ctx.server.Patch(kFaultPath, answerFault);
    ctx.server.Delete(kFaultPath, answerFault);
    ctx.server.Options(kFaultPath, answerFault);

    ctx.server.Post("/__control/reset", [&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.db.wipeAll();
        ctx.control.reset();
        advanceServerClock(0);
        writebudget::set(writebudget::kBudget);
        sendJson(res, 200, Json{{"success", true}});
    });
    // The test clock: {"advance_seconds": N} moves now forward by N seconds (N > 0, adding up);
    // 0 returns to the real clock. Time never goes back, so N < 0 is refused.
    // {"step_wall_seconds": N} steps the wall clock alone by N seconds, either way, as a step of
    // the system's clock would; spans of time (serverSteadyNow) go on as they were.
    ctx.server.Post("/__control/clock", [](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        if (body && body->contains("step_wall_seconds")) {
            const Json& step = (*body)["step_wall_seconds"];
            if (!step.is_number_integer()) return sendMessage(res, 400, "step_wall_seconds must be a whole number of seconds");
            stepServerWallClock(step.get<long long>());
            return sendJson(res, 200, Json{{"success", true}});
        }
        const Json* n = body && body->contains("advance_seconds") ? &(*body)["advance_seconds"] : nullptr;
        if (!n || !n->is_number_integer() || n->get<long long>() < 0)
            return sendMessage(res, 400, "advance_seconds must be a whole number of seconds, 0 or more");
        const long long offset = advanceServerClock(n->get<long long>());
        sendJson(res, 200, Json{{"success", true}, {"offset_seconds", offset}});
    });
    // The writer's budget of a request (write_budget.h): {"ms": N} sets it to N milliseconds (0: a
    // request that writes is refused at its first look), {"ms": null} gives back the server's own.
    ctx.server.Post("/__control/write-budget", [](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const Json ms = body ? body->value("ms", Json(-1)) : Json(-1);
        if (ms.is_null()) writebudget::set(writebudget::kBudget);
        else if (ms.is_number_integer() && ms.get<long long>() >= 0) writebudget::set(std::chrono::milliseconds(ms.get<long long>()));
        else return sendMessage(res, 400, "ms must be a whole number of milliseconds, 0 or more, or null");
        sendJson(res, 200, Json{{"success", true}});
    });
    ctx.server.Post("/__control/faults", [&control](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const auto fault = body ? faultFromJson(*body) : std::nullopt;
        if (!fault) return sendMessage(res, 400, "Invalid fault");
        control.addFault(*fault);
        sendJson(res, 200, Json{{"success", true}});
    });
    // Ends the faults' delays under way (held readers and imports too): their requests go on.
    ctx.server.Post("/__control/delays/end", [&control](const httplib::Request&, httplib::Response& res) {
        control.endDelays();
        sendJson(res, 200, Json{{"success", true}});
    });
    ctx.server.Delete("/__control/faults", [&control](const httplib::Request&, httplib::Response& res) {
        control.clearFaults();
        sendJson(res, 200, Json{{"success", true}});
    });
    ctx.server.Get("/__control/activity", [&control](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, control.activity());
    });
    // Every route the server holds, in the order httplib tries them: [{method, pattern}].
    ctx.server.Get("/__control/routes", [&router = ctx.server](const httplib::Request&, httplib::Response& res) {
        Json out = Json::array();
        for (const Router::Route& route : router.routes())
            out.push_back(Json{{"method", route.method}, {"pattern", route.pattern}});
        sendJson(res, 200, out);
    });
    ctx.server.Get("/__control/requests", [&control](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, control.requestLog());
    });
}

} // namespace

void holdRunForTest(ServerContext& ctx) {
    const int ms = std::exchange(t_holdRunMs, 0);
    if (ms <= 0) return;
    ++g_runsHeld;
    ctx.control.sleepFor(ms);
    --g_runsHeld;
}

void registerControlRoutes(ServerContext& ctx) {
    installCommonHandlers(ctx);
    // Answers that a pipeline step decided before routing.
    ctx.server.Get(Pipeline::kDecidedPath, &Pipeline::serveDecided);
    ctx.server.Post(Pipeline::kDecidedPath, &Pipeline::serveDecided);
    ctx.server.Put(Pipeline::kDecidedPath, &Pipeline::serveDecided);
    ctx.server.Patch(Pipeline::kDecidedPath, &Pipeline::serveDecided);
    ctx.server.Delete(Pipeline::kDecidedPath, &Pipeline::serveDecided);
    installRequestSteps(ctx);
    if (!ctx.control.enabled()) return;
    installTestControl(ctx);
    ctx.control.reportActivity("readers", [&db = ctx.db] {
        const Db::ReaderUse use = db.readerUse();
        return Json{{"idle", use.idle}, {"waiting", use.waiting}};
    });
    ctx.control.reportActivity("page_caches", [&db = ctx.db] {
        Json out = Json::array();
        for (const Db::PageCache& c : db.pageCaches())
            out.push_back(Json{{"connection", c.connection}, {"cache_size", c.cacheSize}, {"temp_store", c.tempStore},
                               {"mmap_size", c.mmapSize}});
        return out;
    });
    ctx.control.reportActivity("writes_held", [] { return Json(g_writesHeld.load()); });
    ctx.control.reportActivity("runs_held", [] { return Json(g_runsHeld.load()); });
    ctx.control.reportActivity("parse_budget", [] {
        const ParseRoomUse use = parseRoomUse();
        return Json{{"values", use.values}, {"waiting", use.waiting}, {"waits", use.waits}};
    });
}
