#pragma once

// Wrong passwords in a row, per e-mail address, across both sign-ins (the staff login and the
// Firebase stand-in's signInWithPassword): after kAllowedFailures of them the address is refused
// for kLockSeconds, whatever password comes; then it counts from zero. Failures older than
// kLockSeconds no longer count. A right password clears the count. Addresses are counted whether
// or not an account has them, so the refusal tells nothing about which addresses exist.
//
// An attempt is counted before its password is checked, in the same step as the decision, so
// however many sign-ins for one address come at once, at most kAllowedFailures passwords are
// checked. Kept in memory, per server run (see FailureTable: bounded, forgotten without scans),
// and read from the backend's clock (so tests move it instead of waiting). No address whose
// failures still count is ever forgotten to make room: while the table is full of them, a new
// address is refused as a locked one is, until the oldest failures run out.
#include <cstdint>
#include <string>

struct ServerContext;

namespace signinthrottle {

constexpr int kAllowedFailures = 5;
constexpr long long kLockSeconds = 300;

// Clears the counts on the test reset.
void setUp(ServerContext& ctx);

// Seconds until the address may try again; 0 when it may now. Counts nothing.
long long lockedFor(const std::string& normalisedEmail);

// One sign-in's password check for an address. Made before the check: when refused(), the
// password must not be checked. Then exactly one of failed() or succeeded(); an attempt that ends
// with neither (the request failed on the way) counts as no attempt.
class Attempt {
public:
    explicit Attempt(const std::string& normalisedEmail);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // Seconds the address stays locked when the attempt is refused; 0 when it may go on.
    long long refused() const { return m_refusedFor; }
    void failed();
    void succeeded();

private:
    std::string m_key;
    std::uint64_t m_ticket = 0;
    long long m_refusedFor = 0;
    bool m_open = false;
};

} // namespace signinthrottle
