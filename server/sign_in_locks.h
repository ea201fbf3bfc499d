#pragma once

// What the sign-in lock counts, in three tables, so that what anyone can send never takes the
// room that accounts' locks need:
//
// - Accounts: wrong passwords per address that has an account. Only an address with an account
//   takes a slot here, so the slots are bounded by the accounts that exist (one each at most,
//   kept while its failures count); nothing else can fill it, and no lock here is ever let go
//   for room. A right password is refused only while its own address is locked.
// - Unknown addresses: sign-ins for addresses without an account, counted as a wrong password of
//   an account would be, so that both are answered alike (the same answers, the same lock after
//   the same number). At most `unknownAddresses` of them: past that, a new one takes the place of
//   the one whose failures run out soonest (see FailureTable), so that only addresses without an
//   account ever lose their count.
// - Clients: the failures each client (its network address) made at the identity service's
//   sign-in, whatever address it tried (the staff login answers staff addresses apart by design,
//   and counts only per address). A client that reaches `clientFailures` is refused by its own count: its wrong passwords and
//   addresses without an account are answered as locked, alike, while a right password still
//   goes through (the owner may sign in from the address a flood comes from: every local client
//   shares 127.0.0.1). A refused client's sign-ins for unknown addresses are counted only in room
//   that is free: it never pushes out another address's count. At most `clients` of them, the
//   oldest giving way as above.
//
// An address's lock holds across its tables: a lock counted while it had no account holds for
// its time when the account comes, and a staff member's (who has no account at the identity
// service) holds there too.
//
// Keys are made by the caller: one for an address in every table, one for a client. Not
// thread-safe: its owner serialises the calls. Times are seconds of one clock that the caller
// passes in.
#include "failure_table.h"

#include <cstddef>
#include <string>

class SignInLocks {
public:
    struct Limits {
        int allowedFailures;
        long long lockSeconds;
        std::size_t unknownAddresses;
        int clientFailures;
        std::size_t clients;
    };
    explicit SignInLocks(Limits limits);

    // A password check for an account's address: as FailureTable::begin, refused while the
    // address is locked (in either table). Then exactly one of accountFailed, accountSucceeded
    // or accountReleased with its ticket.
    FailureTable::Decision beginAccount(const std::string& address, long long now);
    // The password was wrong. With a client (empty: none counted), its failure is counted too;
    // answers the seconds the client's answer is refused for (0: answered as a wrong password).
    long long accountFailed(const std::string& address, std::uint64_t ticket, const std::string& client, long long now);
    void accountSucceeded(const std::string& address, std::uint64_t ticket, long long now);
    void accountReleased(const std::string& address, std::uint64_t ticket, long long now);

    // A sign-in for an address without an account, from `client`: answers the seconds it is
    // refused for as locked (0: answered as a wrong address).
    long long unknownFailed(const std::string& address, const std::string& client, long long now);

    // Seconds until the address may try again; 0 when it may now. Counts nothing.
    long long lockedFor(const std::string& address, long long now) const;

    std::size_t accounts() const { return m_accounts.size(); }
    std::size_t unknownAddresses() const { return m_unknown.size(); }
    std::size_t unknownQueued() const { return m_unknown.queued(); }
    std::size_t clients() const { return m_clients.size(); }

    // Empties the table of addresses without an account, with room for `unknownAddresses`.
    void resizeUnknown(std::size_t unknownAddresses);

private:
    // A failure of the client; answers the seconds its answer is refused for.
    long long clientFailed(const std::string& client, long long now);

    Limits m_limits;
    FailureTable m_accounts;
    FailureTable m_unknown;
    FailureTable m_clients;
};
