// The local backend's reading of stored text: a record as the database holds it (written by any
// version, or around the checks), and a member that keeps JSON as text (a sale's products_json)
// through the write check, storage and the read that decodes it, up to the answer being written.
#include "fuzz_input.h"

#include "json_util.h"

#include <chrono>

namespace {

// A member kept as JSON text, read back as the server reads stored JSON text: within the bounds and
// the values budget, its room given back once read.
Json storedMember(const Json& record, const std::string& key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return Json(Json::value_t::discarded);
    ParseRoom room;
    return parseStoredJson(it->get_ref<const std::string&>(), std::chrono::milliseconds(0), &room);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzin::stdText(data, size);

    // The text as a stored record, and each of its text members as stored JSON text.
    const Json record = parseJsonText(text);
    if (record.is_object()) {
        for (const auto& [key, value] : record.items()) {
            const Json inner = storedMember(record, key);
            if (!inner.is_discarded()) (void)dumpJson(inner);
        }
        (void)holdsTooDeepJsonText(record);
        (void)dumpJson(record);
    }

    // The text as a sale's items: refused at write when too deep, else stored and read back;
    // stored unchecked (as earlier versions did), it must still read back within the bound.
    Json sale = Json::object();
    sale["products_json"] = text;
    const bool refused = holdsTooDeepJsonText(sale);
    const Json stored = parseJsonText(dumpJson(sale));
    if (!stored.is_object()) __builtin_trap(); // a record with one text member always reads back
    Json products = storedMember(stored, "products_json");
    if (!products.is_discarded()) {
        if (refused) __builtin_trap(); // what the write refuses never reads as JSON within the bound
        Json row = stored;
        row["products"] = std::move(products);
        (void)dumpJson(row);
    }
    return 0;
}
