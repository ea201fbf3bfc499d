#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::optional<long long> readCount(const Json& v, long long lo, long long hi) {
    long long n = 0;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && (hi < 0 || v.get<unsigned long long>() > static_cast<unsigned long long>(hi)))
            return std::nullopt;
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // Only a whole double in -2^63 .. 2^63 (not included) converts to long long. Both bounds
        // are powers of two, held exactly; the long long bounds themselves are not (LLONG_MAX as
        // a double is 2^63), so lo and hi are compared after the conversion.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwoTo63 || d >= kTwoTo63) return std::nullopt;
        n = static_cast<long long>(d);
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<double> readMoney(const Json& v, double lo) {
    double d = 0;
    if (v.is_number()) d = v.get<double>();
    else if (!v.is_string() || !readDecimalText(v.get<std::string>(), d)) return std::nullopt;
    if (!std::isfinite(d) || d < lo || d < -kMaxMoney || d > kMaxMoney) return std::nullopt;
    return d;
}

MemberRule countMember(const char* member, long long lo, long long hi) {
    return {MemberRule::Count, member, static_cast<double>(lo), static_cast<double>(hi)};
}

MemberRule moneyMember(const char* member, double lo) { return {MemberRule::Money, member, lo, kMaxMoney}; }

namespace {
std::string moneyText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}
bool blankText(const Json& v) {
    if (!v.is_string()) return false;
    for (unsigned char c : v.get<std::string>())
        if (c != ' ' && c != '\t') return false;
    return true;
}
} // namespace

std::string countProblem(const std::string& member, const Json* value, long long lo, long long hi) {
    const bool whole = value && (value->is_number_integer() ||
                                 (value->is_number_float() && std::isfinite(value->get<double>()) &&
                                  value->get<double>() == std::trunc(value->get<double>())));
    if (!whole) return member + " must be a whole number";
    return member + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

std::string moneyProblem(const std::string& member, double lo) {
    return member + " must be an amount from " + moneyText(std::max(lo, -kMaxMoney)) + " to " + moneyText(kMaxMoney);
}

std::string checkMembers(const Json& body, const std::vector<MemberRule>& rules) {
    for (const MemberRule& rule : rules) {
        const auto it = body.find(rule.member);
        if (it == body.end() || it->is_null()) continue;
        if (rule.kind == MemberRule::Count) {
            const auto lo = static_cast<long long>(rule.lo), hi = static_cast<long long>(rule.hi);
            if (!readCount(*it, lo, hi)) return countProblem(rule.member, &*it, lo, hi);
        } else if (!blankText(*it) && !readMoney(*it, rule.lo)) {
            return moneyProblem(rule.member, rule.lo);
        }
    }
    return {};
}

const std::vector<MemberRule>& orderAmountRules() {
    static const std::vector<MemberRule> rules{moneyMember("total_amount", -kMaxMoney), moneyMember("advance_amount", -kMaxMoney),
                                               moneyMember("balance", -kMaxMoney)};
    return rules;
}
