#include "sign_in_throttle.h"

#include "auth_tokens.h"
#include "context.h"
#include "control.h"
#include "failure_table.h"
#include "input_checks.h"
#include "json_util.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>

namespace signinthrottle {

namespace {

// Addresses are spread over shards, each with its own lock, so that sign-ins of different
// addresses seldom wait for each other. At most kMaxAddresses addresses with failures are kept.
constexpr std::size_t kShards = 16;
constexpr std::size_t kMaxAddresses = 100000;

struct Shard {
    std::mutex mutex;
    FailureTable table{FailureTable::Limits{kAllowedFailures, kLockSeconds, kMaxAddresses / kShards}};
};

std::array<Shard, kShards> g_shards;

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(serverNow().time_since_epoch()).count();
}

// What the table keeps of an address: the address itself, or the digest of one too long to be an
// address, so that a key takes little room whatever a request sends.
std::string keyOf(const std::string& email) {
    if (email.size() <= inputchecks::kMaxEmailLength) return email;
    return "#" + authtokens::sha256Hex(email);
}

Shard& shardOf(const std::string& key) { return g_shards[std::hash<std::string>{}(key) % kShards]; }

} // namespace

void setUp(ServerContext& ctx) {
    ctx.control.onReset([] {
        for (Shard& shard : g_shards) {
            std::lock_guard lock(shard.mutex);
            shard.table.clear();
        }
    });
}

long long lockedFor(const std::string& email) {
    const std::string key = keyOf(email);
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    return shard.table.lockedFor(key, nowSeconds());
}

Attempt::Attempt(const std::string& email) : m_key(keyOf(email)) {
    Shard& shard = shardOf(m_key);
    std::lock_guard lock(shard.mutex);
    const FailureTable::Decision decision = shard.table.begin(m_key, nowSeconds());
    m_open = decision.allowed;
    m_ticket = decision.ticket;
    m_refusedFor = decision.allowed ? 0 : decision.waitSeconds;
}

Attempt::~Attempt() {
    if (!m_open) return;
    Shard& shard = shardOf(m_key);
    std::lock_guard lock(shard.mutex);
    shard.table.released(m_key, m_ticket, nowSeconds());
}

void Attempt::failed() {
    if (!m_open) return;
    m_open = false;
    Shard& shard = shardOf(m_key);
    std::lock_guard lock(shard.mutex);
    shard.table.failed(m_key, m_ticket, nowSeconds());
}

void Attempt::succeeded() {
    if (!m_open) return;
    m_open = false;
    Shard& shard = shardOf(m_key);
    std::lock_guard lock(shard.mutex);
    shard.table.succeeded(m_key, m_ticket, nowSeconds());
}

} // namespace signinthrottle
