#include "cancelled_orders.h"

std::string cancelledRecordSql(const std::string& row) {
    const auto member = [&](const char* name) { return "json_extract(" + row + ".data, '$." + name + "')"; };
    return "(lower(trim(CAST(COALESCE(" + member("status") + ", " + member("order_status") + ", " +
           member("fulfillment_status") + ", " + member("delivery_status") + ", '') AS TEXT))) IN ('cancelled', 'canceled'))";
}
