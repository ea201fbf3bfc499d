#pragma once

#include "core/api_service.h"
#include "services/delete_result.h"

#include "core/json.h"
#include "core/sync_service.h"
#include "models/customer_item.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The arguments of CustomerService::fetchCustomers.
struct CustomerQuery {
    int limit = 10;
    std::optional<QString> status;
    QString type = QStringLiteral("all"); // "all", "prescriptions" or "repairing"
    QString userId;
    QString query;
    int page = 1; // counted from 1
    QString sortBy = QStringLiteral("created_at");
    bool sortAsc = false;
    std::optional<QDate> dateFrom;
    std::optional<QDate> dateTo;
    std::optional<QString> gender;
    std::optional<QString> fulfillment;
    std::optional<QString> birthday;
    std::optional<QString> balance;

    // The query sent with each read, keys in their fixed order; every value a text. page and
    // limit are given, as the merged list asks each kind for more than one page.
    Json params(int page, int limit) const;
    Json params() const { return params(page, limit); }
};

// One page of rows and the number of all rows that match.
struct CustomerPage {
    std::vector<CustomerItem> items;
    qint64 total = 0;
    // False when an answer carried no `total` (a cached or offline answer, say): its count is
    // then only the rows received.
    bool totalReported = true;
    // True when every read was answered by the server itself (not the read cache or the offline
    // answer).
    bool fresh = true;
};

struct CustomerFetchResult {
    CustomerPage page;
    QString error; // set when the read failed; page is then empty
    // Set with the error: why the list could not be loaded (offline with nothing kept, or the
    // failure), so that it is not shown as an empty list.
    std::optional<NotLoaded> notLoaded;
    bool ok() const { return error.isEmpty(); }
};


// Reads and changes glasses orders (/api/prescriptions) and repair jobs (/api/repairing) as one
// list. No state of its own.
class CustomerService {
public:
    static inline const QString kPrescriptions = QStringLiteral("prescriptions");
    static inline const QString kRepairing = QStringLiteral("repairing");
    static inline const QString kAll = QStringLiteral("all");

    // One page of one kind, or of both merged. For "all", page n asks each kind for its first
    // n × limit rows, merges them in the backend's order for the sort asked for and cuts out
    // page n; the total is the sum of both kinds' totals. Any other type reads nothing.
    static QCoro::Task<CustomerFetchResult> fetchCustomers(CustomerQuery query);

    // Sends the row's whole record back with the new status (delivered, done, complete →
    // completed) and the version it was read at, through the sync service.
    static QCoro::Task<QueueResult> updateStatus(CustomerItem item, QString status, QString userId);
    static QString normaliseStatusChoice(const QString& status);
    static Json statusBody(const CustomerItem& item, const QString& status, const QString& userId);
    static QString itemPath(const CustomerItem& item);

    static QCoro::Task<DeleteResult> deleteCustomer(CustomerItem item, QString userId);
    static QString deletePath(const CustomerItem& item, const QString& userId);

    // The total of one read's answer: a whole number, a real cut to its whole part (12.9 → 12),
    // the rows received when it is missing or null (*reported false); nullopt when it is
    // anything else (the answer cannot be read).
    static std::optional<qint64> readTotal(const Json& answer, std::size_t received, bool* reported);

    // The order the backend lists rows in for a sort key (text keys by their ASCII-lower-cased
    // UTF-8 bytes, balance as a number, dates by their stored text; ties by id, then kind). An
    // unknown key sorts by creation. Answers <0, 0 or >0.
    static int compareRows(const CustomerItem& a, const CustomerItem& b, const QString& sortBy, bool ascending);
};
