// Stored write-queue entries as the replay reads them: a queue written by an older version, a
// hand-edited data folder or a torn disk may hold anything.
#include "fuzz_input.h"

#include "core/sync_service.h"
#include "core/wire_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    const auto entry = readQueueEntry(fuzzin::text(data, size), &error);
    if (!entry) return 0;
    (void)SyncService::_normalizeEndpoint(entry->endpoint, entry->body);
    (void)json::dump(entry->body);
    return 0;
}
