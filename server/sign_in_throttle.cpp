/*
 * Keeps one process-wide set of sign-in lock tables behind a mutex. Emails and network addresses
 * become short digest keys first, and every call on the tables then runs under the mutex with the
 * time from `nowSeconds`. A password check for an account is an `Attempt`: its constructor asks
 * for a ticket, and `failed`, `succeeded` or else the destructor hands that ticket back once.
 * Addresses without an account go through `unknownAddressFailed`, which opens no ticket.
 */
#include "sign_in_throttle.h"

#include "context.h"
#include "control.h"
#include "json_util.h"
#include "sign_in_locks.h"

#include <arpa/inet.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace signinthrottle {

namespace {

// One lock for the tables: each call does a few steps on them (no password is checked under it).
std::mutex g_mutex;
SignInLocks g_locks({kAllowedFailures, kLockSeconds, kUnknownAddresses, kClientFailures, kClients});

// Callers in this namespace read it while holding `g_mutex`, so times reach the tables in the
// order the calls do.
long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(serverNow().time_since_epoch()).count();
}

// What the tables keep of a text: the first 15 bytes of its digest, which a string holds without
// an allocation of its own, so that a slot takes the same little room whatever a request sends.
std::string digestKey(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // The explicit length matters: digest bytes may be zero, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(digest), 15);
}

Json report() {
    std::lock_guard lock(g_mutex);
    Json out = Json::object();
    out["accounts"] = g_locks.accounts();
    out["unknown_addresses"] = g_locks.unknownAddresses();
    out["unknown_queued"] = g_locks.unknownQueued();
    out["clients"] = g_locks.clients();
    return out;
}

} // namespace

// A client is its network address; over IPv6 its /64 network, which one host commonly holds whole.
std::string clientKey(const std::string& remoteAddress) {
    unsigned char v6[16];
    if (inet_pton(AF_INET6, remoteAddress.c_str(), v6) == 1) {
        static const unsigned char mappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(v6, mappedV4, sizeof mappedV4) == 0)
            return digestKey(std::string(reinterpret_cast<const char*>(v6 + 12), 4));
        // 2001:db8:0:1::5 and 2001:db8:0:1::9 agree in their first 8 bytes and so share a key. The
        // leading "6" makes the input 9 bytes long, never the 4 of an IPv4 address.
        return digestKey("6" + std::string(reinterpret_cast<const char*>(v6), 8));
    }
    unsigned char v4[4];
    if (inet_pton(AF_INET, remoteAddress.c_str(), v4) == 1) return digestKey(std::string(reinterpret_cast<const char*>(v4), 4));
    return digestKey("?" + remoteAddress);
}

void setUp(ServerContext& ctx) {
    // Registered before the `enabled` check, so the reset hook is there even when the control
    // route is not.
    ctx.control.onReset([] {
        std::lock_guard lock(g_mutex);
        g_locks = SignInLocks({kAllowedFailures, kLockSeconds, kUnknownAddresses, kClientFailures, kClients});
    });
    if (!ctx.control.enabled()) return;
    ctx.control.reportActivity("sign_in_locks", report);
    ctx.server.Post("/__control/sign-in-locks", [](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req, res);
        if (!body) return;
        const char* key = "unknown_addresses";
        // `contains` comes first because `at` throws on a missing key. The type test turns away
        // -1, 2.5 and "5" before the conversion.
        if (!body->contains(key) || !body->at(key).is_number_unsigned() || body->at(key).get<std::size_t>() == 0)
            return sendMessage(res, 400, "unknown_addresses must be a count above 0");
        const std::size_t room = body->at(key).get<std::size_t>();
        {
            std::lock_guard lock(g_mutex);
            g_locks.resizeUnknown(room);
        }
        sendJson(res, 200, Json{{key, room}});
    });
}

long long lockedFor(const std::string& email) {
    const std::string key = digestKey(email);
    std::lock_guard lock(g_mutex);
    return g_locks.lockedFor(key, nowSeconds());
}

long long unknownAddressFailed(const std::string& email, const std::string& remoteAddress) {
    const std::string key = digestKey(email);
    const std::string client = clientKey(remoteAddress);
    std::lock_guard lock(g_mutex);
    return g_locks.unknownFailed(key, client, nowSeconds());
}

// When refused, `m_open` stays false, so the later calls and the destructor leave the tables
// alone.
Attempt::Attempt(const std::string& email) : m_key(digestKey(email)) {
    std::lock_guard lock(g_mutex);
    const FailureTable::Decision decision = g_locks.beginAccount(m_key, nowSeconds());
    m_open = decision.allowed;
    m_ticket = decision.ticket;
    m_refusedFor = decision.allowed ? 0 : decision.waitSeconds;
}

Attempt::~Attempt() {
    if (!m_open) return;
    std::lock_guard lock(g_mutex);
    g_locks.accountReleased(m_key, m_ticket, nowSeconds());
}

// Closing the attempt first keeps the destructor from releasing the same ticket again. An empty
// address stays empty, since `clientKey` would turn it into a real key and a client would be
// counted.
long long Attempt::failed(const std::string& remoteAddress) {
    if (!m_open) return 0;
    m_open = false;
    const std::string client = remoteAddress.empty() ? std::string() : clientKey(remoteAddress);
    std::lock_guard lock(g_mutex);
    return g_locks.accountFailed(m_key, m_ticket, client, nowSeconds());
}

void Attempt::succeeded() {
    if (!m_open) return;
    m_open = false;
    std::lock_guard lock(g_mutex);
    g_locks.accountSucceeded(m_key, m_ticket, nowSeconds());
}

} // namespace signinthrottle
