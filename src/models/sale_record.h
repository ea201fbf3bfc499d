#pragma once

// One movement of money kept under /api/sales: a sale at the point of sale, a shop expense, the
// advance paid when a glasses order or a repair job is taken or changed in an edit, or the balance
// paid when an order or a job is completed.
// The writers build the record's JSON here; the receipt card, the receipt PDF and the sales
// table read it through the same rules.
#include "core/date_format.h"
#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace sale {

// One item as the point of sale writes it; `id` and `inventoryType` are absent for a typed item.
struct Item {
    std::optional<QString> id;
    std::optional<QString> inventoryType; // "product" or "contact_lens"
    QString product;
    double amount = 0; // unit price
    qint64 quantity = 1;
    Json toJson() const;
};

// "S-" and the clock's milliseconds modulo 10000, four digits.
QString posSerial(qint64 epochMs);
// "EXP-" and the digits of the clock's milliseconds from the ninth on.
QString expenseSerial(qint64 epochMs);

// The stored `user_id`, or null when none is stored.
Json storedUserId();

// The point-of-sale record, members in the order the backend and the queue keep them. The texts
// are trimmed here; `date` is written as local ISO 8601 with milliseconds and no zone.
Json posRecord(const Json& userId, const QString& name, const QString& contactNumber, const QString& serial,
               const QString& remarks, double amount, const PreciseDateTime& date, const QVector<Item>& items);
// The expense record: "Shop Expense", "N/A", the description as remarks, "[]" items.
Json expenseRecord(const Json& userId, const QString& serial, const QString& description, double amount,
                   const PreciseDateTime& date);

// The advance paid when a glasses order is taken: `remarks` is the order's remarks, " | ADV_PAID: "
// and the advance, " | ADV_DATE: " and the day of saving as "dd/MM/yyyy", trimmed as a whole;
// `date` is the order's own date ("yyyy-MM-dd HH:mm:ss") as sent with the order; one item
// "Prescription Frame & Lens (Advance Deposit)" of the advance, quantity 1.
Json advanceRecord(const Json& userId, const QString& name, const QString& contactNumber, const Json& serial,
                   const QString& remarks, qint64 advance, const QString& orderDate, const QDate& today);

// The advance of a stored order changed in an edit: money taken or given back that day, recorded
// as the advance paid with a new order is. A raised advance takes the difference in ("Added
// advance", item "Prescription Frame & Lens (Added Advance)"); a lowered one gives it back
// ("Advance refund", item "Prescription Frame & Lens (Advance Refund)", a negative amount), so
// that an order's records always add up to what the customer has paid. `remarks` is the order's
// remarks, " | " and that kind, " | ADV_PAID: " and the change, " | ADV_DATE: " and the day as
// "dd/MM/yyyy", trimmed as a whole; `date` is the moment of the change ("yyyy-MM-dd HH:mm:ss").
// `change` is not 0.
Json advanceChangeRecord(const Json& userId, const QString& name, const QString& contactNumber, const Json& serial,
                         const QString& remarks, qint64 change, const QDateTime& when);

// Money taken or given back on a repair job, recorded when it changes hands as a glasses order's
// is: the advance paid when the job is taken (item "Repairing Charges (Advance Deposit)"), an
// advance raised in an edit ("Added advance", item "Repairing Charges (Added Advance)") or lowered
// ("Advance refund", item "Repairing Charges (Advance Refund)", a negative amount). `type` is
// "repairing"; `remarks` is the job's details, for a change " | " and its kind, then
// " | ADV_PAID: " and the amount and " | ADV_DATE: " and the day as "dd/MM/yyyy", trimmed as a
// whole; `date` is the moment ("yyyy-MM-dd HH:mm:ss"). `amount` is not 0.
enum class RepairPayment { Advance, Change };
Json repairPaymentRecord(const Json& userId, const QString& name, const QString& contactNumber, const QString& serial,
                         const QString& remarks, double amount, RepairPayment payment, const QDateTime& when);

// Which advance markers a reader looks for: the receipt PDF takes the bare markers, the on-screen
// receipt only those that follow a "|".
enum class Markers { Bare, Piped };

// Refund: money given back (a negative amount, such as an advance lowered in an edit).
enum class Kind { FinalPayment, Advance, Refund, Plain };

// The payment notes riding in `remarks`.
struct PaymentNotes {
    QString remarks;              // what is shown as the remarks
    QString advanceAmount = "0";  // from an ADV_PAID/ADV_AMT note
    QString advanceDate = "N/A";  // from an ADV_DATE note
};
PaymentNotes readPaymentNotes(const QString& remarks, Markers markers);

// A refund when the amount is below 0; else final payment, advance or plain, from the items'
// names and the remarks. A record whose remarks
// hold an "ADV_AMT:" note pays the balance of an order on which an advance was taken earlier: it
// is a final payment, whatever its items are called.
Kind classify(const Json& sale, Markers markers);

// What a receipt shows of a sale: the kind, the notes, and for an advance without an amount in its
// notes ("0" or "0.0") the record's own `amount` and the given date of the record.
struct ReceiptView {
    Kind kind = Kind::Plain;
    PaymentNotes notes;
};
ReceiptView receiptView(const Json& sale, Markers markers, const QString& recordDate);

// The items of a row read back (`products`; entries that are not objects dropped).
QVector<Json> items(const Json& sale);
// An item's unit price (0 when missing or unreadable) and quantity (1 when missing or unreadable).
double itemUnitPrice(const Json& item);
double itemQuantity(const Json& item);
// `contact_number`, else `contact`.
QString contactOf(const Json& sale);
// The amount as text, "0" when missing.
QString amountText(const Json& sale);

// The on-screen receipt's date: "" for no value or an empty text; otherwise the value read as an
// ISO 8601 date and time, in local time, as "dd/MM/yyyy"; a text that does not read is answered
// unchanged (and logged).
QString cardDate(const Json* value);
// The sales table's date column: "-" for no value, an empty text or "null" in any letter case;
// otherwise as cardDate.
QString tableDate(const Json* value);

// A file name made from a customer name or serial: / \ : * ? " < > | and control characters
// become "_", and no leading "." (a hidden file, or "..").
QString safeFileName(const QString& name);

} // namespace sale
