#pragma once

#include "services/customer_service.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What the customer list screen holds: its filters, sort, paging and selection, and the rules
// that turn them into a query. Kept apart from the widgets so that the rules are tested alone.
struct CustomerListState {
    QString customerType = QStringLiteral("All Customers");
    std::optional<QDateTime> fromDate; // a day at 00:00
    std::optional<QDateTime> toDate;   // a day at 23:59:59
    QString genderFilter = QStringLiteral("All");
    QString fulfillmentFilter = QStringLiteral("All");
    QString birthdayFilter = QStringLiteral("All");
    QString statusFilter = QStringLiteral("All");
    QString balanceFilter = QStringLiteral("All Accounts");
    std::optional<QDate> birthdayDate;
    int rowsPerPage = 10;
    int currentPage = 0;
    int sortIndex = 5;
    bool sortAscending = false;

    static const QStringList& customerTypes();
    static const QStringList& genderOptions();
    static const QStringList& fulfillmentOptions();
    static const QStringList& birthdayOptions();
    static const QStringList& statusFilterOptions();
    static const QStringList& balanceOptions();
    // The statuses a row's status control offers.
    static const QStringList& statusOptions();

    // 0 name, 1 whatsapp_number, 2 serial, 3 balance, 4 status, anything else date.
    static QString sortKeyForIndex(int sortIndex);
    QString sortKey() const { return sortKeyForIndex(sortIndex); }
    // "all", "prescriptions" or "repairing".
    static QString typeValue(const QString& customerType);
    std::optional<QString> birthdayValue() const;

    // The page load's arguments for the owner and the search text.
    CustomerQuery query(const QString& userId, const QString& searchText) const;

    // A sort header was pressed: a new index starts ascending whatever was asked.
    void applySort(int index, bool ascending);
    // Every filter back to its start value (the sort, page size and selection stay).
    void resetFilters();
    // A picked from day starts at 00:00, a to day ends at 23:59:59.
    void setFromDay(std::optional<QDate> day);
    void setToDay(std::optional<QDate> day);

    // Only owners and admins delete orders.
    static bool canDelete(const QString& role);
    // The stored role; "staff" when none is stored.
    static QString storedRole();
    static QString storedUserId();
};

// How the customers table shows a row.
namespace customerrows {
// The status a row's control shows: "completed", "cancelled" or "pending".
QString shownStatus(const QString& status);
// "#" and the serial, or "#----".
QString serialText(const QString& serial);
// The balance rounded to a whole unit, halves away from zero (1250.6 → 1251).
QString balanceText(double balance);
// The WhatsApp number, else the contact number.
QString phoneOf(const CustomerItem& row);
// The first character of the name in capitals; "C" when the name is empty.
QString initialOf(const QString& name);
bool isDelivery(const CustomerItem& row);
QString fulfillmentMode(const CustomerItem& row);
// The day the list dates, sorts and filters the row by: its order date (`date`), else its
// creation time; none when it has neither.
std::optional<QDate> listedDay(const CustomerItem& row);
// A stored fulfilment mode as the language shown names it ("Self-Collection", "Delivery");
// another text as it is stored.
QString shownFulfillmentMode(const QString& mode);
bool isOutsourced(const CustomerItem& row);
} // namespace customerrows
