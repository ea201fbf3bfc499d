// Who may import a spreadsheet, and how long its upload may take.
//
// Each account imports one spreadsheet at a time: an upload from an account whose earlier one is
// still under way is answered 503 with Retry-After before its body is read. Admission is decided
// from the headers (once the credential check has passed) and lasts until the answer is written,
// so no account's uploads can keep another account's out.
//
// The body must arrive in time: within kUploadGrace plus one second for every
// kUploadBytesPerSecond it announces (26 MB: about seven and a half minutes), counted on the
// server's clock. An upload still arriving after that is answered 408 and its connection ended.
// A watcher looks at the uploads under way once a second.
//
// Reading a workbook is what costs: an upload of 25 MB is held twice over while its form is read,
// and a small workbook may inflate to tens of megabytes (up to the reader's bounds) and cost
// several times that once parsed. So however many accounts upload at once, at most
// kImportsAtOnce imports read their workbooks at a time; an import whose body has arrived while
// they are all taken is answered 503 with Retry-After. Reading a workbook takes a bounded time,
// so a place is never held for long.
#include "import_admission.h"

#include "context.h"
#include "control.h"
#include "json_util.h"
#include "pipeline.h"
#include "socket_util.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kImportsAtOnce = 2;
constexpr int kRetryAfterSeconds = 5;
constexpr std::chrono::seconds kUploadGrace{30};
constexpr std::uint64_t kUploadBytesPerSecond = 64 * 1024;

const char* const kBusyMessage = "Other spreadsheets are being imported: try again in a few seconds.";

// The answer to an upload ended for coming too slowly.
const std::string kTooSlowAnswer = [] {
    const std::string body = dumpJson(Json{{"message", "The spreadsheet came too slowly: send it again."}});
    return "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}();

// An upload whose body is still arriving.
struct Arriving {
    std::string account;
    std::string localAddr, remoteAddr;
    int localPort = 0, remotePort = 0;
    std::chrono::system_clock::time_point deadline;
    bool ended = false; // answered 408, its connection ended
};

struct Admission {
    std::mutex mutex;
    std::map<std::string, std::uint64_t> accounts; // accounts with an import under way: its ticket
    std::map<std::uint64_t, Arriving> arriving;    // by ticket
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

bool isUpload(const httplib::Request& req) {
    return req.method == "POST" && (req.path == "/api/inventory/bulk-import" || req.path == "/api/inventory/bulk-import/");
}

DecidedAnswer busy() {
    DecidedAnswer answer{503, dumpJson(Json{{"message", kBusyMessage}})};
    answer.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    return answer;
}

// The body's announced length (bounded already by the body limits); 0 when none is announced.
std::uint64_t announcedLength(const httplib::Request& req) {
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoull(text);
}

// Lets go of what this thread's request held.
void release() {
    if (t_ticket == 0 && t_account.empty() && !t_reading) return;
    Admission& a = admission();
    std::lock_guard lock(a.mutex);
    a.arriving.erase(t_ticket);
    // An upload ended for coming too slowly gave its account's place back then.
    const auto held = a.accounts.find(t_account);
    if (held != a.accounts.end() && held->second == t_ticket) a.accounts.erase(held);
    t_ticket = 0;
    t_account.clear();
    if (t_reading) --a.reading;
    t_reading = false;
}

// Once a second: answers and ends the uploads past their time.
void watchArrivals(ControlState& control) {
    Admission& a = admission();
    while (control.sleepFor(1000)) {
        std::lock_guard lock(a.mutex);
        const auto now = serverNow();
        for (auto& [ticket, upload] : a.arriving) {
            if (upload.ended || now < upload.deadline) continue;
            // Still registered, so the connection is still this request's and httplib only reads
            // it: the answer is written here, and httplib's read then finds the connection's end.
            upload.ended = answerAndEndConnection(upload.localAddr, upload.localPort, upload.remoteAddr,
                                                  upload.remotePort, kTooSlowAnswer);
            // Its account may send the spreadsheet again as soon as it has the answer.
            if (upload.ended) {
                const auto held = a.accounts.find(upload.account);
                if (held != a.accounts.end() && held->second == ticket) a.accounts.erase(held);
            }
        }
    }
}

} // namespace

bool startImport(httplib::Response& res) {
    Admission& a = admission();
    std::lock_guard lock(a.mutex);
    const auto upload = a.arriving.find(t_ticket);
    const bool ended = upload != a.arriving.end() && upload->second.ended;
    if (upload != a.arriving.end()) a.arriving.erase(upload);
    // Answered 408 and ended just as the last of its body came: nothing of it is imported.
    if (ended) {
        sendMessage(res, 408, "The spreadsheet came too slowly: send it again.");
        return false;
    }
    if (t_reading) return true;
    if (a.reading >= kImportsAtOnce) {
        res.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
        sendMessage(res, 503, kBusyMessage);
        return false;
    }
    ++a.reading;
    t_reading = true;
    return true;
}

void registerImportAdmission(ServerContext& ctx) {
    PipelineStep step;
    step.before = [](const httplib::Request& req) -> std::optional<DecidedAnswer> {
        release(); // of a request on this thread whose answer never came to be written
        if (!isUpload(req)) return std::nullopt;
        Admission& a = admission();
        std::lock_guard lock(a.mutex);
        // Requests that reach the import are signed in (the credential check runs first).
        if (a.accounts.count(t_requestAccount)) return busy();
        t_ticket = a.nextTicket++;
        t_account = t_requestAccount;
        a.accounts.emplace(t_account, t_ticket);
        Arriving upload{t_account, req.local_addr, req.remote_addr, req.local_port, req.remote_port, {}, false};
        const std::uint64_t length = announcedLength(req);
        upload.deadline = serverNow() + kUploadGrace +
                          std::chrono::seconds((length + kUploadBytesPerSecond - 1) / kUploadBytesPerSecond);
        a.arriving.emplace(t_ticket, std::move(upload));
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
    std::thread([&control = ctx.control] { watchArrivals(control); }).detach();
}
