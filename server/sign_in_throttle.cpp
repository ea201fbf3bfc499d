#include "sign_in_throttle.h"

#include "context.h"
#include "control.h"
#include "json_util.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace signinthrottle {

namespace {

// Entries untouched for a lock's length are let go once the table holds this many, so that
// guessing at many addresses cannot grow it without end.
constexpr std::size_t kPruneAbove = 10000;

struct Failures {
    int count = 0;
    long long lockedUntil = 0; // seconds of the backend's clock
    long long lastFailure = 0;
};

std::mutex g_mutex;
std::unordered_map<std::string, Failures> g_failures;

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(serverNow().time_since_epoch()).count();
}

} // namespace

void setUp(ServerContext& ctx) {
    ctx.control.onReset([] {
        std::lock_guard lock(g_mutex);
        g_failures.clear();
    });
}

long long lockedFor(const std::string& email) {
    std::lock_guard lock(g_mutex);
    const auto it = g_failures.find(email);
    if (it == g_failures.end() || it->second.count < kAllowedFailures) return 0;
    const long long left = it->second.lockedUntil - nowSeconds();
    return left > 0 ? left : 0;
}

void failed(const std::string& email) {
    std::lock_guard lock(g_mutex);
    const long long now = nowSeconds();
    if (g_failures.size() >= kPruneAbove) {
        for (auto it = g_failures.begin(); it != g_failures.end();) {
            if (std::max(it->second.lockedUntil, it->second.lastFailure + kLockSeconds) <= now) it = g_failures.erase(it);
            else ++it;
        }
    }
    Failures& f = g_failures[email];
    f.lastFailure = now;
    if (++f.count >= kAllowedFailures) f.lockedUntil = now + kLockSeconds;
}

void succeeded(const std::string& email) {
    std::lock_guard lock(g_mutex);
    g_failures.erase(email);
}

} // namespace signinthrottle
