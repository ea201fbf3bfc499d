#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// One contact lens in stock, as /api/inventory/contact-lenses sends it. A plain value.
struct ContactLensItemCL {
    QString id;
    QString userId;
    QString brand;
    QString barcode;
    std::optional<QString> lensType;
    std::optional<QString> lensDesign;
    std::optional<QString> material;
    std::optional<QString> sph;
    std::optional<QString> cyl;
    std::optional<QString> axis;
    std::optional<QString> baseCurve;
    std::optional<QString> diameter;
    std::optional<QString> addPower;
    qint64 quantity = 0;
    double price = 0;
    double purchasePrice = 0;
    QString supplier;
    QString supplierContact;
    std::optional<QString> storageLocation;
    std::optional<QString> visualAcuity;
    std::optional<PreciseDateTime> expiryDate;
    std::optional<QString> brandSegment;
    std::optional<QString> color;
    std::optional<double> waterContent;
    std::optional<double> oxygenPermeability;
    std::optional<QString> eyeSide;
    QStringList coatings;
    std::optional<QString> internalNotes;
    std::optional<PreciseDateTime> createdAt;
    std::optional<PreciseDateTime> updatedAt;
    qint64 lensesPerBox = 0;
    qint64 boxesPerPack = 0;

    // Never fails. Counts are strict whole numbers: 3 and "3" give 3, the real 3.0 gives 0.
    static ContactLensItemCL fromJson(const Json& map);
    // 30 keys; absent optional values as null; the two record dates are not written.
    Json toJson() const;

    friend bool operator==(const ContactLensItemCL&, const ContactLensItemCL&) = default;
};
