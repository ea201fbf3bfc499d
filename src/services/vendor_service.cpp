#include "services/vendor_service.h"

#include "core/api_service.h"

QCoro::Task<VendorPage> VendorService::fetchVendors(int limit, QString userId, int page, QString query) {
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    params["q"] = json::toStd(query.trimmed());
    params["page"] = std::to_string(page);
    params["limit"] = std::to_string(limit);
    QCoro::Task<ApiResponse> request = ApiService::instance().get(QStringLiteral("/api/vendors"), params);
    const ApiResponse answer = co_await std::move(request);
    VendorPage out;
    if (!answer.ok()) {
        out.error = answer.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : answer.errorText;
        co_return out;
    }
    if (!answer.data.is_object()) {
        out.error = QStringLiteral("The vendor list answer is not a JSON object");
        co_return out;
    }
    if (const Json* data = json::member(answer.data, "data"); data && data->is_array()) out.items = *data;
    if (const Json* total = json::member(answer.data, "total"); total && total->is_number())
        out.total = json::wholeNumberValue(*total);
    co_return out;
}
