// Who may import a spreadsheet, and how long its upload may take.
//
// Each account imports one spreadsheet at a time: an upload from an account whose earlier one is
// still under way is answered 503 with Retry-After before its body is read. Admission is decided
// from the headers (once the credential check has passed) and lasts until the answer is written,
// so no account's uploads can keep another account's out.
//
// An upload's body is read by the worker that serves it, so the uploads whose bodies are still
// arriving are bounded for all accounts together (kUploadsArrivingAtOnce): past it, a new upload
// is answered the same 503 before its body is read. However many accounts trickle their uploads,
// they hold no more workers than that, and every other request is served.
//
// The body must arrive at the least arrival rate (connections.h: 64 KB a second after its first
// 30 s, so 26 MB take at most about seven and a half minutes); an upload that falls behind is
// answered 408 and its connection ended.
//
// Reading a workbook is what costs: an upload of 25 MB is held twice over while its form is read,
// and a small workbook may inflate to tens of megabytes (up to the reader's bounds), held with an
// entry for each of its cells while it is read. So however many accounts upload at once, at most
// kImportsAtOnce imports read their workbooks at a time; an import whose body has arrived while
// they are all taken is answered 503 with Retry-After. Reading a workbook takes a bounded time,
// so a place is never held for long.
#include "import_admission.h"

#include "body_limits.h"
#include "context.h"
#include "control.h"
#include "json_util.h"
#include "pipeline.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace {

constexpr int kImportsAtOnce = 2;
constexpr std::size_t kUploadsArrivingAtOnce = 8;
constexpr int kRetryAfterSeconds = 5;

const char* const kBusyMessage = "Other spreadsheets are being imported: try again in a few seconds.";

struct Admission {
    std::mutex mutex;
    std::map<std::string, std::uint64_t> accounts; // accounts with an import under way: its ticket
    std::set<std::uint64_t> arriving;              // tickets of uploads whose body is still coming
    std::uint64_t nextTicket = 1;
    int reading = 0; // imports reading their workbooks
};

Admission& admission() {
    static Admission* a = new Admission(); // lives as long as the server
    return *a;
}

// What this thread's request holds: its admission (the account's place) and a place to read.
thread_local std::string t_account;
thread_local std::uint64_t t_ticket = 0;
thread_local bool t_reading = false;
thread_local std::function<void()> t_holdWhenImporting;

bool isUpload(const httplib::Request& req) { return isUploadRequest(req.method, req.path); }

DecidedAnswer busy() {
    DecidedAnswer answer{503, dumpJson(Json{{"message", kBusyMessage}})};
    answer.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    return answer;
}

// Lets go of what this thread's request held.
void release() {
    t_holdWhenImporting = nullptr;
    if (t_ticket == 0 && t_account.empty() && !t_reading) return;
    Admission& a = admission();
    std::lock_guard lock(a.mutex);
    a.arriving.erase(t_ticket);
    const auto held = a.accounts.find(t_account);
    if (held != a.accounts.end() && held->second == t_ticket) a.accounts.erase(held);
    t_ticket = 0;
    t_account.clear();
    if (t_reading) --a.reading;
    t_reading = false;
}

} // namespace

bool startImport(httplib::Response& res) {
    Admission& a = admission();
    std::unique_lock lock(a.mutex);
    a.arriving.erase(t_ticket);
    if (t_reading) return true;
    if (a.reading >= kImportsAtOnce) {
        res.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
        sendMessage(res, 503, kBusyMessage);
        return false;
    }
    ++a.reading;
    t_reading = true;
    if (t_holdWhenImporting) {
        const auto hold = std::move(t_holdWhenImporting);
        t_holdWhenImporting = nullptr;
        lock.unlock();
        hold();
    }
    return true;
}

void holdWhenImporting(std::function<void()> wait) { t_holdWhenImporting = std::move(wait); }

void registerImportAdmission(ServerContext& ctx) {
    PipelineStep step;
    step.before = [](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        release(); // of a request on this thread whose answer never came to be written
        if (!isUpload(req)) return std::nullopt;
        Admission& a = admission();
        std::lock_guard lock(a.mutex);
        // Requests that reach the import are signed in (the credential check runs first).
        if (a.accounts.count(t_requestAccount) || a.arriving.size() >= kUploadsArrivingAtOnce) return busy();
        t_ticket = a.nextTicket++;
        t_account = t_requestAccount;
        a.accounts.emplace(t_account, t_ticket);
        a.arriving.insert(t_ticket);
        return std::nullopt;
    };
    step.after = [](const httplib::Request&, const httplib::Response&) { release(); };
    step.abandoned = [] { release(); };
    ctx.pipeline.add(std::move(step));
    ctx.control.reportActivity("uploads_arriving", [] {
        Admission& a = admission();
        std::lock_guard lock(a.mutex);
        return Json(a.arriving.size());
    });
    ctx.control.reportActivity("imports_reading", [] {
        Admission& a = admission();
        std::lock_guard lock(a.mutex);
        return Json(a.reading);
    });
}
