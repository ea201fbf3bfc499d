// The messaging gateway, simulated: per-shop link state, message sending, the cloud copy of the
// message templates and the eye check-up reminder run.
//   GET  /api/whatsapp/status/{shop}       {"status","is_active","phone_number"}
//   POST /api/whatsapp/qr/{shop}           {"success","status","qr_code": PNG data URL, or null when linked}
//   POST /api/whatsapp/pair/{shop}         body {"phone_number"} -> {"success","pairing_code":"ABCD-EFGH"}
//   POST /api/whatsapp/disconnect/{shop}   unlinks -> {"success":true,"status":"DISCONNECTED"}
//   POST /api/whatsapp/send                body {"shop_id","phone_number","message"} -> {"success":true,...};
//                                          409 when the shop is not linked
//   GET  /api/whatsapp/templates/{shop}    {"success":true,"templates":{receipt,ready,completion,repair,checkup},
//                                          "too_long":[the members stored past a template's bound, read as null]}
//   POST /api/whatsapp/templates/{shop}    the same five members; a null or missing one stays as it was
//   POST /api/whatsapp/send-checkup-reminders/{shop}
//        {"success":true,"sent_count","total_eligible","message"}: one reminder per customer whose
//        latest glasses order (collection "prescriptions") is three months old or older, not cancelled
//        (cancelled_orders.h), and not reminded yet for that order; 409 when the shop is not linked.
//        One run of a shop at a time: while one is under way, another is answered 429 with
//        Retry-After.
// What these routes store is bounded by its kind where it is written (stored_texts.h): a template,
// a message, a phone number; a text past its bound is answered 400 naming it, nothing kept.
// With test control on:
//   POST /__control/whatsapp/state         {"shop_id","status","is_active"?,"phone_number"?} forces a state
//   POST /__control/whatsapp/link/{shop}   completes a pending QR scan or pairing, as the phone would
//                                          (body {"phone_number"} optional; 409 when nothing is pending)
//   GET  /__control/whatsapp/messages      every message sent, oldest first (?shop_id= to filter); a
//                                          check-up reminder's text made from its run's template
#include "auth_guard.h"
#include "cancelled_orders.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "json_util.h"
#include "qr_png.h"
#include "store.h"
#include "stored_texts.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace {

const char* const kTemplateMembers[] = {"receipt", "ready", "completion", "repair", "checkup"};

const char* const kDefaultCheckup =
    "Dear {customer_name}! 👓✨\n\nIt has been 3 months since your last eyesight checkup at {shop_name}.\n"
    "Regular eye exams ensure healthy vision and optimal visual clarity.\n\nVisit us today for a routine eye "
    "re-test! Thank you.";

struct Link {
    std::string status = "DISCONNECTED";
    bool active = false;
    std::optional<std::string> phone;
    std::string pending; // "", "qr" or "pair"
    std::string pairPhone;
};

void createTables(Db& db) {
    db.execScript(R"(
        CREATE TABLE IF NOT EXISTS whatsapp_links (
            shop_id      TEXT PRIMARY KEY,
            status       TEXT NOT NULL,
            is_active    INTEGER NOT NULL DEFAULT 0,
            phone_number TEXT,
            pending      TEXT NOT NULL DEFAULT '',
            pair_phone   TEXT NOT NULL DEFAULT '',
            updated_at   TEXT NOT NULL DEFAULT ''
        );
        CREATE TABLE IF NOT EXISTS whatsapp_templates (
            shop_id    TEXT PRIMARY KEY,
            receipt    TEXT,
            ready      TEXT,
            completion TEXT,
            repair     TEXT,
            checkup    TEXT
        );
        CREATE TABLE IF NOT EXISTS whatsapp_messages (
            seq          INTEGER PRIMARY KEY AUTOINCREMENT,
            shop_id      TEXT NOT NULL,
            phone_number TEXT NOT NULL,
            message      TEXT NOT NULL,
            kind         TEXT NOT NULL,
            order_id     TEXT NOT NULL DEFAULT '',
            sent_at      TEXT NOT NULL
        );
        CREATE INDEX IF NOT EXISTS whatsapp_messages_by_shop ON whatsapp_messages (shop_id, kind, order_id);
        CREATE TABLE IF NOT EXISTS whatsapp_reminder_runs (
            id         INTEGER PRIMARY KEY AUTOINCREMENT,
            shop_id    TEXT NOT NULL,
            template   TEXT NOT NULL,
            shop_name  TEXT NOT NULL,
            started_at TEXT NOT NULL
        );
    )");
    // A check-up reminder names its run (its template, once); one sent by an earlier version
    // holds its whole text and no run.
    if (db.query("SELECT 1 FROM pragma_table_info('whatsapp_messages') WHERE name = 'run_id'").empty())
        db.execScript("ALTER TABLE whatsapp_messages ADD COLUMN run_id INTEGER");
}

Link loadLink(Db& db, const std::string& shop) {
    Link link;
    const auto rows =
        db.query("SELECT status, is_active, phone_number, pending, pair_phone FROM whatsapp_links WHERE shop_id = ?",
                 {shop});
    if (rows.empty()) return link;
    link.status = dbText(rows[0][0]);
    link.active = dbInt(rows[0][1]) != 0;
    if (!std::holds_alternative<std::nullptr_t>(rows[0][2])) link.phone = dbText(rows[0][2]);
    link.pending = dbText(rows[0][3]);
    link.pairPhone = dbText(rows[0][4]);
    return link;
}

// Writes what `link` changes of `stored`, the shop's link as loadLink read it in the same
// transaction: only those columns (and the time) are written, so that a text an earlier version
// stored past its bound (a phone number) holds up no change that leaves it as it is. A shop
// without a row is given one as loadLink reads a missing one first.
void saveLink(Db& db, const std::string& shop, const Link& stored, const Link& link) {
    db.exec("INSERT OR IGNORE INTO whatsapp_links (shop_id, status) VALUES (?1, ?2)", {shop, Link{}.status});
    std::string sets = "updated_at = ?2";
    std::vector<DbValue> values{shop, nowIso()};
    const auto set = [&](const char* column, DbValue value) {
        values.push_back(std::move(value));
        sets += std::string(", ") + column + " = ?" + std::to_string(values.size());
    };
    if (link.status != stored.status) set("status", link.status);
    if (link.active != stored.active) set("is_active", std::int64_t(link.active ? 1 : 0));
    if (link.phone != stored.phone) set("phone_number", link.phone ? DbValue(*link.phone) : DbValue(nullptr));
    if (link.pending != stored.pending) set("pending", link.pending);
    if (link.pairPhone != stored.pairPhone) set("pair_phone", link.pairPhone);
    db.exec("UPDATE whatsapp_links SET " + sets + " WHERE shop_id = ?1", values);
}

bool isLinked(const Link& link) { return link.active || link.status == "CONNECTED" || link.status == "RESTORED"; }

Json statusJson(const Link& link) {
    Json out = Json::object();
    out["status"] = link.status;
    out["is_active"] = link.active;
    out["phone_number"] = link.phone ? Json(*link.phone) : Json(nullptr);
    return out;
}

std::string digitsOf(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// A text member of a body; nullopt when missing or not a text.
std::optional<std::string> textMember(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string pairingCode() {
    // No 0/O or 1/I: the code is read off a screen and typed on a phone.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    std::string code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code += '-';
        code += alphabet[pick(rng)];
    }
    return code;
}

// The shop's templates; one stored longer than a template may be (by an earlier version) is read as
// none, as a record larger than its kind is, so that no answer holds more than the bounds allow.
// `too_long` names those, so that the shop's editor can say why its text is not used.
Json templatesAnswer(Db& db, const std::string& shop) {
    Json templates = Json::object();
    Json tooLong = Json::array();
    std::string columns;
    for (const char* member : kTemplateMembers)
        columns += std::string(columns.empty() ? "" : ", ") + "CASE WHEN length(CAST(" + member + " AS BLOB)) <= ?1 THEN " +
                   member + " END, length(CAST(" + member + " AS BLOB)) > ?1";
    const auto rows = db.query("SELECT " + columns + " FROM whatsapp_templates WHERE shop_id = ?2",
                               {static_cast<std::int64_t>(storedtexts::kTemplateBytes), shop});
    for (std::size_t i = 0; i < std::size(kTemplateMembers); ++i) {
        if (rows.empty() || std::holds_alternative<std::nullptr_t>(rows[0][2 * i])) templates[kTemplateMembers[i]] = nullptr;
        else templates[kTemplateMembers[i]] = dbText(rows[0][2 * i]);
        if (!rows.empty() && dbInt(rows[0][2 * i + 1]) == 1) tooLong.push_back(kTemplateMembers[i]);
    }
    return Json{{"success", true}, {"templates", std::move(templates)}, {"too_long", std::move(tooLong)}};
}

void recordMessage(Db& db, const std::string& shop, const std::string& phone, const std::string& message,
                   const std::string& kind, const std::string& orderId) {
    db.exec("INSERT INTO whatsapp_messages (shop_id, phone_number, message, kind, order_id, sent_at)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {shop, phone, message, kind, orderId, nowIso()});
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "yyyy-mm-dd" three calendar months before today (UTC); the last day of the month when that
// day does not exist (31 May -> 28/29 Feb).
std::string checkupCutoff() {
    using namespace std::chrono;
    const year_month_day today{floor<days>(serverNow())};
    year_month_day cutoff = today - months{3};
    if (!cutoff.ok()) cutoff = year_month_day_last{cutoff.year(), month_day_last{cutoff.month()}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(cutoff.year()), unsigned(cutoff.month()),
                  unsigned(cutoff.day()));
    return buf;
}

// The order's day as "yyyy-mm-dd": from `date` ("yyyy-MM-dd HH:mm:ss"), else `created_at`.
std::optional<std::string> orderDay(const Json& order) {
    for (const char* key : {"date", "created_at"}) {
        const auto text = textMember(order, key);
        if (!text || text->size() < 10) continue;
        const std::string day = text->substr(0, 10);
        bool shaped = true;
        for (std::size_t i = 0; i < 10; ++i)
            shaped = shaped && (i == 4 || i == 7 ? day[i] == '-' : day[i] >= '0' && day[i] <= '9');
        if (shaped) return day;
    }
    return std::nullopt;
}

// What the gateway knows of the shop from its account record: its name and dialling code.
struct ShopInfo {
    std::string name = "Our Store";
    std::string countryCode = "92";
};

ShopInfo shopInfoOf(Store& store, const std::string& shop) {
    ShopInfo info;
    if (const auto user = store.get("users", shop)) {
        for (const char* key : {"shopName", "shop_name"}) {
            const auto name = textMember(*user, key);
            if (name && !name->empty()) {
                info.name = *name;
                break;
            }
        }
        // The user routes keep the record in snake case (country_code); older records may still
        // hold the camel-case spelling.
        for (const char* key : {"country_code", "countryCode"}) {
            const auto it = user->find(key);
            if (it == user->end()) continue;
            const std::string code = digitsOf(valueText(*it));
            if (!code.empty()) {
                info.countryCode = code;
                break;
            }
        }
    }
    return info;
}

// Customers' numbers as typed in orders, in international digits (the application's rule).
std::string internationalDigits(const std::string& typed, const std::string& countryCode) {
    std::string text = typed;
    const auto first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? "" : text.substr(first);
    if (text.rfind('+', 0) == 0) text.erase(0, 1);
    else if (text.rfind("00", 0) == 0) text.erase(0, 2);
    const std::string digits = digitsOf(text);
    if (digits.empty()) return {};
    if (digits[0] == '0') return countryCode + digits.substr(1);
    if (digits.size() > 10 || digits.rfind(countryCode, 0) == 0) return digits;
    return countryCode + digits;
}

// A shop's reminder runs go one at a time: while one is under way, another of the shop is
// refused rather than kept waiting, so that one shop's runs never hold the workers that every
// shop's requests need.
class ShopRunTurn {
public:
    explicit ShopRunTurn(std::string shop) : m_shop(std::move(shop)) {
        std::lock_guard lock(mutex());
        m_taken = running().insert(m_shop).second;
    }
    ~ShopRunTurn() {
        if (!m_taken) return;
        std::lock_guard lock(mutex());
        running().erase(m_shop);
    }
    ShopRunTurn(const ShopRunTurn&) = delete;
    ShopRunTurn& operator=(const ShopRunTurn&) = delete;
    // False when another run of the shop is under way.
    bool taken() const { return m_taken; }
    // The runs under way, for the activity report.
    static Json report() {
        std::lock_guard lock(mutex());
        return Json(running().size());
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& running() {
        static std::set<std::string> shops;
        return shops;
    }
    std::string m_shop;
    bool m_taken = false;
};

constexpr int kRunUnderWayRetryAfterSeconds = 5;

// The message a check-up reminder stands for: the run's template with the customer's and the
// shop's names in it.
std::string reminderText(std::string tpl, const std::string& customer, const std::string& shopName) {
    for (const char* key : {"{customer_name}", "{customerName}"}) replaceAll(tpl, key, customer);
    for (const char* key : {"{shop_name}", "{shopName}"}) replaceAll(tpl, key, shopName);
    return tpl;
}

// The reminders are sent without holding the database's writer for the shop's history: the shop's
// orders are read on a read-only connection, one at a time, newest first, and of each only its
// day, its row and whether it was cancelled is kept, in a temporary table of the writing
// connection (on file once past the page cache) filled a few hundred rows to a short transaction:
// a shop's orders and customers grow without bound. The customers due are then reminded a page at
// a time, each page one short transaction that reads its orders again as they are now. A reminder
// keeps its order, its number and its run; the run keeps the template and the shop's name once,
// so a run writes no copy of the template per customer.
Json runCheckupReminders(ServerContext& ctx, const std::string& shop) {
    const ShopInfo shopInfo = shopInfoOf(ctx.store, shop);
    static std::atomic<std::int64_t> runs{0};
    const std::int64_t run = ++runs;

    ctx.db.exec("CREATE TEMP TABLE IF NOT EXISTS checkup_latest (run INTEGER NOT NULL, phone TEXT NOT NULL,"
                " day TEXT NOT NULL, seq INTEGER NOT NULL, cancelled INTEGER NOT NULL, PRIMARY KEY (run, phone))");
    struct Cleared {
        Db& db;
        std::int64_t run;
        ~Cleared() {
            try {
                db.exec("DELETE FROM temp.checkup_latest WHERE run = ?", {run});
            } catch (...) {
            }
        }
    } cleared{ctx.db, run};

    const auto bytes = static_cast<std::int64_t>(recordBound("prescriptions").bytes);
    // An order as stored, when it is readable and within its kind's bound.
    const auto orderOf = [](const DbValue& stored) -> std::optional<Json> {
        if (std::holds_alternative<std::nullptr_t>(stored)) return std::nullopt;
        Json order = parseStoredRecord(dbText(stored));
        if (!order.is_object()) return std::nullopt;
        return order;
    };
    const std::string within = "CASE WHEN length(CAST(data AS BLOB)) <= ? THEN data END";

    struct Latest {
        std::string phone, day;
        DbValue seq;
        bool cancelled;
    };
    std::vector<Latest> batch;
    const auto keep = [&] {
        if (batch.empty()) return;
        // A later day takes the customer's place; on the same day the newer order keeps it.
        ctx.db.transaction([&] {
            for (const Latest& l : batch)
                ctx.db.exec("INSERT INTO temp.checkup_latest (run, phone, day, seq, cancelled) VALUES (?, ?, ?, ?, ?)"
                            " ON CONFLICT (run, phone) DO UPDATE SET day = excluded.day, seq = excluded.seq,"
                            " cancelled = excluded.cancelled WHERE excluded.day > checkup_latest.day",
                            {run, l.phone, l.day, l.seq, std::int64_t(l.cancelled ? 1 : 0)});
        });
        batch.clear();
    };
    {
        const auto orders = ctx.db.readRows("SELECT seq, " + within +
                                                " FROM records WHERE collection = 'prescriptions' AND user_id = ?"
                                                " AND readable = 1 ORDER BY created_at DESC, seq DESC",
                                            {bytes, shop});
        while (auto row = orders->next()) {
            const auto order = orderOf((*row)[1]);
            if (!order) continue;
            const auto day = orderDay(*order);
            if (!day) continue;
            std::string phone =
                internationalDigits(textMember(*order, "whatsapp_number").value_or(""), shopInfo.countryCode);
            if (phone.empty())
                phone = internationalDigits(textMember(*order, "contact_number").value_or(""), shopInfo.countryCode);
            if (phone.empty()) continue;
            batch.push_back(Latest{std::move(phone), *day, (*row)[0], isCancelledRecord(*order)});
            if (batch.size() >= 256) keep();
        }
        keep();
        // Still reading, holding no writer (tests hold the run here).
        holdRunForTest(ctx);
    }

    const std::string cutoff = checkupCutoff();
    const Json stored = templatesAnswer(ctx.db, shop)["templates"]["checkup"];
    const std::string tpl = stored.is_string() ? stored.get<std::string>() : std::string(kDefaultCheckup);

    long long eligible = 0, sent = 0;
    std::optional<std::int64_t> runRow;
    // The customers due, a page at a time in the order of their numbers.
    for (std::string after;;) {
        const auto page = ctx.db.query("SELECT phone, seq FROM temp.checkup_latest WHERE run = ? AND phone > ?"
                                       " AND day <= ? AND cancelled = 0 ORDER BY phone LIMIT 256",
                                       {run, after, cutoff});
        if (page.empty()) break;
        after = dbText(page.back()[0]);
        ctx.db.transaction([&] {
            for (const auto& due : page) {
                const auto stored = ctx.db.query("SELECT " + within + " FROM records WHERE seq = ?", {bytes, due[1]});
                const auto order = stored.empty() ? std::nullopt : orderOf(stored[0][0]);
                if (!order) continue;
                ++eligible;
                const std::string orderId = valueText(order->value("id", Json("")));
                const auto already = ctx.db.query(
                    "SELECT 1 FROM whatsapp_messages WHERE shop_id = ? AND kind = 'checkup' AND order_id = ? LIMIT 1",
                    {shop, orderId});
                if (!already.empty()) continue;
                if (!runRow) {
                    ctx.db.exec("INSERT INTO whatsapp_reminder_runs (shop_id, template, shop_name, started_at)"
                                " VALUES (?, ?, ?, ?)",
                                {shop, tpl, shopInfo.name, nowIso()});
                    runRow = ctx.db.lastInsertRowId();
                }
                ctx.db.exec("INSERT INTO whatsapp_messages (shop_id, phone_number, message, kind, order_id, sent_at,"
                            " run_id) VALUES (?, ?, '', 'checkup', ?, ?, ?)",
                            {shop, dbText(due[0]), orderId, nowIso(), *runRow});
                ++sent;
            }
        });
    }
    Json out = Json::object();
    out["success"] = true;
    out["sent_count"] = sent;
    out["total_eligible"] = eligible;
    out["message"] = "Sent " + std::to_string(sent) + " of " + std::to_string(eligible) + " check-up reminders";
    return out;
}

Json notLinkedBody(const char* member) {
    Json out = Json::object();
    out["success"] = false;
    out[member] = "WhatsApp is not linked for this shop";
    return out;
}

void registerControl(ServerContext& ctx) {
    Db& db = ctx.db;
    ctx.server.Post("/__control/whatsapp/state", [&db](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const auto shop = body ? textMember(*body, "shop_id") : std::nullopt;
        const auto status = body ? textMember(*body, "status") : std::nullopt;
        if (!shop || shop->empty() || !status) return sendMessage(res, 400, "shop_id and status are required");
        const auto active = body->find("is_active");
        if (active != body->end() && !active->is_boolean()) return sendMessage(res, 400, "is_active must be true or false");
        db.transaction([&] {
            const Link stored = loadLink(db, *shop);
            Link link = stored;
            link.status = *status;
            link.active = active != body->end() ? active->get<bool>() : *status == "CONNECTED";
            if (body->contains("phone_number"))
                link.phone = (*body)["phone_number"].is_string()
                                 ? std::optional<std::string>((*body)["phone_number"].get<std::string>())
                                 : std::nullopt;
            link.pending.clear();
            saveLink(db, *shop, stored, link);
            sendJson(res, 200, statusJson(link));
        });
    });
    ctx.server.Post(R"(/__control/whatsapp/link/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = req.matches[1];
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        db.transaction([&] {
            const Link stored = loadLink(db, shop);
            Link link = stored;
            if (link.pending.empty()) return sendMessage(res, 409, "No link is pending for this shop");
            std::string phone = link.pairPhone;
            if (body && textMember(*body, "phone_number")) phone = digitsOf(*textMember(*body, "phone_number"));
            if (phone.empty()) phone = "923000000000";
            link.status = "CONNECTED";
            link.active = true;
            link.phone = phone;
            link.pending.clear();
            link.pairPhone.clear();
            saveLink(db, shop, stored, link);
            sendJson(res, 200, statusJson(link));
        });
    });
    ctx.server.Get("/__control/whatsapp/messages", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const auto shop = queryParam(req, "shop_id");
        const std::string columns = "SELECT m.shop_id, m.phone_number, m.message, m.kind, m.order_id, m.sent_at,"
                                    " r.template, r.shop_name FROM whatsapp_messages AS m"
                                    " LEFT JOIN whatsapp_reminder_runs AS r ON r.id = m.run_id";
        const auto rows = shop ? ctx.db.query(columns + " WHERE m.shop_id = ? ORDER BY m.seq", {*shop})
                               : ctx.db.query(columns + " ORDER BY m.seq");
        Json out = Json::array();
        for (const auto& r : rows) {
            std::string message = dbText(r[2]);
            if (!std::holds_alternative<std::nullptr_t>(r[6])) {
                const auto order = ctx.store.get("prescriptions", dbText(r[4]), dbText(r[0]));
                const std::string name = order ? textMember(*order, "name").value_or("") : std::string();
                message = reminderText(dbText(r[6]), name, dbText(r[7]));
            }
            out.push_back(Json{{"shop_id", dbText(r[0])}, {"phone_number", dbText(r[1])}, {"message", message},
                               {"kind", dbText(r[3])}, {"order_id", dbText(r[4])}, {"sent_at", dbText(r[5])}});
        }
        sendJson(res, 200, out);
    });
}

} // namespace

void registerWhatsAppRoutes(ServerContext& ctx) {
    Db& db = ctx.db;
    createTables(db);

    ctx.server.Get(R"(/api/whatsapp/status/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        sendJson(res, 200, statusJson(loadLink(db, req.matches[1])));
    });

    ctx.server.Post(R"(/api/whatsapp/qr/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = req.matches[1];
        db.transaction([&] {
            const Link stored = loadLink(db, shop);
            Link link = stored;
            if (isLinked(link)) {
                Json out{{"success", true}, {"status", link.status}, {"qr_code", nullptr}, {"message", "Already linked"}};
                return sendJson(res, 200, out);
            }
            std::string error;
            const auto png = qrCodePng("qrd-link:" + shop + ":" + newUuid(), &error);
            if (!png) return sendMessage(res, 500, "Could not make the QR code: " + error);
            link.status = "AWAITING_SCAN";
            link.active = false;
            link.pending = "qr";
            saveLink(db, shop, stored, link);
            sendJson(res, 200,
                     Json{{"success", true},
                          {"status", link.status},
                          {"qr_code", "data:image/png;base64," + base64Encode(*png)}});
        });
    });

    ctx.server.Post(R"(/api/whatsapp/pair/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = req.matches[1];
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const auto phone = body ? textMember(*body, "phone_number") : std::nullopt;
        if (!phone || digitsOf(*phone).empty())
            return sendJson(res, 400, Json{{"success", false}, {"message", "phone_number is required"}});
        db.transaction([&] {
            const Link stored = loadLink(db, shop);
            Link link = stored;
            if (isLinked(link)) return sendJson(res, 409, Json{{"success", false}, {"message", "Already linked"}});
            const std::string code = pairingCode();
            link.status = "AWAITING_PAIRING";
            link.active = false;
            link.pending = "pair";
            link.pairPhone = digitsOf(*phone);
            saveLink(db, shop, stored, link);
            sendJson(res, 200, Json{{"success", true}, {"status", link.status}, {"pairing_code", code}});
        });
    });

    ctx.server.Post(R"(/api/whatsapp/disconnect/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        const Link link; // disconnected, nothing pending
        db.transaction([&] { saveLink(db, req.matches[1], loadLink(db, req.matches[1]), link); });
        sendJson(res, 200, Json{{"success", true}, {"status", link.status}});
    });

    ctx.server.Post("/api/whatsapp/send", [&db](const httplib::Request& req, httplib::Response& res) {
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        const auto shop = body ? textMember(*body, "shop_id") : std::nullopt;
        const auto phone = body ? textMember(*body, "phone_number") : std::nullopt;
        const auto message = body ? textMember(*body, "message") : std::nullopt;
        if (!shop || shop->empty() || !phone || digitsOf(*phone).empty() || !message || message->empty())
            return sendJson(res, 400,
                            Json{{"success", false}, {"message", "shop_id, phone_number and message are required"}});
        if (!allowShop(*shop, res)) return;
        if (!isLinked(loadLink(db, *shop))) return sendJson(res, 409, notLinkedBody("message"));
        recordMessage(db, *shop, *phone, *message, "send", "");
        sendJson(res, 200, Json{{"success", true}, {"message", "Message sent"}, {"message_id", newUuid()}});
    });

    ctx.server.Get(R"(/api/whatsapp/templates/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        sendJson(res, 200, templatesAnswer(db, req.matches[1]));
    });

    ctx.server.Post(R"(/api/whatsapp/templates/([^/]+))", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = req.matches[1];
        JsonRefusal why;
        const auto body = readBodyObject(req, why);
        if (why.forItsCost()) return answerRefusal(res, why);
        if (!body) return sendJson(res, 400, Json{{"success", false}, {"message", "The body must be a JSON object"}});
        for (const char* member : kTemplateMembers) {
            const auto it = body->find(member);
            if (it != body->end() && !it->is_null() && !it->is_string())
                return sendJson(res, 400,
                                Json{{"success", false}, {"message", std::string(member) + " must be a text or null"}});
        }
        db.transaction([&] {
            db.exec("INSERT OR IGNORE INTO whatsapp_templates (shop_id) VALUES (?)", {shop});
            // Column names come from the fixed member list, never from the request.
            for (const char* member : kTemplateMembers) {
                const auto it = body->find(member);
                if (it == body->end() || it->is_null()) continue;
                db.exec(std::string("UPDATE whatsapp_templates SET ") + member + " = ? WHERE shop_id = ?",
                        {it->get<std::string>(), shop});
            }
            sendJson(res, 200, templatesAnswer(db, shop));
        });
    });

    ctx.server.Post(R"(/api/whatsapp/send-checkup-reminders/([^/]+))",
                    [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string shop = req.matches[1];
        // A run commits as it goes, whatever Idempotency-Key it came with: its answer is kept for
        // the key after it (nothing of the request is written yet; a run again finds its customers
        // reminded).
        ctx.db.abandonDeferred();
        if (!isLinked(loadLink(ctx.db, shop))) return sendJson(res, 409, notLinkedBody("error"));
        const ShopRunTurn turn(shop);
        if (!turn.taken()) {
            res.set_header("Retry-After", std::to_string(kRunUnderWayRetryAfterSeconds));
            return sendJson(res, 429,
                            Json{{"success", false}, {"error", "A check-up reminder run is under way for this shop"}});
        }
        sendJson(res, 200, runCheckupReminders(ctx, shop));
    });

    if (ctx.control.enabled()) {
        registerControl(ctx);
        ctx.control.reportActivity("reminder_runs", [] { return ShopRunTurn::report(); });
    }
}
