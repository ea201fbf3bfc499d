#pragma once

// Wrong passwords in a row, per e-mail address, across both sign-ins (the staff login and the
// Firebase stand-in's signInWithPassword): after kAllowedFailures of them the address is refused
// for kLockSeconds, whatever password comes; then it counts from zero. Failures older than
// kLockSeconds no longer count. A right password clears the count. Sign-ins for addresses
// without an account are counted and refused alike, so the answers tell nothing about which
// addresses exist; and each client (its network address) is refused by its own count once it
// has failed kClientFailures times (see SignInLocks: what each table holds, and what happens
// past its room).
//
// An attempt at an account is counted before its password is checked, in the same step as the
// decision, so however many sign-ins for one address come at once, at most kAllowedFailures
// passwords are checked. Kept in memory, per server run (bounded, forgotten without scans), and
// read from the backend's clock (so tests move it instead of waiting).
#include <cstddef>
#include <cstdint>
#include <string>

struct ServerContext;

namespace signinthrottle {

constexpr int kAllowedFailures = 5;
constexpr long long kLockSeconds = 300;
// Failures of one client in a row (none kLockSeconds apart) before it is refused by its own count.
constexpr int kClientFailures = 20;
// Addresses without an account whose failures are kept, and clients: the room anyone can fill.
constexpr std::size_t kUnknownAddresses = 100000;
constexpr std::size_t kClients = 10000;

// Clears the counts on the test reset; with test control, POST /__control/sign-in-locks
// {"unknown_addresses": N} empties the table of addresses without an account and sets its room
// until the next reset,
// and GET /__control/activity reports what each table holds under "sign_in_locks".
void setUp(ServerContext& ctx);

// What the tables keep of a client: its network address, over IPv6 its /64 network (one host
// commonly holds it whole), as a digest of fixed size.
std::string clientKey(const std::string& remoteAddress);

// Seconds until the address may try again; 0 when it may now. Counts nothing.
long long lockedFor(const std::string& normalisedEmail);

// A sign-in for an address without an account, from the client at `remoteAddress`: counted as a
// wrong password. Answers the seconds it is refused for as locked; 0 when it is answered as an
// unknown address.
long long unknownAddressFailed(const std::string& normalisedEmail, const std::string& remoteAddress);

// One sign-in's password check for an account's address. Made before the check: when refused(),
// the password must not be checked. Then exactly one of failed() or succeeded(); an attempt that
// ends with neither (the request failed on the way) counts as no attempt.
class Attempt {
public:
    explicit Attempt(const std::string& normalisedEmail);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // Seconds the address stays locked when the attempt is refused; 0 when it may go on.
    long long refused() const { return m_refusedFor; }
    // The password was wrong. With the client's address, the client's failure is counted too, and
    // the answer is the seconds the client is refused for (0: answered as a wrong password).
    long long failed(const std::string& remoteAddress = {});
    void succeeded();

private:
    std::string m_key;
    std::uint64_t m_ticket = 0;
    long long m_refusedFor = 0;
    bool m_open = false;
};

} // namespace signinthrottle
