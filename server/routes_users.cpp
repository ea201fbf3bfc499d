// Account records and device registration:
//   POST /api/users              creates the record under the `id` that the body brings (else a new
//                                one): 201 {"success":true,"data":record}; 409 when the id is taken
//   GET  /api/users/{id}         the record; an id without a record answers 200 with
//                                {"success":false,"message":"User not found"} (no `account_type`)
//   PUT  /api/users/{id}         merges the body's members: 200 {"success":true,"data":record};
//                                404 when there is no record
//   GET  /api/users?parent_id=   {"success":true,"data":[...]}: the shop's staff accounts whose
//                                owner link is `parent_id`, oldest first, the first 10,000 (400
//                                without `parent_id`)
//   PUT  /api/users/{id}/password {"password"} -> {"success":true}; 400 under 6 characters
//   DELETE /api/users/{id}       removes the record and its password hash: 200 {"success":true}
//   POST /api/device/register    {"user_id","device_id"} -> {"success":true,"prefix":"D01"}: one
//                                prefix per device of a shop, the same one when asked again
// The application writes camel-case members (accountType, shopName, branchId...); records are kept
// and answered in snake case (account_type, shop_name, branch_id...), as the readers expect. The
// members are renamed first and the access rules then see the record as it will be kept (see
// user_members.h); a body naming one member twice in two spellings is refused with 400.
// A `password` is never kept in the record: only its salted hash, in a table of its own.
// An e-mail address belongs to one account, owner or staff: another account's answers 409
// {"message":"EMAIL_EXISTS"}.
// Who may create or change which record, and for which shop, is the auth guard's rule.
#include "auth_guard.h"
#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "paging.h"
#include "record_stream.h"
#include "store.h"
#include "user_members.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace {

const char* const kEmailExists = "EMAIL_EXISTS";

// The salted hash of a password, made before the database is held (hashing is slow).
std::optional<std::string> passwordHash(const std::optional<std::string>& password) {
    if (!password) return std::nullopt;
    return authtokens::hashPassword(*password);
}

std::string emailOf(const Json& record) {
    const auto it = record.find("email");
    return it == record.end() ? std::string() : valueText(*it);
}

void storePassword(Db& db, const std::string& id, const std::optional<std::string>& hash) {
    if (!hash) return;
    db.exec("INSERT INTO user_passwords (id, hash) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET hash = excluded.hash",
            {id, *hash});
}

// Every new password has at least six characters, blanks around it not counted.
bool passwordTooShort(const std::string& password) { return trimmed(password).size() < 6; }
const char* const kPasswordTooShort = "Password should be at least 6 characters";

std::string nonEmptyText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

} // namespace

void registerUserRoutes(ServerContext& ctx) {
    ctx.db.execScript(R"(
        CREATE TABLE IF NOT EXISTS user_passwords (
            id   TEXT PRIMARY KEY,
            hash TEXT NOT NULL
        );
        CREATE TABLE IF NOT EXISTS devices (
            user_id    TEXT NOT NULL,
            device_id  TEXT NOT NULL,
            prefix     TEXT NOT NULL,
            created_at TEXT NOT NULL,
            PRIMARY KEY (user_id, device_id)
        );
    )");
    Store& store = ctx.store;
    Db& db = ctx.db;

    ctx.server.Post("/api/users", [&store, &db](const httplib::Request& req, httplib::Response& res) {
        const auto body = recordBody(req, res, kUsersCollection);
        if (!body) return;
        UserMembers members = normaliseUserMembers(*body);
        if (!members.error.empty()) return sendMessage(res, 400, members.error);
        if (const std::string problem = membersBoundProblem(kUsersCollection, members.record); !problem.empty())
            return sendMessage(res, 400, problem);
        if (!allowUserCreate(members.record, res)) return;
        if (members.password && passwordTooShort(*members.password)) return sendMessage(res, 400, kPasswordTooShort);
        const auto hash = passwordHash(members.password);
        try {
            const std::optional<Json> record = db.transaction([&]() -> std::optional<Json> {
                if (emailInUse(db, emailOf(members.record), valueText(members.record.value("id", Json()))))
                    return std::nullopt;
                Json created = store.create(kUsersCollection, std::move(members.record));
                storePassword(db, valueText(created["id"]), hash);
                return created;
            });
            if (!record) return sendMessage(res, 409, kEmailExists);
            sendJson(res, 201, Json{{"success", true}, {"data", publicUserRecord(*record)}});
        } catch (const StoreConflict&) {
            sendMessage(res, 409, "A user with this id already exists");
        }
    });

    ctx.server.Get("/api/users", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string parent = req.get_param_value("parent_id");
        if (parent.empty()) return sendMessage(res, 400, "parent_id is required");
        // The staff records whose shop is this one (the guard has already refused another shop's
        // id), in creation order, found by what is kept beside each record (auth_guard.h); the
        // largest page of them (paging.h), far more accounts than a shop has.
        const auto rows = db.query("SELECT seq FROM account_rows INDEXED BY account_rows_staff"
                                   " WHERE shop = ?1 AND listed_staff = 1 AND id <> ?1 ORDER BY created_at, seq LIMIT ?2",
                                   {parent, static_cast<std::int64_t>(kMaxPageLimit)});
        recordstream::Answer answer;
        answer.collection = kUsersCollection;
        for (const auto& row : rows) answer.seqs.push_back(dbInt(row[0]));
        answer.shape = [](Json& record, ParseRoom&) { record = publicUserRecord(std::move(record)); };
        answer.before = Json{{"success", true}};
        recordstream::send(res, db, std::move(answer));
    });

    ctx.server.Put(R"(/api/users/([^/]+)/password)", [&store, &db](const httplib::Request& req,
                                                                    httplib::Response& res) {
        const auto body = bodyObject(req, res);
        if (!body) return;
        const auto it = body->find("password");
        if (it == body->end() || !it->is_string()) return sendMessage(res, 400, "password is required");
        const std::string password = it->get<std::string>();
        if (passwordTooShort(password)) return sendMessage(res, 400, kPasswordTooShort);
        const std::string id = req.matches[1];
        if (!store.get(kUsersCollection, id)) return sendMessage(res, 404, "User not found");
        const auto hash = passwordHash(password);
        db.transaction([&] { storePassword(db, id, hash); });
        sendJson(res, 200, Json{{"success", true}});
    });

    ctx.server.Delete(R"(/api/users/([^/]+))", [&store, &db](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        const bool removed = db.transaction([&] {
            if (!store.remove(kUsersCollection, id)) return false;
            db.exec("DELETE FROM user_passwords WHERE id = ?", {id});
            return true;
        });
        if (!removed) return sendMessage(res, 404, "User not found");
        sendJson(res, 200, Json{{"success", true}});
    });

    ctx.server.Get(R"(/api/users/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
        const auto record = store.get(kUsersCollection, req.matches[1]);
        // Sign-in tells a new owner by an answer without `account_type`, not by a 404.
        if (!record) return sendJson(res, 200, Json{{"success", false}, {"message", "User not found"}});
        sendJson(res, 200, publicUserRecord(*record));
    });

    ctx.server.Put(R"(/api/users/([^/]+))", [&store, &db](const httplib::Request& req, httplib::Response& res) {
        const auto body = recordBody(req, res, kUsersCollection);
        if (!body) return;
        UserMembers members = normaliseUserMembers(*body);
        if (!members.error.empty()) return sendMessage(res, 400, members.error);
        if (const std::string problem = membersBoundProblem(kUsersCollection, members.record); !problem.empty())
            return sendMessage(res, 400, problem);
        const std::string id = req.matches[1];
        const auto stored = store.get(kUsersCollection, id);
        if (!stored) return sendMessage(res, 404, "User not found");
        Json changes = members.record;
        if (members.password) changes["password"] = true; // the rules only ask whether one is set
        if (!allowUserUpdate(*stored, changes, res)) return;
        const auto hash = passwordHash(members.password);
        bool emailTaken = false;
        const auto record = db.transaction([&]() -> std::optional<Json> {
            if (emailInUse(db, emailOf(members.record), id)) {
                emailTaken = true;
                return std::nullopt;
            }
            auto updated = store.update(kUsersCollection, id, members.record);
            if (updated) storePassword(db, id, hash);
            return updated;
        });
        if (emailTaken) return sendMessage(res, 409, kEmailExists);
        if (!record) return sendMessage(res, 404, "User not found");
        sendJson(res, 200, Json{{"success", true}, {"data", publicUserRecord(*record)}});
    });

    ctx.server.Post("/api/device/register", [&db](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req, res);
        if (!body) return;
        const std::string userId = nonEmptyText(*body, "user_id");
        const std::string deviceId = nonEmptyText(*body, "device_id");
        if (userId.empty() || deviceId.empty()) return sendMessage(res, 400, "user_id and device_id are required");
        if (!allowShop(userId, res)) return;
        const std::string prefix = db.transaction([&] {
            const auto known =
                db.query("SELECT prefix FROM devices WHERE user_id = ? AND device_id = ?", {userId, deviceId});
            if (!known.empty()) return dbText(known[0][0]);
            const auto count = db.query("SELECT COUNT(*) FROM devices WHERE user_id = ?", {userId});
            char buf[32];
            std::snprintf(buf, sizeof buf, "D%02lld", static_cast<long long>(dbInt(count[0][0]) + 1));
            db.exec("INSERT INTO devices (user_id, device_id, prefix, created_at) VALUES (?, ?, ?, ?)",
                    {userId, deviceId, std::string(buf), nowIso()});
            return std::string(buf);
        });
        sendJson(res, 200, Json{{"success", true}, {"prefix", prefix}});
    });
}
