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
// no order, and clients must not count on one. A write is held to Firestore's documented limits
// (a field path or name of 1,500 bytes, 20 levels of maps and arrays, 1 MiB a document, 500
// transforms a document in one commit) and to the JSON types of its members, and is refused
// with 400 INVALID_ARGUMENT before anything is written.
// E-mails are not delivered: each is put in the outbox and printed as one line
// "QRD-SERVER MAIL to=<address> type=<kind> link=<link>" on standard output.
#include "auth_tokens.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "input_checks.h"
#include "json_util.h"
#include "sign_in_throttle.h"
#include "user_members.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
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

bool requireApiKey(const httplib::Request& req, httplib::Response& res) {
    if (!queryParam(req, "key").value_or("").empty()) return true;
    googleError(res, 403,
                "Method doesn't allow unregistered callers (callers without established identity). Please use API "
                "Key or other form of API consumer identity to call this API.",
                "PERMISSION_DENIED");
    return false;
}

// The request's fields: a JSON object, or a form body.
Json requestFields(const httplib::Request& req) {
    if (auto body = bodyObject(req)) return *body;
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        return orderedQuery("?" + req.body);
    return Json::object();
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
        const Json f = requestFields(req);
        const std::string email = normalisedEmail(field(f, "email"));
        const std::string password = field(f, "password");
        if (email.empty()) return authError(res, "MISSING_EMAIL");
        if (!inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
        if (password.empty()) return authError(res, "MISSING_PASSWORD");
        if (password.size() < kMinPasswordLength)
            return authError(res, "WEAK_PASSWORD : Password should be at least 6 characters");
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
        const Json f = requestFields(req);
        const std::string email = normalisedEmail(field(f, "email"));
        const std::string password = field(f, "password");
        if (email.empty() || !inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
        if (password.empty()) return authError(res, "MISSING_PASSWORD");
        // Wrong passwords in a row lock the address, for this sign-in and the staff login alike;
        // an address without an account is counted and refused as one with a wrong password is,
        // and a client that failed too often is refused by its own count (sign_in_throttle.h).
        const auto tooMany = [&res] {
            authError(res, "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled "
                           "due to many failed login attempts. You can try again later.");
        };
        auto account = accountWhere(ctx.db, "email", email);
        const bool protect = g_enumerationProtection;
        if (!account) {
            if (signinthrottle::unknownAddressFailed(email, req.remote_addr)) return tooMany();
            return authError(res, protect ? "INVALID_LOGIN_CREDENTIALS"
                                          : "EMAIL_NOT_FOUND : There is no user record corresponding to this "
                                            "identifier. The user may have been deleted.");
        }
        signinthrottle::Attempt attempt(email);
        if (attempt.refused()) return tooMany();
        if (!authtokens::checkPassword(password, account->passwordHash)) {
            if (attempt.failed(req.remote_addr)) return tooMany();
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
        const Json f = requestFields(req);
        const std::string type = field(f, "requestType");
        std::optional<Account> account;
        if (type == "VERIFY_EMAIL") {
            account = accountOfIdToken(ctx, field(f, "idToken"), res);
            if (!account) return;
        } else if (type == "PASSWORD_RESET") {
            const std::string email = normalisedEmail(field(f, "email"));
            if (email.empty()) return authError(res, "MISSING_EMAIL");
            if (!inputchecks::validEmail(email)) return authError(res, "INVALID_EMAIL");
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
        const Json f = requestFields(req);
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
        const Json f = requestFields(req);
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
        const Json f = requestFields(req);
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

bool readDocFields(const Json& fields, int depth, DocFields& out, std::string& why);

// Reads one value of a written document ({"stringValue": "x"}, {"mapValue": {"fields": ...}}, ...)
// into the form it is kept in; false, with the reason in `why`, when it is none. `depth` is the
// depth of the field that holds it, counted as Firestore counts: a top-level field is at 1, and a
// map or an array puts what it holds one level deeper, the fields of a map that is an array's
// element at that element's own depth ({a: {b: [{c: 1}]}} is three levels deep). Nothing may be
// deeper than kMaxFieldDepth.
bool readDocValue(const Json& v, int depth, bool arrayElement, DocFields& out, std::string& why) {
    if (depth > kMaxFieldDepth) {
        why = "Document nests deeper than " + std::to_string(kMaxFieldDepth) + " levels of maps and arrays.";
        return false;
    }
    why = "Invalid field value.";
    if (!v.is_object() || v.size() != 1) return false;
    // Through an iterator that outlives the key and value (an items() proxy's element lives
    // inside its temporary iterator).
    const auto first = v.begin();
    const std::string& kind = first.key();
    const Json& x = first.value();
    bool ok = false;
    if (kind == "nullValue") ok = x.is_null();
    else if (kind == "booleanValue") ok = x.is_boolean();
    else if (kind == "integerValue") ok = x.is_string() || x.is_number_integer();
    else if (kind == "doubleValue") ok = x.is_number() || x.is_string();
    else if (kind == "stringValue" || kind == "timestampValue" || kind == "bytesValue" || kind == "referenceValue")
        ok = x.is_string();
    else if (kind == "geoPointValue")
        ok = x.is_object() && onlyMembers(x, {"latitude", "longitude"}) &&
             std::all_of(x.begin(), x.end(), [](const Json& n) { return n.is_number(); });
    if (ok) {
        out = DocFields::object();
        out[kind] = DocFields(x);
        return true;
    }
    if (kind == "arrayValue") {
        if (!x.is_object() || !onlyMembers(x, {"values"})) return false;
        out = DocFields{{"arrayValue", DocFields::object()}};
        const auto values = x.find("values");
        if (values == x.end()) return true;
        if (!values->is_array()) return false;
        DocFields& kept = out["arrayValue"]["values"] = DocFields::array();
        for (const Json& item : *values) {
            DocFields value;
            if (!readDocValue(item, depth + 1, true, value, why)) return false;
            kept.push_back(std::move(value));
        }
        return true;
    }
    if (kind == "mapValue") {
        if (!x.is_object() || !onlyMembers(x, {"fields"})) return false;
        out = DocFields{{"mapValue", DocFields::object()}};
        const auto fields = x.find("fields");
        if (fields == x.end()) return true;
        return readDocFields(*fields, arrayElement ? depth : depth + 1, out["mapValue"]["fields"], why);
    }
    return false;
}

// Reads the fields of a written document, or of one of its maps, whose fields are at `depth`.
bool readDocFields(const Json& fields, int depth, DocFields& out, std::string& why) {
    out = DocFields::object();
    if (!fields.is_object()) {
        why = "Invalid field value.";
        return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().size() > kMaxFieldPathBytes) {
            why = "Field name longer than " + std::to_string(kMaxFieldPathBytes) + " bytes.";
            return false;
        }
        DocFields value;
        if (!readDocValue(it.value(), depth, false, value, why)) return false;
        out[it.key()] = std::move(value);
    }
    return true;
}

// A document's size as Firestore counts it: its name, the names of its fields and their values
// (a text its bytes and one, a number or a time 8, a map its names and values), and 32.
std::size_t fieldsSize(const DocFields& fields);

std::size_t docValueSize(const DocFields& v) {
    if (!v.is_object() || v.empty()) return 1;
    const auto first = v.begin();
    const std::string& kind = first.key();
    const DocFields& x = first.value();
    if (kind == "stringValue" || kind == "referenceValue") return x.is_string() ? x.get_ref<const std::string&>().size() + 1 : 1;
    if (kind == "bytesValue") return x.is_string() ? x.get_ref<const std::string&>().size() * 3 / 4 : 0; // Base64
    if (kind == "integerValue" || kind == "doubleValue" || kind == "timestampValue") return 8;
    if (kind == "geoPointValue") return 16;
    std::size_t size = 0;
    if (kind == "arrayValue" && x.is_object()) {
        const auto values = x.find("values");
        if (values != x.end() && values->is_array())
            for (const DocFields& item : *values) size += docValueSize(item);
    } else if (kind == "mapValue" && x.is_object()) {
        const auto fields = x.find("fields");
        if (fields != x.end()) size += fieldsSize(*fields);
    } else {
        size = 1; // null, boolean
    }
    return size;
}

std::size_t fieldsSize(const DocFields& fields) {
    std::size_t size = 0;
    if (fields.is_object())
        for (auto it = fields.begin(); it != fields.end(); ++it) size += it.key().size() + 1 + docValueSize(it.value());
    return size;
}

std::size_t documentSize(const std::string& collection, const std::string& id, const DocFields& fields) {
    return collection.size() + 1 + id.size() + 1 + 16 + fieldsSize(fields) + 32;
}

std::string tooLarge(const std::string& name) {
    return "Document \"" + name + "\" is larger than " + std::to_string(kMaxDocumentBytes) + " bytes.";
}

// Fields as stored; an empty document for what does not read (a store written by hand).
DocFields storedFields(const std::string& text) {
    if (jsonTooDeep(text)) return DocFields::object();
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
    if (const Json* fields = member(*update, "fields"); fields && !readDocFields(*fields, 1, dw.fields, why))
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
    for (const auto& [key, doc] : docs) {
        const auto slash = key.find('/');
        const std::string collection = key.substr(0, slash), id = key.substr(slash + 1);
        if (documentSize(collection, id, doc.fields) > kMaxDocumentBytes)
            return {400, "INVALID_ARGUMENT", tooLarge(docName(project, collection, id))};
    }
    for (const auto& [key, doc] : docs)
        db.exec("INSERT INTO fs_documents(path, fields, create_time, update_time) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, update_time = excluded.update_time",
                {key, doc.fields.dump(-1, ' ', false, DocFields::error_handler_t::replace), doc.created, now});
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

void registerFirestoreRoutes(ServerContext& ctx) {
    ctx.db.execScript(R"(
        CREATE TABLE IF NOT EXISTS fs_documents(
            path TEXT PRIMARY KEY, fields TEXT NOT NULL, create_time TEXT NOT NULL, update_time TEXT NOT NULL);
    )");
    const std::string base = R"(/firestore\.googleapis\.com/v1/projects/([^/]+)/databases/\(default\)/documents)";

    ctx.server.Post(base + ":commit", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1];
        const auto body = bodyObject(req);
        const Json* list = nullptr;
        if (body)
            if (const auto it = body->find("writes"); it != body->end() && it->is_array()) list = &*it;
        if (!list) return invalidArgument(res, "Invalid JSON payload: \"writes\" is required.");
        std::vector<DocWrite> writes;
        std::optional<std::string> uid;
        std::map<std::string, std::size_t> transforms; // per document
        for (const Json& w : *list) {
            std::string why;
            auto dw = readCommitWrite(w, why);
            if (!dw) return invalidArgument(res, why);
            if (!mayAccess(ctx, req, res, uid, dw->collection, dw->id)) return;
            if ((transforms[dw->collection + "/" + dw->id] += dw->transforms.size()) > kMaxTransformsPerDocument)
                return invalidArgument(res, "More than " + std::to_string(kMaxTransformsPerDocument) +
                                                " field transforms on one document.");
            if (!dw->mask && documentSize(dw->collection, dw->id, dw->fields) > kMaxDocumentBytes)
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
        const auto rows = ctx.db.query("SELECT fields, create_time, update_time FROM fs_documents WHERE path = ?1",
                                       {collection + "/" + id});
        const std::string name = docName(project, collection, id);
        if (rows.empty()) return firestoreError(res, 404, "NOT_FOUND", "Document \"" + name + "\" not found.");
        Json doc = Json::object();
        doc["name"] = name;
        doc["fields"] = Json(storedFields(dbText(rows[0][0])));
        doc["createTime"] = dbText(rows[0][1]);
        doc["updateTime"] = dbText(rows[0][2]);
        sendJson(res, 200, doc);
    });

    ctx.server.Patch(item, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1];
        std::vector<DocWrite> writes(1);
        DocWrite& w = writes.front();
        w.collection = req.matches[2];
        w.id = req.matches[3];
        std::optional<std::string> uid;
        if (!mayAccess(ctx, req, res, uid, w.collection, w.id)) return;
        const auto body = bodyObject(req);
        if (!body) return invalidArgument(res, "The body must be a document.");
        std::string why;
        if (const auto fields = body->find("fields"); fields != body->end() && !readDocFields(*fields, 1, w.fields, why))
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
        if (!w.mask && documentSize(w.collection, w.id, w.fields) > kMaxDocumentBytes)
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

void registerFirebaseRoutes(ServerContext& ctx) {
    authtokens::setUp(ctx);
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
            const auto body = bodyObject(req);
            const char* key = "email_enumeration_protection";
            if (!body || !body->contains(key) || !body->at(key).is_boolean())
                return sendMessage(res, 400, "Invalid settings");
            g_enumerationProtection = body->at(key).get<bool>();
            sendJson(res, 200, Json{{key, body->at(key).get<bool>()}});
        });
    }
}
