/*
 * Holds the logic behind a list of sales and its figures, without drawing anything. SalesListState
 * turns the chosen range, sort and page into a request query, readPage checks and unpacks the
 * answer, and the functions in rows turn one JSON row at a time into the texts shown. The list and
 * the figures write their dates through the same rangeText, so equal dates ask for the same span.
 * The rest prepares picker limits, exports and statement totals. Only deleteSale sends a request;
 * the others leave that to their callers.
 */
#include "services/sales_desk.h"

#include "core/api_service.h"
#include "core/date_format.h"
#include "core/localization.h"
#include "models/sale_record.h"
#include "platform/excel_exporter.h"

#include <QLocale>
#include <QUrl>
#include <cmath>
#include <limits>

namespace salesdesk {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<TypeOption>& typeOptions() {
    static const std::vector<TypeOption> options{{"all_sales", "all"},
                                                 {"prescription", "prescription"},
                                                 {"repairing", "repairing"},
                                                 {"product_sale", "product"},
                                                 {"expenses", "expense"}};
    return options;
}

// An open end gives an empty string. The text is local time without a zone offset, for example
// "2024-03-05T23:59:59.000", so whoever reads it has to take it as local.
QString rangeText(const std::optional<QDateTime>& end) {
    if (!end) return QString();
    return end->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString SalesListState::sortKeyForColumn(int column) {
    static const char* const keys[] = {"name", "contact_number", "serial", "amount", "date", "type"};
    // The bound 6 is the length of keys and has to change with it. A column outside the list, -1
    // included, sorts by created_at.
    return column >= 0 && column < 6 ? QString::fromLatin1(keys[column]) : QStringLiteral("created_at");
}

void SalesListState::applySort(int column, bool ascending) {
    sortKey = sortKeyForColumn(column);
    sortDir = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    // Under a new order the old page number would point at unrelated rows, so the list starts
    // again from the first page.
    page = 0;
}

// The range runs from the first second of the start day to the last second of the end day. Unlike
// applySort, these setters leave page as it is.
void SalesListState::setFromDay(const QDate& day) { from = QDateTime(day, QTime(0, 0, 0)); }
void SalesListState::setToDay(const QDate& day) { to = QDateTime(day, QTime(23, 59, 59)); }
void SalesListState::clearRange() {
    from.reset();
    to.reset();
}

// Sends each key even when its value is empty. The search text is the argument, not appliedSearch,
// which serves tableIdentity.
Json SalesListState::query(const QString& userId, const QString& searchText) const {
    Json q = Json::object();
    q["user_id"] = json::toStd(userId);
    q["search"] = json::toStd(searchText.trimmed());
    q["type"] = json::toStd(type);
    q["from"] = json::toStd(rangeText(from));
    q["to"] = json::toStd(rangeText(to));
    // Pages count from 0 here and from 1 in the request, so page 0 is sent as 1.
    q["page"] = page + 1;
    q["limit"] = pageSize;
    q["sortBy"] = json::toStd(sortKey);
    q["sortDir"] = json::toStd(sortDir);
    return q;
}

// Works on a copy, so the range and page on the screen stay as they are, while type and sort carry
// over. Here page counts from 1: a 3 is stored as 2 and query sends 3 again.
Json SalesListState::allRecordsQuery(const QString& userId, const QString& searchText,
                                     const std::optional<QDateTime>& rangeFrom,
                                     const std::optional<QDateTime>& rangeTo, int page) const {
    SalesListState all = *this;
    all.from = rangeFrom;
    all.to = rangeTo;
    all.page = page - 1;
    Json q = all.query(userId, searchText);
    // Has to follow query, which fills in the page size of the screen.
    q["limit"] = kAllRecords;
    return q;
}

// Gives a text such as "table_20_50_date_ASC_ali", which changes with the row count, page size,
// sort or applied search. The page number, type and date range are not part of it.
QString SalesListState::tableIdentity(int rowCount) const {
    return QStringList{QStringLiteral("table"), QString::number(rowCount), QString::number(pageSize), sortKey, sortDir,
                       appliedSearch}
        .join(QLatin1Char('_'));
}

// The start may not lie after a chosen end; without an end it may lie up to 365 days ahead.
PickerBounds fromPicker(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today) {
    PickerBounds b;
    b.first = QDate(2000, 1, 1);
    b.last = to ? to->date() : today.addDays(365);
    b.initial = from ? from->date() : today;
    // With an end on 10 March, no start and today 15 March, the picker would open outside its
    // range, so it opens on 10 March.
    if (b.initial > b.last) b.initial = b.last;
    return b;
}

// The counterpart of fromPicker: a chosen start is the earliest day, while the latest is 365 days
// ahead whatever the start.
PickerBounds toPicker(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today) {
    PickerBounds b;
    b.first = from ? from->date() : QDate(2000, 1, 1);
    b.last = today.addDays(365);
    b.initial = to ? to->date() : today;
    // A start after today leaves today outside the range: the picker opens on the start.
    if (b.initial < b.first) b.initial = b.first;
    return b;
}

QString boxDate(const QDateTime& dt) { return shownDate(dt.date(), QStringLiteral("dd MMM yyyy")); }

// Error and rowsTaken have to be read together. Without a list or page information there are no
// rows and rowsTaken is false; with only the total unusable, the rows are kept and rowsTaken is
// true beside the error.
PageAnswer readPage(const Json& body) {
    PageAnswer out;
    const Json* data = json::member(body, "data");
    if (!data || !data->is_array()) {
        out.error = QStringLiteral("the answer holds no list of sales");
        return out;
    }
    for (const Json& row : *data)
        if (row.is_object()) out.rows.push_back(row);
    out.rowsTaken = true;
    const Json* info = json::member(body, "pageInfo");
    const Json* total = info && info->is_object() ? json::member(*info, "total") : nullptr;
    if (!info || !info->is_object()) {
        out.error = QStringLiteral("the answer holds no page information");
        out.rowsTaken = false;
        out.rows.clear();
        return out;
    }
    // A total written as text or as 12.0 fails this test; only a JSON integer passes.
    if (!total || !total->is_number_integer()) {
        out.error = QStringLiteral("the answer's total is not a whole number");
        return out;
    }
    out.total = total->get<qint64>();
    return out;
}

namespace rows {

// Gives an empty string for a missing or null id, and text for an id stored as a number.
QString id(const Json& row) {
    const Json* v = json::member(row, "id");
    return v && !v->is_null() ? json::valueText(*v) : QString();
}

QString initialOf(const Json& row) {
    const QString name = json::text(row, "name");
    return name.isEmpty() ? QStringLiteral("S") : name.left(1).toUpper();
}

QString serialText(const Json& row) {
    const QString serial = json::text(row, "serial");
    return QStringLiteral("#") + (serial.isEmpty() ? QStringLiteral("----") : serial);
}

QString amountText(const Json& row, const QString& currency) { return sale::amountText(row) + QLatin1Char(' ') + currency; }

QString typeLabel(const Json& row) {
    // The four kinds the application records are named in the language shown; any other kind as
    // it is stored.
    const QString type = json::text(row, "type");
    const auto is = [&](const char* kind) { return type.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0; };
    if (is("prescription")) return shownLocale().toUpper(trKey("kind_prescription"));
    if (is("repairing")) return shownLocale().toUpper(trKey("kind_repairing"));
    if (is("product")) return shownLocale().toUpper(trKey("kind_product"));
    if (is("expense")) return shownLocale().toUpper(trKey("kind_expense"));
    // QString::toUpper follows no locale, unlike the translated names above, which take the
    // capitals of the language shown.
    return type.toUpper();
}

bool isPrescription(const Json& row) {
    return json::text(row, "type").compare(QLatin1String("prescription"), Qt::CaseInsensitive) == 0;
}

// Rows other than prescriptions get an empty key, as they have no second line.
QString secondLineKey(const Json& row) {
    if (!isPrescription(row)) return QString();
    // Money given back (an advance lowered in an edit) is no advance taken.
    if (sale::classify(row, sale::Markers::Piped) == sale::Kind::Refund) return QStringLiteral("advance_refunded");
    // Reached only after the refund test, so a refund never reads as an advance, whatever its
    // remarks hold. Both searches are case-sensitive.
    const QString remarks = json::text(row, "remarks");
    return remarks.contains(QLatin1String("ADV_PAID")) || remarks.contains(QLatin1String("Advance"))
               ? QStringLiteral("advance_cash")
               : QStringLiteral("balance_clear");
}

bool hasChat(const Json& row) {
    const QString contact = sale::contactOf(row);
    return !contact.isEmpty() && contact != QLatin1String("N/A");
}

QString receiptFileName(const Json& row) {
    const QString serial = json::text(row, "serial");
    return QStringLiteral("receipt_") + sale::safeFileName(serial.isEmpty() ? QStringLiteral("sale") : serial) +
           QStringLiteral(".pdf");
}

} // namespace rows

// Keeps only the digits 0 to 9. A leading plus marks a number that already has its country code,
// while 11 digits starting with 0 are read as a national number: "0300 0000000" becomes
// "923000000000".
QString normalizePhone(const QString& contact) {
    QString digits;
    for (const QChar c : contact)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (contact.startsWith(QLatin1Char('+'))) return digits;
    if (digits.startsWith(QLatin1Char('0')) && digits.size() == 11) return QStringLiteral("92") + digits.mid(1);
    return digits;
}

namespace {

// Accepts a number or a number kept as text. Missing, unreadable and infinite values all become 0,
// so callers cannot tell them from a real zero.
double figure(const Json& answer, const char* key) {
    const Json* v = json::member(answer, key);
    const QString text = v && !v->is_null() ? json::valueText(*v) : QStringLiteral("0");
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

QString group(const QString& digits) {
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in "1234567"
        // before the 2 (six left) and the 5 (three left), giving "1,234,567". A sign or a point
        // would be counted as a digit, so callers pass bare digits.
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

} // namespace

SalesFigures SalesFigures::fromJson(const Json& answer) {
    SalesFigures f;
    f.totalAmountSold = figure(answer, "totalAmountSold");
    f.totalRevenue = figure(answer, "totalRevenue");
    f.totalExpenses = figure(answer, "totalExpenses");
    f.netCashInHand = figure(answer, "netCashInHand");
    // A count may arrive as 12.0 or as text, so it is read as a double and its fraction dropped.
    f.totalSalesCount = qint64(std::trunc(figure(answer, "totalSalesCount")));
    f.prescriptions = qint64(std::trunc(figure(answer, "prescriptions")));
    return f;
}

QString groupedMoney(double value) {
    if (!std::isfinite(value)) value = 0;
    QString fixed = QString::number(std::fabs(value), 'f', 2);
    // The sign is decided after rounding: -0.004 prints as "0.00" without a minus, and -1234.5 as
    // "-1,234.50".
    const bool negative = value < 0 && fixed != QLatin1String("0.00");
    const int dot = int(fixed.indexOf(QLatin1Char('.')));
    return (negative ? QStringLiteral("-") : QString()) + group(fixed.left(dot)) + fixed.mid(dot);
}

QString groupedCount(qint64 value) {
    const QString digits = QString::number(value < 0 ? -value : value);
    return (value < 0 ? QStringLiteral("-") : QString()) + group(digits);
}

// The type is fixed to "all", so the figures do not follow the list's type filter.
Json statsQuery(const QString& userId, const std::optional<QDateTime>& from, const std::optional<QDateTime>& to) {
    Json q = Json::object();
    q["user_id"] = json::toStd(userId);
    q["type"] = "all";
    q["from"] = json::toStd(rangeText(from));
    q["to"] = json::toStd(rangeText(to));
    return q;
}

// The start alone decides the title: without one, an end date is ignored. Month names are English
// whatever language is shown, and a missing end prints as today.
QString figuresTitle(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to, const QDate& today) {
    if (!from) return trKey("live_cash_register");
    const QLocale c(QLocale::English);
    const QDate end = to ? to->date() : today;
    return QStringLiteral("Financial Statement: ") + c.toString(from->date(), QStringLiteral("dd MMM")) +
           QStringLiteral(" - ") + c.toString(end, QStringLiteral("dd MMM yyyy"));
}

// The text is read in the C locale, so "1500.50" passes but "1,500" with its comma gives none, as
// do zero and negative amounts.
std::optional<double> expenseAmount(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    // QString::toDouble reads "inf", "nan" and overflows too; none can go into a JSON body.
    if (!ok || !std::isfinite(d) || d <= 0) return std::nullopt;
    return d;
}

// Works on its own copy of the records, so the caller's rows keep the keys removed here. Entries
// that are not objects pass through unchanged.
std::vector<Json> exportRows(std::vector<Json> records) {
    for (Json& r : records) {
        if (!r.is_object()) continue;
        for (const char* key : {"id", "user_id", "products_json", "date"}) r.erase(key);
        // An amount kept as text is written as the number it is, so that a spreadsheet sums it.
        if (const auto amount = r.find("amount"); amount != r.end()) *amount = ExcelExporter::numberCell(*amount);
    }
    return records;
}

QString excelFileName(const QDateTime& localNow) {
    return QStringLiteral("sales_export_") + localNow.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
}

QString statementFileName(qint64 epochMs) {
    return QStringLiteral("Sales_Report_") + QString::number(epochMs) + QStringLiteral(".pdf");
}

// Tries a whole number first and a decimal after it. What cannot be read counts as 0, so one bad
// row leaves the totals as they were.
double statementAmount(const Json& row) {
    const Json* v = json::member(row, "amount");
    const QString text = (v && !v->is_null() ? json::valueText(*v) : QStringLiteral("0")).trimmed();
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok) return double(whole);
    const double d = text.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// Every type but expense, a missing one included, counts as inflow. Amounts keep their sign, so a
// negative one lowers its side.
StatementTotals statementTotals(const std::vector<Json>& rowsIn) {
    StatementTotals t;
    for (const Json& r : rowsIn) {
        const double amount = statementAmount(r);
        if (json::text(r, "type").toLower() == QLatin1String("expense")) t.outflow += amount;
        else t.inflow += amount;
    }
    return t;
}

// The id is percent-encoded so that a slash or a question mark in it stays inside its path
// segment. It is taken by value because the coroutine suspends during the request.
QCoro::Task<DeleteResult> deleteSale(QString id) {
    auto task = ApiService::instance().del(ApiService::instance().baseUrl() + QStringLiteral("/api/sales/") +
                                           QString::fromUtf8(QUrl::toPercentEncoding(id)));
    const ApiResponse r = co_await std::move(task);
    co_return DeleteResult::fromResponse(r);
}

} // namespace salesdesk
