/*
 * Turns vendor and ledger records into display texts and builds the JSON bodies for new vendors
 * and ledger entries. The reading functions replace missing fields with a fallback, so a sparse
 * record can still be shown. Whether an entry is a bill decides the sign of its amount. The body
 * builders only return an object; sending it is left to the caller.
 */
#include "services/vendor_records.h"

#include "core/date_format.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

namespace vendors {

double decimalOf(const Json& record, const char* key) {
    const double value = json::number(record, key, 0.0);
    // A value that is not finite becomes 0, so the rounding in the text functions has a usable
    // number to work on.
    return std::isfinite(value) ? value : 0.0;
}

QString wholeBalanceText(double balance) {
    // Going through an integer also drops the sign of a tiny debt: -0.4 shows as "0 Rs", not "-0
    // Rs".
    return QString::number(static_cast<qint64>(std::llround(balance))) + QStringLiteral(" Rs");
}

QString twoDecimals(double value) {
    const double cents = std::round(value * 100.0);
    // Rounding can leave a negative zero, which would print as "-0.00". The test replaces it with
    // plain 0, so -0.004 shows as "0.00".
    return QString::number(cents == 0 ? 0.0 : cents / 100.0, 'f', 2);
}

QString avatarLetter(const Json& vendor) {
    const QString name = json::text(vendor, "name");
    return name.isEmpty() ? QStringLiteral("V") : name.left(1).toUpper();
}

QString textOr(const Json& record, const char* key, const QString& fallback) {
    const QString text = json::text(record, key);
    return text.isEmpty() ? fallback : text;
}

bool isBill(const Json& entry) {
    const Json* type = json::member(entry, "transaction_type");
    // A missing type or one that is not a string makes the entry no bill, and signedAmountText
    // then gives it a minus.
    return type && type->is_string() && type->get<std::string>() == kPurchase;
}

bool linkedToOrder(const Json& entry) { return !json::text(entry, "serial").isEmpty(); }

QString entryDateText(const Json& entry, const QString& missing) {
    const QString text = json::text(entry, "date");
    if (text.isEmpty()) return missing;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    // Text that neither ISO form can read is shown as it stands; `missing` is used only for an
    // empty date.
    if (!at.isValid()) return text;
    // "dd MMM yyyy, hh:mm a": day, month's short name, year, 12-hour time with AM/PM ("AP" in
    // Qt's pattern). toString writes the time in the value's own zone: the time the text gave.
    return shownDate(at, QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

QString signedAmountText(const Json& entry) {
    return (isBill(entry) ? QStringLiteral("+ ") : QStringLiteral("- ")) + twoDecimals(decimalOf(entry, "amount")) +
           QStringLiteral(" Rs");
}

QString chipDateText(const QDate& day) { return shownDate(day, QStringLiteral("dd MMM yyyy")); }

QString amountFilter(const QString& text) {
    // Keeps the longest usable start of the text: "12.345" becomes "12.34" and "12a" becomes "12".
    // A digit must come first, so ".5" becomes empty.
    static const QRegularExpression amount(QStringLiteral("^\\d+\\.?\\d{0,2}"));
    const QRegularExpressionMatch m = amount.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

QString generateTrackingId() {
    // bounded(90000) gives 0 to 89999, so the sum runs from 10000 to 99999 and the number has five
    // digits every time.
    return QStringLiteral("TRK-") + QString::number(QRandomGenerator::global()->bounded(90000) + 10000);
}

Json ledgerEntryBody(const QString& userId, const Json& vendorId, const QString& type, double amount,
                     const QString& trackingId, const QString& description) {
    Json body = Json::object();
    // An empty user id is sent as JSON null, not as an empty string. The vendor id below goes out
    // in whatever JSON type the caller passed.
    body["user_id"] = userId.isEmpty() ? Json() : Json(json::toStd(userId));
    body["vendor_id"] = vendorId;
    body["transaction_type"] = json::toStd(type);
    body["amount"] = amount;
    body["tracking_id"] = json::toStd(trackingId.trimmed());
    body["description"] = json::toStd(description.trimmed());
    return body;
}

Json outsourcedOrderEntryBody(const QString& userId, const QString& vendorId, const QString& serial, double labCost,
                              const QString& customerName) {
    Json body = Json::object();
    body["user_id"] = json::toStd(userId);
    body["vendor_id"] = json::toStd(vendorId);
    body["serial"] = json::toStd(serial);
    body["transaction_type"] = kPurchase;
    body["amount"] = labCost;
    // Derived from the serial and not drawn at random, so the same order gives the same id each
    // time: serial "105" gives "TRD-105".
    body["tracking_id"] = json::toStd(QStringLiteral("TRD-") + serial);
    body["description"] = json::toStd(QStringLiteral("Auto-linked: Outsourced order for customer '") + customerName +
                                      QLatin1Char('\''));
    return body;
}

Json newVendorBody(const QString& userId, const QString& name, const QString& contact, const QString& address,
                   const QString& openingBalance) {
    bool ok = false;
    double opening = openingBalance.trimmed().toDouble(&ok);
    // Empty text, text that is no number and infinite values all open the account at 0. A negative
    // balance is kept.
    if (!ok || !std::isfinite(opening)) opening = 0;
    Json body = Json::object();
    body["user_id"] = json::toStd(userId);
    body["name"] = json::toStd(name.trimmed());
    body["contact_number"] = json::toStd(contact.trimmed());
    body["address"] = json::toStd(address.trimmed());
    body["opening_balance"] = opening;
    return body;
}

QString openingBalanceText(const Json& vendor) {
    const Json* v = json::member(vendor, "opening_balance");
    // A null balance is treated like a missing one. Any other value is shown as its own text,
    // without rounding.
    if (!v || v->is_null()) return QStringLiteral("0");
    return json::valueText(*v);
}

} // namespace vendors
