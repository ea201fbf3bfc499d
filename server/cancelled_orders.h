#pragma once

// The one rule for cancelled glasses orders and repair jobs, which every figure follows:
//
//   A cancelled order or repair job sold nothing, earned nothing and took nothing out of stock.
//   No figure of what was sold or earned counts its total (the dashboard's monthly and weekly
//   revenue and customer growth, the sales totals' amount sold), and the stock audit counts
//   neither the frames and lenses it named in its cost of goods (nor as stock that moved) nor the
//   sales taken for it (its advance and balance: sales of type "prescription" with its serial) in
//   its revenue, units and earners. It has no open balance. Figures of cash (cash in, cash in
//   hand, the sales list's own total) count the money the shop received, which a cancellation
//   does not give back.
//
// An order or job is cancelled when the first of `status`, `order_status`, `fulfillment_status`
// and `delivery_status` that it holds reads "cancelled" (or "canceled"), ignoring letter case and
// surrounding blanks.
#include <string>

// SQL: whether the record row `row` (its `data` member) is a cancelled order or job.
std::string cancelledRecordSql(const std::string& row);
