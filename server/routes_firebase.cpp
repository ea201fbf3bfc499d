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
// no order, and clients must not count on one.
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
#include <mutex>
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
        // Wrong passwords in a row lock the address, for this sign-in and the staff login alike.
        signinthrottle::Attempt attempt(email);
        if (attempt.refused())
            return authError(res, "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled "
                                  "due to many failed login attempts. You can try again later.");
        auto account = accountWhere(ctx.db, "email", email);
        const bool protect = g_enumerationProtection;
        if (!account) {
            attempt.failed();
            return authError(res, protect ? "INVALID_LOGIN_CREDENTIALS"
                                          : "EMAIL_NOT_FOUND : There is no user record corresponding to this "
                                            "identifier. The user may have been deleted.");
        }
        if (!authtokens::checkPassword(password, account->passwordHash)) {
            attempt.failed();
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
// Firestore

void firestoreError(httplib::Response& res, int code, const std::string& status, const std::string& message) {
    sendJson(res, code, Json{{"error", Json{{"code", code}, {"message", message}, {"status", status}}}});
}

// "a.`b-c`.d" → {"a", "b-c", "d"}; nullopt when malformed.
std::optional<std::vector<std::string>> parseFieldPath(const std::string& path) {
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
        if (i == path.size()) break;
        if (path[i] != '.') return std::nullopt;
        ++i;
        if (i == path.size()) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool validValue(const Json& v, int depth = 0) {
    if (depth > 20 || !v.is_object() || v.size() != 1) return false;
    // Through an iterator that outlives the key and value (an items() proxy's element lives
    // inside its temporary iterator).
    const auto first = v.begin();
    const std::string& kind = first.key();
    const Json& x = first.value();
    if (kind == "nullValue") return x.is_null();
    if (kind == "booleanValue") return x.is_boolean();
    if (kind == "integerValue") return x.is_string() || x.is_number_integer();
    if (kind == "doubleValue") return x.is_number() || x.is_string();
    if (kind == "stringValue" || kind == "timestampValue" || kind == "bytesValue" || kind == "referenceValue")
        return x.is_string();
    if (kind == "geoPointValue") return x.is_object();
    if (kind == "arrayValue") {
        if (!x.is_object()) return false;
        if (!x.contains("values")) return true;
        if (!x["values"].is_array()) return false;
        for (const Json& item : x["values"])
            if (!validValue(item, depth + 1)) return false;
        return true;
    }
    if (kind == "mapValue") {
        if (!x.is_object()) return false;
        if (!x.contains("fields")) return true;
        if (!x["fields"].is_object()) return false;
        for (const auto& item : x["fields"].items())
            if (!validValue(item.value(), depth + 1)) return false;
        return true;
    }
    return false;
}

bool validFields(const Json& fields) {
    if (!fields.is_object()) return false;
    for (const auto& item : fields.items())
        if (!validValue(item.value())) return false;
    return true;
}

const Json* valueAt(const Json& fields, const std::vector<std::string>& path) {
    const Json* level = &fields;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end()) return nullptr;
        if (i + 1 == path.size()) return &*it;
        const Json& v = *it;
        if (!v.contains("mapValue") || !v["mapValue"].contains("fields")) return nullptr;
        level = &v["mapValue"]["fields"];
    }
    return nullptr;
}

void setAt(Json& fields, const std::vector<std::string>& path, const Json& value) {
    Json* level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Json& v = (*level)[path[i]];
        if (!v.is_object() || !v.contains("mapValue")) v = Json{{"mapValue", Json::object()}};
        Json& map = v["mapValue"];
        if (!map.contains("fields")) map["fields"] = Json::object();
        level = &map["fields"];
    }
    (*level)[path.back()] = value;
}

void eraseAt(Json& fields, const std::vector<std::string>& path) {
    Json* level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end() || !it->contains("mapValue") || !(*it)["mapValue"].contains("fields")) return;
        level = &(*it)["mapValue"]["fields"];
    }
    level->erase(path.back());
}

struct DocWrite {
    std::string collection;
    std::string id;
    Json fields = Json::object();
    std::optional<std::vector<std::vector<std::string>>> mask;
    std::vector<std::vector<std::string>> transforms;
    std::optional<bool> exists;
};

struct WriteOutcome {
    int httpStatus = 200;
    std::string status;  // Google status when it failed
    std::string message; // when it failed
    Json document;
};

// Fields (and the fields of nested maps and lists) in key order.
Json inKeyOrder(const Json& fields);

Json valueInKeyOrder(const Json& v) {
    if (!v.is_object() || v.size() != 1) return v;
    Json out = v;
    if (v.contains("mapValue") && v["mapValue"].is_object() && v["mapValue"].contains("fields"))
        out["mapValue"]["fields"] = inKeyOrder(v["mapValue"]["fields"]);
    if (v.contains("arrayValue") && v["arrayValue"].is_object() && v["arrayValue"].contains("values") &&
        v["arrayValue"]["values"].is_array()) {
        Json values = Json::array();
        for (const Json& item : v["arrayValue"]["values"]) values.push_back(valueInKeyOrder(item));
        out["arrayValue"]["values"] = values;
    }
    return out;
}

Json inKeyOrder(const Json& fields) {
    if (!fields.is_object()) return fields;
    std::vector<std::string> keys;
    for (const auto& item : fields.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const std::string& k : keys) out[k] = valueInKeyOrder(fields[k]);
    return out;
}

std::string docName(const std::string& project, const std::string& collection, const std::string& id) {
    return "projects/" + project + "/databases/(default)/documents/" + collection + "/" + id;
}

// Runs inside the caller's transaction.
WriteOutcome applyWrite(Db& db, const std::string& project, const DocWrite& w, const std::string& now) {
    WriteOutcome out;
    const std::string key = w.collection + "/" + w.id;
    const std::string name = docName(project, w.collection, w.id);
    const auto rows = db.query("SELECT fields, create_time FROM fs_documents WHERE path = ?1", {key});
    if (w.exists && *w.exists && rows.empty())
        return {404, "NOT_FOUND", "No document to update: " + name, nullptr};
    if (w.exists && !*w.exists && !rows.empty())
        return {409, "ALREADY_EXISTS", "Document already exists: " + name, nullptr};
    Json doc = rows.empty() ? Json::object() : parseJsonText(dbText(rows[0][0]));
    if (!doc.is_object()) doc = Json::object();
    if (!w.mask) {
        doc = w.fields;
    } else {
        for (const auto& path : *w.mask) {
            if (const Json* v = valueAt(w.fields, path)) setAt(doc, path, *v);
            else eraseAt(doc, path);
        }
    }
    for (const auto& path : w.transforms) setAt(doc, path, Json{{"timestampValue", now}});
    const std::string created = rows.empty() ? now : dbText(rows[0][1]);
    db.exec("INSERT INTO fs_documents(path, fields, create_time, update_time) VALUES(?1, ?2, ?3, ?4) "
            "ON CONFLICT(path) DO UPDATE SET fields = excluded.fields, update_time = excluded.update_time",
            {key, dumpJson(doc), created, now});
    out.document = Json{{"name", name}, {"fields", inKeyOrder(doc)}, {"createTime", created}, {"updateTime", now}};
    return out;
}

// The rule of the per-user collection; answers the refusal itself and false when refused.
bool mayAccess(ServerContext& ctx, const httplib::Request& req, httplib::Response& res, const std::string& collection,
               const std::string& id) {
    if (!req.has_header("Authorization")) {
        firestoreError(res, 403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
        return false;
    }
    const auto claims = verifyBearer(ctx, req);
    if (!claims) {
        firestoreError(res, 401, "UNAUTHENTICATED",
                       "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
                       "or other valid authentication credential.");
        return false;
    }
    if (collection != "users" || id != claims->uid) {
        firestoreError(res, 403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
        return false;
    }
    return true;
}

std::optional<std::vector<std::vector<std::string>>> parseMask(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string>> out;
    for (const auto& p : paths) {
        auto parsed = parseFieldPath(p);
        if (!parsed) return std::nullopt;
        out.push_back(std::move(*parsed));
    }
    return out;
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
        if (!body || !body->contains("writes") || !(*body)["writes"].is_array())
            return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid JSON payload: \"writes\" is required.");
        std::vector<DocWrite> writes;
        for (const Json& w : (*body)["writes"]) {
            if (!w.is_object() || !w.contains("update") || !w["update"].is_object())
                return firestoreError(res, 400, "INVALID_ARGUMENT", "Only update writes are supported.");
            DocWrite dw;
            const std::string name = w["update"].value("name", std::string());
            auto parsed = inputchecks::documentName(name);
            if (!parsed) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid document name: \"" + name + "\"");
            dw.collection = std::move(parsed->collection);
            dw.id = std::move(parsed->id);
            dw.fields = w["update"].value("fields", Json::object());
            if (!validFields(dw.fields)) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid field value.");
            if (w.contains("updateMask")) {
                std::vector<std::string> paths;
                const Json& mask = w["updateMask"];
                if (mask.is_object() && mask.contains("fieldPaths") && mask["fieldPaths"].is_array())
                    for (const Json& p : mask["fieldPaths"]) paths.push_back(valueText(p));
                dw.mask = parseMask(paths);
                if (!dw.mask) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid field path.");
            }
            if (w.contains("updateTransforms")) {
                for (const Json& t : w["updateTransforms"]) {
                    if (!t.is_object() || t.value("setToServerValue", std::string()) != "REQUEST_TIME")
                        return firestoreError(res, 400, "INVALID_ARGUMENT", "Only REQUEST_TIME transforms are supported.");
                    auto path = parseFieldPath(t.value("fieldPath", std::string()));
                    if (!path) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid field path.");
                    dw.transforms.push_back(std::move(*path));
                }
            }
            if (w.contains("currentDocument") && w["currentDocument"].is_object() &&
                w["currentDocument"].contains("exists"))
                dw.exists = w["currentDocument"]["exists"].is_boolean() && w["currentDocument"]["exists"].get<bool>();
            if (!mayAccess(ctx, req, res, dw.collection, dw.id)) return;
            writes.push_back(std::move(dw));
        }
        const std::string now = nowIso();
        // All writes of a commit land together or not at all.
        struct Failed {
            WriteOutcome outcome;
        };
        try {
            Json results = ctx.db.transaction([&] {
                Json out = Json::array();
                for (const DocWrite& w : writes) {
                    WriteOutcome o = applyWrite(ctx.db, project, w, now);
                    if (!o.status.empty()) throw Failed{o};
                    Json r = Json{{"updateTime", now}};
                    if (!w.transforms.empty()) {
                        Json tr = Json::array();
                        for (std::size_t i = 0; i < w.transforms.size(); ++i) tr.push_back(Json{{"timestampValue", now}});
                        r["transformResults"] = tr;
                    }
                    out.push_back(r);
                }
                return out;
            });
            sendJson(res, 200, Json{{"writeResults", results}, {"commitTime", now}});
        } catch (const Failed& f) {
            firestoreError(res, f.outcome.httpStatus, f.outcome.status, f.outcome.message);
        }
    });

    const std::string item = base + "/([^/]+)/([^/]+)";
    ctx.server.Get(item, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1], collection = req.matches[2], id = req.matches[3];
        if (!mayAccess(ctx, req, res, collection, id)) return;
        const auto rows = ctx.db.query("SELECT fields, create_time, update_time FROM fs_documents WHERE path = ?1",
                                       {collection + "/" + id});
        const std::string name = docName(project, collection, id);
        if (rows.empty()) return firestoreError(res, 404, "NOT_FOUND", "Document \"" + name + "\" not found.");
        Json doc = Json::object();
        doc["name"] = name;
        doc["fields"] = inKeyOrder(parseJsonText(dbText(rows[0][0])));
        doc["createTime"] = dbText(rows[0][1]);
        doc["updateTime"] = dbText(rows[0][2]);
        sendJson(res, 200, doc);
    });

    ctx.server.Patch(item, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string project = req.matches[1];
        DocWrite w;
        w.collection = req.matches[2];
        w.id = req.matches[3];
        if (!mayAccess(ctx, req, res, w.collection, w.id)) return;
        const auto body = bodyObject(req);
        if (!body) return firestoreError(res, 400, "INVALID_ARGUMENT", "The body must be a document.");
        w.fields = body->value("fields", Json::object());
        if (!validFields(w.fields)) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid field value.");
        if (req.has_param("updateMask.fieldPaths")) {
            std::vector<std::string> paths;
            const auto range = req.params.equal_range("updateMask.fieldPaths");
            for (auto it = range.first; it != range.second; ++it) paths.push_back(it->second);
            w.mask = parseMask(paths);
            if (!w.mask) return firestoreError(res, 400, "INVALID_ARGUMENT", "Invalid field path.");
        }
        if (req.has_param("currentDocument.exists")) w.exists = req.get_param_value("currentDocument.exists") == "true";
        const std::string now = nowIso();
        const WriteOutcome o = ctx.db.transaction([&] { return applyWrite(ctx.db, project, w, now); });
        if (!o.status.empty()) return firestoreError(res, o.httpStatus, o.status, o.message);
        sendJson(res, 200, o.document);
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
