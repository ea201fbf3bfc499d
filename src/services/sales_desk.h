#pragma once

// What the sales screen computes without widgets: its filters, sort and paging and the queries
// made from them, how the sales table shows a row, the figures' answer, the expense's checks,
// the export's rows and file names, the statement's totals, and the deletion of a sale.
#include "core/json.h"
#include "services/delete_result.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace salesdesk {

// The sale types of the filter (values) with their label keys.
struct TypeOption {
    const char* labelKey;
    const char* value;
};
const std::vector<TypeOption>& typeOptions();

// The range ends as the sales queries send them: local ISO 8601 with milliseconds, no zone; ""
// when unset.
QString rangeText(const std::optional<QDateTime>& end);

struct SalesListState {
    QString type = QStringLiteral("all");
    QString appliedSearch;
    QString sortKey = QStringLiteral("created_at");
    QString sortDir = QStringLiteral("DESC");
    int pageSize = 20;
    int page = 0;
    std::optional<QDateTime> from; // a day at 00:00:00
    std::optional<QDateTime> to;   // a day at 23:59:59

    static constexpr qint64 kAllRecords = 1000000;

    // 0 name, 1 contact_number, 2 serial, 3 amount, 4 date, 5 type, anything else created_at.
    static QString sortKeyForColumn(int column);
    // A sort chosen in the table: key, direction and back to the first page.
    void applySort(int column, bool ascending);
    void setFromDay(const QDate& day);
    void setToDay(const QDate& day);
    void clearRange();

    // The list's nine query keys in their order: user_id, search, type, from, to, page, limit,
    // sortBy, sortDir.
    Json query(const QString& userId, const QString& searchText) const;
    // Every matching record (the exports): page 1, limit 1000000, the given range. The backend
    // answers its largest page at most: `page` asks for the ones after it.
    Json allRecordsQuery(const QString& userId, const QString& searchText, const std::optional<QDateTime>& rangeFrom,
                         const std::optional<QDateTime>& rangeTo, int page = 1) const;
    // "table_" + rows, page size, sort key, direction and applied search, joined by "_".
    QString tableIdentity(int rowCount) const;
};

// The picker bounds of the range boxes.
struct PickerBounds {
    QDate first, last, initial;
};
PickerBounds fromPicker(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today);
PickerBounds toPicker(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today);
// "05 Mar 2025", the month named in the shown language.
QString boxDate(const QDateTime& dt);

// A page's answer: the rows and the total. A total that is present but not a whole number keeps
// the former one and reports an error all the same; an answer without `pageInfo` is an error.
struct PageAnswer {
    std::vector<Json> rows;
    std::optional<qint64> total;
    QString error; // empty when the answer was read whole
    bool rowsTaken = false;
};
PageAnswer readPage(const Json& body);

// ---- the sales table ----------------------------------------------------------------------------
namespace rows {
QString id(const Json& row);
// The round badge's letter: the name's first character in capitals, "S" for no name.
QString initialOf(const Json& row);
// "#" + serial, or "#----".
QString serialText(const Json& row);
// The amount as received, a blank, then the symbol ("0" when missing).
QString amountText(const Json& row, const QString& currency);
// The kind in capitals, named in the language shown (a kind of its own as stored); blue for a glasses-order sale in any letter case, orange otherwise.
QString typeLabel(const Json& row);
bool isPrescription(const Json& row);
// A glasses-order sale's second line: "advance_refunded" for money given back (a negative
// amount), "advance_cash" when the remarks hold "ADV_PAID" or "Advance" (exact case), else
// "balance_clear"; "" for other sales.
QString secondLineKey(const Json& row);
// Whether the row offers a chat: a contact that is neither empty nor "N/A".
bool hasChat(const Json& row);
// The receipt download's name: "receipt_" + serial (or "sale"), made safe, + ".pdf".
QString receiptFileName(const Json& row);
} // namespace rows

// The chat number: the digits; 11 digits starting with 0 become "92" + the last ten; a number
// written with a leading "+" keeps its digits as they are.
QString normalizePhone(const QString& contact);

// ---- the figures ----------------------------------------------------------------------------------
struct SalesFigures {
    double totalAmountSold = 0, totalRevenue = 0, totalExpenses = 0, netCashInHand = 0;
    qint64 totalSalesCount = 0, prescriptions = 0;
    // Each member read as text and parsed as a number (missing "0", unreadable 0); counts cut to
    // their whole part.
    static SalesFigures fromJson(const Json& answer);
};
// "#,##0.00" and "#,##0", halves away from zero.
QString groupedMoney(double value);
QString groupedCount(qint64 value);
// The figures' query: user_id, type "all", from, to.
Json statsQuery(const QString& userId, const std::optional<QDateTime>& from, const std::optional<QDateTime>& to);
// "live_cash_register" (translated) without a start, else "Financial Statement: dd MMM - dd MMM yyyy".
QString figuresTitle(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today);

// ---- the expense ----------------------------------------------------------------------------------
// The amount of an expense: a finite decimal above 0; nullopt otherwise (empty, a word, 0,
// below 0, infinity, not-a-number or beyond the range of a double).
std::optional<double> expenseAmount(const QString& text);

// ---- the exports ----------------------------------------------------------------------------------
// The spreadsheet's rows: each record without `id`, `user_id`, `products_json` and `date`.
std::vector<Json> exportRows(std::vector<Json> records);
// "sales_export_yyyy_MM_dd_HH_mm_ss" (the exporter adds ".xlsx").
QString excelFileName(const QDateTime& localNow);
// "Sales_Report_" + milliseconds + ".pdf".
QString statementFileName(qint64 epochMs);

// ---- the statement --------------------------------------------------------------------------------
struct StatementTotals {
    double inflow = 0, outflow = 0;
    double net() const { return inflow - outflow; }
};
// A statement amount: the text trimmed ("0" when missing) read as a whole number, else a
// decimal, else 0 ("1,500" is 0).
double statementAmount(const Json& row);
StatementTotals statementTotals(const std::vector<Json>& rows);

// ---- deleting -------------------------------------------------------------------------------------
// DELETE /api/sales/{id}. Only a server 2xx is a deletion; the REST client's offline answer
// deleted nothing; a refusal carries the server's `message`.
QCoro::Task<DeleteResult> deleteSale(QString id);

} // namespace salesdesk
