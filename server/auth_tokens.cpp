/*
 * Keeps passwords as salted PBKDF2 hashes and signs and checks the ID tokens that callers bring as
 * a Bearer header. setUp runs first, since the signing key and the accounts live in tables it
 * creates. A token is a JSON header and payload signed with HMAC-SHA-256; checking one goes from
 * its shape to its signature, its claims, its expiry and last the account's row. The signing key
 * is cached in memory under a mutex and dropped when a control reset wipes the database. Password
 * hashing, both setting and checking, passes through one server-wide limit on how many hashes run
 * at once.
 */
#include "auth_tokens.h"

#include "context.h"
#include "control.h"
#include "db.h"
#include "json_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// OWASP's figure for PBKDF2-HMAC-SHA-512 (2023).
constexpr int kPbkdf2Iterations = 210000;
// Both sizes shape new hashes only: checkPassword takes the salt and the hash length from the
// stored text, so changing them leaves existing passwords usable.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Guards g_key alone. It is released before any database call, so a slow query never holds up a
// thread that only needs the cached key.
std::mutex g_keyMutex;
std::string g_key; // the HMAC key, cached; empty until loaded

// Throws when the generator fails, so that no salt, key or id is ever made from the zeros the
// vector starts with.
std::vector<unsigned char> randomBytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

// Base64 with "-" and "_" and no "=" padding, as JWTs write it: 3 bytes give 4 characters, a last
// 2 give 3, a last 1 gives 2. The byte "M" (0x4D) gives "TQ".
std::string base64Url(const std::string& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    // Written as i + 2 < size, since size() - 2 would wrap to a huge number for input shorter than
    // two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (data.size() - i == 1) {
        const unsigned v = d[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
    } else if (data.size() - i == 2) {
        const unsigned v = (d[i] << 16) | (d[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
    }
    return out;
}

// The reverse of base64Url; any character outside its alphabet, "=" included, gives nullopt. Empty
// text gives an empty string, not nullopt.
std::optional<std::string> fromBase64Url(const std::string& text) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '-') d = 62;
        else if (c == '_') d = 63;
        else return std::nullopt;
        // Older bits run off the top of v, which is harmless: v is unsigned and at most the low 12
        // bits are still needed.
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        // Fewer than 8 bits left at the end are dropped. "TQ" is 19 and 16, so v is 1232 with 12
        // bits; shifted right by 4 it gives 77, the byte "M".
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xff);
        }
    }
    return out;
}

// The key that signs ID tokens, made and stored when the first token is issued. A token is only
// checked by reading it (none stored: no token can be valid yet), so that the credential check
// never writes nor waits for the writing connection.
std::optional<std::string> idTokenKey(ServerContext& ctx, bool make) {
    {
        std::lock_guard lock(g_keyMutex);
        if (!g_key.empty()) return g_key;
    }
    // OR IGNORE leaves a stored key alone. Two threads issuing the first token may both get here,
    // and both then read back the one key that was kept, not the one each made.
    if (make) ctx.db.exec("INSERT OR IGNORE INTO fb_meta(name, value) VALUES('id_token_key', ?1)", {authtokens::randomHex(32)});
    const auto rows = ctx.db.query("SELECT value FROM fb_meta WHERE name = 'id_token_key'");
    if (rows.empty()) {
        if (make) throw std::runtime_error("no signing key");
        return std::nullopt;
    }
    std::lock_guard lock(g_keyMutex);
    g_key = dbText(rows[0][0]);
    return g_key;
}

} // namespace

namespace authtokens {

std::string toHex(const unsigned char* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0f];
    }
    return out;
}

std::string toHex(const std::string& bytes) {
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Takes lowercase digits only, the form toHex writes; an odd length or another character gives
// nullopt. Empty text decodes to an empty string, so a caller that needs bytes has to test for
// that.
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

// Returns the 32 raw bytes of the MAC, not hex; the token code encodes them with base64Url.
std::string hmacSha256(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return std::string(reinterpret_cast<char*>(mac), len);
}

namespace {
std::atomic<long long> g_passwordChecks{0}; // since the server started

// Every 210,000-round hash takes a turn: a password set, a password checked. At most half the
// processors hash at once, server-wide; the others wait their turn (holding their workers, not the
// database), so that a flood of password changes from one owner leaves the processors for other
// shops' requests.
class HashTurns {
public:
    static HashTurns& instance() {
        static HashTurns turns;
        return turns;
    }
    // Blocks until fewer than m_bound hashes run. The condition is tested again under the lock
    // after each wake-up, so a spurious one lets nobody through. Each take needs one give, or its
    // place is lost until the server stops.
    void take() {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_free.wait(lock, [&] { return m_running < m_bound; });
        --m_waiting;
        ++m_running;
        m_most = std::max(m_most, m_running);
    }
    void give() {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        // One place was freed, so one waiter is woken, and after the lock is released so that it
        // need not wait for the mutex at once.
        m_free.notify_one();
    }
    Json report() {
        std::lock_guard lock(m_mutex);
        return Json{{"bound", m_bound}, {"running", m_running}, {"waiting", m_waiting}, {"most_at_once", m_most}};
    }
    void forgetMost() {
        std::lock_guard lock(m_mutex);
        // Starts from the hashes still running, not from 0, as these already count towards the new
        // peak.
        m_most = m_running;
    }

private:
    // 8 processors give 4 turns; 1 gives 0, raised to 1. hardware_concurrency() may also return 0
    // when the count is unknown, and without the minimum of 1 every take would wait forever.
    HashTurns() : m_bound(std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2))) {}
    std::mutex m_mutex;
    std::condition_variable m_free;
    const int m_bound;
    int m_running = 0;
    int m_waiting = 0;
    int m_most = 0;
};

// PBKDF2 in its turn.
int pbkdf2InTurn(const std::string& password, const unsigned char* salt, int saltBytes, int iterations,
                 const EVP_MD* digest, int hashBytes, unsigned char* hash) {
    HashTurns& turns = HashTurns::instance();
    turns.take();
    // Gives the turn back on every way out of the function, after the hash has been worked out.
    struct Give {
        HashTurns& turns;
        ~Give() { turns.give(); }
    } give{turns};
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, saltBytes, iterations, digest,
                             hashBytes, hash);
}
} // namespace

// Has to run before any token is issued or checked. IF NOT EXISTS lets it run at each start
// without touching the accounts and the key already stored.
void setUp(ServerContext& ctx) {
    ctx.db.execScript(R"(
        CREATE TABLE IF NOT EXISTS fb_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS fb_accounts(
            uid TEXT PRIMARY KEY,
            email TEXT NOT NULL UNIQUE,
            password_hash TEXT NOT NULL,
            email_verified INTEGER NOT NULL DEFAULT 0,
            display_name TEXT NOT NULL DEFAULT '',
            disabled INTEGER NOT NULL DEFAULT 0,
            valid_since INTEGER NOT NULL,
            created_at INTEGER NOT NULL,
            last_login_at INTEGER,
            password_updated_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS fb_refresh_tokens(
            token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, created_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS fb_action_codes(
            code_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, kind TEXT NOT NULL, email TEXT NOT NULL,
            expires_at INTEGER NOT NULL);
    )");
    ctx.control.onReset([] {
        std::lock_guard lock(g_keyMutex);
        g_key.clear(); // the reset wiped the stored key with everything else
    });
    // What the sign-in throttle promises is counted in password checks (each costs a hash).
    ctx.control.reportActivity("password_checks", [] { return Json(g_passwordChecks.load()); });
    ctx.control.reportActivity("password_hashes", [] { return HashTurns::instance().report(); });
    ctx.control.onReset([] { HashTurns::instance().forgetMost(); });
}

// Token issue and expiry both read the time here, through serverNow(), so they follow the same
// clock.
std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(serverNow().time_since_epoch()).count();
}

std::int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(serverNow().time_since_epoch()).count();
}

// The variable counts only when all of its text is a positive number: "90" gives 90 seconds, while
// "90s", "0", "-5" and an empty value give the default of 3600.
std::int64_t idTokenTtlSeconds() {
    if (const char* env = std::getenv("QRD_SERVER_ID_TOKEN_TTL")) {
        char* end = nullptr;
        const long long v = std::strtoll(env, &end, 10);
        if (end != env && *end == '\0' && v > 0) return v;
    }
    return 3600;
}

std::string randomHex(std::size_t bytes) {
    const auto b = randomBytes(bytes);
    return toHex(b.data(), b.size());
}

std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return toHex(digest, sizeof digest);
}

std::string newUid() {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto b = randomBytes(28);
    std::string out;
    for (unsigned char c : b) out += alphabet[c % 62];
    return out;
}

// The result is four parts joined by "$": the algorithm, the rounds, the salt and the hash, the
// last two in hex. As each record carries its own parameters, the number of rounds can change
// without making older records unreadable. Waits for a hashing turn.
std::string hashPassword(const std::string& password) {
    const auto salt = randomBytes(kSaltBytes);
    unsigned char hash[kHashBytes];
    if (pbkdf2InTurn(password, salt.data(), static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha512(), kHashBytes,
                     hash) != 1)
        throw std::runtime_error("password hashing failed");
    return "pbkdf2-sha512$" + std::to_string(kPbkdf2Iterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
           toHex(hash, kHashBytes);
}

bool checkPassword(const std::string& password, const std::string& stored) {
    // Counted before the stored text is read, so a malformed record counts as well.
    ++g_passwordChecks;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Splits at each "$" and keeps empty parts, so a trailing "$" makes a fifth part and the
    // record is refused.
    for (;;) {
        const auto next = stored.find('$', pos);
        parts.push_back(stored.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    if (parts.size() != 4) return false;
    // New hashes use SHA-512 only, but records made with SHA-256 are still checked; any other name
    // fails.
    const EVP_MD* digest = parts[0] == "pbkdf2-sha512" ? EVP_sha512() : parts[0] == "pbkdf2-sha256" ? EVP_sha256() : nullptr;
    if (!digest) return false;
    const int iterations = std::atoi(parts[1].c_str());
    const auto salt = fromHex(parts[2]);
    const auto expected = fromHex(parts[3]);
    // An empty hash must be refused: with zero bytes to compare, the comparison below would find
    // any password equal.
    if (iterations <= 0 || !salt || !expected || expected->empty()) return false;
    std::vector<unsigned char> hash(expected->size());
    if (pbkdf2InTurn(password, reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                     iterations, digest, static_cast<int>(hash.size()), hash.data()) != 1)
        return false;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
    // tell how much of the hash matched.
    return CRYPTO_memcmp(hash.data(), expected->data(), hash.size()) == 0;
}

// iat and exp come from one reading of the clock, so they lie exactly one lifetime apart. The
// signature covers the encoded text, dot included, which is why checkIdToken can verify it before
// decoding anything.
std::string issueIdToken(ServerContext& ctx, const std::string& uid, const std::string& email, bool emailVerified) {
    const std::int64_t now = nowSeconds();
    Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    Json payload = Json::object();
    payload["iss"] = "qrd-local-auth";
    payload["aud"] = "qrd-local";
    payload["auth_time"] = now;
    payload["user_id"] = uid;
    payload["sub"] = uid;
    payload["iat"] = now;
    payload["exp"] = now + idTokenTtlSeconds();
    payload["email"] = email;
    payload["email_verified"] = emailVerified;
    payload["firebase"] = {{"identities", {{"email", Json::array({email})}}}, {"sign_in_provider", "password"}};
    const std::string signingInput = base64Url(dumpJson(header)) + "." + base64Url(dumpJson(payload));
    // With make set, idTokenKey returns a key or throws, so it can be dereferenced without a test.
    return signingInput + "." + base64Url(hmacSha256(*idTokenKey(ctx, true), signingInput));
}

} // namespace authtokens

// Returns at the first test that fails, leaving the result at its initial value for a bad shape,
// signature or payload. The claims are filled in before the expiry and account tests, so an
// expired or revoked token still tells whose it was.
IdTokenCheck checkIdToken(ServerContext& ctx, const std::string& token) {
    IdTokenCheck out;
    const auto dot1 = token.find('.');
    const auto dot2 = dot1 == std::string::npos ? std::string::npos : token.find('.', dot1 + 1);
    // Exactly two dots are needed: header, payload and signature.
    if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) return out;
    const std::string signingInput = token.substr(0, dot2);
    const auto signature = fromBase64Url(token.substr(dot2 + 1));
    const auto key = idTokenKey(ctx, false);
    if (!key) return out;
    // The token's own header is never consulted, so the algorithm it names cannot change how the
    // signature is checked.
    const std::string expected = authtokens::hmacSha256(*key, signingInput);
    // The sizes are compared first because CRYPTO_memcmp reads the given number of bytes from both
    // sides.
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return out;
    const auto payloadText = fromBase64Url(token.substr(dot1 + 1, dot2 - dot1 - 1));
    if (!payloadText) return out;
    const Json payload = parseJsonText(*payloadText);
    if (!payload.is_object() || !payload.contains("sub") || !payload["sub"].is_string() ||
        !payload.contains("exp") || !payload["exp"].is_number_integer() || !payload.contains("iat") ||
        !payload["iat"].is_number_integer())
        return out;
    out.claims.uid = payload["sub"].get<std::string>();
    out.claims.email = payload.value("email", std::string());
    out.claims.emailVerified = payload.value("email_verified", false);
    out.claims.issuedAt = payload["iat"].get<std::int64_t>();
    out.claims.expiresAt = payload["exp"].get<std::int64_t>();
    // The second named by exp is already too late: a token issued at 1000 for 3600 seconds passes
    // at 4599 and is expired at 4600.
    if (authtokens::nowSeconds() >= out.claims.expiresAt) {
        out.result = TokenCheck::Expired;
        return out;
    }
    // Reading the account each time makes a deletion, a disabling or a later valid_since take
    // effect on tokens already issued. With valid_since at 1000, a token issued at 999 is revoked
    // and one issued at 1000 passes. A disabled account is reported as such even when the token is
    // revoked too.
    const auto rows = ctx.db.query("SELECT disabled, valid_since FROM fb_accounts WHERE uid = ?1", {out.claims.uid});
    if (rows.empty()) out.result = TokenCheck::UserNotFound;
    else if (dbInt(rows[0][0]) != 0) out.result = TokenCheck::UserDisabled;
    else if (out.claims.issuedAt < dbInt(rows[0][1])) out.result = TokenCheck::Revoked;
    else out.result = TokenCheck::Valid;
    return out;
}

std::optional<IdTokenClaims> verifyIdToken(ServerContext& ctx, const std::string& token) {
    IdTokenCheck check = checkIdToken(ctx, token);
    if (check.result != TokenCheck::Valid) return std::nullopt;
    return check.claims;
}

std::optional<IdTokenClaims> verifyBearer(ServerContext& ctx, const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix is matched with its exact case and single space, and something must follow it. A
    // missing header reads as an empty string and fails the length test.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return verifyIdToken(ctx, header.substr(prefix.size()));
}
