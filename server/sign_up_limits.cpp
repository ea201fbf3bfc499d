/*
 * Counts what each client has had made in one mutex-guarded FailureTable, keyed by the same digest
 * as the sign-in lock, and refuses whatever the table does not count.
 */
#include "sign_up_limits.h"

#include "context.h"
#include "control.h"
#include "failure_table.h"
#include "json_util.h"
#include "sign_in_throttle.h"

#include <chrono>
#include <mutex>

namespace signuplimits {

namespace {

std::mutex g_madeMutex;
FailureTable g_made({kPerClient, kWindowSeconds, kClients});

long long madeNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(serverNow().time_since_epoch()).count();
}

} // namespace

void setUp(ServerContext& ctx) {
    ctx.control.onReset([] {
        std::lock_guard lock(g_madeMutex);
        g_made.clear();
    });
}

bool take(const std::string& remoteAddress) {
    const std::string client = signinthrottle::clientKey(remoteAddress);
    // The digest is computed before the lock is taken, which keeps the locked part short.
    std::lock_guard lock(g_madeMutex);
    return g_made.countFailure(client, madeNowSeconds(), false).count == FailureTable::Count::counted;
}

} // namespace signuplimits
