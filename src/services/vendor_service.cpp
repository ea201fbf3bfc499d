/*
 * Turns each vendor or ledger operation into one request on the shared REST client. The two list
 * reads pass their answer through readPage, which folds rows, total and failure into one
 * VendorPage, while the writes and deletions hand the client's answer back as it came. Nothing is
 * kept between calls, so they need no order.
 */
#include "services/vendor_service.h"

#include <QUrl>

namespace {

// Percent-encodes an id so that it stays one path segment: "a/b" becomes "a%2Fb" and cannot name
// another path.
QString segment(const QString& id) { return QString::fromUtf8(QUrl::toPercentEncoding(id)); }

} // namespace

VendorPage VendorService::readPage(const ApiResponse& answer) {
    VendorPage out;
    // Settled before the body is looked at, so a failed answer is never read as a page. An offline
    // gap shows its own text, any other failure its reason.
    if (const auto gap = answer.notLoaded()) {
        out.notLoaded = gap;
        out.error = gap->isOffline() ? gap->text() : gap->reason;
        return out;
    }
    if (!answer.data.is_object()) {
        out.error = QStringLiteral("The answer is not a JSON object");
        out.notLoaded = NotLoaded::failed(out.error);
        return out;
    }
    // A missing or wrongly typed member leaves the page's default and is no error: a `data` of
    // null and a `total` of "7" (a text) read as no rows and total 0.
    if (const Json* data = json::member(answer.data, "data"); data && data->is_array()) out.items = *data;
    if (const Json* total = json::member(answer.data, "total"); total && total->is_number())
        out.total = json::wholeNumberValue(*total);
    return out;
}

QCoro::Task<VendorPage> VendorService::fetchVendors(int limit, QString userId, int page, QString query) {
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    params["q"] = json::toStd(query.trimmed());
    params["page"] = std::to_string(page);
    params["limit"] = std::to_string(limit);
    QCoro::Task<ApiResponse> request = ApiService::instance().get(QStringLiteral("/api/vendors"), params);
    const ApiResponse answer = co_await std::move(request);
    co_return readPage(answer);
}

QCoro::Task<ApiResponse> VendorService::createVendor(Json body) {
    QCoro::Task<ApiResponse> request = ApiService::instance().post(QStringLiteral("/api/vendors"), std::move(body));
    co_return co_await std::move(request);
}

QCoro::Task<ApiResponse> VendorService::deleteVendor(QString vendorId) {
    QCoro::Task<ApiResponse> request = ApiService::instance().del(QStringLiteral("/api/vendors/") + segment(vendorId));
    co_return co_await std::move(request);
}

Json VendorService::ledgerQuery(int page, const QString& type, std::optional<QDate> from, std::optional<QDate> to) {
    Json params = Json::object();
    params["page"] = std::to_string(page);
    params["limit"] = std::to_string(kLedgerPageSize);
    params["type"] = json::toStd(type);
    // An absent or invalid date adds no member: with only `from` set to 5 March 2026 the query
    // holds dateFrom "2026-03-05" and no dateTo.
    if (from && from->isValid()) params["dateFrom"] = json::toStd(from->toString(QStringLiteral("yyyy-MM-dd")));
    if (to && to->isValid()) params["dateTo"] = json::toStd(to->toString(QStringLiteral("yyyy-MM-dd")));
    return params;
}

QCoro::Task<VendorPage> VendorService::fetchLedger(QString vendorId, int page, QString type, std::optional<QDate> from,
                                                   std::optional<QDate> to) {
    QCoro::Task<ApiResponse> request = ApiService::instance().get(
        QStringLiteral("/api/vendors/") + segment(vendorId) + QStringLiteral("/ledger"), ledgerQuery(page, type, from, to));
    const ApiResponse answer = co_await std::move(request);
    co_return readPage(answer);
}

QCoro::Task<ApiResponse> VendorService::addLedgerEntry(Json body) {
    QCoro::Task<ApiResponse> request = ApiService::instance().post(QStringLiteral("/api/vendors/ledger"), std::move(body));
    co_return co_await std::move(request);
}

QCoro::Task<ApiResponse> VendorService::deleteLedgerEntry(QString entryId) {
    QCoro::Task<ApiResponse> request =
        ApiService::instance().del(QStringLiteral("/api/vendors/ledger/") + segment(entryId));
    co_return co_await std::move(request);
}
