// The REST client's reading of a server answer: any status with any body.
#include "fuzz_input.h"

#include "core/wire_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    const ApiResponse r = readServerAnswer(status, fuzzin::bytes(data + 2, size - 2), QStringLiteral("/api/x"));
    (void)r.message();
    (void)json::dumpBytes(r.data); // what the read cache would keep
    return 0;
}
