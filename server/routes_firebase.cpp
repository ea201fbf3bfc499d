// The local stand-in for Firebase Authentication and Cloud Firestore: the subset of their REST
// protocols that the application speaks, at the same paths, so that only base URLs differ.
//
//   POST /identitytoolkit.googleapis.com/v1/accounts:signUp?key=K            {email, password}
//   POST /identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K {email, password}
//   POST /identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=K
//        {requestType: "VERIFY_EMAIL", idToken} or {requestType: "PASSWORD_RESET", email}
//   POST /identitytoolkit.googleapis.com/v1/accounts:lookup?key=K            {idToken}
//   POST /securetoken.googleapis.com/v1/token?key=K   grant_type=refresh_token&refresh_token=R
//   GET|PATCH /firestore.googleapis.com/v1/projects/{p}/databases/(default)/documents/{c}/{id}
//   POST /firestore.googleapis.com/v1/projects/{p}/databases/(default)/documents:commit
//   GET|POST /__/auth/action?mode=verifyEmail|resetPassword&oobCode=C   the links of the e-mails
//   GET /__control/outbox   the e-mails sent (test control only)
//   POST /__control/firebase/settings  {"email_enumeration_protection": bool}, until the next
//        reset (test control only)
//
// Errors have Google's shape: {"error": {"code", "message", "status"}}, with the Identity
// Toolkit's messages (EMAIL_EXISTS, INVALID_LOGIN_CREDENTIALS, ...). With e-mail enumeration
// protection (on by default, as in new projects) a wrong address and a wrong password both
// answer INVALID_LOGIN_CREDENTIALS and a password reset for an unknown address answers as sent;
// without it they answer EMAIL_NOT_FOUND and INVALID_PASSWORD as older projects do. Documents
// follow the usual rule of a per-user collection: "users"/<uid> is readable and writable by that
// signed-in user only. Document fields come back in key order, not as written: Firestore keeps
// no order, and clients must not count on one. A write is read for a signed-in account only, and
// is held to Firestore's documented limits (a field path or name of 1,500 bytes, 20 levels of
// maps and arrays, 1 MiB a document, counted here as the document is stored, 500 transforms a
// document in one commit), to the JSON types of its members and to what each value's type says
// (an integerValue a 64-bit integer, a timestampValue an RFC 3339 time, ...); it is refused with
// 400 INVALID_ARGUMENT, naming the field, before anything is written.
// Sign-ups and the e-mails anyone may ask for are bounded per client (sign_up_limits.h), and a
// sign-up for an address that wrong passwords locked is refused until the lock runs out, both
// answered TOO_MANY_ATTEMPTS_TRY_LATER as Firebase does.
// E-mails are not delivered: each is put in the outbox and printed as one line
// "QRD-SERVER MAIL to=<address> type=<kind> link=<link>" on standard output.
#include "auth_tokens.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "input_checks.h"
#include "json_util.h"
#include "sign_in_throttle.h"
#include "sign_up_limits.h"
#include "user_members.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t kVerifyCodeLifetimeMs = 3LL * 24 * 3600 * 1000;
constexpr std::int64_t kResetCodeLifetimeMs = 3600LL * 1000;
constexpr std::size_t kMinPasswordLength = 6;

// The project's e-mail enumeration protection: the server setting, or what a test set since the
// last reset.
std::atomic<bool> g_enumerationProtection{true};

// ---------------------------------------------------------------------------------------------
// Answers

void googleError(httplib::Response& res, int code, const std::string& message,
                 const std::string& status = "INVALID_ARGUMENT") {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = message;
    error["errors"] = Json::array({Json{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}});
    error["status"] = status;
    sendJson(res, code, Json{{"error", error}});
}

void authError(httplib::Response& res, const std::string& message) { googleError(res, 400, message); }

// The answer to a client that asked for more accounts or e-mails than it may have made
// (sign_up_limits.h), in Firebase's words for a device it throttles.
void clientThrottled(httplib::Response& res) {
    authError(res, "TOO_MANY_ATTEMPTS_TRY_LATER : We have blocked all requests from this device due to unusual "
                   "activity. Try again later.");
}

// The answer to a sign-in or sign-up for an address that wrong passwords locked.
void addressLocked(httplib::Response& res) {
    authError(res, "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many "
                   "failed login attempts. You can try again later.");
}

bool requireApiKey(const httplib::Request& req, httplib::Response& res) {
    if (!queryParam(req, "key").value_or("").empty()) return true;
    googleError(res, 403,
                "Method doesn't allow unregistered callers (callers without established identity). Please use API "
                "Key or other form of API consumer identity to call this API.",
                "PERMISSION_DENIED");
    return false;
}

// A body refused for what parsing it would cost, in Google's shape.
void refuseBody(httplib::Response& res, const JsonRefusal& why) {
    const bool busy = why.kind == JsonRefusal::Kind::NoRoom;
    if (busy) res.set_header("Retry-After", std::to_string(kParseRoomRetryAfterSeconds));
    googleError(res, why.status(), why.message(), busy ? "UNAVAILABLE" : "INVALID_ARGUMENT");
}

// The request's fields into `out`: a JSON object, or a form body (none: no fields). False, the
// refusal answered, when the body is refused for what parsing it would cost.
bool requestFields(const httplib::Request& req, httplib::Response& res, Json& out) {
    JsonRefusal why;
    if (auto body = readBodyObject(req, why)) {
        out = std::move(*body);
        return true;
    }
    if (why.forItsCost()) {
        refuseBody(res, why);
        return false;
    }
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        out = orderedQuery("?" + req.body);
    else
        out = Json::object();
    return true;
}

std::string field(const Json& fields, const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : valueText(*it);
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& bodyHtml) {
    res.status = status;
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                        "</title></head><body><h1>" + htmlEscape(title) + "</h1>" + bodyHtml + "</body></html>",
                    "text/html; charset=utf-8");
}

// ---------------------------------------------------------------------------------------------
// Accounts

struct Account {
    std::string uid;
    std::string email;
    std::string passwordHash;
    bool emailVerified = false;
    std::string displayName;
    bool disabled = false;
    std::int64_t validSince = 0;
    std::int64_t createdAt = 0;
    std::int64_t lastLoginAt = 0;
    std::int64_t passwordUpdatedAt = 0;
};

const char* const kAccountColumns =
    "uid, email, password_hash, email_verified, display_name, disabled, valid_since, created_at, "
    "last_login_at, password_updated_at";

Account accountFrom(const DbRow& r) {
    Account a;
    a.uid = dbText(r[0]);
    a.email = dbText(r[1]);
    a.passwordHash = dbText(r[2]);
    a.emailVerified = dbInt(r[3]) != 0;
    a.displayName = dbText(r[4]);
    a.disabled = dbInt(r[5]) != 0;
    a.validSince = dbInt(r[6]);
    a.createdAt = dbInt(r[7]);
    a.lastLoginAt = dbInt(r[8]);
    a.passwordUpdatedAt = dbInt(r[9]);
    return a;
}

std::optional<Account> accountWhere(Db& db, const char* column, const std::string& value) {
    const auto rows = db.query(std::string("SELECT ") + kAccountColumns + " FROM fb_accounts WHERE " + column + " = ?1",
                               {value});
    if (rows.empty()) return std::nullopt;
    return accountFrom(rows[0]);
}

// Tokens for a signed-in account: a fresh ID token and a new refresh token (kept as its hash).
Json issueTokens(ServerContext& ctx, const Account& a) {
    const std::string refresh = authtokens::randomHex(32);
    ctx.db.exec("INSERT INTO fb_refresh_tokens(token_hash, uid, created_at) VALUES(?1, ?2, ?3)",
                {authtokens::sha256Hex(refresh), a.uid, authtokens::nowMillis()});
    Json out = Json::object();
    out["idToken"] = authtokens::issueIdToken(ctx, a.uid, a.email, a.emailVerified);
    out["refreshToken"] = refresh;
    out["expiresIn"] = std::to_string(authtokens::idTokenTtlSeconds());
    return out;
}

// An ID token's account; answers the error itself and nullopt when the token does not do.
std::optional<Account> accountOfIdToken(ServerContext& ctx, const std::string& token, httplib::Response& res) {
    if (token.empty()) {
        authError(res, "MISSING_ID_TOKEN");
        return std::nullopt;
    }
    const IdTokenCheck check = checkIdToken(ctx, token);
    switch (check.result) {
    case TokenCheck::Valid: break;
    case TokenCheck::Malformed: authError(res, "INVALID_ID_TOKEN"); return std::nullopt;
    case TokenCheck::Expired:
    case TokenCheck::Revoked: authError(res, "TOKEN_EXPIRED"); return std::nullopt;
    case TokenCheck::UserNotFound: authError(res, "USER_NOT_FOUND"); return std::nullopt;
    case TokenCheck::UserDisabled: authError(res, "USER_DISABLED"); return std::nullopt;
    }
    auto account = accountWhere(ctx.db, "uid", check.claims.uid);
    if (!account) authError(res, "USER_NOT_FOUND");
    return account;
}

// ---------------------------------------------------------------------------------------------
// E-mails

class Outbox {
public:
    void add(Json mail) {
        std::lock_guard lock(m_mutex);
        m_mails.push_back(std::move(mail));
    }
    Json all() const {
        std::lock_guard lock(m_mutex);
        return m_mails;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_mails = Json::array();
    }

private:
    mutable std::mutex m_mutex;
    Json m_mails = Json::array();
};

Outbox g_outbox;

// Makes an action code, keeps its hash, and "sends" the e-mail with its link.
void sendActionMail(ServerContext& ctx, const httplib::Request& req, const Account& a, const std::string& kind) {
    const bool verify = kind == "VERIFY_EMAIL";
    const std::string code = authtokens::randomHex(24);
    ctx.db.exec("INSERT INTO fb_action_codes(code_hash, uid, kind, email, expires_at) VALUES(?1, ?2, ?3, ?4, ?5)",
                {authtokens::sha256Hex(code), a.uid, kind, a.email,
                 authtokens::nowMillis() + (verify ? kVerifyCodeLifetimeMs : kResetCodeLifetimeMs)});
    // The address the request came in on, not its Host header: a link sent to the account's
    // owner must not point wherever the asker says.
    const std::string addr = req.local_addr.find(':') != std::string::npos ? "[" + req.local_addr + "]" : req.local_addr;
    const std::string link = "http://" + addr + ":" + std::to_string(req.local_port) + "/__/auth/action?mode=" + (verify ? "verifyEmail" : "resetPassword") +
                             "&oobCode=" + code + "&lang=en";
    Json mail = Json::object();
    mail["to"] = a.email;
    mail["type"] = kind;
    mail["subject"] = verify ? "Verify your email" : "Reset your password";
    mail["text"] = verify ? "Follow this link to verify your email address.\n\n" + link + "\n"
                          : "Follow this link to reset your password for " + a.email + ".\n\n" + link + "\n";
    mail["link"] = link;
    mail["oobCode"] = code;
    mail["sent_at"] = nowIso();
    g_outbox.add(std::move(mail));
    std::printf("QRD-SERVER MAIL to=%s type=%s link=%s\n", a.email.c_str(), kind.c_str(), link.c_str());
    std::fflush(stdout);
}

// The account that a valid, unexpired action code of this kind belongs to.
std::optional<Account> accountOfActionCode(ServerContext& ctx, const std::string& code, const std::string& kind) {
    if (code.empty()) return std::nullopt;
    const auto rows = ctx.db.query("SELECT uid, email, expires_at FROM fb_action_codes WHERE code_hash = ?1 AND kind = ?2",
                                   {authtokens::sha256Hex(code), kind});
    if (rows.empty() || dbInt(rows[0][2]) <= authtokens::nowMillis()) return std::nullopt;
    auto account = accountWhere(ctx.db, "uid", dbText(rows[0][0]));
    // A code sent to an address that the account no longer has is worth nothing.
    if (!account || account->email != dbText(rows[0][1])) return std::nullopt;
    return account;
}

// ---------------------------------------------------------------------------------------------
// Identity Toolkit and Secure Token

void registerIdentityRoutes(ServerContext& ctx) {
    const std::string base = R"(/identitytoolkit\.googleapis\.com/v1/accounts:)";

    ctx.server.Post(base + "signUp", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!requireApiKey(req, res)) return;
        Json f;
        if (!requestFields(req, res, f)) return;
        const std::string email = normalisedEmail(field(f, "email"));
        const std::string password = field(f, "password");
        if (email.empty()) return authError(res, "MISSING_EMAIL");
        if (!inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
        if (password.empty()) return authError(res, "MISSING_PASSWORD");
        if (password.size() < kMinPasswordLength)
            return authError(res, "WEAK_PASSWORD : Password should be at least 6 characters");
        // An address that wrong passwords locked before it had an account stays locked once it
        // has one (sign_in_locks.h): its sign-up is refused until then rather than made, so that
        // the new owner is told now, not refused at the first sign-in.
        if (signinthrottle::lockedFor(email)) return addressLocked(res);
        if (!signuplimits::take(req.remote_addr)) return clientThrottled(res);
        const std::string hash = authtokens::hashPassword(password);
        const std::int64_t now = authtokens::nowMillis();
        Account a;
        a.uid = authtokens::newUid();
        a.email = email;
        const bool created = ctx.db.transaction([&] {
            // An address belongs to one account: a staff account's too.
            if (accountWhere(ctx.db, "email", email) || emailInUse(ctx.db, email, a.uid)) return false;
            ctx.db.exec("INSERT INTO fb_accounts(uid, email, password_hash, email_verified, display_name, disabled, "
                        "valid_since, created_at, last_login_at, password_updated_at) "
                        "VALUES(?1, ?2, ?3, 0, '', 0, ?4, ?5, ?5, ?5)",
                        {a.uid, email, hash, authtokens::nowSeconds(), now});
            return true;
        });
        if (!created) return authError(res, "EMAIL_EXISTS");
        Json tokens = issueTokens(ctx, a);
        Json out = Json::object();
        out["kind"] = "identitytoolkit#SignupNewUserResponse";
        out["idToken"] = tokens["idToken"];
        out["email"] = email;
        out["refreshToken"] = tokens["refreshToken"];
        out["expiresIn"] = tokens["expiresIn"];
        out["localId"] = a.uid;
        sendJson(res, 200, out);
    });

    ctx.server.Post(base + "signInWithPassword", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!requireApiKey(req, res)) return;
        Json f;
        if (!requestFields(req, res, f)) return;
        const std::string email = normalisedEmail(field(f, "email"));
        const std::string password = field(f, "password");
        if (email.empty() || !inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
        if (password.empty()) return authError(res, "MISSING_PASSWORD");
        // Wrong passwords in a row lock the address, for this sign-in and the staff login alike;
        // an address without an account is counted and refused as one with a wrong password is,
        // and a client that failed too often is refused by its own count (sign_in_throttle.h).
        auto account = accountWhere(ctx.db, "email", email);
        const bool protect = g_enumerationProtection;
        if (!account) {
            if (signinthrottle::unknownAddressFailed(email, req.remote_addr)) return addressLocked(res);
            return authError(res, protect ? "INVALID_LOGIN_CREDENTIALS"
                                          : "EMAIL_NOT_FOUND : There is no user record corresponding to this "
                                            "identifier. The user may have been deleted.");
        }
        signinthrottle::Attempt attempt(email);
        if (attempt.refused()) return addressLocked(res);
        if (!authtokens::checkPassword(password, account->passwordHash)) {
            if (attempt.failed(req.remote_addr)) return addressLocked(res);
            return authError(res, protect ? "INVALID_LOGIN_CREDENTIALS"
                                          : "INVALID_PASSWORD : The password is invalid or the user does not have a "
                                            "password.");
        }
        attempt.succeeded();
        if (account->disabled) return authError(res, "USER_DISABLED : The user account has been disabled by an administrator.");
        ctx.db.exec("UPDATE fb_accounts SET last_login_at = ?1 WHERE uid = ?2", {authtokens::nowMillis(), account->uid});
        Json tokens = issueTokens(ctx, *account);
        Json out = Json::object();
        out["kind"] = "identitytoolkit#VerifyPasswordResponse";
        out["localId"] = account->uid;
        out["email"] = account->email;
        out["displayName"] = account->displayName;
        out["idToken"] = tokens["idToken"];
        out["registered"] = true;
        out["refreshToken"] = tokens["refreshToken"];
        out["expiresIn"] = tokens["expiresIn"];
        sendJson(res, 200, out);
    });

    ctx.server.Post(base + "sendOobCode", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!requireApiKey(req, res)) return;
        Json f;
        if (!requestFields(req, res, f)) return;
        const std::string type = field(f, "requestType");
        std::optional<Account> account;
        // Every mail asked for is counted against its client (sign_up_limits.h); a reset before
        // its address is looked up, so that a refusal says nothing about it.
        if (type == "VERIFY_EMAIL") {
            account = accountOfIdToken(ctx, field(f, "idToken"), res);
            if (!account) return;
            if (!signuplimits::take(req.remote_addr)) return clientThrottled(res);
        } else if (type == "PASSWORD_RESET") {
            const std::string email = normalisedEmail(field(f, "email"));
            if (email.empty()) return authError(res, "MISSING_EMAIL");
            if (!inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
            if (!signuplimits::take(req.remote_addr)) return clientThrottled(res);
            account = accountWhere(ctx.db, "email", email);
            if (!account || account->disabled) {
                // Protected, the answer does not tell whether the address has a usable account;
                // nothing is sent.
                if (g_enumerationProtection)
                    return sendJson(res, 200,
                                    Json{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", email}});
                return authError(res, account ? "USER_DISABLED" : "EMAIL_NOT_FOUND");
            }
        } else {
            return authError(res, "INVALID_REQ_TYPE : Unsupported request parameters.");
        }
        sendActionMail(ctx, req, *account, type);
        sendJson(res, 200, Json{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", account->email}});
    });

    ctx.server.Post(base + "lookup", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!requireApiKey(req, res)) return;
        Json f;
        if (!requestFields(req, res, f)) return;
        const auto account = accountOfIdToken(ctx, field(f, "idToken"), res);
        if (!account) return;
        Json u = Json::object();
        u["localId"] = account->uid;
        u["email"] = account->email;
        u["emailVerified"] = account->emailVerified;
        if (!account->displayName.empty()) u["displayName"] = account->displayName;
        u["providerUserInfo"] = Json::array({Json{{"providerId", "password"},
                                                  {"federatedId", account->email},
                                                  {"email", account->email},
                                                  {"rawId", account->email}}});
        u["passwordUpdatedAt"] = account->passwordUpdatedAt;
        u["validSince"] = std::to_string(account->validSince);
        if (account->disabled) u["disabled"] = true;
        u["lastLoginAt"] = std::to_string(account->lastLoginAt);
        u["createdAt"] = std::to_string(account->createdAt);
        sendJson(res, 200, Json{{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", Json::array({u})}});
    });

    ctx.server.Post(R"(/securetoken\.googleapis\.com/v1/token)", [&ctx](const httplib::Request& req,
                                                                        httplib::Response& res) {
        if (!requireApiKey(req, res)) return;
        Json f;
        if (!requestFields(req, res, f)) return;
        if (field(f, "grant_type") != "refresh_token") return authError(res, "INVALID_GRANT_TYPE");
        const std::string refresh = field(f, "refresh_token");
        if (refresh.empty()) return authError(res, "MISSING_REFRESH_TOKEN");
        const auto rows = ctx.db.query("SELECT uid FROM fb_refresh_tokens WHERE token_hash = ?1",
                                       {authtokens::sha256Hex(refresh)});
        if (rows.empty()) return authError(res, "INVALID_REFRESH_TOKEN");
        const auto account = accountWhere(ctx.db, "uid", dbText(rows[0][0]));
        if (!account) return authError(res, "USER_NOT_FOUND");
        if (account->disabled) return authError(res, "USER_DISABLED");
        const std::string idToken = authtokens::issueIdToken(ctx, account->uid, account->email, account->emailVerified);
        Json out = Json::object();
        out["access_token"] = idToken;
        out["expires_in"] = std::to_string(authtokens::idTokenTtlSeconds());
        out["token_type"] = "Bearer";
        out["refresh_token"] = refresh;
        out["id_token"] = idToken;
        out["user_id"] = account->uid;
        sendJson(res, 200, out);
    });
}

// ---------------------------------------------------------------------------------------------
// The links of the e-mails

void registerActionRoutes(ServerContext& ctx) {
    const auto invalidLink = [](httplib::Response& res) {
        sendPage(res, 400, "This link cannot be used",
                 "<p>The link is invalid, has expired or has already been used. Ask for a new e-mail.</p>");
    };
    const auto resetForm = [](httplib::Response& res, int status, const std::string& code, const std::string& note) {
        sendPage(res, status, "Reset your password",
                 (note.empty() ? std::string() : "<p>" + htmlEscape(note) + "</p>") +
                     "<form method=\"post\" action=\"/__/auth/action\">"
                     "<input type=\"hidden\" name=\"mode\" value=\"resetPassword\">"
                     "<input type=\"hidden\" name=\"oobCode\" value=\"" +
                     htmlEscape(code) +
                     "\"><label>New password <input type=\"password\" name=\"newPassword\" minlength=\"6\" "
                     "required></label> <button type=\"submit\">Save</button></form>");
    };

    ctx.server.Get("/__/auth/action", [&ctx, invalidLink, resetForm](const httplib::Request& req,
                                                                     httplib::Response& res) {
        const std::string mode = queryParam(req, "mode").value_or("");
        const std::string code = queryParam(req, "oobCode").value_or("");
        if (mode == "verifyEmail") {
            const auto account = accountOfActionCode(ctx, code, "VERIFY_EMAIL");
            if (!account) return invalidLink(res);
            ctx.db.transaction([&] {
                ctx.db.exec("UPDATE fb_accounts SET email_verified = 1 WHERE uid = ?1", {account->uid});
                ctx.db.exec("DELETE FROM fb_action_codes WHERE code_hash = ?1", {authtokens::sha256Hex(code)});
            });
            return sendPage(res, 200, "Your email has been verified",
                            "<p>You can now sign in with " + htmlEscape(account->email) + ".</p>");
        }
        if (mode == "resetPassword") {
            if (!accountOfActionCode(ctx, code, "PASSWORD_RESET")) return invalidLink(res);
            return resetForm(res, 200, code, "");
        }
        invalidLink(res);
    });

    ctx.server.Post("/__/auth/action", [&ctx, invalidLink, resetForm](const httplib::Request& req,
                                                                      httplib::Response& res) {
        Json f;
        if (!requestFields(req, res, f)) return;
        const std::string code = field(f, "oobCode");
        const std::string password = field(f, "newPassword");
        if (field(f, "mode") != "resetPassword") return invalidLink(res);
        const auto account = accountOfActionCode(ctx, code, "PASSWORD_RESET");
        if (!account) return invalidLink(res);
        if (password.size() < kMinPasswordLength)
            return resetForm(res, 400, code, "The password must be 6 characters long or more.");
        const std::string hash = authtokens::hashPassword(password);
        ctx.db.transaction([&] {
            // A new password ends every session of the account: its refresh tokens go, and ID
            // tokens issued before now stop counting.
            ctx.db.exec("UPDATE fb_accounts SET password_hash = ?1, password_updated_at = ?2, valid_since = ?3 "
                        "WHERE uid = ?4",
                        {hash, authtokens::nowMillis(), authtokens::nowSeconds(), account->uid});
            ctx.db.exec("DELETE FROM fb_refresh_tokens WHERE uid = ?1", {account->uid});
            ctx.db.exec("DELETE FROM fb_action_codes WHERE uid = ?1 AND kind = 'PASSWORD_RESET'", {account->uid});
        });
        sendPage(res, 200, "Your password has been changed", "<p>You can now sign in with your new password.</p>");
    });
}

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
// Firestore

// A document's fields as they are kept and served. nlohmann::json keeps an object's members in a
// sorted map: they come out in key order, and finding one costs a logarithm of their number.
using DocFields = nlohmann::json;

// Firestore's documented limits on what a document holds. A write beyond them is refused whole
// with 400 INVALID_ARGUMENT, before any of it is applied: no write costs more than its own size
// and that of the document it changes.
constexpr std::size_t kMaxFieldPathBytes = 1500;       // a field path, and a field's name
constexpr int kMaxFieldDepth = 20;                     // as readDocValue counts
constexpr std::size_t kMaxDocumentBytes = 1024 * 1024; // as documentSize counts
constexpr std::size_t kMaxTransformsPerDocument = 500; // in one commit
// The JSON nesting that a write's body and a stored document may reach: a field 20 levels deep
// through lists of maps takes 6 JSON levels a level, and the commit around it 5 more (122).
// Nesting beyond it cannot be a document Firestore takes, and is refused as one too deep.
constexpr int kMaxWriteJsonDepth = 128;

void firestoreError(httplib::Response& res, int code, const std::string& status, const std::string& message) {
    sendJson(res, code, Json{{"error", Json{{"code", code}, {"message", message}, {"status", status}}}});
}

void invalidArgument(httplib::Response& res, const std::string& message) {
    firestoreError(res, 400, "INVALID_ARGUMENT", message);
}

// "a.`b-c`.d" → {"a", "b-c", "d"}; nullopt when it is no text, malformed, longer than
// kMaxFieldPathBytes, or names a field deeper than kMaxFieldDepth (a path of n names names a
// field at depth n).
std::optional<std::vector<std::string>> parseFieldPath(const Json& text) {
    if (!text.is_string()) return std::nullopt;
    const std::string& path = text.get_ref<const std::string&>();
    if (path.size() > kMaxFieldPathBytes) return std::nullopt;
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::string seg;
        if (i < path.size() && path[i] == '`') {
            ++i;
            bool closed = false;
            while (i < path.size()) {
                const char c = path[i++];
                if (c == '\\' && i < path.size()) seg += path[i++];
                else if (c == '`') {
                    closed = true;
                    break;
                } else seg += c;
            }
            if (!closed) return std::nullopt;
        } else {
            while (i < path.size() && path[i] != '.') {
                const char c = path[i++];
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
                seg += c;
            }
            if (seg.empty() || std::isdigit(static_cast<unsigned char>(seg[0]))) return std::nullopt;
        }
        if (seg.empty()) return std::nullopt;
        out.push_back(seg);
        if (out.size() > static_cast<std::size_t>(kMaxFieldDepth)) return std::nullopt;
        if (i == path.size()) break;
        if (path[i] != '.') return std::nullopt;
        ++i;
        if (i == path.size()) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Whether `object` holds no member but those named.
bool onlyMembers(const Json& object, std::initializer_list<const char*> names) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::none_of(names.begin(), names.end(), [&](const char* n) { return it.key() == n; })) return false;
    return true;
}

bool readDocFields(const Json& fields, int depth, const std::string& at, DocFields& out, std::string& why);

// A field's place in a document, as messages name it: "a.b", "list[2].c".
std::string fieldPlace(const std::string& at, const std::string& name) { return at.empty() ? name : at + "." + name; }

std::string invalidValue(const std::string& at, const std::string& what) {
    return "Invalid value at field \"" + at.substr(0, 300) + "\": " + what;
}

// An integerValue: a 64-bit signed integer, as a text of decimal digits with an optional sign
// (or, as Firestore also takes it, a JSON number). Its decimal text, as it is kept and served.
std::optional<std::string> readInteger(const Json& x) {
    if (x.is_number_integer() && !x.is_number_unsigned()) return std::to_string(x.get<std::int64_t>());
    if (x.is_number_unsigned()) {
        const auto v = x.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::to_string(v);
    }
    if (!x.is_string()) return std::nullopt;
    const std::string& text = x.get_ref<const std::string&>();
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.size() > 32 || text.find_first_not_of("0123456789", sign) != std::string::npos)
        return std::nullopt;
    std::int64_t v = 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0); // from_chars reads a "-" itself
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return std::to_string(v);
}

// A doubleValue: a JSON number, one of the texts "NaN", "Infinity" and "-Infinity", or a
// number written as a text. Kept as the number, or as that text.
std::optional<Json> readDouble(const Json& x) {
    if (x.is_number()) return x;
    if (!x.is_string()) return std::nullopt;
    const std::string& text = x.get_ref<const std::string&>();
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") return x;
    double v = 0;
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
        std::isspace(static_cast<unsigned char>(text.back())) || !readDecimalText(text, v))
        return std::nullopt;
    return Json(v);
}

// A timestampValue: an RFC 3339 date and time with its zone ("2026-12-14T10:30:05.123Z",
// "...+05:00"), a fraction of up to 9 digits, from year 1 to 9999.
bool isTimestamp(const std::string& t) {
    const auto digits = [&](std::size_t at, std::size_t count, int& out) {
        if (at + count > t.size()) return false;
        out = 0;
        for (std::size_t k = at; k < at + count; ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            out = out * 10 + (t[k] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!digits(0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(5, 2, month) || t[7] != '-' || !digits(8, 2, day) ||
        (t[10] != 'T' && t[10] != 't') || !digits(11, 2, hour) || t[13] != ':' || !digits(14, 2, minute) ||
        t[16] != ':' || !digits(17, 2, second))
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    std::size_t p = 19;
    if (p < t.size() && t[p] == '.') {
        const std::size_t first = ++p;
        while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
        if (p == first || p - first > 9) return false;
    }
    if (p + 1 == t.size() && (t[p] == 'Z' || t[p] == 'z')) return true;
    int offsetHours, offsetMinutes;
    return p + 6 == t.size() && (t[p] == '+' || t[p] == '-') && digits(p + 1, 2, offsetHours) && t[p + 3] == ':' &&
           digits(p + 4, 2, offsetMinutes) && offsetHours <= 23 && offsetMinutes <= 59;
}

// A bytesValue: Base64, in the standard or the URL-safe alphabet, with or without its padding.
bool isBase64(const std::string& text) {
    std::size_t length = text.size();
    std::size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) --length, ++padding;
    if (padding > 0 && text.size() % 4 != 0) return false;
    if (length % 4 == 1) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '-' && c != '_') return false;
    }
    return true;
}

// A referenceValue: the name of a document, "projects/{p}/databases/{d}/documents/{c}/{id}",
// below which may come more pairs of a collection and a document; at most 6 KiB.
bool isDocumentReference(const std::string& name) {
    if (name.size() > 6 * 1024) return false;
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    while (true) {
        const auto slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (parts.back().empty()) return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts.size() >= 7 && parts.size() % 2 == 1 && parts[0] == "projects" && parts[2] == "databases" &&
           parts[4] == "documents";
}

// A geoPointValue: {latitude, longitude}, each a number in its range (a member left out is 0).
bool isGeoPoint(const Json& x) {
    if (!x.is_object() || !onlyMembers(x, {"latitude", "longitude"})) return false;
    for (const auto& [name, bound] : {std::pair<const char*, double>{"latitude", 90}, {"longitude", 180}}) {
        const auto it = x.find(name);
        if (it == x.end()) continue;
        if (!it->is_number()) return false;
        const double v = it->get<double>();
        if (!(v >= -bound && v <= bound)) return false;
    }
    return true;
}

// Reads one value of a written document ({"stringValue": "x"}, {"mapValue": {"fields": ...}}, ...)
// into the form it is kept in; false, with the reason in `why` naming the field (`at`), when it
// is none. Each value is what its type says, as Firestore's REST protocol writes it (see the
// readers above); an integer is kept as its decimal text, a double as its number. `depth` is the
// depth of the field that holds it, counted as Firestore counts: a top-level field is at 1, and a
// map or an array puts what it holds one level deeper, the fields of a map that is an array's
// element at that element's own depth ({a: {b: [{c: 1}]}} is three levels deep). Nothing may be
// deeper than kMaxFieldDepth.
bool readDocValue(const Json& v, int depth, bool arrayElement, const std::string& at, DocFields& out, std::string& why) {
    if (depth > kMaxFieldDepth) {
        why = "Document nests deeper than " + std::to_string(kMaxFieldDepth) + " levels of maps and arrays (at field \"" +
              at.substr(0, 300) + "\").";
        return false;
    }
    if (!v.is_object() || v.size() != 1) {
        why = invalidValue(at, "a value is an object of one member, such as {\"stringValue\": \"text\"}.");
        return false;
    }
    // Through an iterator that outlives the key and value (an items() proxy's element lives
    // inside its temporary iterator).
    const auto first = v.begin();
    const std::string& kind = first.key();
    const Json& x = first.value();
    const auto refuse = [&](const std::string& what) {
        why = invalidValue(at, kind + " must be " + what + ".");
        return false;
    };
    const auto keep = [&](DocFields value) {
        out = DocFields::object();
        out[kind] = std::move(value);
        return true;
    };
    if (kind == "nullValue") {
        if (!x.is_null() && x != "NULL_VALUE") return refuse("null");
        return keep(nullptr);
    }
    if (kind == "booleanValue") return x.is_boolean() ? keep(x.get<bool>()) : refuse("true or false");
    if (kind == "integerValue") {
        const auto integer = readInteger(x);
        return integer ? keep(*integer) : refuse("a 64-bit integer, written as a text of decimal digits");
    }
    if (kind == "doubleValue") {
        const auto number = readDouble(x);
        return number ? keep(DocFields(*number)) : refuse("a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
    }
    if (kind == "timestampValue")
        return x.is_string() && isTimestamp(x.get_ref<const std::string&>())
                   ? keep(x.get<std::string>())
                   : refuse("an RFC 3339 date and time with its zone, such as \"2026-12-14T10:30:00Z\"");
    if (kind == "stringValue") return x.is_string() ? keep(x.get<std::string>()) : refuse("a text");
    if (kind == "bytesValue")
        return x.is_string() && isBase64(x.get_ref<const std::string&>()) ? keep(x.get<std::string>()) : refuse("Base64");
    if (kind == "referenceValue")
        return x.is_string() && isDocumentReference(x.get_ref<const std::string&>())
                   ? keep(x.get<std::string>())
                   : refuse("the name of a document (projects/{p}/databases/{d}/documents/{path})");
    if (kind == "geoPointValue")
        return isGeoPoint(x) ? keep(DocFields(x)) : refuse("{\"latitude\", \"longitude\"}, numbers within -90..90 and -180..180");
    if (kind == "arrayValue") {
        if (!x.is_object() || !onlyMembers(x, {"values"})) return refuse("an object of one member, \"values\"");
        out = DocFields{{"arrayValue", DocFields::object()}};
        const auto values = x.find("values");
        if (values == x.end()) return true;
        if (!values->is_array()) return refuse("an object whose \"values\" is a list");
        DocFields& kept = out["arrayValue"]["values"] = DocFields::array();
        std::size_t index = 0;
        for (const Json& item : *values) {
            DocFields value;
            if (!readDocValue(item, depth + 1, true, at + "[" + std::to_string(index++) + "]", value, why)) return false;
            kept.push_back(std::move(value));
        }
        return true;
    }
    if (kind == "mapValue") {
        if (!x.is_object() || !onlyMembers(x, {"fields"})) return refuse("an object of one member, \"fields\"");
        out = DocFields{{"mapValue", DocFields::object()}};
        const auto fields = x.find("fields");
        if (fields == x.end()) return true;
        return readDocFields(*fields, arrayElement ? depth : depth + 1, at, out["mapValue"]["fields"], why);
    }
    why = invalidValue(at, "unknown value type \"" + kind.substr(0, 100) + "\".");
    return false;
}

// Reads the fields of a written document, or of one of its maps (at `at`), whose fields are at
// `depth`.
bool readDocFields(const Json& fields, int depth, const std::string& at, DocFields& out, std::string& why) {
    out = DocFields::object();
    if (!fields.is_object()) {
        why = at.empty() ? std::string("Invalid fields: they must be an object.")
                         : invalidValue(at, "the fields of a map must be an object.");
        return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().size() > kMaxFieldPathBytes) {
            why = "Field name longer than " + std::to_string(kMaxFieldPathBytes) + " bytes.";
            return false;
        }
        DocFields value;
        if (!readDocValue(it.value(), depth, false, fieldPlace(at, it.key()), value, why)) return false;
        out[it.key()] = std::move(value);
    }
    return true;
}

// The fields of a document as they are stored.
std::string storedText(const DocFields& fields) { return fields.dump(-1, ' ', false, DocFields::error_handler_t::replace); }

// A document's size: its name as Firestore counts it (each name in its path and one byte, and
// 16), the bytes of its fields as they are stored, and 32. What is stored of a value is never
// less than Firestore counts for it, so no document Firestore refuses is kept; the bytes that a
// write rewrites are what is bounded.
std::size_t documentSize(const std::string& collection, const std::string& id, std::size_t storedBytes) {
    return collection.size() + 1 + id.size() + 1 + 16 + storedBytes + 32;
}

std::string tooLarge(const std::string& name) {
    return "Document \"" + name + "\" is larger than " + std::to_string(kMaxDocumentBytes) + " bytes as stored.";
}

// Fields as stored; an empty document for what does not read (a store written by hand).
DocFields storedFields(const std::string& text) {
    if (jsonTooDeep(text, kMaxWriteJsonDepth)) return DocFields::object();
    DocFields fields = DocFields::parse(text, nullptr, false);
    return fields.is_object() ? fields : DocFields::object();
}

const DocFields* valueAt(const DocFields& fields, const std::vector<std::string>& path) {
    const DocFields* level = &fields;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end()) return nullptr;
        if (i + 1 == path.size()) return &*it;
        const auto map = it->find("mapValue");
        if (map == it->end() || !map->is_object()) return nullptr;
        const auto inner = map->find("fields");
        if (inner == map->end() || !inner->is_object()) return nullptr;
        level = &*inner;
    }
    return nullptr;
}

void setAt(DocFields& fields, const std::vector<std::string>& path, const DocFields& value) {
    DocFields* level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        DocFields& v = (*level)[path[i]];
        if (!v.is_object() || !v.contains("mapValue") || !v["mapValue"].is_object()) v = DocFields{{"mapValue", DocFields::object()}};
        DocFields& map = v["mapValue"];
        if (!map.contains("fields") || !map["fields"].is_object()) map["fields"] = DocFields::object();
        level = &map["fields"];
    }
    (*level)[path.back()] = value;
}

void eraseAt(DocFields& fields, const std::vector<std::string>& path) {
    DocFields* level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end()) return;
        const auto map = it->find("mapValue");
        if (map == it->end() || !map->is_object()) return;
        const auto inner = map->find("fields");
        if (inner == map->end() || !inner->is_object()) return;
        level = &*inner;
    }
    level->erase(path.back());
}

struct DocWrite {
    std::string collection;
    std::string id;
    DocFields fields = DocFields::object();
    // The paths of the mask, each once (a path given twice sets the same value twice).
    std::optional<std::vector<std::vector<std::string>>> mask;
    std::vector<std::vector<std::string>> transforms;
    std::optional<bool> exists;
};

// The paths of an update mask; nullopt when one is not a field path.
std::optional<std::vector<std::vector<std::string>>> readMask(const std::vector<const Json*>& paths) {
    std::vector<std::vector<std::string>> out;
    std::set<std::vector<std::string>> seen;
    for (const Json* p : paths) {
        auto parsed = parseFieldPath(*p);
        if (!parsed) return std::nullopt;
        if (seen.insert(*parsed).second) out.push_back(std::move(*parsed));
    }
    return out;
}

// Reads one write of a commit: {"update": {"name", "fields"}, "updateMask": {"fieldPaths"},
// "updateTransforms": [{"fieldPath", "setToServerValue": "REQUEST_TIME"}], "currentDocument":
// {"exists"}}, each member of its JSON type. nullopt, with the reason in `why`, for anything else.
std::optional<DocWrite> readCommitWrite(const Json& w, std::string& why) {
    const auto member = [](const Json& object, const char* key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    const Json* update = w.is_object() ? member(w, "update") : nullptr;
    if (!update || !update->is_object()) {
        why = "Only update writes are supported.";
        return std::nullopt;
    }
    DocWrite dw;
    const Json* name = member(*update, "name");
    auto parsed = name && name->is_string() ? inputchecks::documentName(name->get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) {
        why = "Invalid document name: " + (name ? dumpJson(*name).substr(0, 200) : std::string("none"));
        return std::nullopt;
    }
    dw.collection = std::move(parsed->collection);
    dw.id = std::move(parsed->id);
    if (const Json* fields = member(*update, "fields"); fields && !readDocFields(*fields, 1, {}, dw.fields, why))
        return std::nullopt;
    why = "Invalid field path.";
    if (const Json* mask = member(w, "updateMask")) {
        const Json* paths = mask->is_object() ? member(*mask, "fieldPaths") : nullptr;
        if (!mask->is_object() || (paths && !paths->is_array())) return std::nullopt;
        std::vector<const Json*> list;
        if (paths)
            for (const Json& p : *paths) list.push_back(&p);
        dw.mask = readMask(list);
        if (!dw.mask) return std::nullopt;
    }
    if (const Json* transforms = member(w, "updateTransforms")) {
        if (!transforms->is_array()) return std::nullopt;
        for (const Json& t : *transforms) {
            const Json* value = t.is_object() ? member(t, "setToServerValue") : nullptr;
            if (!value || *value != "REQUEST_TIME") {
                why = "Only REQUEST_TIME transforms are supported.";
                return std::nullopt;
            }
            const Json* path = member(t, "fieldPath");
            auto fieldPath = path ? parseFieldPath(*path) : std::nullopt;
            if (!fieldPath) return std::nullopt;
            dw.transforms.push_back(std::move(*fieldPath));
        }
    }
    if (const Json* current = member(w, "currentDocument")) {
        const Json* exists = current->is_object() ? member(*current, "exists") : nullptr;
        if (!current->is_object() || (exists && !exists->is_boolean())) {
            why = "Invalid precondition.";
            return std::nullopt;
        }
        if (exists) dw.exists = exists->get<bool>();
    }
    return dw;
}

// A document as a commit finds it and leaves it.
struct DocState {
    bool exists = false;
    std::string created;
    DocFields fields = DocFields::object();
};

DocState loadDoc(Db& db, const std::string& key) {
    DocState doc;
    const auto rows = db.query("SELECT fields, create_time FROM fs_documents WHERE path = ?1", {key});
    if (rows.empty()) return doc;
    doc.exists = true;
    doc.fields = storedFields(dbText(rows[0][0]));
    doc.created = dbText(rows[0][1]);
    return doc;
}

std::string docName(const std::string& project, const std::string& collection, const std::string& id) {
    return "projects/" + project + "/databases/(default)/documents/" + collection + "/" + id;
}

struct WriteOutcome {
    int httpStatus = 200;
    std::string status;  // Google status when it failed
    std::string message; // when it failed
};

// Applies one write to the document as the commit has it so far.
WriteOutcome applyWrite(DocState& doc, DocWrite& w, const std::string& name, const std::string& now) {
    if (w.exists && *w.exists && !doc.exists) return {404, "NOT_FOUND", "No document to update: " + name};
    if (w.exists && !*w.exists && doc.exists) return {409, "ALREADY_EXISTS", "Document already exists: " + name};
    if (!w.mask) {
        doc.fields = std::move(w.fields);
    } else {
        for (const auto& path : *w.mask) {
            if (const DocFields* v = valueAt(w.fields, path)) setAt(doc.fields, path, *v);
            else eraseAt(doc.fields, path);
        }
    }
    for (const auto& path : w.transforms) setAt(doc.fields, path, DocFields{{"timestampValue", now}});
    if (!doc.exists) {
        doc.exists = true;
        doc.created = now;
    }
    return {};
}

// Applies the writes in order, all or none, inside the caller's transaction; each document is
// read once and stored once. Answers the first failure, or the documents as written.
WriteOutcome applyWrites(Db& db, const std::string& project, std::vector<DocWrite>& writes, const std::string& now,
                         std::map<std::string, DocState>& docs) {
    for (DocWrite& w : writes) {
        const std::string key = w.collection + "/" + w.id;
        auto it = docs.find(key);
        if (it == docs.end()) it = docs.emplace(key, loadDoc(db, key)).first;
        WriteOutcome o = applyWrite(it->second, w, docName(project, w.collection, w.id), now);
        if (!o.status.empty()) return o;
    }
    std::map<std::string, std::string> texts;
    for (const auto& [key, doc] : docs) {
        const auto slash = key.find('/');
        const std::string collection = key.substr(0, slash), id = key.substr(slash + 1);
        std::string text = storedText(doc.fields);
        if (documentSize(collection, id, text.size()) > kMaxDocumentBytes)
            return {400, "INVALID_ARGUMENT", tooLarge(docName(project, collection, id))};
        texts.emplace(key, std::move(text));
    }
    for (const auto& [key, doc] : docs)
        db.exec("INSERT INTO fs_documents(path, fields, create_time, update_time) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, update_time = excluded.update_time",
                {key, texts[key], doc.created, now});
    return {};
}

// The signed-in account's uid; answers the refusal itself and nullopt when there is none.
std::optional<std::string> signedInUid(ServerContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Authorization")) {
        firestoreError(res, 403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
        return std::nullopt;
    }
    const auto claims = verifyBearer(ctx, req);
    if (!claims) {
        firestoreError(res, 401, "UNAUTHENTICATED",
                       "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
                       "or other valid authentication credential.");
        return std::nullopt;
    }
    return claims->uid;
}

// The rule of the per-user collection; answers the refusal itself and false when refused. The
// caller is found once per request (`uid`).
bool mayAccess(ServerContext& ctx, const httplib::Request& req, httplib::Response& res, std::optional<std::string>& uid,
               const std::string& collection, const std::string& id) {
    if (!uid) uid = signedInUid(ctx, req, res);
    if (!uid) return false;
    if (collection != "users" || id != *uid) {
        firestoreError(res, 403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
        return false;
    }
    return true;
}

// The body of a write as a JSON object; nullopt, the refusal answered, when there is none. A body
// nested deeper than any document Firestore takes is refused as such.
std::optional<Json> writeBody(const httplib::Request& req, httplib::Response& res) {
    JsonRefusal why;
    auto body = readBodyObject(req, why, kMaxWriteJsonDepth);
    if (body) return body;
    if (why.forItsCost()) {
        if (why.kind == JsonRefusal::Kind::NoRoom) res.set_header("Retry-After", std::to_string(kParseRoomRetryAfterSeconds));
        firestoreError(res, why.status(), why.kind == JsonRefusal::Kind::NoRoom ? "UNAVAILABLE" : "INVALID_ARGUMENT",
                       why.message());
    } else if (why.kind == JsonRefusal::Kind::TooDeep) {
        invalidArgument(res, "Invalid JSON payload: it nests deeper than " + std::to_string(why.depthLimit) +
                                 " levels, deeper than a document of " + std::to_string(kMaxFieldDepth) +
                                 " levels of maps and arrays can be.");
    } else {
        invalidArgument(res, "Invalid JSON payload: the body must be a JSON object.");
    }
    return std::nullopt;
}

// The documents' paths, as the routes match them.
const std::string kFirestoreBase = R"(/firestore\.googleapis\.com/v1/projects/([^/]+)/databases/\(default\)/documents)";

void registerFirestoreRoutes(ServerContext& ctx) {
    ctx.db.execScript(R"(
        CREATE TABLE IF NOT EXISTS fs_documents(
            path TEXT PRIMARY KEY, fields TEXT NOT NULL, create_time TEXT NOT NULL, update_time TEXT NOT NULL);
    )");
    const std::string& base = kFirestoreBase;

    ctx.server.Post(base + ":commit", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1];
        // The caller first: a body is parsed for a signed-in account only.
        std::optional<std::string> uid = signedInUid(ctx, req, res);
        if (!uid) return;
        const auto body = writeBody(req, res);
        if (!body) return;
        const Json* list = nullptr;
        if (const auto it = body->find("writes"); it != body->end() && it->is_array()) list = &*it;
        if (!list) return invalidArgument(res, "Invalid JSON payload: \"writes\" is required.");
        std::vector<DocWrite> writes;
        std::map<std::string, std::size_t> transforms; // per document
        for (const Json& w : *list) {
            std::string why;
            auto dw = readCommitWrite(w, why);
            if (!dw) return invalidArgument(res, why);
            if (!mayAccess(ctx, req, res, uid, dw->collection, dw->id)) return;
            if ((transforms[dw->collection + "/" + dw->id] += dw->transforms.size()) > kMaxTransformsPerDocument)
                return invalidArgument(res, "More than " + std::to_string(kMaxTransformsPerDocument) +
                                                " field transforms on one document.");
            if (!dw->mask && documentSize(dw->collection, dw->id, storedText(dw->fields).size()) > kMaxDocumentBytes)
                return invalidArgument(res, tooLarge(docName(project, dw->collection, dw->id)));
            writes.push_back(std::move(*dw));
        }
        const std::string now = nowIso();
        Json results = Json::array();
        for (const DocWrite& w : writes) {
            Json r = Json{{"updateTime", now}};
            if (!w.transforms.empty()) r["transformResults"] = Json::array();
            for (std::size_t i = 0; i < w.transforms.size(); ++i) r["transformResults"].push_back(Json{{"timestampValue", now}});
            results.push_back(std::move(r));
        }
        // All writes of a commit land together or not at all.
        struct Failed {
            WriteOutcome outcome;
        };
        try {
            ctx.db.transaction([&] {
                std::map<std::string, DocState> docs;
                WriteOutcome o = applyWrites(ctx.db, project, writes, now, docs);
                if (!o.status.empty()) throw Failed{o};
            });
            sendJson(res, 200, Json{{"writeResults", results}, {"commitTime", now}});
        } catch (const Failed& f) {
            firestoreError(res, f.outcome.httpStatus, f.outcome.status, f.outcome.message);
        }
    });

    const std::string item = base + "/([^/]+)/([^/]+)";
    ctx.server.Get(item, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1], collection = req.matches[2], id = req.matches[3];
        std::optional<std::string> uid;
        if (!mayAccess(ctx, req, res, uid, collection, id)) return;
        // The fields go out as stored, never parsed: a document of 1 MiB costs its text alone.
        // SQLite tells that they are JSON; stored fields that do not read as a map go out as none,
        // as a commit reads them.
        const auto rows = ctx.db.query("SELECT CASE WHEN json_valid(fields) THEN fields END, create_time, update_time"
                                       " FROM fs_documents WHERE path = ?1",
                                       {collection + "/" + id});
        const std::string name = docName(project, collection, id);
        if (rows.empty()) return firestoreError(res, 404, "NOT_FOUND", "Document \"" + name + "\" not found.");
        std::string fields = dbText(rows[0][0]);
        const auto first = fields.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || fields[first] != '{' || jsonTooDeep(fields, kMaxWriteJsonDepth)) fields = "{}";
        std::string doc = "{\"name\":" + dumpJson(Json(name)) + ",\"fields\":";
        doc += fields;
        doc += ",\"createTime\":" + dumpJson(Json(dbText(rows[0][1]))) + ",\"updateTime\":" + dumpJson(Json(dbText(rows[0][2]))) + "}";
        res.status = 200;
        res.set_content(std::move(doc), "application/json");
    });

    ctx.server.Patch(item, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1];
        std::vector<DocWrite> writes(1);
        DocWrite& w = writes.front();
        w.collection = req.matches[2];
        w.id = req.matches[3];
        std::optional<std::string> uid;
        if (!mayAccess(ctx, req, res, uid, w.collection, w.id)) return;
        const auto body = writeBody(req, res);
        if (!body) return;
        std::string why;
        if (const auto fields = body->find("fields"); fields != body->end() && !readDocFields(*fields, 1, {}, w.fields, why))
            return invalidArgument(res, why);
        if (req.has_param("updateMask.fieldPaths")) {
            std::vector<Json> paths;
            const auto range = req.params.equal_range("updateMask.fieldPaths");
            for (auto it = range.first; it != range.second; ++it) paths.emplace_back(it->second);
            std::vector<const Json*> list;
            for (const Json& p : paths) list.push_back(&p);
            w.mask = readMask(list);
            if (!w.mask) return invalidArgument(res, "Invalid field path.");
        }
        const std::string name = docName(project, w.collection, w.id);
        if (!w.mask && documentSize(w.collection, w.id, storedText(w.fields).size()) > kMaxDocumentBytes)
            return invalidArgument(res, tooLarge(name));
        if (req.has_param("currentDocument.exists")) w.exists = req.get_param_value("currentDocument.exists") == "true";
        const std::string now = nowIso();
        std::map<std::string, DocState> docs;
        const WriteOutcome o = ctx.db.transaction([&] { return applyWrites(ctx.db, project, writes, now, docs); });
        if (!o.status.empty()) return firestoreError(res, o.httpStatus, o.status, o.message);
        const DocState& doc = docs.begin()->second;
        Json out = Json::object();
        out["name"] = name;
        out["fields"] = Json(doc.fields);
        out["createTime"] = doc.created;
        out["updateTime"] = now;
        sendJson(res, 200, out);
    });
}

} // namespace

bool isFirestoreWrite(const std::string& method, const std::string& path) {
    // (No expression meets a path longer than any the routes take.)
    if (path.size() > inputchecks::kMaxPathLength || path.rfind("/firestore.googleapis.com/", 0) != 0) return false;
    static const std::regex commit(kFirestoreBase + ":commit");
    static const std::regex item(kFirestoreBase + "/([^/]+)/([^/]+)");
    return (method == "POST" && std::regex_match(path, commit)) || (method == "PATCH" && std::regex_match(path, item));
}

std::optional<std::pair<int, std::string>> refusedFirestoreWriter(ServerContext& ctx, const std::string& method,
                                                                  const std::string& path,
                                                                  const std::optional<std::string>& authorization) {
    httplib::Request req;
    if (authorization) req.headers.emplace("Authorization", *authorization);
    httplib::Response res;
    // A document's PATCH names its document in the path: one that is not the caller's own is
    // refused as the route refuses it. A commit names its documents in its body.
    static const std::regex item(kFirestoreBase + "/([^/]+)/([^/]+)");
    std::smatch m;
    const bool taken = ctx.db.readCommitted([&] {
        std::optional<std::string> uid;
        if (method == "PATCH" && std::regex_match(path, m, item)) return mayAccess(ctx, req, res, uid, m[2].str(), m[3].str());
        return signedInUid(ctx, req, res).has_value();
    });
    if (taken) return std::nullopt;
    return std::pair{res.status, res.body};
}

void registerFirebaseRoutes(ServerContext& ctx) {
    authtokens::setUp(ctx);
    signuplimits::setUp(ctx);
    g_enumerationProtection = ctx.settings.emailEnumerationProtection;
    ctx.control.onReset([&ctx] {
        g_outbox.clear();
        g_enumerationProtection = ctx.settings.emailEnumerationProtection;
    });
    registerIdentityRoutes(ctx);
    registerActionRoutes(ctx);
    registerFirestoreRoutes(ctx);
    if (ctx.control.enabled()) {
        ctx.server.Get("/__control/outbox", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, 200, g_outbox.all());
        });
        ctx.server.Post("/__control/firebase/settings", [](const httplib::Request& req, httplib::Response& res) {
            JsonRefusal why;
            const auto body = readBodyObject(req, why);
            if (why.forItsCost()) return answerRefusal(res, why);
            const char* key = "email_enumeration_protection";
            if (!body || !body->contains(key) || !body->at(key).is_boolean())
                return sendMessage(res, 400, "Invalid settings");
            g_enumerationProtection = body->at(key).get<bool>();
            sendJson(res, 200, Json{{key, body->at(key).get<bool>()}});
        });
    }
}
