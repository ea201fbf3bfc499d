/*
 * Turns the choices of the customer list screen into a CustomerQuery and a stored record into the
 * texts and flags its table row shows. The option lists supply the texts the filter fields hold,
 * and query() compares those fields with the same literals, so a wording changed in one place must
 * change in the other. Filter, sort and paging changes stay in the struct's fields until query()
 * reads them; nothing here starts a load. The stored role and user id come from Preferences, while
 * the customerrows functions work from their arguments alone.
 */
#include "services/customer_list_state.h"

#include "core/date_format.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <cmath>

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its texts are also the values typeValue() compares with.
const QStringList& CustomerListState::customerTypes() {
    static const QStringList v{QStringLiteral("All Customers"), QStringLiteral("Prescription Customers"),
                               QStringLiteral("Repairing Customers")};
    return v;
}
// "All" is the value query() takes as no filter; another choice is sent exactly as spelled here.
const QStringList& CustomerListState::genderOptions() {
    static const QStringList v{QStringLiteral("All"), QStringLiteral("Male"), QStringLiteral("Female"),
                               QStringLiteral("Other")};
    return v;
}
const QStringList& CustomerListState::fulfillmentOptions() {
    static const QStringList v{QStringLiteral("All"), QStringLiteral("Self-Collection"), QStringLiteral("Delivery")};
    return v;
}
const QStringList& CustomerListState::birthdayOptions() {
    static const QStringList v{QStringLiteral("All"), QStringLiteral("Today"), QStringLiteral("This Week"),
                               QStringLiteral("This Month"), QStringLiteral("Custom Date")};
    return v;
}
const QStringList& CustomerListState::statusFilterOptions() {
    static const QStringList v{QStringLiteral("All"), QStringLiteral("pending"), QStringLiteral("completed"),
                               QStringLiteral("cancelled")};
    return v;
}
const QStringList& CustomerListState::balanceOptions() {
    static const QStringList v{QStringLiteral("All Accounts"), QStringLiteral("Remaining Balance > 0"),
                               QStringLiteral("Fully Cleared (Zero Balance)")};
    return v;
}
const QStringList& CustomerListState::statusOptions() {
    static const QStringList v{QStringLiteral("pending"), QStringLiteral("completed"), QStringLiteral("cancelled")};
    return v;
}

QString CustomerListState::sortKeyForIndex(int sortIndex) {
    switch (sortIndex) {
    case 0: return QStringLiteral("name");
    case 1: return QStringLiteral("whatsapp_number");
    case 2: return QStringLiteral("serial");
    case 3: return QStringLiteral("balance");
    case 4: return QStringLiteral("status");
    default: return QStringLiteral("date");
    }
}

// The last return is a fallback: a text that matches neither comparison, the empty one included,
// also reads as repairing.
QString CustomerListState::typeValue(const QString& customerType) {
    if (customerType == QLatin1String("All Customers")) return CustomerService::kAll;
    if (customerType == QLatin1String("Prescription Customers")) return CustomerService::kPrescriptions;
    return CustomerService::kRepairing;
}

// A custom date goes out as month and day without the year, so 5 March 1990 becomes "03-05".
// "Custom Date" with no date picked gives nullopt, the same as "All", and the list is then not
// filtered by birthday.
std::optional<QString> CustomerListState::birthdayValue() const {
    if (birthdayFilter == QLatin1String("Today")) return QStringLiteral("today");
    if (birthdayFilter == QLatin1String("This Week")) return QStringLiteral("this_week");
    if (birthdayFilter == QLatin1String("This Month")) return QStringLiteral("this_month");
    if (birthdayFilter == QLatin1String("Custom Date") && birthdayDate)
        return birthdayDate->toString(QStringLiteral("MM-dd"));
    return std::nullopt;
}

// A filter left at its "All" value keeps its optional unset, and CustomerQuery::params() then
// leaves that key out of the request. With the start values the query asks for page 1, 10 rows,
// all types, sorted by "date" descending.
CustomerQuery CustomerListState::query(const QString& userId, const QString& searchText) const {
    CustomerQuery q;
    q.limit = rowsPerPage;
    if (statusFilter != QLatin1String("All")) q.status = statusFilter.toLower();
    q.type = typeValue(customerType);
    q.userId = userId;
    q.query = searchText.trimmed();
    // currentPage counts from 0 and the query from 1, so the third page, currentPage 2, is asked
    // for as 3.
    q.page = currentPage + 1;
    q.sortBy = sortKey();
    q.sortAsc = sortAscending;
    // Just the calendar day goes into the query; the time of day set by setFromDay() and
    // setToDay() is dropped.
    if (fromDate) q.dateFrom = fromDate->date();
    if (toDate) q.dateTo = toDate->date();
    if (genderFilter != QLatin1String("All")) q.gender = genderFilter;
    if (fulfillmentFilter != QLatin1String("All")) q.fulfillment = fulfillmentFilter;
    q.birthday = birthdayValue();
    if (balanceFilter != QLatin1String("All Accounts")) q.balance = balanceFilter;
    return q;
}

// The ascending argument counts when the same column is pressed again. With column 5 active,
// applySort(0, false) selects column 0 ascending, and a second applySort(0, false) turns it
// descending. The current page is left as it is.
void CustomerListState::applySort(int index, bool ascending) {
    if (index == sortIndex) {
        sortAscending = ascending;
    } else {
        sortIndex = index;
        sortAscending = true;
    }
}

void CustomerListState::resetFilters() {
    customerType = QStringLiteral("All Customers");
    genderFilter = fulfillmentFilter = birthdayFilter = statusFilter = QStringLiteral("All");
    balanceFilter = QStringLiteral("All Accounts");
    fromDate.reset();
    toDate.reset();
    birthdayDate.reset();
    // Back to the first page, because a page number reached under the old filters may not exist in
    // the new result.
    currentPage = 0;
}

// Passing nullopt removes the bound, so query() sends no dateFrom.
void CustomerListState::setFromDay(std::optional<QDate> day) {
    if (day) fromDate = QDateTime(*day, QTime(0, 0));
    else fromDate.reset();
}

void CustomerListState::setToDay(std::optional<QDate> day) {
    if (day) toDate = QDateTime(*day, QTime(23, 59, 59));
    else toDate.reset();
}

// The comparison is exact and case-sensitive, so "Owner" is refused, as is the "staff" that
// storedRole() falls back to.
bool CustomerListState::canDelete(const QString& role) {
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

QString CustomerListState::storedRole() {
    const QString role = Preferences::instance().stringOr(QLatin1String(prefkeys::accountType));
    return role.isEmpty() ? QStringLiteral("staff") : role;
}

QString CustomerListState::storedUserId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

namespace customerrows {

// Case and outer spaces are ignored, so " Delivered " shows as "completed". An empty or unknown
// status shows as "pending", which keeps the result among the entries of statusOptions().
QString shownStatus(const QString& status) {
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("complete") || s == QLatin1String("done") || s == QLatin1String("delivered") ||
        s == QLatin1String("deliver") || s == QLatin1String("completed"))
        return QStringLiteral("completed");
    if (s == QLatin1String("canceled") || s == QLatin1String("cancelled")) return QStringLiteral("cancelled");
    return QStringLiteral("pending");
}

QString serialText(const QString& serial) {
    return QStringLiteral("#") + (serial.isEmpty() ? QStringLiteral("----") : serial);
}

QString balanceText(double balance) {
    const double r = std::round(balance); // halves away from zero
    // A balance such as -0.4 rounds to negative zero; replacing it with plain 0.0 keeps a minus
    // sign off the text. The 'f' format with 0 decimals keeps large sums out of exponent notation.
    return QString::number(r == 0 ? 0.0 : r, 'f', 0);
}

QString phoneOf(const CustomerItem& row) {
    return row.whatsappNumber.isEmpty() ? row.contactNumber : row.whatsappNumber;
}

QString initialOf(const QString& name) {
    return name.isEmpty() ? QStringLiteral("C") : name.left(1).toUpper();
}

bool isDelivery(const CustomerItem& row) {
    return json::text(row.rawJson(), "fulfillment_mode") == QLatin1String("Delivery");
}

// A record without the field counts as self-collection, while any stored text comes back
// untranslated for shownFulfillmentMode() to name.
QString fulfillmentMode(const CustomerItem& row) {
    return json::has(row.rawJson(), "fulfillment_mode") ? json::text(row.rawJson(), "fulfillment_mode")
                                                        : QStringLiteral("Self-Collection");
}

// An order date that does not parse is passed over like a missing one, so the row still gets its
// creation day if it has one.
std::optional<QDate> listedDay(const CustomerItem& row) {
    if (const auto ordered = parseIsoDateTime(json::text(row.rawJson(), "date").trimmed()))
        return ordered->dateTime.date();
    if (row.createdAt) return row.createdAt->dateTime.date();
    return std::nullopt;
}

QString shownFulfillmentMode(const QString& mode) {
    if (mode == QLatin1String("Self-Collection")) return trKey("Self-Collection");
    if (mode == QLatin1String("Delivery")) return trKey("Delivery");
    return mode;
}

// The flag may be stored as a boolean or a number: true, 1 and 1.0 count as outsourced. A missing
// field, another number or a text such as "1" does not.
bool isOutsourced(const CustomerItem& row) {
    const Json* v = json::member(row.rawJson(), "is_outsourced");
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() == 1;
    return false;
}

} // namespace customerrows
