#include "staff_tokens.h"

#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "json_util.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* kPrefix = "qrds1.";
constexpr std::int64_t kDefaultTtlSeconds = 12 * 3600;

// The key that signs staff sessions, made and stored when the first one is issued. Read each
// time: a test reset wipes the table, and a cached key would outlive it. A session is only checked
// by reading it (none stored: no session can be valid yet), so that the credential check never
// writes nor waits for the writing connection.
std::optional<std::string> staffTokenKey(ServerContext& ctx, bool make) {
    if (make)
        ctx.db.exec("INSERT OR IGNORE INTO staff_token_keys(name, value) VALUES('hmac', ?1)", {authtokens::randomHex(32)});
    const auto rows = ctx.db.query("SELECT value FROM staff_token_keys WHERE name = 'hmac'");
    if (rows.empty()) {
        if (make) throw std::runtime_error("no staff token key");
        return std::nullopt;
    }
    return dbText(rows[0][0]);
}

// Which password a session was opened with: a keyed digest of the account's password hash (a
// new password has a new salted hash). A token names it, so that setting a new password ends
// the sessions opened before; the digest tells nothing of the password without the key.
std::string passwordMark(ServerContext& ctx, const std::string& key, const std::string& accountId) {
    const auto rows = ctx.db.query("SELECT hash FROM user_passwords WHERE id = ?1", {accountId});
    const std::string hash = rows.empty() ? std::string() : dbText(rows[0][0]);
    return authtokens::toHex(authtokens::hmacSha256(key, "password\n" + hash)).substr(0, 32);
}

} // namespace

namespace stafftokens {

void setUp(ServerContext& ctx) {
    ctx.db.execScript(
        "CREATE TABLE IF NOT EXISTS staff_token_keys(name TEXT PRIMARY KEY, value TEXT NOT NULL);");
}

std::int64_t ttlSeconds() {
    if (const char* env = std::getenv("QRD_SERVER_STAFF_TOKEN_TTL")) {
        char* end = nullptr;
        const long long v = std::strtoll(env, &end, 10);
        if (end != env && *end == '\0' && v > 0) return v;
    }
    return kDefaultTtlSeconds;
}

std::string issue(ServerContext& ctx, const std::string& accountId) {
    const std::int64_t now = authtokens::nowSeconds();
    Json payload = Json::object();
    payload["sub"] = accountId;
    payload["iat"] = now;
    payload["exp"] = now + ttlSeconds();
    const std::string key = *staffTokenKey(ctx, true);
    payload["pwd"] = passwordMark(ctx, key, accountId);
    const std::string body = authtokens::toHex(dumpJson(payload));
    return kPrefix + body + "." + authtokens::toHex(authtokens::hmacSha256(key, body));
}

} // namespace stafftokens

std::optional<std::string> verifyStaffToken(ServerContext& ctx, const std::string& token) {
    const std::string prefix = kPrefix;
    if (token.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = token.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string body = rest.substr(0, dot);
    const auto signature = authtokens::fromHex(rest.substr(dot + 1));
    const auto storedKey = staffTokenKey(ctx, false);
    if (!storedKey) return std::nullopt;
    const std::string& key = *storedKey;
    const std::string expected = authtokens::hmacSha256(key, body);
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    const auto payloadText = authtokens::fromHex(body);
    if (!payloadText) return std::nullopt;
    const Json payload = parseJsonText(*payloadText);
    if (!payload.is_object() || !payload.contains("sub") || !payload["sub"].is_string() ||
        !payload.contains("exp") || !payload["exp"].is_number_integer() || !payload.contains("pwd") ||
        !payload["pwd"].is_string())
        return std::nullopt;
    if (authtokens::nowSeconds() >= payload["exp"].get<std::int64_t>()) return std::nullopt;
    const std::string accountId = payload["sub"].get<std::string>();
    // A deleted account, or one that is no longer a staff record, has no session any more.
    const auto rows = ctx.db.query("SELECT 1 FROM records WHERE collection = 'users' AND id = ?1 "
                                   "AND COALESCE(json_extract(data, '$.account_type'), '') <> 'owner'",
                                   {accountId});
    if (rows.empty()) return std::nullopt;
    // A session opened before the account's password was set anew has ended.
    if (payload["pwd"].get<std::string>() != passwordMark(ctx, key, accountId)) return std::nullopt;
    return accountId;
}

std::optional<std::string> verifyStaffBearer(ServerContext& ctx, const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return verifyStaffToken(ctx, header.substr(prefix.size()));
}
