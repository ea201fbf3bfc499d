#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QString>
#include <optional>

// One other product in stock (sunglasses, accessories, eye drops...), as
// /api/inventory/products sends it. A plain value.
struct ProductItem {
    QString id;
    QString userId;
    QString name;
    QString brand;
    QString barcode;
    double purchasePrice = 0;
    double sellingPrice = 0;
    qint64 quantity = 0;
    QString description;
    QString supplier;
    QString supplierContact;
    std::optional<PreciseDateTime> createdAt;
    std::optional<PreciseDateTime> updatedAt;
    // Lower-case copies that the product form stores for searching.
    QString nameLower;
    QString brandLower;
    QString supplierLower;
    // The stored `category` as the row brings it ("" when missing). Read so that an edit can send
    // it back unchanged; not one of the keys toJson writes.
    QString category;

    // Never fails: missing or unreadable values take their defaults.
    static ProductItem fromJson(const Json& map);
    // 16 keys (no category); the dates as ISO texts ("Z" for UTC) or null.
    Json toJson() const;

    friend bool operator==(const ProductItem&, const ProductItem&) = default;
};
