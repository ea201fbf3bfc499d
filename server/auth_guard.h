#pragma once

// Who sent a request, and what that account may do.
//
// Every path under /api/ (the messaging gateway's included) needs "Authorization: Bearer" with
// a valid Firebase ID token or staff session token; only the staff login is open. The shop and
// the role come from the backend's own user records, never from the request: a request that
// names another shop (`user_id`, `parent_id`, a gateway shop id) is refused with 403, and a
// record of another shop answers as a missing one. What a staff account may reach follows from
// the screens that its permission map opens (the table in auth_guard.cpp).
//
// The guard runs before routing, where the body has not been read yet; the handlers that take a
// shop or an account from a body call the checks below.
#include "json_util.h"

#include <httplib.h>

#include <optional>
#include <string>
#include <utility>

struct ServerContext;

// The verified account of the request being served.
struct RequestCaller {
    std::string uid;  // the account: a Firebase user id or a staff record's id
    std::string shop; // the owner id of the shop it belongs to
    std::string role; // "owner", "admin", "staff", ...
    Json permissions = Json::object(); // the staff permission map
    bool firebase = false;             // signed in with a Firebase ID token

    bool manager() const { return role == "owner" || role == "admin"; }
    bool granted(const std::string& permission) const;
};

// Set by the guard for every request under /api/ that passed it; empty/nullopt otherwise.
inline thread_local std::optional<RequestCaller> t_requestCaller;
inline thread_local std::string t_requestShop;

// The shop a request acts for: the guard's, else the query's `user_id`; nullopt when neither.
std::optional<std::string> requestShop(const httplib::Request& req);

// Adds the guard to the pipeline; register it before the idempotent writes, whose keys are kept
// per verified account. With test control on it also adds POST /__control/token {"uid"} ->
// {"idToken"}: an ID token for an account of that id (made when missing), so that tests can
// act for the shops they name.
void registerAuthGuard(ServerContext& ctx);
// Whether a request needs a credential (every path under /api/ but the staff login). Without one
// it is refused from its head, its body unread.
bool needsCredential(const std::string& method, const std::string& path);
// The guard's answer to a request decided from its head alone: its method, its path as the
// router reads it, its query (the target's text after "?", as the request brings it) and its
// Authorization header (nullopt without one). Nullopt when the head leaves the request to go on
// (a path that needs no credential included), else the status and JSON body the guard answers:
// 401 for a credential it does not take, 403 for a caller its route refuses whatever the body
// holds (another shop named in the path or the query, a path outside the staff member's
// permissions, an account record that is not the caller's to write). Reads what was last
// committed, on read-only connections. The edge asks it from a request's head before it waits for
// a larger body than a request without a credential may bring (connections.h), so a refused
// caller's body is never awaited.
std::optional<std::pair<int, std::string>> refusedFromHead(ServerContext& ctx, const std::string& method, const std::string& path,
                                                           const std::string& query,
                                                           const std::optional<std::string>& authorization);

// The shop that a user record belongs to: its owner link (the first of branch_id, branchId,
// parent_id, parentId, owner_id, ownerId that is present, not empty and not "null"), else its id.
std::string shopOfUserRecord(const Json& record);

// A shop named by a request's body: answers 403 and false when it is not the caller's shop.
// An empty name, or a request that the guard did not see, passes.
bool allowShop(const std::string& named, httplib::Response& res);

// Body rules of the user records (the guard has already checked the path). Both take the
// record's members as the store will keep them (see normaliseUserMembers in routes_users.cpp):
// every spelling of a member already mapped to its one stored name.
// POST /api/users: an owner's first sign-in (its own id, "owner", no owner link, no permissions)
// or a record of the caller's shop written by an owner or admin.
bool allowUserCreate(const Json& record, httplib::Response& res);
// PUT /api/users/{id}: nobody changes their own role or owner link, a record stays in the
// caller's shop, and role, owner link, permissions, id and password are changed only by an owner
// or admin.
bool allowUserUpdate(const Json& stored, const Json& changes, httplib::Response& res);
// What the credential check, the staff login and sessions, the e-mail check and the staff list
// read of the account records is kept beside them in `account_rows` (a projection, list_projection.h,
// worked out once as each record is written): id, created_at, email_key (qrd_email of its e-mail),
// shop, link (its owner link), role, grants (the screens its permission map opens, as
// {"POS":true,...}), listed_staff (its account_type is the text "staff") and owner_type (the text
// "owner"); shop, link, role and grants are NULL for a record that cannot be read. No request
// parses a whole account record to learn who sent it.
