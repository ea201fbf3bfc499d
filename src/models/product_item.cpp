#include "models/product_item.h"

#include "models/record_dates.h"

ProductItem ProductItem::fromJson(const Json& map) {
    ProductItem p;
    p.id = json::text(map, "id");
    p.userId = json::text(map, "user_id");
    p.name = json::text(map, "name");
    p.brand = json::text(map, "brand");
    p.barcode = json::text(map, "barcode");
    p.purchasePrice = json::number(map, "purchase_price");
    p.sellingPrice = json::number(map, "selling_price");
    p.quantity = json::wholeNumber(map, "quantity");
    p.description = json::text(map, "description");
    p.supplier = json::text(map, "supplier");
    p.supplierContact = json::text(map, "supplier_contact");
    p.createdAt = recorddates::product(map, "created_at");
    p.updatedAt = recorddates::product(map, "updated_at");
    p.nameLower = json::text(map, "name_lower");
    p.brandLower = json::text(map, "brand_lower");
    p.supplierLower = json::text(map, "supplier_lower");
    p.category = json::text(map, "category");
    return p;
}

Json ProductItem::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["user_id"] = userId.toStdString();
    j["name"] = name.toStdString();
    j["brand"] = brand.toStdString();
    j["barcode"] = barcode.toStdString();
    j["purchase_price"] = purchasePrice;
    j["selling_price"] = sellingPrice;
    j["quantity"] = quantity;
    j["description"] = description.toStdString();
    j["supplier"] = supplier.toStdString();
    j["supplier_contact"] = supplierContact.toStdString();
    j["created_at"] = recorddates::isoOrNull(createdAt);
    j["updated_at"] = recorddates::isoOrNull(updatedAt);
    j["name_lower"] = nameLower.toStdString();
    j["brand_lower"] = brandLower.toStdString();
    j["supplier_lower"] = supplierLower.toStdString();
    return j;
}
