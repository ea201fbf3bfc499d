#pragma once

// What the vendor screens read out of vendor records and ledger entries, and the bodies they
// send, without widgets.
#include "core/json.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vendors {

// The ledger's kinds as the backend stores them.
inline constexpr const char* kPurchase = "Purchase";
inline constexpr const char* kPayment = "Payment";
inline constexpr const char* kAllKinds = "All";

// A member's text form read as a decimal number; 0 when missing, null or unreadable.
double decimalOf(const Json& record, const char* key);
// What the shop owes: above 0 is drawn red, anything else green.
inline bool owes(double balance) { return balance > 0; }

// The vendor list's balance: whole (a half away from zero) + " Rs".
QString wholeBalanceText(double balance);
// The ledger's balance and amounts: two decimals, no currency sign ("-0.00" never shows).
QString twoDecimals(double value);
// The avatar letter: the name's first character in capitals, "V" without a name.
QString avatarLetter(const Json& vendor);
// A member's text, or `fallback` when it is missing or its text is empty.
QString textOr(const Json& record, const char* key, const QString& fallback);

// Ledger entries.
bool isBill(const Json& entry); // exactly "Purchase"; anything else is a payment
bool linkedToOrder(const Json& entry); // a non-empty `serial`
// `date` as "dd MMM yyyy, hh:mm AM" (the month named in the shown language) in the time the
// text gives (no zone conversion); `missing` when there is none; a text that does not read as
// ISO 8601 is shown as stored.
QString entryDateText(const Json& entry, const QString& missing);
// The details dialog's amount: "+ 100.00 Rs" for a bill, "- 50.00 Rs" for a payment.
QString signedAmountText(const Json& entry);
// A date chip's day: "05 Mar 2026", the month named in the shown language.
QString chipDateText(const QDate& day);

// The amount fields' filter: the start of the text that matches ^\d+\.?\d{0,2} ("12.345" →
// "12.34", "abc" → "", ".5" → "").
QString amountFilter(const QString& text);
// A bill's tracking id: "TRK-" and a random number from 10000 to 99999.
QString generateTrackingId();

// The entry the ledger dialog sends (keys in this order).
Json ledgerEntryBody(const QString& userId, const Json& vendorId, const QString& type, double amount,
                     const QString& trackingId, const QString& description);
// The "Purchase" an outsourced customer order files with its lab (keys in this order):
// tracking id "TRD-" + serial, the description naming the customer.
Json outsourcedOrderEntryBody(const QString& userId, const QString& vendorId, const QString& serial, double labCost,
                              const QString& customerName);
// The new vendor the form sends (keys in this order; texts trimmed, an unreadable opening
// balance 0).
Json newVendorBody(const QString& userId, const QString& name, const QString& contact, const QString& address,
                   const QString& openingBalance);
// The opening balance field's text of a stored vendor ("0" when missing).
QString openingBalanceText(const Json& vendor);

} // namespace vendors
