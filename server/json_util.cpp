#include "json_util.h"

#include "write_budget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void sendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(dumpJson(body), "application/json");
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, Json{{"message", message}});
}

namespace {
// Members set between two looks at the writer's budget.
constexpr std::size_t kMembersBetweenBudgetLooks = 1024;
} // namespace

ObjectWriter::ObjectWriter(Json object) {
    if (!object.is_object()) return;
    auto& members = object.get_ref<Json::object_t&>();
    m_members.reserve(members.size());
    for (auto& [name, value] : members) set(name, std::move(value));
}

void ObjectWriter::set(std::string name, Json value) {
    if (m_members.size() % kMembersBetweenBudgetLooks == kMembersBetweenBudgetLooks - 1) writebudget::check();
    const auto [at, added] = m_index.try_emplace(name, m_members.size());
    if (added) m_members.emplace_back(std::move(name), std::move(value));
    else m_members[at->second].second = std::move(value);
}

const Json* ObjectWriter::find(const std::string& name) const {
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_members[it->second].second;
}

Json ObjectWriter::take() {
    Json object = Json::object();
    // The names are told apart already: the members go in as they are, without a search.
    object.get_ref<Json::object_t&>() =
        Json::object_t(std::make_move_iterator(m_members.begin()), std::make_move_iterator(m_members.end()));
    m_members.clear();
    m_index.clear();
    return object;
}

void mergeMembers(Json& into, const Json& members, std::initializer_list<std::string_view> skip) {
    ObjectWriter out(std::move(into));
    if (members.is_object())
        for (const auto& [name, value] : members.get_ref<const Json::object_t&>())
            if (std::find(skip.begin(), skip.end(), name) == skip.end()) out.set(name, value);
    into = out.take();
}

bool jsonTooDeep(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

namespace {

// Builds the value that Json::parse builds, member order and all (a name given twice keeps its
// first place and its last value), in time linear in the text. Json::parse itself looks for each
// member's name among the members before it, the square of an object's size: 80,000 members
// (870 KB) took 11 s. Each open object here keeps an index of its names.
class LinearBuilder {
public:
    Json take() { return std::move(m_root); }

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) {
        m_open.emplace_back();
        m_open.back().object = true;
        return true;
    }
    bool key(Json::string_t& k) {
        m_open.back().key = std::move(k);
        return true;
    }
    bool end_object() {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        Json object = Json::object();
        object.get_ref<Json::object_t&>() = Json::object_t(std::make_move_iterator(done.members.begin()),
                                                           std::make_move_iterator(done.members.end()));
        return put(std::move(object));
    }
    bool start_array(std::size_t) {
        m_open.emplace_back();
        m_open.back().array = Json::array();
        return true;
    }
    bool end_array() {
        Json array = std::move(m_open.back().array);
        m_open.pop_back();
        return put(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Open {
        bool object = false;
        Json array;                                        // an open array
        std::vector<std::pair<std::string, Json>> members; // an open object, in order
        std::unordered_map<std::string, std::size_t> index; // its names, to their place
        std::string key;                                   // the name of its next member
    };

    bool put(Json v) {
        if (m_open.empty()) {
            m_root = std::move(v);
            return true;
        }
        Open& top = m_open.back();
        if (!top.object) {
            top.array.push_back(std::move(v));
            return true;
        }
        const auto [at, added] = top.index.try_emplace(top.key, top.members.size());
        if (added) top.members.emplace_back(std::move(top.key), std::move(v));
        else top.members[at->second].second = std::move(v);
        return true;
    }

    std::vector<Open> m_open;
    Json m_root;
};

} // namespace

Json parseJsonText(const std::string& text) {
    if (jsonTooDeep(text)) return Json(Json::value_t::discarded);
    LinearBuilder builder;
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    return builder.take();
}

bool holdsTooDeepJsonText(const Json& value, int limit) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const auto first = text.find_first_not_of(" \t\r\n");
        return first != std::string::npos && (text[first] == '[' || text[first] == '{') && jsonTooDeep(text, limit);
    }
    if (value.is_structured())
        for (const auto& member : value)
            if (holdsTooDeepJsonText(member, limit)) return true;
    return false;
}

bool hasJsonContentType(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (type == "application/json") return true;
    return type.rfind("application/", 0) == 0 && type.size() > 5 && type.compare(type.size() - 5, 5, "+json") == 0;
}

JsonShape scanJson(const std::string& text, int depthLimit, std::size_t stopAfter) {
    JsonShape shape;
    int depth = 0;
    bool inScalar = false; // inside a number, true, false or null (or anything else unquoted)
    for (std::size_t i = 0; i < text.size() && shape.values <= stopAfter; ++i) {
        const char c = text[i];
        switch (c) {
        case '"':
            ++shape.values;
            inScalar = false;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            break;
        case '[':
        case '{':
            ++shape.values;
            inScalar = false;
            if (++depth > depthLimit) {
                shape.tooDeep = true;
                return shape;
            }
            break;
        case ']':
        case '}':
            --depth;
            inScalar = false;
            break;
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            inScalar = false;
            break;
        default:
            if (!inScalar) ++shape.values;
            inScalar = true;
        }
    }
    return shape;
}

int JsonRefusal::status() const {
    switch (kind) {
    case Kind::NotJson: return 415;
    case Kind::NoRoom: return 503;
    default: return 400;
    }
}

static std::string withThousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string JsonRefusal::message() const {
    switch (kind) {
    case Kind::None: return {};
    case Kind::NotJson: return "The body must be sent as application/json";
    case Kind::TooDeep: return "The body nests deeper than " + std::to_string(depthLimit) + " levels";
    case Kind::TextTooDeep:
        return "The body holds a text of JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    case Kind::TooManyValues:
        return "The body holds more than " + withThousands(kMaxBodyValues) +
               " values (counting member names, and the values of JSON kept as text)";
    case Kind::NoRoom: return "The server is reading too many large bodies at once: try again in a few seconds";
    case Kind::NotObject: return "The body must be a JSON object";
    }
    return {};
}

void answerRefusal(httplib::Response& res, const JsonRefusal& why) {
    if (why.kind == JsonRefusal::Kind::NoRoom) res.set_header("Retry-After", std::to_string(kParseRoomRetryAfterSeconds));
    sendMessage(res, why.status(), why.message());
}

namespace {

// The room that parsed request bodies hold, all requests together, in values.
class ParseBudget {
public:
    // Waits for room for `values`, at most until `deadline` on serverSteadyNow(); false when
    // there was none.
    bool take(std::size_t values, std::chrono::steady_clock::time_point deadline) {
        const std::size_t limit = values <= kSmallBodyValues ? kParsedValuesBudget : kParsedValuesBudget - kSmallBodyReserve;
        std::unique_lock lock(m_mutex);
        if (m_held + values > limit) {
            ++m_waiting;
            ++m_waits;
            // Looks at the clock now and then: the test clock may move the deadline closer.
            for (auto now = serverSteadyNow(); m_held + values > limit; now = serverSteadyNow()) {
                if (now >= deadline) {
                    --m_waiting;
                    return false;
                }
                m_changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(250)));
            }
            --m_waiting;
        }
        m_held += values;
        return true;
    }
    ParseRoomUse use() {
        std::lock_guard lock(m_mutex);
        return {m_held, m_waiting, m_waits};
    }
    void give(std::size_t values) {
        if (values == 0) return;
        {
            std::lock_guard lock(m_mutex);
            m_held -= values;
        }
        m_changed.notify_all();
    }
private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held = 0;
    std::size_t m_waiting = 0;
    std::uint64_t m_waits = 0;
};

ParseBudget& parseBudget() {
    static ParseBudget budget;
    return budget;
}

// What the request served on this thread holds in the budget, and the texts it was taken for
// (by their place and length: a request's body is parsed again by the steps around its handler).
struct HeldRoom {
    std::size_t values = 0;
    std::vector<std::pair<const char*, std::size_t>> texts;
};
thread_local HeldRoom t_held;

// Adds up the values of the JSON kept as text in `value` (texts that open with "[" or "{"), up
// to a little past `stopAfter`; false when one of them nests deeper than kMaxJsonDepth, as deep
// as such a text is read again.
bool countTextValues(const Json& value, std::size_t stopAfter, std::size_t& count) {
    if (count > stopAfter) return true;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || (text[first] != '[' && text[first] != '{')) return true;
        const JsonShape shape = scanJson(text, kMaxJsonDepth, stopAfter - count);
        count += shape.values;
        return !shape.tooDeep;
    }
    if (value.is_structured())
        for (const auto& member : value)
            if (!countTextValues(member, stopAfter, count)) return false;
    return true;
}

// Adds up the values of `value` (each value and member name) and of the JSON kept as text in it,
// up to a little past `stopAfter`; false once past it.
bool countValues(const Json& value, std::size_t stopAfter, std::size_t& count) {
    ++count;
    if (value.is_object()) {
        for (const auto& member : value.items()) {
            ++count; // its name
            if (count > stopAfter || !countValues(member.value(), stopAfter, count)) return false;
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (count > stopAfter || !countValues(element, stopAfter, count)) return false;
    } else if (value.is_string()) {
        countTextValues(value, stopAfter, count);
    }
    return count <= stopAfter;
}

} // namespace

std::size_t countJsonValues(const Json& value, std::size_t stopAfter) {
    std::size_t count = 0;
    countValues(value, stopAfter, count);
    return count;
}

Json parseRequestJson(const std::string& text, JsonRefusal& why, int depthLimit, std::chrono::milliseconds wait) {
    why = JsonRefusal{};
    why.depthLimit = depthLimit;
    const JsonShape shape = scanJson(text, depthLimit, kMaxBodyValues);
    if (shape.tooDeep) why.kind = JsonRefusal::Kind::TooDeep;
    else if (shape.values > kMaxBodyValues) why.kind = JsonRefusal::Kind::TooManyValues;
    if (why) return Json(Json::value_t::discarded);

    const std::pair<const char*, std::size_t> identity{text.data(), text.size()};
    const bool held = std::find(t_held.texts.begin(), t_held.texts.end(), identity) != t_held.texts.end();
    if (!held) {
        if (!parseBudget().take(shape.values, serverSteadyNow() + wait)) {
            why.kind = JsonRefusal::Kind::NoRoom;
            return Json(Json::value_t::discarded);
        }
        t_held.values += shape.values;
        t_held.texts.push_back(identity);
    }
    LinearBuilder builder;
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    Json out = builder.take();
    // A member kept as JSON text is parsed again each time it is read: it is held to the same
    // bounds, its values counted with the body's.
    std::size_t values = shape.values;
    if (!countTextValues(out, kMaxBodyValues, values)) why.kind = JsonRefusal::Kind::TextTooDeep;
    else if (values > kMaxBodyValues) why.kind = JsonRefusal::Kind::TooManyValues;
    if (why) return Json(Json::value_t::discarded);
    return out;
}

ParseRoomUse parseRoomUse() { return parseBudget().use(); }

void releaseParsedBodies() {
    const bool large = t_held.values > kSmallBodyValues;
    parseBudget().give(t_held.values);
    t_held = HeldRoom{};
    // The allocator keeps what a thread freed for that thread's later use: after a large body,
    // what it took goes back to the system.
    if (large) giveBackFreedMemory();
}

void giveBackFreedMemory() { malloc_trim(0); }

ParseRoom& ParseRoom::operator=(ParseRoom&& other) noexcept {
    if (this != &other) {
        giveBack();
        m_values = other.m_values;
        other.m_values = 0;
    }
    return *this;
}

bool ParseRoom::take(std::size_t values, std::chrono::milliseconds wait) {
    if (!parseBudget().take(values, serverSteadyNow() + wait)) return false;
    m_values += values;
    return true;
}

void ParseRoom::giveBack() {
    parseBudget().give(m_values);
    m_values = 0;
}

Json parseStoredJson(const std::string& text, std::chrono::milliseconds wait, ParseRoom* room) {
    const JsonShape shape = scanJson(text, kMaxJsonDepth, kMaxBodyValues);
    if (shape.tooDeep || shape.values > kMaxBodyValues) return Json(Json::value_t::discarded);
    const auto refuse = [] {
        throw RequestRefused(503, "The server is reading too many large records at once: try again in a few seconds",
                             kParseRoomRetryAfterSeconds);
    };
    if (room) {
        if (!room->take(shape.values, wait)) refuse();
    } else {
        if (!parseBudget().take(shape.values, serverSteadyNow() + wait)) refuse();
        t_held.values += shape.values;
    }
    LinearBuilder builder;
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    return builder.take();
}

Json parseStoredJsonWhileWriting(const std::string& text) {
    const JsonShape shape = scanJson(text, kMaxJsonDepth, kMaxBodyValues);
    if (shape.tooDeep || shape.values > kMaxBodyValues) return Json(Json::value_t::discarded);
    LinearBuilder builder;
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    return builder.take();
}

std::optional<Json> readBodyObject(const httplib::Request& req, JsonRefusal& why, int depthLimit) {
    why = JsonRefusal{};
    why.depthLimit = depthLimit;
    if (!hasJsonContentType(req)) {
        why.kind = JsonRefusal::Kind::NotJson;
        return std::nullopt;
    }
    Json out = parseRequestJson(req.body, why, depthLimit);
    if (why) return std::nullopt;
    if (out.is_discarded() || !out.is_object()) {
        why.kind = JsonRefusal::Kind::NotObject;
        return std::nullopt;
    }
    return out;
}

std::optional<Json> bodyObject(const httplib::Request& req, httplib::Response& res) {
    JsonRefusal why;
    auto out = readBodyObject(req, why);
    if (!out) answerRefusal(res, why);
    return out;
}

std::optional<std::string> queryParam(const httplib::Request& req, const std::string& key) {
    // From the target itself: httplib also files the fields of a form-encoded body as params.
    const Json query = orderedQuery(req.target);
    const auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<long long> queryInt(const httplib::Request& req, const std::string& key) {
    const auto text = queryParam(req, key);
    if (!text || text->empty()) return std::nullopt;
    std::size_t used = 0;
    try {
        const long long v = std::stoll(*text, &used);
        if (used != text->size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decodeQueryComponent(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Json orderedQuery(const std::string& target) {
    Json out = Json::object();
    const auto q = target.find('?');
    if (q == std::string::npos) return out;
    // The names already taken, found in constant time (an ordered object looks a name up among
    // all its members: a query of 10,000 names took a second).
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, Json>> members;
    std::size_t pos = q + 1;
    while (pos <= target.size()) {
        std::size_t amp = target.find('&', pos);
        if (amp == std::string::npos) amp = target.size();
        const std::string part = target.substr(pos, amp - pos);
        if (!part.empty()) {
            const auto eq = part.find('=');
            const std::string key = decodeQueryComponent(part.substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : decodeQueryComponent(part.substr(eq + 1));
            if (seen.insert(key).second) members.emplace_back(key, value);
        }
        pos = amp + 1;
    }
    out.get_ref<Json::object_t&>() = Json::object_t(members.begin(), members.end());
    return out;
}

std::string valueText(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return dumpJson(v);
}

Json numberJson(double v) {
    if (std::floor(v) == v && std::fabs(v) < 9e15) return Json(static_cast<long long>(v));
    return Json(v);
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

namespace {
std::atomic<long long> g_clockOffsetSeconds{0};
std::atomic<long long> g_wallStepSeconds{0};
} // namespace

std::chrono::system_clock::time_point serverNow() {
    return std::chrono::system_clock::now() + std::chrono::seconds(g_clockOffsetSeconds.load() + g_wallStepSeconds.load());
}

std::chrono::steady_clock::time_point serverSteadyNow() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(g_clockOffsetSeconds.load());
}

long long advanceServerClock(long long seconds) {
    if (seconds == 0) {
        g_clockOffsetSeconds = 0;
        g_wallStepSeconds = 0;
        return 0;
    }
    return g_clockOffsetSeconds += seconds;
}

void stepServerWallClock(long long seconds) { g_wallStepSeconds += seconds; }

std::string nowIso() {
    using namespace std::chrono;
    const auto now = serverNow();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

std::string newUuid() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(r >> (k * 8));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

bool readDecimalText(const std::string& text, double& out) {
    std::size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
    const std::string s = text.substr(i, n - i);
    std::size_t p = 0;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    std::size_t digits = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        std::size_t expDigits = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (p != s.size()) return false;
    out = std::strtod(s.c_str(), nullptr);
    return std::isfinite(out);
}

static bool takeInt(const std::string& s, std::size_t& p, int width, int& out) {
    if (p + width > s.size()) return false;
    out = 0;
    for (int k = 0; k < width; ++k) {
        const char ch = s[p + k];
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        out = out * 10 + (ch - '0');
    }
    p += width;
    return true;
}

bool readIsoInstant(const std::string& s, double& out) {
    std::size_t p = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!takeInt(s, p, 4, year) || p >= s.size() || s[p++] != '-' || !takeInt(s, p, 2, month) || p >= s.size() ||
        s[p++] != '-' || !takeInt(s, p, 2, day))
        return false;
    double fraction = 0;
    bool zoned = false;
    long offsetSeconds = 0;
    if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
        ++p;
        if (!takeInt(s, p, 2, hour) || p >= s.size() || s[p++] != ':' || !takeInt(s, p, 2, minute)) return false;
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!takeInt(s, p, 2, second)) return false;
            if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
                ++p;
                double scale = 0.1;
                const std::size_t start = p;
                while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
                    fraction += (s[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                if (p == start) return false;
            }
        }
        if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
            zoned = true;
            ++p;
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            const int sign = s[p++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!takeInt(s, p, 2, oh)) return false;
            if (p < s.size() && s[p] == ':') ++p;
            if (p < s.size() && !takeInt(s, p, 2, om)) return false;
            zoned = true;
            offsetSeconds = sign * (oh * 3600L + om * 60L);
        }
    }
    if (p != s.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::time_t t;
    if (zoned) {
        t = timegm(&tm) - offsetSeconds;
    } else {
        tm.tm_isdst = -1;
        t = std::mktime(&tm);
    }
    out = static_cast<double>(t) + fraction;
    return true;
}

