#include "models/lens_model.h"

#include "models/record_dates.h"

namespace {

Json optionalNumberJson(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

} // namespace

QStringList LensModel::readCoatings(const Json* value) {
    QStringList out;
    if (!value || value->is_null()) return out;
    if (value->is_array()) {
        for (const auto& item : *value) out << json::valueText(item);
        return out;
    }
    if (!value->is_string()) return out;
    const QString text = QString::fromStdString(value->get<std::string>());
    if (auto parsed = json::parse(text); parsed && parsed->is_array()) {
        for (const auto& item : *parsed) out << json::valueText(item);
        return out;
    }
    if (text.contains(QLatin1Char(','))) {
        for (const QString& piece : text.split(QLatin1Char(','))) out << piece.trimmed();
    }
    // A single plain word is not a list form the backend writes: no coatings.
    return out;
}

LensModel LensModel::fromJson(const Json& map, const std::optional<QString>& id) {
    LensModel m;
    m.id = id ? *id : json::text(map, "id");
    m.userId = json::text(map, "user_id");
    m.barcode = json::text(map, "barcode");
    m.sph = json::text(map, "sph");
    m.cyl = json::text(map, "cyl");
    m.axis = json::optionalNumber(map, "axis");
    m.addPower = json::optionalNumber(map, "add_power");
    m.type = json::text(map, "type");
    m.coatings = readCoatings(json::member(map, "coatings"));
    m.quantity = json::wholeNumber(map, "quantity");
    m.sold = json::wholeNumber(map, "sold");
    m.supplier = json::text(map, "supplier");
    m.brand = json::optionalText(map, "brand");
    m.diameter = json::optionalNumber(map, "diameter");
    m.price = json::optionalNumber(map, "price");
    m.purchasePrice = json::optionalNumber(map, "purchase_price");
    m.supplierContact = json::optionalText(map, "supplier_contact");
    m.va = json::optionalText(map, "va");
    m.createdAt = recorddates::orNow(map, "created_at");
    m.updatedAt = recorddates::orNow(map, "updated_at");
    return m;
}

Json LensModel::toJson() const {
    Json j = Json::object();
    if (!id.isEmpty()) j["id"] = id.toStdString();
    j["user_id"] = userId.toStdString();
    j["barcode"] = barcode.toStdString();
    j["sph"] = sph.toStdString();
    j["cyl"] = cyl.toStdString();
    j["axis"] = optionalNumberJson(axis);
    j["add_power"] = optionalNumberJson(addPower);
    j["type"] = type.toStdString();
    Json list = Json::array();
    for (const QString& c : coatings) list.push_back(c.toStdString());
    j["coatings"] = std::move(list);
    j["quantity"] = quantity;
    j["sold"] = sold;
    j["supplier"] = supplier.toStdString();
    j["brand"] = brand.value_or(QString()).toStdString();
    j["diameter"] = optionalNumberJson(diameter);
    j["price"] = optionalNumberJson(price);
    j["purchase_price"] = optionalNumberJson(purchasePrice);
    j["supplier_contact"] = supplierContact.value_or(QString()).toStdString();
    j["va"] = va.value_or(QString()).toStdString();
    j["created_at"] = toIsoString(createdAt).toStdString();
    j["updated_at"] = toIsoString(updatedAt).toStdString();
    return j;
}

LensModel LensModel::empty() {
    LensModel m;
    m.brand = QString();
    m.supplierContact = QString();
    m.va = QString();
    m.createdAt = PreciseDateTime::now();
    m.updatedAt = m.createdAt;
    return m;
}

QString LensModel::powerDisplay(const QString& power) {
    if (power.isEmpty()) return {};
    if (power.startsWith(QLatin1Char('+')) || power.startsWith(QLatin1Char('-'))) return power;
    bool ok = false;
    const double v = power.trimmed().toDouble(&ok);
    if (ok && v >= 0) return QLatin1Char('+') + QString::number(v, 'f', 2);
    return power;
}

QString LensModel::addDisplay() const {
    if (!addPower) return {};
    const double v = *addPower == 0 ? 0.0 : *addPower; // no "-0.00"
    const QString fixed = QString::number(v, 'f', 2);
    return *addPower >= 0 ? QLatin1Char('+') + fixed : fixed;
}
