// Vendors and their ledgers. Registered before the generic collections, which keep the single
// vendor's GET, PUT and PATCH.
//   GET    /api/vendors                user_id, q (name, contact_number or address, any letter case),
//                                      page, limit; newest first; {"data", "total", "pageInfo"}
//   POST   /api/vendors                400 {message} for a blank `name` or an `opening_balance` that
//                                      is not a number; `current_balance` starts at `opening_balance`
//   DELETE /api/vendors/{id}           the vendor and every entry of its ledger, in one transaction
//   GET    /api/vendors/{id}/ledger    page, limit, type ("All" or absent: every kind, else exact),
//                                      dateFrom/dateTo ("yyyy-MM-dd", inclusive on the entry's day);
//                                      newest first; {"data", "total", "pageInfo"}; 404 for an
//                                      unknown vendor or another shop's, 400 for an unreadable date
//   POST   /api/vendors/ledger         adds `id` and `date` (local time, no zone) and moves the
//                                      vendor's `current_balance` in the same transaction; 400 for an
//                                      amount that is not above 0 or is too large to be held exactly
//                                      (the message says which), a type other than "Purchase" or
//                                      "Payment", a missing `user_id`; 404 for an unknown `vendor_id`
//   DELETE /api/vendors/ledger/{id}    the entry, and its effect on the balance, in one transaction
//   PUT|PATCH /api/vendors/{id}        merges the body; an `opening_balance` that is not an amount
//                                      is refused, and the balance is settled with the new one
//   PUT|PATCH /api/vendors/ledger/{id} merges the body: `amount`, `transaction_type` and `vendor_id`
//                                      are checked as for a new entry, and the balances of the
//                                      vendor it leaves and the one it names are settled with it
// `current_balance` = `opening_balance` + purchases − payments, counted in cents, and nothing
// else: a new vendor's is set from its opening balance whatever the body brings, and an edit
// that brings it is refused (400).

#include "auth_guard.h"
#include "context.h"
#include "db.h"
#include "json_util.h"
#include "paging.h"
#include "list_projection.h"
#include "record_stream.h"
#include "store.h"
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>

namespace {

// Why a ledger entry's amount is refused: too large to be held exactly when it reads as a number
// beyond the largest amount, else not an amount above 0.
std::string ledgerAmountProblem(const Json& amount) {
    double d = 0;
    const bool number = amount.is_number() ? (d = amount.get<double>(), true)
                                           : amount.is_string() && readDecimalText(amount.get<std::string>(), d);
    if (number && (!std::isfinite(d) || d > kMaxMoney))
        return "amount is too large: an amount can be at most " + std::to_string(static_cast<long long>(kMaxMoney));
    return "amount must be an amount above 0";
}

// One row per ledger entry: its shop, vendor, kind, date text (sortable: "yyyy-MM-ddTHH:mm:ss")
// and amount in cents. The page of one vendor, of one kind or all, in a date range, is a walk
// down one index; the balance is a sum over another.
const projection::ListLayout& ledgerRows() {
    static const projection::ListLayout layout = [] {
        using projection::member;
        projection::ListLayout s;
        s.table = "vendor_ledger_rows";
        s.collections = {"vendor_ledger"};
        s.columns = {
            {"user_id", "TEXT NOT NULL", "NEW.user_id"},
            {"vendor_id", "TEXT NOT NULL", projection::textOf("vendor_id")},
            {"kind", "TEXT NOT NULL", projection::textOf("transaction_type")},
            {"at", "TEXT NOT NULL", projection::textOf("date")},
            {"cents", "INTEGER NOT NULL", "CAST(round(coalesce(" + projection::realOf("amount") + ", 0) * 100) AS INTEGER)"},
        };
        s.indexes.emplace_back("by_date", "user_id, vendor_id, at, seq");
        s.indexes.emplace_back("by_kind", "user_id, vendor_id, kind, at, seq");
        s.indexes.emplace_back("sums", "user_id, vendor_id, kind, cents");
        // Entries per vendor and kind: a ledger without dates is counted without a walk.
        s.countedColumns = {"user_id", "vendor_id", "kind"};
        return s;
    }();
    return layout;
}

// A body that brings the balance: it is the server's sum alone.
bool bringsBalance(const Json& body, httplib::Response& res) {
    if (!body.contains("current_balance")) return false;
    sendMessage(res, 400, "current_balance is kept from the opening balance and the ledger; it cannot be written");
    return true;
}

bool blank(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

// "yyyy-MM-dd" of a real calendar day; nullopt otherwise.
std::optional<std::string> calendarDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const int year = std::atoi(text.substr(0, 4).c_str()), month = std::atoi(text.substr(5, 2).c_str()),
              day = std::atoi(text.substr(8, 2).c_str());
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    return text;
}

// Now in the server's local time, without a zone: "2026-12-14T22:05:09".
std::string localNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(serverNow());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

Json money(long long cents) { return Json(double(cents) / 100.0); }

long long toCents(double v) { return std::llround(v * 100.0); }

// The stored vendor's seq and record, of the shop (parseStoredRecord); nullopt when missing,
// unreadable or larger than a vendor may be.
std::optional<std::pair<DbValue, Json>> findVendor(Db& db, const std::string& shopId, const std::string& id) {
    const auto rows = db.query("SELECT seq, CASE WHEN length(CAST(data AS BLOB)) <= ? THEN data END FROM records"
                               " WHERE collection = 'vendors' AND user_id = ? AND id = ?",
                               {static_cast<std::int64_t>(recordBound("vendors").bytes), shopId, id});
    if (rows.empty() || std::holds_alternative<std::nullptr_t>(rows[0][1])) return std::nullopt;
    Json record = parseStoredRecord(dbText(rows[0][1]));
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    return std::make_pair(rows[0][0], std::move(record));
}

// Whether the shop has the vendor, its record read or not.
bool vendorStored(Db& db, const std::string& shopId, const std::string& id) {
    return !db.query("SELECT 1 FROM records WHERE collection = 'vendors' AND user_id = ? AND id = ? AND readable = 1",
                     {shopId, id})
                .empty();
}

// Sets the vendor's current_balance from its opening balance and its ledger. Inside a transaction.
// Answers why it was not set ("" when it was, or there is no vendor to set): a record that the
// balance would make larger than a vendor may be.
std::string settledBalance(Db& db, const std::string& shopId, const std::string& vendorId) {
    auto vendor = findVendor(db, shopId, vendorId);
    if (!vendor) return {};
    Json& record = vendor->second;
    const auto opening = readMoney(record.value("opening_balance", Json()));
    const auto sums = db.query("SELECT TOTAL(CASE WHEN kind = 'Purchase' THEN cents END),"
                               " TOTAL(CASE WHEN kind = 'Payment' THEN cents END)"
                               " FROM vendor_ledger_rows WHERE user_id = ? AND vendor_id = ?",
                               {shopId, vendorId});
    auto number = [](const DbValue& v) {
        if (const auto* d = std::get_if<double>(&v)) return *d;
        if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
        return 0.0;
    };
    const long long cents = toCents(opening.value_or(0)) + std::llround(number(sums[0][0])) - std::llround(number(sums[0][1]));
    record["current_balance"] = money(cents);
    std::string text = dumpJson(record);
    // A balance of more digits makes the record longer: it is held to its kind's bound as any write.
    if (std::string problem = recordBoundProblem("vendors", record, text); !problem.empty()) return problem;
    db.exec("UPDATE records SET data = ? WHERE seq = ?", {std::move(text), vendor->first});
    return {};
}

// The same inside a request's write: refused with 400, the write rolled back, when it cannot be set.
void settleBalance(Db& db, const std::string& shopId, const std::string& vendorId) {
    if (std::string problem = settledBalance(db, shopId, vendorId); !problem.empty()) throw RequestRefused(400, problem);
}

} // namespace

void registerVendorRoutes(ServerContext& ctx) {
    Db& db = ctx.db;
    Store& store = ctx.store;
    projection::install(db, ledgerRows());
    // Vendors written before balances were kept have none (or a null one): each is settled from
    // its opening balance and ledger, and every vendor is when the derived tables are rebuilt.
    db.transaction([&] {
        const auto vendors = db.query(
            "SELECT user_id, id FROM records WHERE collection = 'vendors' AND readable = 1 AND (?1 OR"
            " CASE WHEN readable = 1 AND json_valid(data) THEN coalesce(json_type(data, '$.\"current_balance\"'), '') END"
            " NOT IN ('integer', 'real'))",
            {static_cast<std::int64_t>(!db.derivedTablesCurrent())});
        for (const auto& row : vendors)
            if (std::string problem = settledBalance(db, dbText(row[0]), dbText(row[1])); !problem.empty())
                std::cerr << "qrd-server: the balance of vendor " << dbText(row[1]) << " was not settled: " << problem << std::endl;
    });

    ctx.server.Get(R"(/api/vendors/?)", [&db, &store](const httplib::Request& req, httplib::Response& res) {
        ListQuery q;
        q.userId = requestShop(req);
        q.q = queryParam(req, "q").value_or("");
        q.searchKeys = {"name", "contact_number", "address"};
        q.paging = readPaging(req);
        ListPage page = store.list("vendors", q);
        recordstream::Answer answer;
        answer.collection = "vendors";
        answer.seqs = std::move(page.seqs);
        answer.after = Json{{"total", page.total}, {"pageInfo", q.paging.info(page.total)}};
        recordstream::send(res, db, std::move(answer));
    });

    ctx.server.Post(R"(/api/vendors/?)", [&db, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, "vendors");
        if (!body) return;
        if (const std::string problem = membersBoundProblem("vendors", *body); !problem.empty())
            return sendMessage(res, 400, problem);
        const Json& name = body->value("name", Json());
        if (!name.is_string() || blank(name.get<std::string>())) return sendMessage(res, 400, "Vendor name is required");
        const Json opening = body->value("opening_balance", Json());
        std::optional<double> openingValue = opening.is_null() ? std::optional<double>(0) : readMoney(opening);
        if (!openingValue) return sendMessage(res, 400, moneyProblem("opening_balance", -kMaxMoney));
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        if (!t_requestShop.empty() && valueText(body->value("user_id", Json())).empty()) (*body)["user_id"] = t_requestShop;
        (*body)["opening_balance"] = *openingValue;
        (*body)["current_balance"] = money(toCents(*openingValue));
        try {
            Json stored = db.transaction([&] { return store.create("vendors", std::move(*body)); });
            sendJson(res, 201, Json{{"success", true}, {"data", stored}});
        } catch (const StoreConflict& e) {
            sendMessage(res, 409, e.what());
        }
    });

    ctx.server.Get(R"(/api/vendors/([^/]+)/ledger/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shopId = requestShop(req).value_or("");
        const std::string vendorId = req.matches[1];
        std::string filters;
        std::vector<DbValue> params{shopId, vendorId};
        const std::string type = queryParam(req, "type").value_or("");
        const bool byKind = !type.empty() && type != "All";
        if (byKind) {
            filters += " AND kind = ?";
            params.emplace_back(type);
        }
        const std::string fromText = queryParam(req, "dateFrom").value_or("");
        const std::string toText = queryParam(req, "dateTo").value_or("");
        const auto from = calendarDay(fromText);
        const auto to = calendarDay(toText);
        if (!fromText.empty() && !from) return sendMessage(res, 400, "dateFrom must be a date (yyyy-MM-dd)");
        if (!toText.empty() && !to) return sendMessage(res, 400, "dateTo must be a date (yyyy-MM-dd)");
        // Inclusive on the entry's day: "2026-03-05" ≤ at < "2026-03-05~" ('~' sorts after "T…").
        if (from) {
            filters += " AND at >= ?";
            params.emplace_back(*from);
        }
        if (to) {
            filters += " AND at < ?";
            params.emplace_back(*to + "~");
        }
        const Paging paging = readPaging(req);
        const std::string index = byKind ? "vendor_ledger_rows_by_kind" : "vendor_ledger_rows_by_date";
        long long total = 0;
        std::vector<std::int64_t> seqs;
        bool found = false;
        db.transaction([&] {
            found = vendorStored(db, shopId, vendorId);
            if (!found) return;
            const std::string where = " FROM vendor_ledger_rows INDEXED BY " + index +
                                      " WHERE user_id = ? AND vendor_id = ?" + filters;
            if (!from && !to)
                total = dbInt(db.query("SELECT TOTAL(n) FROM vendor_ledger_rows_counts WHERE user_id = ? AND vendor_id = ?" +
                                           std::string(byKind ? " AND kind = ?" : ""),
                                       params)[0][0]);
            else
                total = dbInt(db.query("SELECT COUNT(*)" + where, params)[0][0]);
            auto pageParams = params;
            pageParams.emplace_back(static_cast<std::int64_t>(paging.limit));
            pageParams.emplace_back(static_cast<std::int64_t>(paging.offset()));
            for (const auto& row : db.query("SELECT seq" + where + " ORDER BY at DESC, seq DESC LIMIT ? OFFSET ?", pageParams))
                seqs.push_back(dbInt(row[0]));
        });
        if (!found) return sendMessage(res, 404, "Vendor not found");
        recordstream::Answer answer;
        answer.collection = "vendor_ledger";
        answer.seqs = std::move(seqs);
        answer.after = Json{{"total", total}, {"pageInfo", paging.info(total)}};
        recordstream::send(res, db, std::move(answer));
    });

    ctx.server.Post(R"(/api/vendors/ledger/?)", [&db, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, "vendor_ledger");
        if (!body) return;
        if (const std::string problem = membersBoundProblem("vendor_ledger", *body); !problem.empty())
            return sendMessage(res, 400, problem);
        const Json userId = body->value("user_id", Json());
        if (userId.is_null() || valueText(userId).empty()) return sendMessage(res, 400, "user_id is required");
        if (!allowShop(valueText(userId), res)) return;
        const std::string type = valueText(body->value("transaction_type", Json()));
        if (type != "Purchase" && type != "Payment")
            return sendMessage(res, 400, "transaction_type must be Purchase or Payment");
        const auto amount = readMoney(body->value("amount", Json()), 0);
        if (!amount || toCents(*amount) <= 0) return sendMessage(res, 400, ledgerAmountProblem(body->value("amount", Json())));
        const std::string shopId = t_requestShop.empty() ? valueText(userId) : t_requestShop;
        const std::string vendorId = valueText(body->value("vendor_id", Json()));
        (*body)["user_id"] = shopId;
        (*body)["date"] = localNow();
        bool known = false;
        try {
            Json stored = db.transaction([&]() -> Json {
                known = !vendorId.empty() && findVendor(db, shopId, vendorId).has_value();
                if (!known) return Json();
                Json created = store.create("vendor_ledger", std::move(*body));
                settleBalance(db, shopId, vendorId);
                return created;
            });
            if (!known) return sendMessage(res, 404, "Vendor not found");
            sendJson(res, 201, Json{{"success", true}, {"data", stored}});
        } catch (const StoreConflict& e) {
            sendMessage(res, 409, e.what());
        }
    });

    // An edited entry: checked as a new one, and both the vendor it leaves and the one it names
    // settled in the same transaction.
    const auto editEntry = [&db, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, "vendor_ledger");
        if (!body) return;
        if (const std::string problem = membersBoundProblem("vendor_ledger", *body); !problem.empty())
            return sendMessage(res, 400, problem);
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        const std::string shopId = requestShop(req).value_or(valueText(body->value("user_id", Json())));
        if (body->contains("amount")) {
            const auto amount = readMoney((*body)["amount"], 0);
            if (!amount || toCents(*amount) <= 0) return sendMessage(res, 400, ledgerAmountProblem((*body)["amount"]));
        }
        if (body->contains("transaction_type")) {
            const std::string type = valueText((*body)["transaction_type"]);
            if (type != "Purchase" && type != "Payment")
                return sendMessage(res, 400, "transaction_type must be Purchase or Payment");
        }
        // The entry's day is the server's record of when it was made.
        body->erase("date");
        const std::string id = req.matches[1];
        enum { Done, NoEntry, NoVendor } outcome = Done;
        Json stored;
        db.transaction([&] {
            const auto rows = db.query("SELECT l.vendor_id FROM records r JOIN vendor_ledger_rows l ON l.seq = r.seq"
                                       " WHERE r.collection = 'vendor_ledger' AND r.user_id = ? AND r.id = ?",
                                       {shopId, id});
            if (rows.empty()) {
                outcome = NoEntry;
                return;
            }
            const std::string before = dbText(rows[0][0]);
            const std::string after = body->contains("vendor_id") ? valueText((*body)["vendor_id"]) : before;
            if (after != before && !findVendor(db, shopId, after)) {
                outcome = NoVendor;
                return;
            }
            stored = *store.update("vendor_ledger", id, *body, shopId);
            settleBalance(db, shopId, before);
            if (after != before) settleBalance(db, shopId, after);
        });
        if (outcome == NoEntry) return sendMessage(res, 404, "Ledger entry not found");
        if (outcome == NoVendor) return sendMessage(res, 404, "Vendor not found");
        sendJson(res, 200, Json{{"success", true}, {"data", stored}});
    };
    ctx.server.Put(R"(/api/vendors/ledger/([^/]+)/?)", editEntry);
    ctx.server.Patch(R"(/api/vendors/ledger/([^/]+)/?)", editEntry);

    // An edited vendor: its balance follows a new opening balance and is never written itself.
    const auto editVendor = [&db, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = recordBody(req, res, "vendors");
        if (!body) return;
        if (const std::string problem = membersBoundProblem("vendors", *body); !problem.empty())
            return sendMessage(res, 400, problem);
        if (!allowShop(valueText(body->value("user_id", Json())), res)) return;
        if (bringsBalance(*body, res)) return;
        if (body->contains("opening_balance")) {
            const Json& opening = (*body)["opening_balance"];
            const auto value = opening.is_null() ? std::optional<double>(0) : readMoney(opening);
            if (!value) return sendMessage(res, 400, moneyProblem("opening_balance", -kMaxMoney));
            (*body)["opening_balance"] = *value;
        }
        const std::string shopId = requestShop(req).value_or(valueText(body->value("user_id", Json())));
        const std::string id = req.matches[1];
        std::optional<Json> stored;
        db.transaction([&] {
            if (!store.update("vendors", id, *body, shopId)) return;
            settleBalance(db, shopId, id);
            stored = store.get("vendors", id, shopId);
        });
        if (!stored) return sendMessage(res, 404, "Record not found");
        sendJson(res, 200, Json{{"success", true}, {"data", *stored}});
    };
    ctx.server.Put(R"(/api/vendors/([^/]+)/?)", editVendor);
    ctx.server.Patch(R"(/api/vendors/([^/]+)/?)", editVendor);

    ctx.server.Delete(R"(/api/vendors/ledger/([^/]+)/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shopId = requestShop(req).value_or("");
        const std::string id = req.matches[1];
        const bool removed = db.transaction([&] {
            const auto rows = db.query("SELECT r.seq, l.vendor_id FROM records r JOIN vendor_ledger_rows l ON l.seq = r.seq"
                                       " WHERE r.collection = 'vendor_ledger' AND r.user_id = ? AND r.id = ?",
                                       {shopId, id});
            if (rows.empty()) return false;
            db.exec("DELETE FROM records WHERE seq = ?", {rows[0][0]});
            settleBalance(db, shopId, dbText(rows[0][1]));
            return true;
        });
        if (!removed) return sendMessage(res, 404, "Ledger entry not found");
        sendJson(res, 200, Json{{"success", true}});
    });

    ctx.server.Delete(R"(/api/vendors/([^/]+)/?)", [&db](const httplib::Request& req, httplib::Response& res) {
        const std::string shopId = requestShop(req).value_or("");
        const std::string id = req.matches[1];
        const bool removed = db.transaction([&] {
            const auto vendor = findVendor(db, shopId, id);
            if (!vendor) return false;
            db.exec("DELETE FROM records WHERE seq IN (SELECT seq FROM vendor_ledger_rows WHERE user_id = ? AND vendor_id = ?)",
                    {shopId, id});
            db.exec("DELETE FROM records WHERE seq = ?", {vendor->first});
            return true;
        });
        if (!removed) return sendMessage(res, 404, "Vendor not found");
        sendJson(res, 200, Json{{"success", true}});
    });
}
