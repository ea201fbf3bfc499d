#pragma once

// Accounts and tokens of the local stand-in for Firebase Authentication, and the check that
// other modules of the local backend call to learn who sent a request.
//
// ID tokens are JWTs signed with HMAC-SHA-256 under a key that the server makes once and keeps
// in its database (so tokens outlive a restart of a file-backed server). They live for the
// number of seconds in the environment variable QRD_SERVER_ID_TOKEN_TTL (3600 when unset).
// Passwords are kept only as salted PBKDF2-HMAC-SHA-512 hashes.
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

struct ServerContext;

struct IdTokenClaims {
    std::string uid;
    std::string email;
    bool emailVerified = false;
    std::int64_t issuedAt = 0;  // seconds since the epoch
    std::int64_t expiresAt = 0; // seconds since the epoch
};

enum class TokenCheck {
    Valid,
    Malformed,    // not a token of this server (shape or signature)
    Expired,
    UserNotFound, // the account is gone
    UserDisabled,
    Revoked, // issued before the account's credentials were last revoked (password reset)
};

struct IdTokenCheck {
    TokenCheck result = TokenCheck::Malformed;
    IdTokenClaims claims;
};

// Checks an ID token against its signature, its expiry and the account it names.
IdTokenCheck checkIdToken(ServerContext& ctx, const std::string& token);
// The claims of a valid ID token, else nullopt.
std::optional<IdTokenClaims> verifyIdToken(ServerContext& ctx, const std::string& token);
// The claims of the request's "Authorization: Bearer <ID token>", else nullopt.
std::optional<IdTokenClaims> verifyBearer(ServerContext& ctx, const httplib::Request& req);

namespace authtokens {

// Creates the tables (once) and forgets the cached signing key at a test reset.
void setUp(ServerContext& ctx);

// A signed ID token for an account, valid from now.
std::string issueIdToken(ServerContext& ctx, const std::string& uid, const std::string& email, bool emailVerified);
std::int64_t idTokenTtlSeconds();

// Password hashing: "pbkdf2-sha512$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
bool checkPassword(const std::string& password, const std::string& stored);

// Random bytes as lower-case hex, and the SHA-256 of a text as hex (refresh tokens and action
// codes are kept only as their hashes).
std::string randomHex(std::size_t bytes);
std::string sha256Hex(const std::string& text);
// Bytes as lower-case hex, and lower-case hex back as bytes (nullopt when it is not such hex).
std::string toHex(const unsigned char* data, std::size_t n);
std::string toHex(const std::string& bytes);
std::optional<std::string> fromHex(const std::string& hex);
// The HMAC-SHA-256 of `data` under `key`, as raw bytes.
std::string hmacSha256(const std::string& key, const std::string& data);
// A Firebase-like user id: 28 letters and digits.
std::string newUid();

std::int64_t nowSeconds();
std::int64_t nowMillis();

} // namespace authtokens
