#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

// One spectacle frame in stock, as /api/inventory/frames sends and receives it. The backend's
// rows carry their dates as `date_added` and `last_updated`; the writer sends them as
// `created_at` and `updated_at`.
struct FrameModel {
    QString id;
    QString barcode;
    QString userId;
    QString brand;
    QString modelNumber;
    QString color;
    QString size;
    QString frameType;
    QString shape;
    QString gender;
    double purchasePrice = 0;
    double sellingPrice = 0;
    qint64 stockQuantity = 0;
    qint64 minStockLevel = 0;
    QString supplierName;
    QString supplierContact;
    qint64 totalSold = 0;
    double totalRevenue = 0;
    QString description;
    PreciseDateTime dateAdded;
    PreciseDateTime lastUpdated;

    // Never fails: missing or unreadable values take their defaults (dates: now).
    static FrameModel fromJson(const Json& map);
    // The frame form's save body: 21 keys, always all present.
    Json toJson() const;
    // The same frame with a new stock quantity and last-update time.
    FrameModel copyWith(qint64 newStockQuantity, const PreciseDateTime& newLastUpdated) const;
    // Every text "", every number 0, both dates now.
    static FrameModel empty();
    // The brand and model, then the given ones of `details` (colour, size, ...) in brackets:
    // "Ray-Ban RB2140 (Black, 52-18/140)", "Ray-Ban RB2140 (52-18/140)", "Ray-Ban RB2140".
    QString nameWith(const QStringList& details) const;

    friend bool operator==(const FrameModel&, const FrameModel&) = default;
};
