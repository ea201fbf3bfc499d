#pragma once

// What the identity service makes for anyone who asks: accounts (sign-up) and e-mails (a password
// reset, an address's verification). Each costs a password hash or a mail sent to an address the
// asker chose, so each client (its network address, as the sign-in lock reads it) may have at most
// kPerClient of them made in a row, none kWindowSeconds after the one before; past that it is
// refused, as Firebase refuses a device it throttles (TOO_MANY_ATTEMPTS_TRY_LATER), until
// kWindowSeconds after the latest one it was given. A refusal makes nothing and counts nothing.
//
// The clients' counts are kept in one table of kClients slots for all clients together. A count
// that still runs is never given up for room: a client the table has no room for is refused
// alike until a count runs out, so all clients together have at most kClients * kPerClient things
// made in a window, however many addresses they come from.
//
// A reset mail is counted whether or not the address has an account, so that a refusal tells
// nothing about which addresses exist. Kept in memory, per server run (bounded, forgotten without
// scans, see FailureTable), read from the backend's clock (tests move it); the test reset clears it.
#include <cstddef>
#include <string>

struct ServerContext;

namespace signuplimits {

constexpr int kPerClient = 10;
constexpr long long kWindowSeconds = 3600;
constexpr std::size_t kClients = 10000;

// Clears the counts on the test reset.
void setUp(ServerContext& ctx);

// Counts one account or e-mail for the client at `remoteAddress`; false, counting nothing, when
// the client is refused.
bool take(const std::string& remoteAddress);

} // namespace signuplimits
