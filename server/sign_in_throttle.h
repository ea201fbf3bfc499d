#pragma once

// Wrong passwords in a row, per e-mail address, across both sign-ins (the staff login and the
// Firebase stand-in's signInWithPassword): after kAllowedFailures of them the address is refused
// for kLockSeconds, whatever password comes, and each wrong password after that locks it again.
// A right password clears the count. Addresses are counted whether or not an account has them,
// so the refusal tells nothing about which addresses exist. Kept in memory, per server run, and
// read from the backend's clock (so tests move it instead of waiting).
#include <string>

struct ServerContext;

namespace signinthrottle {

constexpr int kAllowedFailures = 5;
constexpr long long kLockSeconds = 300;

// Clears the counts on the test reset.
void setUp(ServerContext& ctx);

// Seconds until the address may try again; 0 when it may now.
long long lockedFor(const std::string& normalisedEmail);
void failed(const std::string& normalisedEmail);
void succeeded(const std::string& normalisedEmail);

} // namespace signinthrottle
