// How many spreadsheet imports run at once. An upload of 25 MB is held twice over while its form
// is read, and a small workbook may inflate to tens of megabytes (up to the reader's bounds) and
// cost several times that once parsed: each import admitted costs up to a few hundred megabytes.
// Beyond kImportsAtOnce, an upload is answered 503 with Retry-After before its body is read.
// Admission is decided from the headers (once the credential check has passed) and lasts until
// the answer is written.
#include "context.h"
#include "json_util.h"
#include "pipeline.h"

#include <atomic>

namespace {

constexpr int kImportsAtOnce = 2;
constexpr int kRetryAfterSeconds = 5;

std::atomic<int> g_admitted{0};
thread_local bool t_admitted = false;

void release() {
    if (!t_admitted) return;
    t_admitted = false;
    --g_admitted;
}

} // namespace

void registerImportAdmission(ServerContext& ctx) {
    PipelineStep step;
    step.before = [](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        release(); // of a request on this thread whose answer never came to be written
        if (req.method != "POST" || (req.path != "/api/inventory/bulk-import" && req.path != "/api/inventory/bulk-import/"))
            return std::nullopt;
        int admitted = g_admitted.load();
        do {
            if (admitted >= kImportsAtOnce) {
                DecidedAnswer busy{503, dumpJson(Json{{"message", "Other spreadsheets are being imported: try again in a few seconds."}})};
                busy.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
                return busy;
            }
        } while (!g_admitted.compare_exchange_weak(admitted, admitted + 1));
        t_admitted = true;
        return std::nullopt;
    };
    step.after = [](const httplib::Request&, const httplib::Response&) { release(); };
    step.abandoned = [] { release(); };
    ctx.pipeline.add(std::move(step));
}
