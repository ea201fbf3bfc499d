#include "sign_in_locks.h"

#include <algorithm>
#include <limits>

SignInLocks::SignInLocks(Limits limits)
    : m_limits(limits),
      m_accounts({limits.allowedFailures, limits.lockSeconds, std::numeric_limits<std::size_t>::max()}),
      m_unknown({limits.allowedFailures, limits.lockSeconds, limits.unknownAddresses}),
      m_clients({limits.clientFailures, limits.lockSeconds, limits.clients}) {}

FailureTable::Decision SignInLocks::beginAccount(const std::string& address, long long now) {
    if (const long long wait = m_unknown.lockedFor(address, now)) return FailureTable::Decision{false, wait, 0};
    return m_accounts.begin(address, now);
}

long long SignInLocks::accountFailed(const std::string& address, std::uint64_t ticket, const std::string& client,
                                     long long now) {
    m_accounts.failed(address, ticket, now);
    return client.empty() ? 0 : clientFailed(client, now);
}

void SignInLocks::accountSucceeded(const std::string& address, std::uint64_t ticket, long long now) {
    m_accounts.succeeded(address, ticket, now);
}

void SignInLocks::accountReleased(const std::string& address, std::uint64_t ticket, long long now) {
    m_accounts.released(address, ticket, now);
}

long long SignInLocks::unknownFailed(const std::string& address, const std::string& client, long long now) {
    // As an account's sign-in would be: refused while the address is locked, without counting
    // the client (no password was tried); else counted for the address and for the client. A
    // refused client takes only free room, and when there is none, is refused as it would be.
    // An address locked as an account's (a staff member's has no account here) stays locked.
    if (const long long wait = m_accounts.lockedFor(address, now)) return wait;
    const long long clientWait = m_clients.lockedFor(client, now);
    const FailureTable::Counted counted = m_unknown.countFailure(address, now, clientWait == 0);
    if (counted.count == FailureTable::Count::locked) return counted.waitSeconds;
    if (counted.count == FailureTable::Count::noRoom) return std::max(clientWait, 1LL);
    return clientFailed(client, now);
}

long long SignInLocks::clientFailed(const std::string& client, long long now) {
    // A refused client's failures are not counted: its refusal ends when its counted ones run out.
    // The failure that reaches the count is answered as it is; the next ones are refused.
    if (const long long wait = m_clients.lockedFor(client, now)) return wait;
    m_clients.countFailure(client, now, true);
    return 0;
}

long long SignInLocks::lockedFor(const std::string& address, long long now) const {
    return std::max(m_accounts.lockedFor(address, now), m_unknown.lockedFor(address, now));
}

void SignInLocks::resizeUnknown(std::size_t unknownAddresses) {
    m_unknown = FailureTable({m_limits.allowedFailures, m_limits.lockSeconds, unknownAddresses});
}
