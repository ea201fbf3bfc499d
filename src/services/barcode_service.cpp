/*
 * Looks an item up by barcode, first by asking the stock endpoint and then, if no server answer
 * settled it, in the cached answers of that endpoint. Both ways go through rowWithBarcode(), so a
 * search hit counts only when its barcode equals the code exactly.
 */
#include "services/barcode_service.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

namespace {
// The first row of an answer's `data` whose barcode, as text and trimmed, is `wanted`.
std::optional<Json> rowWithBarcode(const Json& answer, const QString& wanted) {
    const Json* rows = answer.is_object() ? json::member(answer, "data") : nullptr;
    if (!rows || !rows->is_array()) return std::nullopt;
    for (const Json& row : *rows) {
        if (!row.is_object()) continue;
        const Json* barcode = json::member(row, "barcode");
        // Comparing as text lets a barcode stored as the number 12345 match the code "12345". Only
        // the row's side is trimmed here, so callers pass `wanted` already trimmed.
        if (barcode && json::valueText(*barcode).trimmed() == wanted) return row;
    }
    return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<Json>> BarcodeService::fetchByBarcode(QString code, QString endpoint) {
    auto finding = findByBarcode(code, endpoint);
    const Found found = co_await std::move(finding);
    co_return found.row;
}

QCoro::Task<BarcodeService::Found> BarcodeService::findByBarcode(QString code, QString endpoint) {
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    params["q"] = json::toStd(code);
    params["limit"] = 1;
    // The call on a line of its own: g++ 12 destroys temporaries held across a co_await twice.
    QCoro::Task<ApiResponse> request = ApiService::instance().get(endpoint, params);
    const ApiResponse answer = co_await std::move(request);
    Found found;
    if (!answer.ok()) logLine(lcApi, QStringLiteral("Barcode Fetch Error: ") + answer.errorText);
    const QString wanted = code.trimmed();
    if (answer.ok()) {
        found.row = rowWithBarcode(answer.data, wanted);
        // An answer can be ok without coming from the server, and a miss in such an answer is not
        // final: `checked` stays false and the cached lists are searched next.
        found.checked = answer.fromServer();
    }
    if (!found.row && !found.checked) found.row = findInCachedLists(wanted, endpoint);
    co_return found;
}

std::optional<Json> BarcodeService::findInCachedLists(const QString& code, const QString& endpoint) {
    const QString wanted = code.trimmed();
    // Without this test an empty code would match the first cached row whose barcode is blank.
    if (wanted.isEmpty()) return std::nullopt;
    for (const Json& answer : ApiService::instance().cachedAnswers(endpoint))
        if (auto row = rowWithBarcode(answer, wanted)) return row;
    return std::nullopt;
}
