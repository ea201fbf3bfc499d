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
// Payments. The sales taken for an order or a repair job (a sale of type "prescription" or
// "repairing" with its serial, in its shop: advance, added advance, refunds, the balance at
// completion) never come to more than it costs (cancelled_orders.h: what the customer pays after
// a discount; a repair job's total). A sale that would raise them above that is refused with 409,
// on its first sending and on a replay alike; a sale that lowers them (a refund) is always taken.
// A sale whose serial names no order or job of its kind, or one that states no total (none, null or
// blank), is not bounded.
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

// Why the sale, as now stored (`before`: as it stood before an edit, nullopt for a new sale), may
// not be kept: the payments of its order or repair job above what it costs. Read in the write's
// transaction, after the sale was written (the sale rows then hold it). "" when it may.
std::string paymentsProblem(Db& db, const Json& sale, const std::optional<Json>& before);

} // namespace orderguards
