#include "models/frame_model.h"

#include "models/record_dates.h"

FrameModel FrameModel::fromJson(const Json& map) {
    FrameModel f;
    f.id = json::text(map, "id");
    f.barcode = json::text(map, "barcode");
    f.userId = json::text(map, "user_id");
    f.brand = json::text(map, "brand");
    f.modelNumber = json::text(map, "model_number");
    f.color = json::text(map, "color");
    f.size = json::text(map, "size");
    f.frameType = json::text(map, "frame_type");
    f.shape = json::text(map, "shape");
    f.gender = json::text(map, "gender");
    f.purchasePrice = json::number(map, "purchase_price");
    f.sellingPrice = json::number(map, "selling_price");
    f.stockQuantity = json::wholeNumber(map, "stock_quantity");
    f.minStockLevel = json::wholeNumber(map, "min_stock_level");
    f.supplierName = json::text(map, "supplier_name");
    f.supplierContact = json::text(map, "supplier_contact");
    f.totalSold = json::wholeNumber(map, "total_sold");
    f.totalRevenue = json::number(map, "total_revenue");
    f.description = json::text(map, "description");
    f.dateAdded = recorddates::orNow(map, "date_added");
    f.lastUpdated = recorddates::orNow(map, "last_updated");
    return f;
}

Json FrameModel::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["user_id"] = userId.toStdString();
    j["brand"] = brand.toStdString();
    j["model_number"] = modelNumber.toStdString();
    j["barcode"] = barcode.toStdString();
    j["color"] = color.toStdString();
    j["size"] = size.toStdString();
    j["frame_type"] = frameType.toStdString();
    j["shape"] = shape.toStdString();
    j["gender"] = gender.toStdString();
    j["purchase_price"] = purchasePrice;
    j["selling_price"] = sellingPrice;
    j["stock_quantity"] = stockQuantity;
    j["min_stock_level"] = minStockLevel;
    j["supplier_name"] = supplierName.toStdString();
    j["supplier_contact"] = supplierContact.toStdString();
    j["description"] = description.toStdString();
    j["total_sold"] = totalSold;
    j["total_revenue"] = totalRevenue;
    j["created_at"] = toIsoString(dateAdded).toStdString();
    j["updated_at"] = toIsoString(lastUpdated).toStdString();
    return j;
}

FrameModel FrameModel::copyWith(qint64 newStockQuantity, const PreciseDateTime& newLastUpdated) const {
    FrameModel f = *this;
    f.stockQuantity = newStockQuantity;
    f.lastUpdated = newLastUpdated;
    return f;
}

FrameModel FrameModel::empty() {
    FrameModel f;
    f.dateAdded = PreciseDateTime::now();
    f.lastUpdated = f.dateAdded;
    return f;
}

QString FrameModel::nameWith(const QStringList& details) const {
    QStringList given;
    for (const QString& d : details)
        if (!d.trimmed().isEmpty()) given << d.trimmed();
    const QString name = brand + QLatin1Char(' ') + modelNumber;
    return given.isEmpty() ? name : name + QStringLiteral(" (") + given.join(QStringLiteral(", ")) + QLatin1Char(')');
}
