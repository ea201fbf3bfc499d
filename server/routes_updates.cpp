// The update manifest and the files it points to, as the product's web site would serve them:
//   GET /updates/version.json      the manifest ({"version","download_url","release_notes"})
//   GET /updates/files/{name}      a file (an installer, or its detached signature "<name>.sig")
// With test control, POST /__control/updates sets them:
//   {"manifest": <any JSON value> | "manifest_text": "<raw body>",
//    "files": {"<name>": "<Base64 bytes>"}, "no_length": false, "chunk_size": 65536,
//    "chunk_delay_ms": 0}
// "no_length" sends files chunked, without a Content-Length; a chunk size and delay make a
// download last long enough to watch its progress.
#include "context.h"
#include "control.h"
#include "json_util.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Holds what the update routes serve. The request handlers share one instance and hold the mutex
// while they read or change its fields.
struct UpdateFiles {
    std::mutex mutex;
    // Until a test or an operator sets one, the manifest offers nothing.
    std::string manifest = R"({"version":"0.0.0","download_url":"","release_notes":""})";
    // Each file's bytes are immutable and reference-counted: a download keeps its own pointer, so
    // replacing or clearing an entry here can't pull the bytes from under a transfer in progress.
    std::map<std::string, std::shared_ptr<const std::string>> files;
    bool noLength = false;
    std::size_t chunkSize = 64 * 1024;
    int chunkDelayMs = 0;

    // Takes the mutex itself, so a caller must not already hold it. The values repeat the member
    // initialisers above and have to change with them.
    void reset() {
        std::lock_guard lock(mutex);
        manifest = R"({"version":"0.0.0","download_url":"","release_notes":""})";
        files.clear();
        noLength = false;
        chunkSize = 64 * 1024;
        chunkDelayMs = 0;
    }
};

// Collects six bits per character and emits a byte whenever eight are ready. "TWE=" gives 19, 22
// and 4: after W, 12 bits yield 77 ('M') and leave 4; after E, 10 bits yield 97 ('a'), and the
// last 2 are dropped. Characters outside the alphabet, line breaks included, give nullopt; an
// empty input gives an empty string.
std::optional<std::string> decodeBase64(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : in) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt; // data after padding
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos) return std::nullopt;
        // Old bits are never cleared: they shift out of the unsigned value harmlessly, and the
        // mask below keeps just the byte wanted.
        value = (value << 6) | unsigned(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((value >> bits) & 0xFF));
        }
    }
    if (padding > 2) return std::nullopt;
    return out;
}

} // namespace

// The handlers capture the state by shared pointer, so it outlives this call; ctx is captured by
// reference and must outlast the routes.
void registerUpdateRoutes(ServerContext& ctx) {
    auto state = std::make_shared<UpdateFiles>();
    ctx.control.onReset([state] { state->reset(); });

    ctx.server.Get("/updates/version.json", [state](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        res.status = 200;
        res.set_content(state->manifest, "application/json");
    });

    ctx.server.Get(R"(/updates/files/([^/]+))", [state, &ctx](const httplib::Request& req,
                                                              httplib::Response& res) {
        std::shared_ptr<const std::string> data;
        bool noLength = false;
        std::size_t chunk = 0;
        int delayMs = 0;
        {
            // The lock covers only this copying. Holding it through a slow download would stall
            // the manifest, the reset and new settings; a running transfer therefore keeps the
            // settings it began with.
            std::lock_guard lock(state->mutex);
            const auto it = state->files.find(req.matches[1].str());
            if (it == state->files.end()) return sendMessage(res, 404, "Not found");
            data = it->second;
            noLength = state->noLength;
            chunk = std::max<std::size_t>(1, state->chunkSize);
            delayMs = state->chunkDelayMs;
        }
        ControlState& control = ctx.control;
        // True means carry on. With no delay set, sleepFor isn't called; when it returns false,
        // the providers below return false too, which ends the transfer.
        const auto pause = [&control, delayMs] { return delayMs <= 0 || control.sleepFor(delayMs); };
        res.status = 200;
        if (noLength) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [data, chunk, pause, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                    // This provider keeps its own count and must call done() to end the body. With
                    // 65536-byte chunks, 150000 bytes go out as 65536, 65536 and 18928, and a
                    // fourth call finishes.
                    if (sent >= data->size()) {
                        sink.done();
                        return true;
                    }
                    if (sent > 0 && !pause()) return false;
                    const std::size_t n = std::min(chunk, data->size() - sent);
                    if (!sink.write(data->data() + sent, n)) return false;
                    sent += n;
                    return true;
                });
        } else {
            // Here the size is announced up front, and the library supplies the offset and the
            // length still wanted, so no count or done() is needed.
            res.set_content_provider(
                data->size(), "application/octet-stream",
                [data, chunk, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset > 0 && !pause()) return false;
                    const std::size_t n = std::min(chunk, length);
                    return sink.write(data->data() + offset, n);
                });
        }
    });

    if (!ctx.control.enabled()) return;
    ctx.server.Post("/__control/updates", [state](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        if (!body) return sendMessage(res, 400, "Invalid body");
        // Held to the end of the handler, so a download starting meanwhile can't see half of the
        // new settings.
        std::lock_guard lock(state->mutex);
        // The raw text is stored as it comes, so it can be a manifest that isn't valid JSON; it
        // wins when both members are given.
        if (body->contains("manifest_text") && (*body)["manifest_text"].is_string())
            state->manifest = (*body)["manifest_text"].get<std::string>();
        else if (body->contains("manifest"))
            state->manifest = dumpJson((*body)["manifest"]);
        if (body->contains("files") && (*body)["files"].is_object()) {
            // Files are added or replaced by name; names not mentioned stay until a reset.
            for (auto it = (*body)["files"].begin(); it != (*body)["files"].end(); ++it) {
                if (!it.value().is_string()) return sendMessage(res, 400, "Invalid file");
                auto bytes = decodeBase64(it.value().get<std::string>());
                if (!bytes) return sendMessage(res, 400, "Invalid Base64");
                state->files[it.key()] = std::make_shared<const std::string>(std::move(*bytes));
            }
        }
        // A value that isn't a boolean switches this off, whereas a chunk size or delay of the
        // wrong type leaves the old setting.
        if (body->contains("no_length"))
            state->noLength = (*body)["no_length"].is_boolean() && (*body)["no_length"].get<bool>();
        // Zero is raised to 1, since an empty chunk would never advance the download.
        if (body->contains("chunk_size") && (*body)["chunk_size"].is_number_unsigned())
            state->chunkSize = std::max<std::size_t>(1, (*body)["chunk_size"].get<std::size_t>());
        if (body->contains("chunk_delay_ms") && (*body)["chunk_delay_ms"].is_number_integer())
            state->chunkDelayMs = std::max(0, (*body)["chunk_delay_ms"].get<int>());
        sendJson(res, 200, Json{{"success", true}});
    });
}
