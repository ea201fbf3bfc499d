#pragma once

// What a glasses order or a repair job counts for, the rules every figure and list follows:
//
//   A cancelled order or repair job sold nothing, earned nothing and holds nothing out of stock.
//   No figure of what was sold or earned counts it (the dashboard's monthly and weekly revenue
//   and customer growth, the sales totals' amount sold), and the stock audit counts neither the
//   frames and lenses it names in its cost of goods (nor as stock that moved) nor the sales taken
//   for it (its advance and balance: sales of type "prescription" with its serial) in its
//   revenue, units and earners. It has no open balance. Its stock frames and lenses are back in
//   stock: cancelling an order puts them back, and setting it to another status takes them out
//   again (routes_collections.cpp). Figures of cash (cash in, cash in hand, the sales list's own
//   total) count the money the shop received, which a cancellation does not give back.
//
//   An order that is not cancelled counts for what the customer pays: its `discount`, which
//   holds the amount payable after the discount, when that is above 0 and below its
//   `total_amount`; else its `total_amount`. A repair job counts for its `total_amount`.
//
// An order's or job's status is the first of `status`, `order_status`, `fulfillment_status` and
// `delivery_status` that it holds (null counts as not held), as text, in lower case, without the
// blanks around it (spaces, tabs, line breaks); it is cancelled when that reads "cancelled" or
// "canceled".
#include "json_util.h"

#include <string>

// The status as above ("" when the record holds none).
std::string orderStatusWord(const Json& record);
bool isCancelledRecord(const Json& record);

// The same in SQL, over the record row `row` (its `data` member; "NEW" in a trigger).
std::string orderStatusSql(const std::string& row);
std::string cancelledRecordSql(const std::string& row);
// What the record row `row` of a glasses order or repair job counts for when it is not cancelled,
// as a number (an amount that does not read counts 0).
std::string orderPayableSql(const std::string& row);
