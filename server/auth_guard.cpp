#include "auth_guard.h"

#include "auth_tokens.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "list_projection.h"
#include "pipeline.h"
#include "sql_functions.h"
#include "staff_tokens.h"
#include "store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <vector>

namespace {

// Five of the six screens of the staff permission map; the dashboard itself reads nothing from
// the backend, so "Dashboard" opens no path.
const char* const kAddCustomer = "Add Customer";
const char* const kSearchCustomer = "Search Customer";
const char* const kRepairing = "Repairing";
const char* const kPos = "POS";
const char* const kStockControl = "Stock Control";
// The screens that the access rules ask about.
const char* const kRuledScreens[] = {kAddCustomer, kSearchCustomer, kRepairing, kPos, kStockControl};

enum class Who {
    AnyAccount, // every signed-in account of the shop
    Managers,   // owners and admins only
    Permitted,  // owners, admins and staff holding one of the permissions
};

struct AccessRule {
    const char* methods; // "GET", "PUT|PATCH", "*"...
    const char* path;    // regular expression over the whole path (without a trailing "/")
    Who who;
    std::vector<const char*> permissions = {};
};

// What a staff account may reach: for each path, the screens that use it. Owners and admins
// reach every path; a staff account reaches a path when one of the listed screens is open to it,
// and nothing that is not listed. The first matching row counts.
const std::vector<AccessRule> kAccessRules{
    // --- Accounts, whatever the permissions (which records and members: see the user rules) ---
    // Session set-up and sign-in read the account's own record and its owner's.
    {"GET", R"(/api/users/[^/]+)", Who::AnyAccount},
    // Staff & Branches: a staff member's new password.
    {"PUT", R"(/api/users/[^/]+/password)", Who::Managers},
    // Sign-in refreshes the owner's record; the shop profile and the currency write it;
    // Staff & Branches edits staff records.
    {"PUT", R"(/api/users/[^/]+)", Who::AnyAccount},
    // An owner's first sign-in creates its record; Staff & Branches creates staff accounts.
    {"POST", R"(/api/users)", Who::AnyAccount},
    // Staff & Branches lists the shop's accounts.
    {"GET", R"(/api/users)", Who::Managers},
    // Staff & Branches removes an account.
    {"DELETE", R"(/api/users/[^/]+)", Who::Managers},
    // Device registration at start-up.
    {"POST", R"(/api/device/register)", Who::AnyAccount},

    // --- Messaging gateway ---
    // The order form, the customer list and the messaging settings ask whether the shop is linked.
    {"GET", R"(/api/whatsapp/status/[^/]+)", Who::AnyAccount},
    // Receipts from the order form; order-ready and completion messages from the customer list
    // (and the messaging settings' test message, which only managers reach). No other screen
    // sends a message from the shop's phone.
    {"POST", R"(/api/whatsapp/send)", Who::Permitted, {kAddCustomer, kSearchCustomer}},
    // Messaging settings (My Shop Profiles): linking, unlinking, templates, check-up reminders.
    {"*", R"(/api/whatsapp/(qr|pair|disconnect|templates|send-checkup-reminders)/[^/]+)", Who::Managers},

    // --- Glasses orders ---
    // The order form's recent customers and name suggestions; the customer list, due-today list
    // and export; the point of sale's customer field.
    {"GET", R"(/api/prescriptions)", Who::Permitted, {kAddCustomer, kSearchCustomer, kPos}},
    // Saving a new order.
    {"POST", R"(/api/prescriptions)", Who::Permitted, {kAddCustomer}},
    // The order as stored, read by the customer list before its edit opens.
    {"GET", R"(/api/prescriptions/[^/]+)", Who::Permitted, {kAddCustomer, kSearchCustomer}},
    // Saving an edited order (order form); status changes from the customer list.
    {"PUT", R"(/api/prescriptions/[^/]+)", Who::Permitted, {kAddCustomer, kSearchCustomer}},
    // Deleting an order: owners and admins only.
    {"DELETE", R"(/api/prescriptions/[^/]+)", Who::Managers},
    // The serial of a new order.
    {"GET", R"(/api/serial/(peek|next))", Who::Permitted, {kAddCustomer}},

    // --- Repair jobs ---
    // The repair figures beside the repair form, on the entry screen and on the edit screen that
    // the customer list opens.
    {"GET", R"(/api/repairing/stats)", Who::Permitted, {kRepairing, kSearchCustomer}},
    // The customer list, due-today list and export.
    {"GET", R"(/api/repairing)", Who::Permitted, {kSearchCustomer}},
    // The repair receipt that the customer list opens.
    {"GET", R"(/api/repairing/[^/]+)", Who::Permitted, {kSearchCustomer}},
    // Taking a new repair job.
    {"POST", R"(/api/repairing)", Who::Permitted, {kRepairing}},
    // Repair edits and status changes from the customer list.
    {"PUT", R"(/api/repairing/[^/]+)", Who::Permitted, {kSearchCustomer}},
    // Deleting a repair job: owners and admins only.
    {"DELETE", R"(/api/repairing/[^/]+)", Who::Managers},
    // The serial of a new repair job.
    {"GET", R"(/api/serial-repairing/(peek|next))", Who::Permitted, {kRepairing}},

    // --- Sales ---
    // The sale form and the expense entry (POS); a new order's advance (order form); a new
    // repair job's advance (repair form); money taken in an edit and the balance-clearance sale
    // when the customer list completes an order or a job.
    {"POST", R"(/api/sales)", Who::Permitted, {kPos, kAddCustomer, kSearchCustomer, kRepairing}},
    // The sales list, its figures and export, and the dashboard's figures are loaded for owners
    // and admins only; deleting sales likewise.
    {"*", R"(/api/sales(/.*)?)", Who::Managers},

    // --- Stock ---
    // The order form's frame and lens pickers; the stock lists.
    {"GET", R"(/api/inventory/(frames|lens))", Who::Permitted, {kAddCustomer, kSearchCustomer, kStockControl}},
    // An edited order puts frames and lenses back into stock or takes them out; the lens table.
    {"POST", R"(/api/inventory/(frames|lens)/adjust-stock)", Who::Permitted,
     {kAddCustomer, kSearchCustomer, kStockControl}},
    // The point of sale's item search and barcode entry; the stock lists.
    {"GET", R"(/api/inventory/(products|contact-lenses))", Who::Permitted, {kPos, kStockControl}},
    // Stock lists, forms, details, adjustments, bulk import and templates, and the reports that
    // the stock-control hub opens.
    {"*", R"(/api/inventory(/.*)?)", Who::Permitted, {kStockControl}},

    // --- Vendors ---
    // The order form's outsourcing vendor; the vendor list.
    {"GET", R"(/api/vendors)", Who::Permitted, {kAddCustomer, kSearchCustomer, kStockControl}},
    // The order form's lab purchase; the vendor ledger.
    {"POST", R"(/api/vendors/ledger)", Who::Permitted, {kAddCustomer, kSearchCustomer, kStockControl}},
    // Vendor list, form and ledger (stock-control hub).
    {"*", R"(/api/vendors(/.*)?)", Who::Permitted, {kStockControl}},
};

struct CompiledRule {
    const AccessRule* rule;
    std::regex pattern;
};

const std::vector<CompiledRule>& compiledRules() {
    static const std::vector<CompiledRule> rules = [] {
        std::vector<CompiledRule> out;
        for (const auto& r : kAccessRules) out.push_back({&r, std::regex(r.path)});
        return out;
    }();
    return rules;
}

bool methodMatches(const char* methods, const std::string& method) {
    const std::string list = methods;
    if (list == "*") return true;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const auto bar = list.find('|', pos);
        if (list.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos) == method) return true;
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return false;
}

const AccessRule* ruleFor(const std::string& method, const std::string& path) {
    for (const auto& c : compiledRules())
        if (methodMatches(c.rule->methods, method) && std::regex_match(path, c.pattern)) return c.rule;
    return nullptr;
}

const char* const kOwnerLinks[] = {"branch_id", "branchId", "parent_id", "parentId", "owner_id", "ownerId"};
// Members of a user record that only the shop's owner or an admin may change.
const char* const kManagedUserMembers[] = {"id", "account_type", "branch_id", "parent_id", "owner_id",
                                           "subscription", "permissions"};

// A member as text; "" when missing, null or "null".
std::string memberText(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    std::string text = valueText(*it);
    return text == "null" ? std::string() : text;
}

std::string ownerLinkOf(const Json& record) {
    for (const char* key : kOwnerLinks) {
        const std::string link = memberText(record, key);
        if (!link.empty()) return link;
    }
    return {};
}

std::string roleOf(const Json& record) {
    std::string role = memberText(record, "account_type");
    if (role.empty()) role = memberText(record, "accountType");
    return role;
}

Json permissionsOf(const Json& record) {
    if (!record.is_object()) return Json::object();
    const auto it = record.find("subscription");
    if (it == record.end()) return Json::object();
    Json subscription = *it;
    if (subscription.is_string()) subscription = parseStoredJsonWhileWriting(subscription.get<std::string>());
    if (!subscription.is_object()) return Json::object();
    const auto perms = subscription.find("permissions");
    if (perms == subscription.end() || !perms->is_object()) return Json::object();
    return *perms;
}

// Whether a permission map opens the screen: true, 1 or "true" in any letter case.
bool grantedIn(const Json& permissions, const std::string& screen) {
    const auto it = permissions.find(screen);
    if (it == permissions.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() == 1;
    if (it->is_string()) {
        std::string v = it->get<std::string>();
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
        return v == "true";
    }
    return false;
}

// The account records' projection (list_projection.h): what the credential check, the sign-in and
// the staff list read of each record, worked out once as it is written (qrd_user_access), so that
// no request parses an account's whole record to learn who it is.
const projection::ListLayout& accountRows() {
    static const projection::ListLayout layout = [] {
        projection::ListLayout s;
        s.table = "account_rows";
        s.collections = {kUsersCollection};
        s.columns = {
            {"id", "TEXT NOT NULL", "NEW.id"},
            {"created_at", "TEXT NOT NULL", "NEW.created_at"},
            {"email_key", "TEXT NOT NULL", "qrd_email(COALESCE(json_extract(NEW.data, '$.email'), ''))"},
            {"access", "TEXT", "qrd_user_access(NEW.data)"},
            // NULL for a record that cannot be read: such an account is as one without a record.
            {"shop", "TEXT", "json_extract(access, '$.shop')", true},
            {"link", "TEXT", "json_extract(access, '$.link')", true},
            {"role", "TEXT", "json_extract(access, '$.role')", true},
            {"grants", "TEXT", "json_extract(access, '$.grants')", true},
            {"listed_staff", "INTEGER", "json_extract(access, '$.staff')", true},
            {"owner_type", "INTEGER", "json_extract(access, '$.ownerType')", true},
        };
        s.indexes = {{"by_id", "id"}, {"by_email", "email_key"}, {"staff", "shop, listed_staff, created_at"}};
        return s;
    }();
    return layout;
}

// An account's row: who it is and what it may do.
struct AccountRow {
    std::string shop, link, role;
    Json grants;
};

std::optional<AccountRow> accountRow(Db& db, const std::string& id) {
    const auto rows = db.query("SELECT shop, link, role, grants FROM account_rows WHERE id = ?1 AND access IS NOT NULL"
                               " ORDER BY seq LIMIT 1",
                               {id});
    if (rows.empty()) return std::nullopt;
    Json grants = parseJsonText(dbText(rows[0][3]));
    return AccountRow{dbText(rows[0][0]), dbText(rows[0][1]), dbText(rows[0][2]),
                      grants.is_object() ? std::move(grants) : Json::object()};
}

DecidedAnswer answer(int status, const std::string& message) {
    return DecidedAnswer{status, dumpJson(Json{{"message", message}})};
}

// As the user routes answer for an id without a record, so that ids of other shops cannot be
// told from unknown ones.
DecidedAnswer userNotFound(const std::string& method) {
    if (method == "GET") return DecidedAnswer{200, dumpJson(Json{{"success", false}, {"message", "User not found"}})};
    return answer(404, "User not found");
}

const char* const kSignInRequired = "Sign-in required";
const char* const kSessionExpired = "Session expired: please sign in again";
const char* const kAccessDenied = "Access denied";
const char* const kOtherShop = "This account does not belong to that shop";

struct Resolved {
    std::optional<RequestCaller> caller;
    bool expired = false;
};

// From a request's Authorization header.
Resolved resolveCaller(ServerContext& ctx, const std::string& header) {
    Resolved out;
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return out;
    const std::string token = header.substr(prefix.size());

    RequestCaller caller;
    const IdTokenCheck check = checkIdToken(ctx, token);
    if (check.result == TokenCheck::Valid) {
        caller.uid = check.claims.uid;
        caller.firebase = true;
    } else if (auto staffId = verifyStaffToken(ctx, token)) {
        caller.uid = *staffId;
    } else {
        out.expired = check.result == TokenCheck::Expired || check.result == TokenCheck::Revoked;
        return out;
    }

    auto account = accountRow(ctx.db, caller.uid);
    if (!account) {
        // An owner before its first sign-in has written its record: the owner of its own shop.
        if (!caller.firebase) return out;
        caller.shop = caller.uid;
        caller.role = "owner";
        out.caller = std::move(caller);
        return out;
    }
    caller.shop = account->link.empty() ? caller.uid : account->link;
    caller.role = account->role;
    if (caller.role.empty()) caller.role = caller.firebase ? "owner" : "staff";
    caller.permissions = std::move(account->grants);
    out.caller = std::move(caller);
    return out;
}

// A path without its trailing "/" ("/api/sales/" names what "/api/sales" names).
std::string normalPath(const std::string& path) {
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

// Every value of a key of a query (the target's text after "?", as the request brings it): a key
// sent twice must not slip a second shop past the check.
std::vector<std::string> queryValues(const std::string& query, const std::string& key) {
    std::vector<std::string> out;
    if (query.empty()) return out;
    std::size_t pos = 0;
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(pos, amp - pos);
        const auto eq = pair.find('=');
        if (decodeQueryComponent(pair.substr(0, eq)) == key)
            out.push_back(eq == std::string::npos ? std::string() : decodeQueryComponent(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    return out;
}

std::optional<DecidedAnswer> checkUserPath(ServerContext& ctx, const std::string& method, const std::string& path,
                                           const RequestCaller& caller) {
    static const std::regex userItem(R"(/api/users/([^/]+)(/password)?)");
    std::smatch m;
    if (!std::regex_match(path, m, userItem)) return std::nullopt;
    const std::string id = m[1];
    const bool password = m[2].matched;
    if (method == "POST" && id == "login") return std::nullopt;
    const auto account = accountRow(ctx.db, id);
    if (!account) return std::nullopt; // the route answers for a missing record
    if (account->shop != caller.shop) return userNotFound(method);
    // Staff read their own record and their shop owner's (session set-up, sign-in, currency);
    // the other accounts of the shop are Staff & Branches' business.
    if (id != caller.uid && !caller.manager() && (method != "GET" || id != caller.shop))
        return answer(403, kAccessDenied);
    if (method == "GET") return std::nullopt;
    // The shop's owner record is never removed here, nor its password changed; an admin writes
    // its profile members only (see allowUserUpdate).
    if (id == caller.shop && (method == "DELETE" || password)) return answer(403, kAccessDenied);
    // Nobody removes their own account: the shop would lose the one who manages it.
    if (method == "DELETE" && id == caller.uid) return answer(403, kAccessDenied);
    // Passwords set here are staff passwords; owners and admins change theirs at sign-in.
    if (password && account->role != "staff") return answer(403, kAccessDenied);
    return std::nullopt;
}

// What is decided about a request from its head alone: who sends it (the caller, when its
// credential is taken) and, when it is refused, the answer. Every refusal that needs no body is
// made here, so that the edge gives it before it waits for a body (connections.h) and the guard
// gives the same one to a request that has come whole.
struct HeadDecision {
    std::optional<RequestCaller> caller;
    std::optional<DecidedAnswer> refusal;
};

HeadDecision decideFromHead(ServerContext& ctx, const std::string& method, const std::string& rawPath,
                            const std::string& query, const std::optional<std::string>& authorization) {
    HeadDecision out;
    const std::string path = normalPath(rawPath);

    // The credential is checked against what was last committed, on a read-only connection:
    // another shop's write under way, however long, never holds up a request.
    Resolved resolved = ctx.db.readCommitted([&] { return resolveCaller(ctx, authorization.value_or(std::string())); });
    if (!resolved.caller) {
        out.refusal = answer(401, resolved.expired ? kSessionExpired : kSignInRequired);
        return out;
    }
    out.caller = std::move(resolved.caller);
    const RequestCaller& caller = *out.caller;

    // The shop that the request names: query keys and the gateway's path.
    for (const char* key : {"user_id", "parent_id"})
        for (const auto& named : queryValues(query, key))
            if (!named.empty() && named != caller.shop) {
                out.refusal = answer(403, kOtherShop);
                return out;
            }
    static const std::regex gatewayShop(R"(/api/whatsapp/[^/]+/([^/]+))");
    std::smatch m;
    if (std::regex_match(path, m, gatewayShop) && m[1].str() != caller.shop) {
        out.refusal = answer(403, kOtherShop);
        return out;
    }

    if (!caller.manager()) {
        const AccessRule* rule = ruleFor(method, path);
        if (!rule || rule->who == Who::Managers ||
            (rule->who == Who::Permitted &&
             std::none_of(rule->permissions.begin(), rule->permissions.end(), [&](const char* p) { return caller.granted(p); }))) {
            out.refusal = answer(403, kAccessDenied);
            return out;
        }
        // A new account is made by the shop's managers, or is an owner's own record at its first
        // sign-in, which only a Firebase account makes (allowUserCreate): anyone else is refused
        // whatever the body holds.
        if (method == "POST" && path == "/api/users" && !caller.firebase) {
            out.refusal = answer(403, kAccessDenied);
            return out;
        }
    }
    out.refusal = ctx.db.readCommitted([&] { return checkUserPath(ctx, method, path, caller); });
    return out;
}

// The text after the target's "?" ("" without one).
std::string queryOf(const httplib::Request& req) {
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

std::optional<DecidedAnswer> guard(ServerContext& ctx, const httplib::Request& req) {
    t_requestAccount.clear();
    t_requestShop.clear();
    t_requestCaller.reset();

    if (!needsCredential(req.method, req.path)) return std::nullopt;
    std::optional<std::string> authorization;
    if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
    HeadDecision decided = decideFromHead(ctx, req.method, req.path, queryOf(req), authorization);
    if (decided.caller) {
        t_requestAccount = decided.caller->uid;
        t_requestShop = decided.caller->shop;
        t_requestCaller = std::move(decided.caller);
    }
    return std::move(decided.refusal);
}

void registerTokenControl(ServerContext& ctx) {
    ctx.server.Post("/__control/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const std::string uid = body ? memberText(*body, "uid") : std::string();
        if (uid.empty()) return sendMessage(res, 400, "uid is required");
        std::string email = memberText(*body, "email");
        if (email.empty()) email = uid + "@accounts.invalid";
        const std::int64_t now = authtokens::nowMillis();
        // No usable password: the account exists only to carry tokens.
        ctx.db.exec("INSERT OR IGNORE INTO fb_accounts(uid, email, password_hash, email_verified, valid_since, "
                    "created_at, password_updated_at) VALUES(?1, ?2, '!', 1, 0, ?3, ?3)",
                    {uid, email, now});
        const auto rows = ctx.db.query("SELECT email FROM fb_accounts WHERE uid = ?1", {uid});
        if (rows.empty()) return sendMessage(res, 409, "The e-mail belongs to another account");
        sendJson(res, 200, Json{{"idToken", authtokens::issueIdToken(ctx, uid, dbText(rows[0][0]), true)}});
    });
}

} // namespace

bool RequestCaller::granted(const std::string& permission) const { return manager() || grantedIn(permissions, permission); }

void sqlfn::userAccess(sqlite3_context* c, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) return sqlite3_result_null(c);
    // Parsed as the writer reads what it writes: within the bounds, one record at a time.
    const Json record =
        parseStoredJsonWhileWriting(std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    if (!record.is_object()) return sqlite3_result_null(c);
    Json grants = Json::object();
    const Json permissions = permissionsOf(record);
    for (const char* screen : kRuledScreens)
        if (grantedIn(permissions, screen)) grants[screen] = true;
    const auto type = record.find("account_type");
    const bool typed = type != record.end() && type->is_string();
    Json access = Json::object();
    access["shop"] = shopOfUserRecord(record);
    access["link"] = ownerLinkOf(record);
    access["role"] = roleOf(record);
    access["grants"] = std::move(grants);
    // The staff list shows records whose account_type is the text "staff"; the staff login and
    // sessions are for any record but one whose account_type is the text "owner".
    access["staff"] = typed && type->get_ref<const std::string&>() == "staff" ? 1 : 0;
    access["ownerType"] = typed && type->get_ref<const std::string&>() == "owner" ? 1 : 0;
    const std::string out = dumpJson(access);
    sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

std::optional<std::string> requestShop(const httplib::Request& req) {
    if (!t_requestShop.empty()) return t_requestShop;
    return queryParam(req, "user_id");
}

std::string shopOfUserRecord(const Json& record) {
    const std::string link = ownerLinkOf(record);
    return link.empty() ? memberText(record, "id") : link;
}

bool allowShop(const std::string& named, httplib::Response& res) {
    if (named.empty() || !t_requestCaller || named == t_requestCaller->shop) return true;
    sendMessage(res, 403, kOtherShop);
    return false;
}

bool allowUserCreate(const Json& record, httplib::Response& res) {
    if (!t_requestCaller) return true;
    const RequestCaller& caller = *t_requestCaller;
    const std::string id = memberText(record, "id");
    const std::string link = ownerLinkOf(record);
    if (!id.empty()) {
        // Only the owner's own record at its first sign-in brings an id; a record made for
        // someone else under a chosen id could otherwise claim that person's account.
        if (id == caller.uid && caller.firebase && roleOf(record) == "owner" && link.empty() &&
            !record.contains("subscription") && !record.contains("permissions"))
            return true;
    } else if (caller.manager() && link == caller.shop) {
        return true;
    }
    sendMessage(res, 403, kAccessDenied);
    return false;
}

bool allowUserUpdate(const Json& stored, const Json& changes, httplib::Response& res) {
    if (!t_requestCaller) return true;
    const RequestCaller& caller = *t_requestCaller;
    // The record as it would read after the merge (the store keeps its id whatever is sent).
    Json merged = stored;
    mergeMembers(merged, changes, {"id", "user_id"});
    const std::string id = memberText(stored, "id");
    bool refused = shopOfUserRecord(merged) != caller.shop;
    // An account keeps its role and shop, whoever writes it: the staff form writes "staff" for
    // every account it edits, which must never demote an admin.
    refused = refused || roleOf(merged) != roleOf(stored) || ownerLinkOf(merged) != ownerLinkOf(stored);
    // The owner's record, written by someone else (the shop's admin editing the profile), takes
    // profile members only.
    const bool ownersRecordByAnother = id == caller.shop && id != caller.uid;
    if (!caller.manager() || ownersRecordByAnother) {
        // Role, owner link, permissions and id are the shop managers' to write; a member sent
        // with the value it already has changes nothing and passes.
        for (const char* key : kManagedUserMembers) {
            const auto it = changes.find(key);
            if (it == changes.end()) continue;
            const auto was = stored.find(key);
            if (was == stored.end() || *was != *it) refused = true;
        }
        if (changes.contains("password")) refused = true;
    }
    if (!refused) return true;
    sendMessage(res, 403, kAccessDenied);
    return false;
}

std::optional<std::pair<int, std::string>> refusedFromHead(ServerContext& ctx, const std::string& method, const std::string& path,
                                                           const std::string& query,
                                                           const std::optional<std::string>& authorization) {
    if (!needsCredential(method, path)) return std::nullopt;
    HeadDecision decided = decideFromHead(ctx, method, path, query, authorization);
    if (!decided.refusal) return std::nullopt;
    return std::pair{decided.refusal->status, std::move(decided.refusal->body)};
}

bool needsCredential(const std::string& method, const std::string& path) {
    const std::string normal = normalPath(path);
    return normal.rfind("/api/", 0) == 0 && !(method == "POST" && normal == "/api/users/login");
}

void registerAuthGuard(ServerContext& ctx) {
    projection::install(ctx.db, accountRows());
    compiledRules(); // compiled once, before the first request
    PipelineStep step;
    step.before = [&ctx](const httplib::Request& req) { return guard(ctx, req); };
    ctx.pipeline.add(std::move(step));
    if (ctx.control.enabled()) registerTokenControl(ctx);
}
