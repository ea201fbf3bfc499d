// Account records and device registration:
//   POST /api/users              creates the record under the `id` that the body brings (else a new
//                                one): 201 {"success":true,"data":record}; 409 when the id is taken
//   GET  /api/users/{id}         the record; an id without a record answers 200 with
//                                {"success":false,"message":"User not found"} (no `account_type`)
//   PUT  /api/users/{id}         merges the body's members: 200 {"success":true,"data":record};
//                                404 when there is no record
//   POST /api/device/register    {"user_id","device_id"} -> {"success":true,"prefix":"D01"}: one
//                                prefix per device of a shop, the same one when asked again
// The application writes camel-case members (accountType, shopName, branchId...); records are kept
// and answered in snake case (account_type, shop_name, branch_id...), as the readers expect.
// A `password` is never kept in the record: only its salted hash, in a table of its own.
// Who may create or change which record, and for which shop, is the auth guard's rule.
#include "auth_guard.h"
#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "store.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace {

const char* const kUsers = "users";

// "shopContactNumber" -> "shop_contact_number", "userID" -> "user_id"; snake-case names stay.
std::string snakeCase(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = name[i];
        if (std::isupper(c)) {
            const bool afterLower = i > 0 && (std::islower(static_cast<unsigned char>(name[i - 1])) ||
                                              std::isdigit(static_cast<unsigned char>(name[i - 1])));
            const bool endsRun = i > 0 && std::isupper(static_cast<unsigned char>(name[i - 1])) &&
                                 i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
            if ((afterLower || endsRun) && !out.empty() && out.back() != '_') out += '_';
            out += static_cast<char>(std::tolower(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The body's members in snake case, in the order sent, without the password.
Json toRecordMembers(const Json& body) {
    Json out = Json::object();
    for (const auto& [key, value] : body.items()) {
        if (key == "password") continue;
        out[snakeCase(key)] = value;
    }
    return out;
}

// The salted hash of the body's password, made before the database is held (hashing is slow).
std::optional<std::string> passwordHash(const Json& body) {
    const auto it = body.find("password");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return authtokens::hashPassword(it->get<std::string>());
}

void storePassword(Db& db, const std::string& id, const std::optional<std::string>& hash) {
    if (!hash) return;
    db.exec("INSERT INTO user_passwords (id, hash) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET hash = excluded.hash",
            {id, *hash});
}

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
        const auto body = bodyObject(req);
        if (!body) return sendMessage(res, 400, "The body must be a JSON object");
        if (!allowUserCreate(*body, res)) return;
        const auto hash = passwordHash(*body);
        try {
            const Json record = db.transaction([&] {
                Json created = store.create(kUsers, toRecordMembers(*body));
                storePassword(db, valueText(created["id"]), hash);
                return created;
            });
            sendJson(res, 201, Json{{"success", true}, {"data", record}});
        } catch (const StoreConflict&) {
            sendMessage(res, 409, "A user with this id already exists");
        }
    });

    ctx.server.Get(R"(/api/users/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
        const auto record = store.get(kUsers, req.matches[1]);
        // Sign-in tells a new owner by an answer without `account_type`, not by a 404.
        if (!record) return sendJson(res, 200, Json{{"success", false}, {"message", "User not found"}});
        sendJson(res, 200, *record);
    });

    ctx.server.Put(R"(/api/users/([^/]+))", [&store, &db](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req);
        if (!body) return sendMessage(res, 400, "The body must be a JSON object");
        const std::string id = req.matches[1];
        const auto stored = store.get(kUsers, id);
        if (!stored) return sendMessage(res, 404, "User not found");
        if (!allowUserUpdate(*stored, *body, res)) return;
        const auto hash = passwordHash(*body);
        const auto record = db.transaction([&] {
            auto updated = store.update(kUsers, id, toRecordMembers(*body));
            if (updated) storePassword(db, id, hash);
            return updated;
        });
        if (!record) return sendMessage(res, 404, "User not found");
        sendJson(res, 200, Json{{"success", true}, {"data", *record}});
    });

    ctx.server.Post("/api/device/register", [&db](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req);
        if (!body) return sendMessage(res, 400, "The body must be a JSON object");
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
