/*
 * Sends a request through ApiService and blocks on its coroutine with QCoro::waitFor, which keeps
 * the event loop running until the answer is there; call only reorders the optional arguments for
 * callWith.
 */
#include "support/api_calls.h"

#include <QCoroTask>
#include <QStringList>

namespace apicalls {

ApiResponse callWith(const QString& method, const QString& path, std::optional<Json> params, std::optional<Json> body) {
    return QCoro::waitFor(ApiService::instance().send(method, path, std::move(params), std::move(body)));
}

ApiResponse call(const QString& method, const QString& path, std::optional<Json> body, std::optional<Json> params) {
    return callWith(method, path, std::move(params), std::move(body));
}

QString idsOf(const ApiResponse& r) {
    QStringList ids;
    for (const Json& row : r.data["data"]) ids << json::text(row, "id");
    return ids.join(QLatin1Char(','));
}

} // namespace apicalls
