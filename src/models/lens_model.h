#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// One spectacle lens in stock (one power of one lens type), as /api/inventory/lens sends and
// receives it. A plain value: a change makes a new record.
struct LensModel {
    QString id;
    QString userId;
    QString barcode;
    QString sph; // as entered: "-1.25", "+0.50"
    QString cyl;
    std::optional<double> axis;
    std::optional<double> addPower;
    QString type;
    QStringList coatings;
    qint64 quantity = 0;
    qint64 sold = 0;
    QString supplier;
    std::optional<QString> brand;
    std::optional<double> diameter;
    std::optional<double> price; // selling price of one piece
    std::optional<double> purchasePrice;
    std::optional<QString> supplierContact;
    std::optional<QString> va;
    PreciseDateTime createdAt;
    PreciseDateTime updatedAt;

    // Reads one row of the lens list; `id`, when given, stands in for the row's own `id`.
    // Never fails: missing or unreadable values take their defaults.
    static LensModel fromJson(const Json& map, const std::optional<QString>& id = std::nullopt);
    // The lens form's save body: `id` only when there is one, every other key always.
    Json toJson() const;
    // Every text "", no optional value, counts 0, both dates now.
    static LensModel empty();

    QString sphDisplay() const { return powerDisplay(sph); }
    QString cylDisplay() const { return powerDisplay(cyl); }
    // "" without an addition; "+2.25" for 0 and above; "-0.75" below.
    QString addDisplay() const;

    // "+" and two decimals for a number of 0 or more that carries no sign of its own; any other
    // text unchanged.
    static QString powerDisplay(const QString& power);
    // The coatings member in any of the forms the backend has used: a list, a JSON list in a
    // text, or a comma-separated text.
    static QStringList readCoatings(const Json* value);

    friend bool operator==(const LensModel&, const LensModel&) = default;
};
