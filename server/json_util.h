#pragma once

// JSON and HTTP helpers shared by the route modules of the local backend.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in logged bodies is replaced rather than thrown on.
std::string dumpJson(const Json& j);

// Writes `body` as the JSON answer with `status`.
void sendJson(httplib::Response& res, int status, const Json& body);
// {"message": text} with `status`.
void sendMessage(httplib::Response& res, int status, const std::string& message);

// The request body as a JSON object; nullopt when it is not JSON or not an object.
std::optional<Json> bodyObject(const httplib::Request& req);

// A query parameter (of the URL, never of a form body); nullopt when it is absent.
std::optional<std::string> queryParam(const httplib::Request& req, const std::string& key);
// A query parameter read as a whole number; nullopt when absent or not a whole number.
std::optional<long long> queryInt(const httplib::Request& req, const std::string& key);

// The query of a request target ("a=1&b=x%2By") as an object of texts, in the order sent.
// A key sent twice keeps its first value.
Json orderedQuery(const std::string& target);
// Percent-decoding as query components use it ("+" is a blank).
std::string decodeQueryComponent(const std::string& s);

// Any JSON value as text: strings as they are, others as JSON writes them, null as "".
std::string valueText(const Json& v);

// The backend's notion of now: the real clock, moved forward by the test clock's offset (set
// through /__control/clock with test control on; zero otherwise). Token lives, expiry checks
// and the times stamped on records all read it.
std::chrono::system_clock::time_point serverNow();
// Moves the test clock forward by `seconds` (cumulative); 0 returns it to the real clock.
// Answers the offset now in force, in seconds.
long long advanceServerClock(long long seconds);
// Now as ISO 8601 UTC with milliseconds ("2024-05-01T10:20:30.123Z").
std::string nowIso();
// A random version-4 UUID in its usual text form.
std::string newUuid();
