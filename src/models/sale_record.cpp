/*
 * Builds the JSON for each kind of money movement and reads stored records back for receipts and
 * tables. The builders take the user id, serial, amount and time from the caller; storedUserId and
 * the two serial functions can supply the first two. Advance and repair builders append
 * "ADV_PAID:" and "ADV_DATE:" notes to the remarks, and readPaymentNotes splits that text apart
 * again, so both sides must change together. classify works out the kind from amount, remarks and
 * item names, and receiptView joins it with the notes. The builders write items as text under
 * `products_json`, whereas items() reads an array under `products`.
 */
#include "models/sale_record.h"

#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <cmath>

namespace sale {

// Both optional members are written even when absent, as null, so every item has the same five
// members.
Json Item::toJson() const {
    Json j = Json::object();
    j["id"] = id ? Json(json::toStd(*id)) : Json(nullptr);
    j["inventory_type"] = inventoryType ? Json(json::toStd(*inventoryType)) : Json(nullptr);
    j["product"] = json::toStd(product);
    j["amount"] = amount;
    j["quantity"] = quantity;
    return j;
}

// The remainder of a negative number is negative in C++, so 10000 is added and the remainder taken
// again to stay within 0 to 9999. 1700000001234 gives "S-1234", 42 gives "S-0042" and -1 gives
// "S-9999".
QString posSerial(qint64 epochMs) {
    const qint64 rest = ((epochMs % 10000) + 10000) % 10000;
    return QStringLiteral("S-%1").arg(rest, 4, 10, QLatin1Char('0'));
}

// The 13-digit 1700000001234 loses its first eight digits and gives "EXP-01234"; a number of eight
// digits or fewer leaves the prefix alone.
QString expenseSerial(qint64 epochMs) { return QStringLiteral("EXP-") + QString::number(epochMs).mid(8); }

Json storedUserId() {
    const QString id = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    return id.isEmpty() ? Json(nullptr) : Json(json::toStd(id));
}

Json posRecord(const Json& userId, const QString& name, const QString& contactNumber, const QString& serial,
               const QString& remarks, double amount, const PreciseDateTime& date, const QVector<Item>& itemList) {
    // Starting from an array matters when there are no items: the dump is then "[]", as in
    // expenseRecord, where a default Json would give "null".
    Json products = Json::array();
    for (const Item& item : itemList) products.push_back(item.toJson());
    Json j = Json::object();
    j["user_id"] = userId;
    j["name"] = json::toStd(name.trimmed());
    j["contact_number"] = json::toStd(contactNumber.trimmed());
    j["serial"] = json::toStd(serial.trimmed());
    j["remarks"] = json::toStd(remarks.trimmed());
    j["type"] = "product";
    j["amount"] = amount;
    // Only the QDateTime inside the local value is passed on, so the text is no finer than the
    // milliseconds a QDateTime holds.
    j["date"] = json::toStd(toIsoString(PreciseDateTime(date.toLocal().dateTime)));
    j["products_json"] = products.dump();
    return j;
}

Json advanceRecord(const Json& userId, const QString& name, const QString& contactNumber, const Json& serial,
                   const QString& remarks, qint64 advance, const QString& orderDate, const QDate& today) {
    Json item = Json::object();
    item["product"] = "Prescription Frame & Lens (Advance Deposit)";
    item["amount"] = advance;
    item["quantity"] = 1;
    Json j = Json::object();
    j["user_id"] = userId;
    j["name"] = json::toStd(name.trimmed());
    j["contact_number"] = json::toStd(contactNumber.trimmed());
    j["serial"] = serial;
    // Remarks " blue " with an advance of 500 on 5 March 2024 give "blue | ADV_PAID: 500 |
    // ADV_DATE: 05/03/2024". With empty remarks the outer trim takes off only the leading space,
    // and the "| " that Markers::Piped looks for stays in front of the note.
    j["remarks"] = json::toStd((remarks.trimmed() + QStringLiteral(" | ADV_PAID: ") + QString::number(advance) +
                                QStringLiteral(" | ADV_DATE: ") + today.toString(QStringLiteral("dd/MM/yyyy")))
                                   .trimmed());
    j["type"] = "prescription";
    j["amount"] = advance;
    j["date"] = json::toStd(orderDate);
    j["products_json"] = Json::array({item}).dump();
    return j;
}

Json advanceChangeRecord(const Json& userId, const QString& name, const QString& contactNumber, const Json& serial,
                         const QString& remarks, qint64 change, const QDateTime& when) {
    // The sign picks the wording of both the item and the remarks, and 0 would fall on the refund
    // side. A change of -200 writes "| Advance refund | ADV_PAID: -200", and classify answers
    // Refund from the negative amount before it looks at the text.
    const bool raised = change > 0;
    Json item = Json::object();
    item["product"] = raised ? "Prescription Frame & Lens (Added Advance)" : "Prescription Frame & Lens (Advance Refund)";
    item["amount"] = change;
    item["quantity"] = 1;
    Json j = Json::object();
    j["user_id"] = userId;
    j["name"] = json::toStd(name.trimmed());
    j["contact_number"] = json::toStd(contactNumber.trimmed());
    j["serial"] = serial;
    // The kind gets a piece of its own between bars. It holds no marker, so readPaymentNotes
    // passes over it and it does not show up in the remarks of a receipt.
    j["remarks"] = json::toStd((remarks.trimmed() + (raised ? QStringLiteral(" | Added advance") : QStringLiteral(" | Advance refund")) +
                                QStringLiteral(" | ADV_PAID: ") + QString::number(change) + QStringLiteral(" | ADV_DATE: ") +
                                when.date().toString(QStringLiteral("dd/MM/yyyy")))
                                   .trimmed());
    j["type"] = "prescription";
    j["amount"] = change;
    j["date"] = json::toStd(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    j["products_json"] = Json::array({item}).dump();
    return j;
}

Json repairPaymentRecord(const Json& userId, const QString& name, const QString& contactNumber, const QString& serial,
                         const QString& remarks, double amount, RepairPayment payment, const QDateTime& when) {
    const bool change = payment == RepairPayment::Change;
    const char* product = !change ? "Repairing Charges (Advance Deposit)"
                          : amount > 0 ? "Repairing Charges (Added Advance)"
                                       : "Repairing Charges (Advance Refund)";
    // Only a change is split by sign. For a first advance the kind stays empty and the job's
    // details run straight into the ADV_PAID note.
    const QString kind = !change ? QString() : amount > 0 ? QStringLiteral(" | Added advance") : QStringLiteral(" | Advance refund");
    // A whole amount is written as one (300, not 300.0), as a glasses order's advance is.
    const qint64 cents = std::llround(amount * 100);
    const bool whole = cents % 100 == 0;
    // Working in whole cents settles the rounding once for both the number and the text: 299.999
    // becomes 30000 cents and is written as 300 in both, while 12.5 becomes 1250 cents, the number
    // 12.5 and the text "12.50". A negative amount works alike, as -5000 % 100 is also 0.
    const Json value = whole ? Json(cents / 100) : Json(double(cents) / 100);
    const QString text = whole ? QString::number(cents / 100) : QString::number(double(cents) / 100, 'f', 2);
    Json item = Json::object();
    item["product"] = product;
    item["amount"] = value;
    item["quantity"] = 1;
    Json j = Json::object();
    j["user_id"] = userId;
    j["name"] = json::toStd(name.trimmed());
    j["contact_number"] = json::toStd(contactNumber.trimmed());
    j["serial"] = json::toStd(serial);
    j["remarks"] = json::toStd((remarks.trimmed() + kind + QStringLiteral(" | ADV_PAID: ") + text +
                                QStringLiteral(" | ADV_DATE: ") + when.date().toString(QStringLiteral("dd/MM/yyyy")))
                                   .trimmed());
    j["type"] = "repairing";
    j["amount"] = value;
    j["date"] = json::toStd(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    j["products_json"] = Json::array({item}).dump();
    return j;
}

Json expenseRecord(const Json& userId, const QString& serial, const QString& description, double amount,
                   const PreciseDateTime& date) {
    Json j = Json::object();
    j["user_id"] = userId;
    j["name"] = "Shop Expense";
    j["contact_number"] = "N/A";
    j["serial"] = json::toStd(serial);
    j["remarks"] = json::toStd(description);
    j["type"] = "expense";
    j["amount"] = amount;
    j["date"] = json::toStd(toIsoString(PreciseDateTime(date.toLocal().dateTime)));
    j["products_json"] = "[]";
    return j;
}

namespace {

// The spelling, colon included, must match the notes the builders append, or stored remarks no
// longer read back.
const QString kPaid = QStringLiteral("ADV_PAID:");
const QString kAmt = QStringLiteral("ADV_AMT:");
const QString kDate = QStringLiteral("ADV_DATE:");

// The piped form needs a bar and exactly one space before the marker, which is how the builders
// write it; "|ADV_PAID:" is found only as a bare marker. Letter case counts in both.
bool holds(const QString& remarks, const QString& marker, Markers markers) {
    return remarks.contains(markers == Markers::Piped ? QStringLiteral("| ") + marker : marker);
}

bool holdsAdvanceMarker(const QString& remarks, Markers markers) {
    return holds(remarks, kPaid, markers) || holds(remarks, kAmt, markers);
}

// The builders name an item under `product`; a non-empty `name` takes precedence when a row read
// back has one.
QString itemName(const Json& item) {
    const QString name = json::text(item, "name");
    return name.isEmpty() ? json::text(item, "product") : name;
}

} // namespace

// Without an amount marker the remarks come back untouched, bars and spaces included, and the
// defaults "0" and "N/A" stand. An ADV_DATE note alone is not enough to start the split.
PaymentNotes readPaymentNotes(const QString& remarks, Markers markers) {
    PaymentNotes notes;
    if (!holdsAdvanceMarker(remarks, markers)) {
        notes.remarks = remarks;
        return notes;
    }
    // "blue | ADV_PAID: 500 | ADV_DATE: 05/03/2024" yields the remarks "blue", the amount "500"
    // and the date "05/03/2024". Whatever precedes the first bar is the remarks, so a text that
    // begins with a bar has empty ones.
    const QStringList pieces = remarks.split(QLatin1Char('|'));
    notes.remarks = pieces.first().trimmed();
    // The amount stays text and is not checked as a number. If several pieces carry an amount
    // note, the last one wins.
    for (const QString& piece : pieces) {
        if (piece.contains(kPaid)) notes.advanceAmount = QString(piece).remove(kPaid).trimmed();
        if (piece.contains(kAmt)) notes.advanceAmount = QString(piece).remove(kAmt).trimmed();
        if (piece.contains(kDate)) notes.advanceDate = QString(piece).remove(kDate).trimmed();
    }
    return notes;
}

// The order of the tests decides the answer. The sign comes first, since a refund's remarks also
// contain "advance"; final payment comes before advance, since an ADV_AMT note satisfies
// holdsAdvanceMarker too and would otherwise make a balance payment an advance.
Kind classify(const Json& sale, Markers markers) {
    if (json::number(sale, "amount", 0.0) < 0) return Kind::Refund;
    const QString remarks = json::text(sale, "remarks");
    const QString lowerRemarks = remarks.toLower();
    const QVector<Json> list = items(sale);
    // Matches parts of words in the lower-cased item name, so the words passed in must be lower
    // case.
    const auto anyItem = [&](std::initializer_list<const char*> words) {
        for (const Json& item : list) {
            const QString name = itemName(item).toLower();
            for (const char* w : words)
                if (name.contains(QLatin1String(w))) return true;
        }
        return false;
    };
    // "clearance" counts only in an item's name, while "balance" and "final" count in the remarks
    // as well.
    if (anyItem({"balance", "clearance", "final"}) || lowerRemarks.contains(QLatin1String("balance")) ||
        lowerRemarks.contains(QLatin1String("final")) || holds(remarks, kAmt, markers))
        return Kind::FinalPayment;
    if (holdsAdvanceMarker(remarks, markers) || lowerRemarks.contains(QLatin1String("advance")) || anyItem({"advance"}))
        return Kind::Advance;
    return Kind::Plain;
}

ReceiptView receiptView(const Json& sale, Markers markers, const QString& recordDate) {
    ReceiptView view;
    view.kind = classify(sale, markers);
    view.notes = readPaymentNotes(json::text(sale, "remarks"), markers);
    // An advance recognised by its wording alone has no amount note, so readPaymentNotes leaves
    // "0". With remarks "advance" and an `amount` of 500 the receipt then shows "500" and
    // `recordDate`; amount and date are replaced together so that they describe the same payment.
    if (view.kind == Kind::Advance &&
        (view.notes.advanceAmount == QLatin1String("0") || view.notes.advanceAmount == QLatin1String("0.0"))) {
        view.notes.advanceAmount = amountText(sale);
        view.notes.advanceDate = recordDate;
    }
    return view;
}

// Answers an empty list when `products` is missing or not an array, so callers can loop without a
// check. The entries are copies and do not depend on `sale` staying alive.
QVector<Json> items(const Json& sale) {
    QVector<Json> out;
    const Json* list = json::member(sale, "products");
    if (!list || !list->is_array()) return out;
    for (const Json& entry : *list)
        if (entry.is_object()) out.push_back(entry);
    return out;
}

double itemUnitPrice(const Json& item) { return json::number(item, "amount", 0.0); }

// A stored quantity of 0 stays 0; the 1 stands in only when no number can be read.
double itemQuantity(const Json& item) {
    const auto q = json::optionalNumber(item, "quantity");
    return q ? *q : 1.0;
}

QString contactOf(const Json& sale) {
    const QString c = json::text(sale, "contact_number");
    return c.isEmpty() ? json::text(sale, "contact") : c;
}

// A null amount is treated like a missing one.
QString amountText(const Json& sale) {
    const Json* a = json::member(sale, "amount");
    if (!a || a->is_null()) return QStringLiteral("0");
    return json::amountValueText(*a);
}

// The shift to local time can move the day: 20:30 UTC on 5 March reads "06/03/2024" on a machine
// five hours ahead.
QString cardDate(const Json* value) {
    if (!value || value->is_null()) return QString();
    const QString text = json::valueText(*value);
    if (text.isEmpty()) return QString();
    const auto parsed = parseIsoDateTime(text);
    if (!parsed) {
        logLine(lcUi, QStringLiteral("⚠️ Failed to format date for display: ") + text +
                          QStringLiteral(" (not an ISO 8601 date)"));
        return text;
    }
    return parsed->dateTime.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

// Unlike cardDate, this shows an unreadable text without logging it.
QString tableDate(const Json* value) {
    if (!value || value->is_null()) return QStringLiteral("-");
    const QString text = json::valueText(*value);
    if (text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) return QStringLiteral("-");
    const auto parsed = parseIsoDateTime(text);
    return parsed ? parsed->dateTime.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) : text;
}

// Each character is replaced by one character, so the length is kept and an empty name stays
// empty. The leading dot is handled last and only the first character changes: "../a:b" becomes
// ".._a_b" and then "_._a_b".
QString safeFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    while (out.startsWith(QLatin1Char('.'))) out[0] = QLatin1Char('_');
    return out;
}

} // namespace sale
