#pragma once

// How every route reads the two kinds of number that the shop's figures are made of:
//   - a count (stock quantities, stock changes, item quantities): a whole JSON number (3 or 3.0,
//     never "3"), within the bounds of what it counts;
//   - an amount of money (prices, sale amounts, balances): a JSON number or a text holding a
//     decimal number ("1500", " 30.5 "), finite and no larger than kMaxMoney, so that its cents
//     are held exactly by a double and every sum of them stays a number.
// A value that does not read is refused with a 400 whose message names the member.
#include "json_util.h"

#include <optional>
#include <string>
#include <vector>

// A stock count as the application holds it: a signed 32-bit number.
constexpr long long kMaxCount = 2147483647;
// Products keep their stock within 0..999999 (the product stock dialog's range).
constexpr long long kMaxProductCount = 999999;
// 90 trillion: every amount up to it, in cents, is a whole number a double holds exactly.
constexpr double kMaxMoney = 9.0e13;

// A whole number within lo..hi; nullopt for anything else (2.5, "3", null, out of bounds).
std::optional<long long> readCount(const Json& v, long long lo, long long hi);
// An amount of money of at least `lo` and at most kMaxMoney (and at least -kMaxMoney); nullopt
// for anything else ("0x10", "abc", 1e308, an empty text).
std::optional<double> readMoney(const Json& v, double lo = -kMaxMoney);

// One member of a written body and how it must read.
struct MemberRule {
    enum Kind { Count, Money } kind;
    const char* member;
    double lo; // counts: the least count; money: the least amount
    double hi; // counts only: the largest count
};
MemberRule countMember(const char* member, long long lo = 0, long long hi = kMaxCount);
MemberRule moneyMember(const char* member, double lo = 0);

// Checks the members of `body` that the rules name; null and (for money) a blank text count as not
// given. Answers the message of the first member that does not read, or "" when all do.
std::string checkMembers(const Json& body, const std::vector<MemberRule>& rules);

// Why `value` is no count of lo..hi: "delta must be a whole number" for what is no whole number
// (nullptr: nothing was sent), "quantity must be a whole number from 0 to 999999" for one beyond.
std::string countProblem(const std::string& member, const Json* value, long long lo, long long hi);
std::string moneyProblem(const std::string& member, double lo);

// The money of a glasses order or a repair job: `total_amount`, `advance_amount` and `balance`
// (the repair form sends them as texts, "" for a field left empty).
const std::vector<MemberRule>& orderAmountRules();
