#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QString>
#include <memory>
#include <optional>

// One row of the customer order lists: a glasses order (/api/prescriptions) or a repair job
// (/api/repairing), reduced to what the lists show, sort and change, with the whole record it
// came from for the screens that need more.
struct CustomerItem {
    QString id;
    QString name;
    std::optional<qint64> age;
    QString contactNumber;
    QString whatsappNumber;
    QString serial;
    QString status; // normalised: "completed", "ready", "cancelled", "pending", or the lower-case text
    QString type;   // "prescriptions" or "repairing"
    double discount = 0; // for a glasses order: the amount payable after the discount
    double balance = 0;
    double totalAmount = 0;
    std::optional<PreciseDateTime> createdAt;
    std::optional<QString> eyeData; // the eye data as JSON text
    // The record exactly as received; copies of the row share it.
    std::shared_ptr<const Json> raw;

    static CustomerItem fromJson(const Json& map, const QString& type);
    // 13 keys: id, name, age, whatsappNumber, contactNumber, serial, status, type, discount,
    // balance, createdAt, totalAmountPaid, raw.
    Json toJson() const;
    // The same row with a new status and balance (the status change shows it at once).
    CustomerItem copyWith(const QString& newStatus, double newBalance) const;

    const Json& rawJson() const;

    // The first present of status, order_status, fulfillment_status, delivery_status, trimmed,
    // lower case and mapped onto the list's few status words.
    static QString normaliseStatus(const Json& map);
    // The version of a stored order or repair job as it was read, which a change of it carries so
    // that the backend refuses the change (409) when the record has moved on since: its
    // `version`, 0 for a record stored before versions were kept.
    static Json versionRead(const Json& map);
};
