#pragma once

// JSON and HTTP helpers shared by the route modules of the local backend.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in logged bodies is replaced rather than thrown on.
std::string dumpJson(const Json& j);

// Writes `body` as the JSON answer with `status`.
void sendJson(httplib::Response& res, int status, const Json& body);
// {"message": text} with `status`.
void sendMessage(httplib::Response& res, int status, const std::string& message);

// Builds a JSON object member by member in time linear in its members: Json keeps an object's
// members in order and looks for a name among all of them (operator[], find), so setting the
// members of a body of many one by one takes the square of their count. A name set again keeps
// its first place and takes the last value, as operator[] does. While the writer is held, a long
// build looks at the writer's budget (write_budget.h).
class ObjectWriter {
public:
    ObjectWriter() = default;
    // Starts from the members of `object` (none when it is no object).
    explicit ObjectWriter(Json object);
    void set(std::string name, Json value);
    // The value set under `name`; nullptr when none is.
    const Json* find(const std::string& name) const;
    Json take();

private:
    std::vector<std::pair<std::string, Json>> m_members;
    std::unordered_map<std::string, std::size_t> m_index;
};
// Writes the members of the object `members` into the object `into` as operator[] would one by
// one (a name it holds takes the new value in its place, a new one comes last, in the order
// sent), leaving out the names `skip`, in time linear in both.
void mergeMembers(Json& into, const Json& members, std::initializer_list<std::string_view> skip = {});

// Deeper nesting than any record of the application has: a body nested deeper is refused before
// it is parsed (a parser, a copy or a dump of a very deep value runs out of stack).
constexpr int kMaxJsonDepth = 64;

// Whether JSON text nests arrays and objects deeper than `limit`, by a scan that keeps no state
// but the depth.
bool jsonTooDeep(const std::string& text, int limit = kMaxJsonDepth);
// Parses JSON text whose cost is counted already or small (a token's payload, JSON kept as text in
// the body being written, what the server kept beside a record);
// a discarded value when it is not JSON or nests deeper than kMaxJsonDepth. Never throws. Makes the
// value Json::parse makes, in time linear in the text (Json::parse takes the square of an object's
// member count). Request bodies are read through parseRequestJson, stored records through
// parseStoredJson, both within the values budget below.
Json parseJsonText(const std::string& text);
// Whether a value holds a text that is itself JSON nested deeper than `limit` (a list or map
// kept as text, such as a sale's `products_json`, is parsed again whenever it is read). Texts
// are looked at wherever they sit in the value.
bool holdsTooDeepJsonText(const Json& value, int limit = kMaxJsonDepth);

// Whether the request says its body is JSON ("application/json" or "application/<x>+json").
bool hasJsonContentType(const httplib::Request& req);

// --- What a request body may expand to when parsed ---------------------------------------------
//
// A parsed value costs memory far beyond its text: an empty list "[]" takes about 50 bytes, an
// object member about 170 (its name and value), so 4 MB of "[]," would take about 70 MB, more
// for every copy. A body is therefore bounded in the values it holds, as well as in bytes, and
// all bodies held parsed at once share one budget:
//   - a scan that builds nothing counts the body's values (each object, list, text, number, true,
//     false and null, and each member name) and its nesting first; a body of more than
//     kMaxBodyValues values is refused 400 before anything is built. JSON kept as text in a
//     member (a sale's `products_json`, parsed again whenever it is read) counts too.
//   - a parsed body holds its values in the budget of kParsedValuesBudget, shared by every
//     request being served, until its request has been answered; a parse that does not fit waits
//     for room, at most kParseRoomWait on serverSteadyNow(), and is then answered 503 with
//     Retry-After. Bodies of up to kSmallBodyValues values have the last kSmallBodyReserve values
//     of the budget to themselves, so that the usual small requests are served while large ones
//     fill it.
// The largest body the application writes is a Firestore document of up to 1 MiB (at least about
// 6 bytes a value, so 180,000 values at the most); a sale with its items holds a few thousand.
// The budget bounds parsed bodies to about 1,000,000 x 85 bytes, some 85 MB, for all requests
// (a few times that where a route copies what it read, as a Firestore write does).
constexpr std::size_t kMaxBodyValues = 200'000;
constexpr std::size_t kParsedValuesBudget = 1'000'000;
constexpr std::size_t kSmallBodyValues = 10'000;
constexpr std::size_t kSmallBodyReserve = 100'000;
constexpr std::chrono::seconds kParseRoomWait{10};
constexpr int kParseRoomRetryAfterSeconds = 2;

// What a scan of JSON text finds without building anything: its values, as counted above (up
// to a little past `stopAfter`, where it stops), and whether it nests deeper than `depthLimit`.
struct JsonShape {
    std::size_t values = 0;
    bool tooDeep = false;
};
JsonShape scanJson(const std::string& text, int depthLimit = kMaxJsonDepth, std::size_t stopAfter = kMaxBodyValues);

// The values of a parsed value, counted as scanJson counts them in its text, with the values of
// the JSON kept as text in it (texts that open with "[" or "{"), up to a little past `stopAfter`.
std::size_t countJsonValues(const Json& value, std::size_t stopAfter = kMaxBodyValues);

// Why a request's JSON was not read.
struct JsonRefusal {
    enum class Kind { None, NotJson, TooDeep, TextTooDeep, TooManyValues, NoRoom, NotObject };
    Kind kind = Kind::None;
    int depthLimit = kMaxJsonDepth;

    explicit operator bool() const { return kind != Kind::None; }
    // Refused for what parsing it would cost (its values, or no room now): every route answers
    // these as they are, whatever it answers a body that is not what it wants.
    bool forItsCost() const { return kind == Kind::TooManyValues || kind == Kind::NoRoom; }
    int status() const; // 415 not JSON, 503 no room, 400 otherwise
    std::string message() const;
};
// The answer to a refused body: {"message"} with the refusal's status (and Retry-After for 503).
void answerRefusal(httplib::Response& res, const JsonRefusal& why);

// Parses a request's body text (or text that came with it) within the bounds above: the scan,
// then room in the budget, held by the request being served on this thread until
// releaseParsedBodies(); the same text parsed again by the same request takes no more room. A
// discarded value, with the reason in `why`, when it is refused or is no JSON. Waits for room at
// most `wait`. Never throws.
Json parseRequestJson(const std::string& text, JsonRefusal& why, int depthLimit = kMaxJsonDepth,
                      std::chrono::milliseconds wait = kParseRoomWait);
// What the budget holds now: the values of the bodies held parsed, the parses waiting for room,
// and how many parses have waited since the server started.
struct ParseRoomUse {
    std::size_t values = 0;
    std::size_t waiting = 0;
    std::uint64_t waits = 0;
};
ParseRoomUse parseRoomUse();
// Gives back the room that the request served on this thread holds in the budget: called when its
// answer has been made (and, for safety, when the next request on the thread starts). After a
// large body the memory freed is handed back to the system (malloc_trim).
void releaseParsedBodies();

// --- Stored JSON is read within the same bounds -------------------------------------------------
//
// What the server has stored (a record, a member that keeps JSON as text) costs as much parsed as
// a body does, and a database written before the bounds may hold texts of any size: stored text
// is parsed within the same bounds and the same budget. A text nested deeper than kMaxJsonDepth or
// of more than kMaxBodyValues values is not read, as one that is no JSON.

// Room in the budget, given back when it goes.
class ParseRoom {
public:
    ParseRoom() = default;
    ParseRoom(ParseRoom&& other) noexcept : m_values(other.m_values) { other.m_values = 0; }
    ParseRoom& operator=(ParseRoom&& other) noexcept;
    ParseRoom(const ParseRoom&) = delete;
    ParseRoom& operator=(const ParseRoom&) = delete;
    ~ParseRoom() { giveBack(); }
    // Waits at most `wait` for room for `values` more (as a body of that many values waits); false,
    // holding what it held, when there was none.
    bool take(std::size_t values, std::chrono::milliseconds wait);
    void giveBack();
    std::size_t values() const { return m_values; }

private:
    std::size_t m_values = 0;
};

// A request refused for what it asks, found deep inside its work (a record larger than its kind
// may be, no room to read a stored one): thrown, it rolls back what the request wrote, and the
// server's exception handler answers it with its status and message (and Retry-After, when set),
// as a route answers a refusal.
struct RequestRefused : std::runtime_error {
    RequestRefused(int status, const std::string& message, int retryAfterSeconds = 0)
        : std::runtime_error(message), status(status), retryAfterSeconds(retryAfterSeconds) {}
    int status;
    int retryAfterSeconds;
};

// Parses stored JSON text within the bounds and the budget: its values counted by a scan that
// builds nothing, then room taken for them, waiting at most `wait`, before anything is built. The
// room is added to `room` when given, else held by the request served on this thread until it is
// answered (releaseParsedBodies). Without room it
// throws RequestRefused (503 with Retry-After). A discarded value when the text is no JSON, nests
// deeper than kMaxJsonDepth or holds more than kMaxBodyValues values.
Json parseStoredJson(const std::string& text, std::chrono::milliseconds wait = kParseRoomWait, ParseRoom* room = nullptr);
// The same within the bounds alone, uncounted: for a write that holds the database's writer, one
// request at a time, which must not wait for room while every other write waits for it.
Json parseStoredJsonWhileWriting(const std::string& text);

// Hands the memory that the allocator keeps freed back to the system (glibc's malloc_trim), after
// work that held much of it: what the server holds then follows what its requests hold now rather
// than the most each worker ever held.
void giveBackFreedMemory();

// The request body as a JSON object, through parseRequestJson; nullopt, with the reason in `why`,
// when it is not sent as JSON, is refused or is not an object. A caller that answers a body that
// is not what it wants in its own way still answers a refusal `forItsCost` as it is.
std::optional<Json> readBodyObject(const httplib::Request& req, JsonRefusal& why, int depthLimit = kMaxJsonDepth);
// The same, answering the refusal itself (answerRefusal) when there is no object.
std::optional<Json> bodyObject(const httplib::Request& req, httplib::Response& res);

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
// A sum as JSON: a whole one (below 9e15 in size) as an integer, any other as a real.
Json numberJson(double v);
// The text with its ASCII letters in lower case.
std::string lowerAscii(std::string s);
// The text without the blanks, tabs and line breaks around it.
std::string trimmed(const std::string& s);

// The backend's notion of now: the real clock, moved forward by the test clock's offset (set
// through /__control/clock with test control on; zero otherwise). Token lives, expiry checks
// and the times stamped on records all read it.
std::chrono::system_clock::time_point serverNow();
// The steady clock, moved forward by the test clock's offset alike: for spans of time (how long
// a request may take to arrive, how long a wait lasts, how long a write has been under way),
// which a step of the wall clock must neither end at once nor stretch.
std::chrono::steady_clock::time_point serverSteadyNow();
// Moves the test clock forward by `seconds` (cumulative); 0 returns it to the real clock (and
// undoes any step of the wall clock below). Answers the offset now in force, in seconds.
long long advanceServerClock(long long seconds);
// Moves the wall clock alone by `seconds` (either way, cumulative), as a step of the system's
// clock would, leaving serverSteadyNow() as it is (test control).
void stepServerWallClock(long long seconds);
// Now as ISO 8601 UTC with milliseconds ("2024-05-01T10:20:30.123Z").
std::string nowIso();
// A random version-4 UUID in its usual text form.
std::string newUuid();

// A decimal number written as text: digits with an optional sign, fraction and exponent, blanks
// around it allowed ("12", " -3.5 ", "1e3"). False for anything else, and for a value that is
// not finite.
bool readDecimalText(const std::string& text, double& out);
// Seconds since the epoch of an ISO 8601 date-time ("2026-12-14", "2026-12-14T10:30",
// "...:05.123456", with "Z" or "+05:00" or without a zone). A time without a zone is the
// backend's local time. False when the text is no such date-time.
bool readIsoInstant(const std::string& text, double& out);
