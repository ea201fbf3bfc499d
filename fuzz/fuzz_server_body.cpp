// The local backend's reading of a request: the body with its nesting limit, the member names of
// an account record, and the query string.
#include "fuzz_input.h"

#include "json_util.h"
#include "user_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzin::stdText(data, size);
    const Json parsed = parseJsonText(text);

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
    return 0;
}
