#include "services/barcode_service.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

QCoro::Task<std::optional<Json>> BarcodeService::fetchByBarcode(QString code, QString endpoint) {
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    params["q"] = json::toStd(code);
    params["limit"] = 1;
    // The call on a line of its own: g++ 12 destroys temporaries held across a co_await twice.
    QCoro::Task<ApiResponse> request = ApiService::instance().get(endpoint, params);
    const ApiResponse answer = co_await std::move(request);
    if (!answer.ok()) {
        logLine(lcApi, QStringLiteral("Barcode Fetch Error: ") + answer.errorText);
        co_return std::nullopt;
    }
    const Json* rows = answer.data.is_object() ? json::member(answer.data, "data") : nullptr;
    if (!rows || !rows->is_array() || rows->empty()) co_return std::nullopt;
    const QString wanted = code.trimmed();
    for (const Json& row : *rows) {
        if (!row.is_object()) continue;
        const Json* barcode = json::member(row, "barcode");
        if (barcode && json::valueText(*barcode).trimmed() == wanted) co_return row;
    }
    co_return std::nullopt;
}
