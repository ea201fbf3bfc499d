/*
 * Converts a contact lens stock item between its backend JSON record and the typed struct.
 * fromJson reads each member by its snake_case key through the shared json readers, and dates
 * through recorddates. toJson builds the record back under the same keys, so a key renamed in one
 * must be renamed in the other. The two are not exact mirrors: created_at and updated_at are read
 * but not written back.
 */
#include "models/contact_lens_item_cl.h"

#include "models/record_dates.h"

namespace {

// Texts: the backend sends texts here; any other kind is taken in its text form (json::text)
// rather than failing the whole list.
std::optional<QString> optText(const Json& map, const char* key) { return json::optionalText(map, key); }

Json optJson(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json optJson(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

} // namespace

ContactLensItemCL ContactLensItemCL::fromJson(const Json& map) {
    ContactLensItemCL c;
    c.id = json::text(map, "id");
    c.userId = json::text(map, "user_id");
    c.brand = json::text(map, "brand");
    c.barcode = json::text(map, "barcode");
    c.lensType = optText(map, "lens_type");
    c.lensDesign = optText(map, "lens_design");
    c.material = optText(map, "material");
    // The powers and measures from here to add_power stay texts, so "-2.50" keeps its sign and
    // trailing zero, which a number would drop.
    c.sph = optText(map, "sph");
    c.cyl = optText(map, "cyl");
    c.axis = optText(map, "axis");
    c.baseCurve = optText(map, "base_curve");
    c.diameter = optText(map, "diameter");
    c.addPower = optText(map, "add_power");
    c.quantity = json::integer(map, "quantity");
    c.price = json::number(map, "price");
    c.purchasePrice = json::number(map, "purchase_price");
    c.supplier = json::text(map, "supplier");
    c.supplierContact = json::text(map, "supplier_contact");
    c.storageLocation = optText(map, "storage_location");
    c.visualAcuity = optText(map, "visual_acuity");
    c.expiryDate = recorddates::contactLens(map, "expiry_date");
    c.brandSegment = optText(map, "brand_segment");
    c.color = optText(map, "color");
    c.waterContent = json::number(map, "water_content");
    c.oxygenPermeability = json::number(map, "oxygen_permeability");
    c.eyeSide = optText(map, "eye_side");
    // The pointer is tested before is_array, as an absent member has nothing to dereference.
    // Coatings that are missing, null or not an array leave the list empty without failing the
    // record.
    if (const Json* list = json::member(map, "coatings"); list && list->is_array()) {
        for (const auto& item : *list) c.coatings << json::valueText(item);
    }
    c.internalNotes = optText(map, "internal_notes");
    c.createdAt = recorddates::contactLens(map, "created_at");
    c.updatedAt = recorddates::contactLens(map, "updated_at");
    c.lensesPerBox = json::integer(map, "lenses_per_box");
    c.boxesPerPack = json::integer(map, "boxes_per_pack");
    return c;
}

// Unset optional members keep their key with a null value, so a reader of the result cannot tell a
// member that was absent from one that was null.
Json ContactLensItemCL::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["user_id"] = userId.toStdString();
    j["brand"] = brand.toStdString();
    j["barcode"] = barcode.toStdString();
    j["lens_type"] = optJson(lensType);
    j["lens_design"] = optJson(lensDesign);
    j["material"] = optJson(material);
    j["sph"] = optJson(sph);
    j["cyl"] = optJson(cyl);
    j["axis"] = optJson(axis);
    j["base_curve"] = optJson(baseCurve);
    j["diameter"] = optJson(diameter);
    j["add_power"] = optJson(addPower);
    j["quantity"] = quantity;
    j["price"] = price;
    j["purchase_price"] = purchasePrice;
    j["supplier"] = supplier.toStdString();
    j["supplier_contact"] = supplierContact.toStdString();
    j["storage_location"] = optJson(storageLocation);
    j["visual_acuity"] = optJson(visualAcuity);
    j["expiry_date"] = recorddates::isoOrNull(expiryDate);
    j["brand_segment"] = optJson(brandSegment);
    j["color"] = optJson(color);
    j["water_content"] = optJson(waterContent);
    j["oxygen_permeability"] = optJson(oxygenPermeability);
    j["eye_side"] = optJson(eyeSide);
    // Made an array explicitly: with no coatings the loop adds nothing, and a default Json would
    // stay null instead of [].
    Json list = Json::array();
    for (const QString& s : coatings) list.push_back(s.toStdString());
    j["coatings"] = std::move(list);
    j["internal_notes"] = optJson(internalNotes);
    j["lenses_per_box"] = lensesPerBox;
    j["boxes_per_pack"] = boxesPerPack;
    return j;
}
