#pragma once

// Session tokens of staff accounts. Staff accounts live only in the REST service's records and
// have no Firebase identity, so their login answer carries a token of this server's own:
// "qrds1.<payload hex>.<HMAC-SHA-256 hex>", the payload being {"sub", "iat", "exp", "pwd"} ("pwd"
// marks the password the session was opened with: a new password ends the sessions before it). The key is
// made once and kept in the database, so tokens outlive a restart of a file-backed server.
// Tokens live for QRD_SERVER_STAFF_TOKEN_TTL seconds (12 hours when unset) and are not
// refreshed: an expired token means signing in again.
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

struct ServerContext;

namespace stafftokens {

// Creates the key table (once).
void setUp(ServerContext& ctx);

std::string issue(ServerContext& ctx, const std::string& accountId);
std::int64_t ttlSeconds();

} // namespace stafftokens

// The staff account id of a valid staff token: signed by this server, not expired, naming an
// account that is still a staff record and whose password has not changed since. Else nullopt.
std::optional<std::string> verifyStaffToken(ServerContext& ctx, const std::string& token);
// The same for the request's "Authorization: Bearer <token>".
std::optional<std::string> verifyStaffBearer(ServerContext& ctx, const httplib::Request& req);
