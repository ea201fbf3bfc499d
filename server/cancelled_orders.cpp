#include "cancelled_orders.h"

namespace {

constexpr const char* kStatusMembers[] = {"status", "order_status", "fulfillment_status", "delivery_status"};

// The blanks that trimmed() (json_util.h) takes away, as an SQL text.
const std::string kBlanksSql = "' ' || char(9) || char(10) || char(13)";

} // namespace

std::string orderStatusWord(const Json& record) {
    if (!record.is_object()) return {};
    for (const char* name : kStatusMembers) {
        const auto it = record.find(name);
        if (it != record.end() && !it->is_null()) return lowerAscii(trimmed(valueText(*it)));
    }
    return {};
}

bool isCancelledRecord(const Json& record) {
    const std::string word = orderStatusWord(record);
    return word == "cancelled" || word == "canceled";
}

std::string orderStatusSql(const std::string& row) {
    std::string members;
    for (const char* name : kStatusMembers) members += "json_extract(" + row + ".data, '$." + name + "'), ";
    return "lower(trim(CAST(COALESCE(" + members + "'') AS TEXT), " + kBlanksSql + "))";
}

std::string cancelledRecordSql(const std::string& row) {
    return "(" + orderStatusSql(row) + " IN ('cancelled', 'canceled'))";
}

std::string orderPayableSql(const std::string& row) {
    const auto amount = [&](const char* name) {
        return "qrd_amount(json_type(" + row + ".data, '$." + name + "'), json_extract(" + row + ".data, '$." + name + "'))";
    };
    const std::string total = amount("total_amount"), payable = amount("discount");
    return "(CASE WHEN " + row + ".collection = 'prescriptions' AND " + payable + " > 0 AND " + payable + " < " + total +
           " THEN " + payable + " ELSE " + total + " END)";
}
