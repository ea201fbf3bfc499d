// Writes that carry an Idempotency-Key make one record however often they arrive: the first
// request with a key reserves it, a 2xx answer is remembered, and a repeated key gets the
// remembered answer without a new record. While the first request with a key is being served
// (its body may still be arriving), a second one never runs: it waits for the first's outcome,
// and once the first has been under way kInFlightAtMost it is answered 429 (with Retry-After)
// as still in progress, which a client takes as a passing condition and sends again later.
// Keys are kept per verified account and route (method and path, a trailing "/" aside), so one
// account's key never answers another's request; a key longer than 200 characters is refused
// with 400. Only writes of a verified account have them: the open paths (sign-in, sign-up,
// tokens) never answer from the key store. What the write stored and its remembered answer are committed in
// one transaction, so a crash cannot keep the one without the other. A key comes back with the
// body it was first sent with: the same key with another body is answered 422 naming the key,
// and nothing of that body is written. Bodies count as the same when they hold the same JSON
// (member order and spacing aside).
#include "auth_tokens.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "json_util.h"
#include "pipeline.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

namespace {

// How long a second request with a key waits for the first one's outcome, counted from the
// first's start on the server's clock (the test clock moves it).
constexpr std::chrono::seconds kInFlightAtMost{30};
constexpr int kInProgressRetryAfterSeconds = 5;

struct Reservations {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::chrono::steady_clock::time_point> inFlight; // key -> its start (serverSteadyNow)
};

thread_local std::string t_reservedKey;

// What a request's body says, independent of how it is spelt: its JSON with the members in one
// order and no spacing, or the bytes themselves when it is not JSON (or is refused by the bounds
// of a parsed body, as its request was). nullopt when there is no room to parse it within `wait`.
std::optional<std::string> bodyDigest(const std::string& body, std::chrono::milliseconds wait = kParseRoomWait) {
    JsonRefusal why;
    const Json parsed = parseRequestJson(body, why, kMaxJsonDepth, wait);
    if (why.kind == JsonRefusal::Kind::NoRoom) return std::nullopt;
    if (!parsed.is_discarded())
        return authtokens::sha256Hex(nlohmann::json(parsed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return authtokens::sha256Hex(body);
}

// The key as the client sent it, for answers that name it.
std::string sentKey(const std::string& scoped) { return scoped.substr(scoped.rfind('\n') + 1); }

// The longest key kept; a longer one is refused rather than ignored, which would run the write
// as often as it came.
constexpr std::size_t kLongestKey = 200;

// The route a path names: the routes take a path with or without a trailing "/" alike.
std::string routeOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The key that a keyed write is remembered under (the account, the method and route, the key as
// sent), or "" for a request that has none. A key names one request of one account on one route,
// however the route is spelt.
std::string scopedKey(const httplib::Request& req) {
    if (req.method != "POST" && req.method != "PUT" && req.method != "PATCH") return {};
    // A sign-in answer carries a session token: it is never remembered or handed out again.
    if (routeOf(req.path) == "/api/users/login") return {};
    if (t_requestAccount.empty()) return {};
    // An import commits in chunks so that other requests run between them; it is not held in
    // one transaction with its answer.
    if (req.is_multipart_form_data()) return {};
    const std::string key = req.get_header_value("Idempotency-Key");
    if (key.empty()) return {};
    return t_requestAccount + '\n' + req.method + ' ' + routeOf(req.path) + '\n' + key;
}

// The same key as an earlier version kept it, under the path as it was spelt with a trailing
// "/": a write answered then is still answered from it.
std::string trailingSlashSpelling(const std::string& scoped) {
    const std::size_t routeEnd = scoped.rfind('\n');
    return scoped.substr(0, routeEnd) + "/" + scoped.substr(routeEnd);
}

} // namespace

void registerIdempotency(ServerContext& ctx) {
    ctx.db.exec("CREATE TABLE IF NOT EXISTS idempotency_answers (scoped_key TEXT PRIMARY KEY, status INTEGER NOT NULL, "
                "body TEXT NOT NULL, content_type TEXT NOT NULL, request_digest TEXT NOT NULL DEFAULT '')");
    // Answers kept by an earlier version have no digest ('') and are replayed to any body.
    if (ctx.db.query("SELECT 1 FROM pragma_table_info('idempotency_answers') WHERE name = 'request_digest'").empty())
        ctx.db.exec("ALTER TABLE idempotency_answers ADD COLUMN request_digest TEXT NOT NULL DEFAULT ''");
    // Shared by the steps and the control hooks: it goes with the last of them.
    auto state = std::make_shared<Reservations>();
    Db& db = ctx.db;

    auto release = [state] {
        if (t_reservedKey.empty()) return;
        std::lock_guard lock(state->mutex);
        state->inFlight.erase(t_reservedKey);
        t_reservedKey.clear();
        state->changed.notify_all();
    };

    PipelineStep step;
    step.before = [state, &db, release](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        release(); // of a request on this thread whose answer never came to be written
        const std::string key = scopedKey(req);
        if (key.empty()) return std::nullopt;
        if (sentKey(key).size() > kLongestKey)
            return DecidedAnswer{400, dumpJson(Json{{"message", "The Idempotency-Key must be at most " +
                                                                    std::to_string(kLongestKey) + " characters long"}})};
        // httplib compresses an answer before the steps after the handler see it, and the body
        // kept for a repeated request must be the plain one: keyed writes are answered uncompressed.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        std::unique_lock lock(state->mutex);
        // A request with the same key is being served: wait for its outcome, looking at the
        // server's clock now and then, until the first has been under way too long.
        for (auto running = state->inFlight.find(key); running != state->inFlight.end(); running = state->inFlight.find(key)) {
            if (serverSteadyNow() - running->second >= kInFlightAtMost) {
                DecidedAnswer busy{429, dumpJson(Json{{"message", "A request with the Idempotency-Key \"" + sentKey(key) +
                                                                      "\" is still being served: try again in a few seconds"}})};
                busy.headers.emplace_back("Retry-After", std::to_string(kInProgressRetryAfterSeconds));
                return busy;
            }
            state->changed.wait_for(lock, std::chrono::milliseconds(250));
        }
        const auto rows = db.query("SELECT status, body, content_type, request_digest FROM idempotency_answers"
                                   " WHERE scoped_key IN (?, ?) LIMIT 1",
                                   {key, trailingSlashSpelling(key)});
        if (!rows.empty()) {
            DecidedAnswer answer;
            answer.status = static_cast<int>(dbInt(rows[0][0]));
            answer.body = dbText(rows[0][1]);
            answer.contentType = dbText(rows[0][2]);
            const std::string digest = dbText(rows[0][3]);
            if (!digest.empty()) {
                answer.onBody = [digest, key](const httplib::Request& again) -> std::optional<DecidedAnswer> {
                    const auto sent = bodyDigest(again.body);
                    if (!sent) {
                        JsonRefusal busy;
                        busy.kind = JsonRefusal::Kind::NoRoom;
                        return DecidedAnswer{503, dumpJson(Json{{"message", busy.message()}}), "application/json",
                                             {{"Retry-After", std::to_string(kParseRoomRetryAfterSeconds)}}};
                    }
                    if (*sent == digest) return std::nullopt;
                    return DecidedAnswer{422, dumpJson(Json{{"message", "The Idempotency-Key \"" + sentKey(key) +
                                                                            "\" was already used with another body"}})};
                };
            }
            return answer;
        }
        state->inFlight.emplace(key, serverSteadyNow());
        t_reservedKey = key;
        db.deferCommits();
        return std::nullopt;
    };
    step.after = [state, &db, release](const httplib::Request& req, const httplib::Response& res) {
        if (t_reservedKey.empty()) return;
        const bool remember = res.status >= 200 && res.status <= 299;
        std::string type = res.get_header_value("Content-Type");
        if (type.empty()) type = "application/json";
        // The handler has parsed this body as a rule, and the room it holds is its own; a body it
        // did not parse does not wait for room while the write is held. Without room, the answer
        // is kept without a digest, as earlier versions kept it: replayed to any body.
        const std::string digest = remember ? bodyDigest(req.body, std::chrono::milliseconds(0)).value_or(std::string()) : std::string();
        try {
            db.finishDeferred([&] {
                if (remember)
                    db.exec("INSERT OR REPLACE INTO idempotency_answers (scoped_key, status, body, content_type, "
                            "request_digest) VALUES (?, ?, ?, ?, ?)",
                            {t_reservedKey, static_cast<std::int64_t>(res.status), res.body, type, digest});
            });
        } catch (const std::exception& e) {
            // Nothing of the write was kept: the answer must not say that it was.
            std::cerr << "error committing " << t_reservedKey << ": " << e.what() << std::endl;
            auto& answer = const_cast<httplib::Response&>(res);
            answer.status = 500;
            answer.headers.erase("Content-Type");
            answer.set_content(dumpJson(Json{{"message", "Internal server error"}}), "application/json");
            // The length was already worked out for the answer being replaced.
            answer.headers.erase("Content-Length");
            answer.set_header("Content-Length", std::to_string(answer.body.size()));
        }
        release();
    };
    step.abandoned = [&db, release] {
        db.abandonDeferred();
        release();
    };
    ctx.pipeline.add(std::move(step));
    ctx.control.onReset([state] {
        std::lock_guard lock(state->mutex);
        state->inFlight.clear();
        state->changed.notify_all();
    });
    ctx.control.reportActivity("idempotency_keys_in_flight", [state] {
        std::lock_guard lock(state->mutex);
        return Json(state->inFlight.size());
    });
}
