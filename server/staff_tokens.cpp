#include "staff_tokens.h"

#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "json_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* kPrefix = "qrds1.";
constexpr std::int64_t kDefaultTtlSeconds = 12 * 3600;

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i + k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return out;
}

std::string signingKey(ServerContext& ctx) {
    // Read each time: a test reset wipes the table, and a cached key would outlive it.
    ctx.db.exec("INSERT OR IGNORE INTO staff_token_keys(name, value) VALUES('hmac', ?1)",
                {authtokens::randomHex(32)});
    const auto rows = ctx.db.query("SELECT value FROM staff_token_keys WHERE name = 'hmac'");
    if (rows.empty()) throw std::runtime_error("no staff token key");
    return dbText(rows[0][0]);
}

std::string mac(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

// Which password a session was opened with: a keyed digest of the account's password hash (a
// new password has a new salted hash). A token names it, so that setting a new password ends
// the sessions opened before; the digest tells nothing of the password without the key.
std::string passwordMark(ServerContext& ctx, const std::string& key, const std::string& accountId) {
    const auto rows = ctx.db.query("SELECT hash FROM user_passwords WHERE id = ?1", {accountId});
    return toHex(mac(key, "password\n" + (rows.empty() ? std::string() : dbText(rows[0][0])))).substr(0, 32);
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
    const std::string key = signingKey(ctx);
    payload["pwd"] = passwordMark(ctx, key, accountId);
    const std::string body = toHex(dumpJson(payload));
    return kPrefix + body + "." + toHex(mac(key, body));
}

} // namespace stafftokens

std::optional<std::string> verifyStaffToken(ServerContext& ctx, const std::string& token) {
    const std::string prefix = kPrefix;
    if (token.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = token.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string body = rest.substr(0, dot);
    const auto signature = fromHex(rest.substr(dot + 1));
    const std::string key = signingKey(ctx);
    const std::string expected = mac(key, body);
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    const auto payloadText = fromHex(body);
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
