#pragma once

#include "models/customer_item.h"
#include "services/customer_service.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// What the customer list computes for its row actions: the balance-clearance sale of a completed
// order, the values of the customer messages, the due-today list and its notice, and the export
// records. No widgets here.
namespace customeractions {

// The display text of a stored date-time for a sale's remarks: read as ISO 8601, in local time,
// "dd/MM/yyyy hh:mm a"; "" for nothing or an empty text; an unreadable text unchanged.
QString formatDateForDisplay(const Json& value);

// "prescription" when the row's kind contains "prescript" (any case), else "repairing".
QString saleType(const CustomerItem& row);

// The amount of a completed order's balance-clearance sale: the record's `balance`, else the
// row's; 0 when unreadable.
double saleAmountFromRecord(const CustomerItem& row);

// The POST /api/sales body of a completed order's or job's balance-clearance sale, made on
// `today`: it asks the backend to record what is still owed (`settles_balance`), which takes
// `amount` only when it has no order of that serial with a total to work from.
Json balanceClearanceSale(const CustomerItem& row, const QString& userId, double amount, const QDate& today);

// The values the order-ready and order-completion templates are filled with.
struct MessageValues {
    QString customerName;
    QString deliveryDate;
    QString serialNo;
    QString shopName;
    double advanceAmount = 0;
    double balanceAmount = 0;
    double totalAmount = 0;
    QString currency;
    // What the customer pays after the discount: a glasses order's `discount` when it reads as an
    // amount above 0; none (the total) otherwise.
    std::optional<double> discountedPrice;
};
// balance: the row's balance for the order-ready message, 0 for the completion message. The
// advance is the record's `advance`, `advance_paid`, else `advance_amount`; the total its
// `total`, `amount`, else `total_amount` (a glasses order carries only the last of each).
MessageValues messageValues(const CustomerItem& row, double balance);
QString fillTemplate(const QString& tpl, const MessageValues& v);

// The WhatsApp number, else the contact number, in international digits with the stored
// dialling code; "" when the row has neither.
QString messagePhone(const CustomerItem& row);
// The shop id for the gateway: the stored user_id, else the signed-in Firebase user's id, else "".
QString gatewayShopId();

// Whether the record's `due_date` reads as an ISO 8601 date or date-time on `today` (a time
// with a zone is read in UTC, one without as written).
bool isDueOn(const CustomerItem& row, const QDate& today);

// The ready-for-pickup notice of the due-today dialog.
QString pickupNotice(const CustomerItem& row, const QString& shopName, const QString& currency);

// The pending orders of both kinds due today. Each kind is paged through on its own (150 a
// page), stopping at a short page, at the total, or at an answer without a total (a cached or
// offline answer); a row met twice (same kind and id) is kept once; the rows come newest
// first over both kinds. error is set when a read failed.
struct DueToday {
    std::vector<CustomerItem> rows;
    QString error;
    // Set with the error: why the list could not be loaded, so that it is never taken for a day
    // with nothing due.
    std::optional<NotLoaded> notLoaded;
};
QCoro::Task<DueToday> fetchDueToday(QString userId, QDate today);

// One row of the customer export, columns in their fixed order; "Type" only with withType. A
// date that cannot be read is written as stored.
Json exportRecord(const CustomerItem& row, bool withType);
// "customers_export_YYYY_MM_dd_HH_mm".
QString exportFileName(const QDateTime& now);

} // namespace customeractions
