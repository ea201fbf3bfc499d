#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

// One page of a vendor list or ledger answer: `items` (the answer's `data`, an empty list when it
// has none) and `total` (the answer's `total`, 0 when it has none). A failure that the REST client
// passes on (an answered 404, a body that is not a JSON object) comes back in `error`.
struct VendorPage {
    Json items = Json::array();
    qint64 total = 0;
    QString error; // empty: no failure
    // Set when the page could not be loaded (offline with nothing kept, or the failure): the
    // list says so rather than look empty.
    std::optional<NotLoaded> notLoaded;

    bool ok() const { return error.isEmpty(); }
};

// The vendor screens' and the order form's way to the vendor records on the backend. The writes
// and deletions hand back the REST client's answer, so that a caller tells the server's answer
// from the client's own offline one (a POST kept in the write queue, a DELETE that was not sent).
class VendorService {
public:
    // Rows of a ledger page; the ledger always asks for this many.
    static constexpr int kLedgerPageSize = 15;

    // GET /api/vendors with `user_id`, `q` (trimmed), `page` and `limit`, all as texts.
    static QCoro::Task<VendorPage> fetchVendors(int limit, QString userId, int page = 1, QString query = {});
    // POST /api/vendors with a new vendor (vendors::newVendorBody).
    static QCoro::Task<ApiResponse> createVendor(Json body);
    // DELETE /api/vendors/{id}.
    static QCoro::Task<ApiResponse> deleteVendor(QString vendorId);
    // GET /api/vendors/{id}/ledger with `page`, `limit` 15, `type` (always) and `dateFrom` /
    // `dateTo` ("yyyy-MM-dd") only when given.
    static QCoro::Task<VendorPage> fetchLedger(QString vendorId, int page, QString type,
                                               std::optional<QDate> from = std::nullopt,
                                               std::optional<QDate> to = std::nullopt);
    // POST /api/vendors/ledger with a new entry (vendors::ledgerEntryBody).
    static QCoro::Task<ApiResponse> addLedgerEntry(Json body);
    // DELETE /api/vendors/ledger/{id}.
    static QCoro::Task<ApiResponse> deleteLedgerEntry(QString entryId);

    // The query of a ledger page, in the order sent.
    static Json ledgerQuery(int page, const QString& type, std::optional<QDate> from, std::optional<QDate> to);
    // A list answer read into a page (`items`, `total`); an answer that failed, or whose body is
    // not a JSON object, is an error.
    static VendorPage readPage(const ApiResponse& answer);
};
