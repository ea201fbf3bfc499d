// Staff login:
//   POST /api/users/login   {"email","password"}
//     a staff account (a user record that is not an owner's and has a password) whose password
//     matches: 200 {"isStaff":true,"data":record,"token":staff session token}
//     a known staff e-mail with another password: 401 {"message":"Incorrect password"}
//     any other e-mail: 200 {"isStaff":false}, so the application goes on to the owner's
//     Firebase sign-in (an error answer here would end sign-in before that is tried)
//     after a few wrong passwords in a row for one address: 429 with Retry-After for a while
//     (see sign_in_throttle.h)
// E-mails are compared as normalisedEmail reads them (letter case and blanks around them aside). Passwords are checked against their
// salted hashes (kept by the user routes) and are never logged or answered.
#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "sign_in_throttle.h"
#include "staff_tokens.h"
#include "store.h"
#include "user_members.h"

namespace {

void tooManyAttempts(httplib::Response& res, long long waitSeconds) {
    res.set_header("Retry-After", std::to_string(waitSeconds));
    sendMessage(res, 429, "TOO_MANY_ATTEMPTS_TRY_LATER : Too many unsuccessful sign-in attempts. Try again later.");
}

} // namespace

void registerLoginRoutes(ServerContext& ctx) {
    stafftokens::setUp(ctx);
    signinthrottle::setUp(ctx);

    ctx.server.Post("/api/users/login", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req, res);
        if (!body) return;
        const auto email = body->find("email");
        const auto password = body->find("password");
        if (email == body->end() || !email->is_string() || password == body->end() || !password->is_string())
            return sendMessage(res, 400, "email and password must be texts");
        const std::string wanted = normalisedEmail(email->get<std::string>());
        if (wanted.empty()) return sendJson(res, 200, Json{{"isStaff", false}});
        if (const long long wait = signinthrottle::lockedFor(wanted)) return tooManyAttempts(res, wait);

        // The account with this e-mail that can log in here. An address belongs to one account:
        // where older data holds it twice, the oldest record counts, and one hash is checked.
        const auto rows = ctx.db.query("SELECT a.id, p.hash FROM account_rows a JOIN user_passwords p ON p.id = a.id"
                                       " WHERE a.email_key = ?1 AND a.owner_type = 0 ORDER BY a.seq LIMIT 1",
                                       {wanted});
        if (rows.empty()) return sendJson(res, 200, Json{{"isStaff", false}});

        // The lock is looked at again as the attempt is counted: sign-ins of the address that
        // came at once may have used up its attempts meanwhile.
        signinthrottle::Attempt attempt(wanted);
        if (const long long wait = attempt.refused()) return tooManyAttempts(res, wait);
        const std::string given = password->get<std::string>();
        // The record is read once the password is right: a wrong one costs no parse of it.
        const bool right = authtokens::checkPassword(given, dbText(rows[0][1]));
        const std::optional<Json> record = right ? ctx.store.get(kUsersCollection, dbText(rows[0][0])) : std::nullopt;
        if (!right || !record) {
            attempt.failed();
            return sendMessage(res, 401, "Incorrect password");
        }
        attempt.succeeded();
        const std::string id = valueText(record->value("id", Json()));
        Json answer = Json::object();
        answer["isStaff"] = true;
        answer["data"] = publicUserRecord(*record);
        answer["token"] = stafftokens::issue(ctx, id);
        sendJson(res, 200, answer);
    });
}
