// The local backend's reading of a request: the body with its nesting limit (read into the value
// the JSON library's own parser makes), the member names of an account record, the query string,
// and the scans that check e-mail addresses and document names (each must take exactly what its
// pattern below describes, on texts short enough for the standard library's matcher).
#include "fuzz_input.h"

#include "input_checks.h"
#include "json_util.h"
#include "user_members.h"

#include <cstdlib>
#include <regex>

namespace {

void checkScans(const std::string& text) {
    const bool email = inputchecks::validEmail(text);
    const auto document = inputchecks::documentName(text);
    if (text.size() > 256) return;
    static const std::regex emailPattern(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)*$)");
    static const std::regex documentPattern(R"(^projects/[^/]+/databases/\(default\)/documents/([^/]+)/([^/]+)$)");
    if (email != std::regex_match(text, emailPattern)) std::abort();
    std::smatch m;
    const bool matched = std::regex_match(text, m, documentPattern);
    if (matched != document.has_value()) std::abort();
    if (matched && (m[1].str() != document->collection || m[2].str() != document->id)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzin::stdText(data, size);
    const Json parsed = parseJsonText(text);
    // The same value as the library's own parser builds, member order and repeated names alike.
    if (!jsonTooDeep(text)) {
        const Json reference = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() != reference.is_discarded()) std::abort();
        if (!parsed.is_discarded() && (parsed != reference || dumpJson(parsed) != dumpJson(reference))) std::abort();
    }

    httplib::Request req;
    req.body = text;
    req.set_header("Content-Type", "application/json; charset=utf-8");
    httplib::Response res;
    if (const auto body = bodyObject(req, res)) {
        (void)dumpJson(*body);
        const UserMembers members = normaliseUserMembers(*body);
        (void)publicUserRecord(members.record);
        for (const auto& [key, value] : body->items()) (void)valueText(value);
    }
    (void)orderedQuery("/api/x?" + text);
    (void)decodeQueryComponent(text);
    checkScans(text);
    checkScans(normalisedEmail(text));
    return 0;
}
