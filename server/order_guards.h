#pragma once

// What keeps a glasses order's or a repair job's money right whatever copy of it a writer held.
//
// Versions. Every order and repair job carries `version`, a whole number the backend keeps: a
// new record is stored at 1, and every write that changes it adds one (a record stored before
// versions were kept counts as 0 until its first write). A write that brings the `version` it
// read is a conditional one: when the stored record has moved on since (its version is another),
// nothing is written and the writer is answered 409 with a `message`. A write that brings no
// version (null counts as none) is taken as before, as writers and queued writes of earlier
// releases send them. Whatever a write brings, the stored version is the backend's.
//
// Payments. A sale is taken for an order or a repair job when its `type`, without the blanks
// around it (spaces, tabs, line breaks) and in any letter case, reads "prescription" (a glasses
// order) or "repairing" (a repair job), and its `serial` (a text or a JSON number, without the
// blanks around it) is not empty: it is a payment of that kind's record of that serial in its
// shop. When the serial names several records of the kind there (jobs of before serials, which
// share "N/A"), those whose `name` is the sale's (blanks aside, any letter case) are told apart,
// and their sales are the sales of that name. This one reading serves the bound below, the
// balance a completion records, the sales list's filters and every figure that counts the money of
// an order.
//
// The sales taken for an order or a repair job (advance, added advance, refunds, the balance at
// completion) never come to more than it costs (cancelled_orders.h: what the customer pays after
// a discount; a repair job's total). A sale that would raise them above that is refused with 409,
// on its first sending and on a replay alike; a sale that lowers them (a refund) is always taken.
// A sale whose serial names no order or job of its kind, or one that states no total (none, null or
// blank), is not bounded. A payment of nothing is no payment: a sale of either kind whose amount
// comes to no cent is refused (400).
//
// Completion. A sale that carries `settles_balance: true` asks for what its order or job still
// owes: in its write's transaction, its `amount` (and that of its one item in `products_json`) is
// set to the cost less the sales taken for it, and it is stored without the member. When nothing
// (no cent) is owed, nothing is stored. When it names no order or job, or one that states no
// total, its own amount is taken.
#include "json_util.h"

#include <optional>
#include <string>

class Db;

namespace orderguards {

// The member that carries the version.
inline constexpr const char* kVersion = "version";

// A new record's version, set on the body that is about to be stored.
void stampFirstVersion(Json& body);

// For a write of `body` over `stored` (nullopt when it could not be read: version 0). Answers the
// refusal when the body brings a version that is not the stored one (`status` 409) or that is no
// whole number from 0 (400); otherwise sets the body's version to the stored one plus one and
// answers nullopt.
struct Refusal {
    int status = 409;
    std::string message;
};
std::optional<Refusal> takeVersion(const std::optional<Json>& stored, Json& body);

// The member of a sale that asks for what is still owed.
inline constexpr const char* kSettlesBalance = "settles_balance";

// SQL over the record row `row` (its `data`; "NEW" in a trigger): the kind of order a sale is
// taken for ('prescription' or 'repairing', else NULL), and the serial of a sale, order or job as
// read above (NULL for none).
std::string saleOrderKindSql(const std::string& row);
std::string orderSerialSql(const std::string& row);

// For a sale about to be stored. A sale without kSettlesBalance is left as it is (true). One with
// it loses the member and, when it asks to settle, takes the amount still owed: true when that
// comes to a cent or more, false when nothing is owed (nothing is to be stored; `why` says so).
// Read in the write's transaction, before the sale is stored.
bool settleBalance(Db& db, Json& sale, std::string& why);

// Why a sale of an order or a repair job may not be stored whatever its order holds: its amount
// comes to no cent. "" when it may.
std::string amountProblem(const Json& sale);

// Why the sale, as now stored (`before`: as it stood before an edit, nullopt for a new sale), may
// not be kept: the payments of its order or repair job above what it costs. Read in the write's
// transaction, after the sale was written (the sale rows then hold it). "" when it may.
std::string paymentsProblem(Db& db, const Json& sale, const std::optional<Json>& before);

} // namespace orderguards
