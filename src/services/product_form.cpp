#include "services/product_form.h"

#include "core/localization.h"
#include "services/product_list.h"
#include "services/typed_number.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace productform {

const QList<Category>& categories() {
    static const QList<Category> list{{"Sunglasses", trKeyNoop("sunglasses")},
                                      {"Accessories", trKeyNoop("accessories")},
                                      {"Medicine/Drops", trKeyNoop("medicine_drops")},
                                      {"IOLs", trKeyNoop("iols")},
                                      {"Other", trKeyNoop("Other")}};
    return list;
}

int categoryIndex(const QString& category) {
    for (int i = 0; i < categories().size(); ++i)
        if (category == QLatin1String(categories().at(i).value)) return i;
    return -1;
}

QString startCategory(const std::optional<QVariantMap>& product) {
    const QString fallback = QStringLiteral("Accessories");
    if (!product || !product->contains(QStringLiteral("category"))) return fallback;
    const QVariant stored = product->value(QStringLiteral("category"));
    return stored.isNull() ? fallback : stored.toString();
}

namespace {
QString textOf(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.isNull() ? QString() : v.toString();
}
// A number as the field shows it: reals with at least one decimal (1500.0), whole counts bare.
QString numberText(const QVariant& v, bool whole) {
    if (!v.isValid() || v.isNull()) return {};
    bool ok = false;
    if (whole) {
        const qint64 n = v.toLongLong(&ok);
        return ok ? QString::number(n) : v.toString();
    }
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return v.toString();
    return json::dump(Json(d));
}
// A whole number of 0 or more.
std::optional<qint64> readCount(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\+?\\d+$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}
} // namespace

FormValues prefill(const QVariantMap& p) {
    FormValues v;
    v.name = textOf(p, "name");
    v.brand = textOf(p, "brand");
    v.purchase = numberText(p.value(QStringLiteral("purchase_price")), false);
    v.selling = numberText(p.value(QStringLiteral("selling_price")), false);
    v.quantity = numberText(p.value(QStringLiteral("quantity")), true);
    v.description = textOf(p, "description");
    v.supplier = textOf(p, "supplier");
    v.supplierContact = textOf(p, "supplier_contact");
    v.category = startCategory(p);
    return v;
}

FieldErrors check(const FormValues& v) {
    FieldErrors e;
    if (v.name.trimmed().isEmpty()) e.name = QLatin1String(trKeyNoop("please_enter_product_name"));
    const auto price = [](const QString& text) {
        const QString t = text.trimmed();
        return t.isEmpty() || readTypedDecimal(t) ? QString() : QString::fromLatin1(trKeyNoop("invalid_price_error"));
    };
    e.purchase = price(v.purchase);
    e.selling = price(v.selling);
    const QString q = v.quantity.trimmed();
    if (!q.isEmpty() && !readCount(q)) e.quantity = QString::fromLatin1(trKeyNoop("invalid_qty_error"));
    return e;
}

QString newId(qint64 milliseconds, int random) { return QString::number(milliseconds) + QLatin1Char('_') + QString::number(random); }

QString _toMySQLDate(const PreciseDateTime& when) { return productlist::mysqlStamp(when); }

Json buildBody(const FormValues& v, const std::optional<QVariantMap>& editing, const QString& id, const QString& userId,
               const PreciseDateTime& now) {
    const QString name = v.name.trimmed();
    const QString brand = v.brand.trimmed();
    const QString supplier = v.supplier.trimmed();
    Json body = Json::object();
    body["id"] = (editing ? textOf(*editing, "id") : id).toStdString();
    body["user_id"] = userId.toStdString();
    body["name"] = name.toStdString();
    body["brand"] = brand.toStdString();
    body["category"] = v.category.toStdString();
    body["purchase_price"] = readTypedDecimal(v.purchase.trimmed()).value_or(0);
    body["selling_price"] = readTypedDecimal(v.selling.trimmed()).value_or(0);
    body["quantity"] = readCount(v.quantity.trimmed()).value_or(0);
    body["description"] = v.description.trimmed().toStdString();
    body["supplier"] = supplier.toStdString();
    body["supplier_contact"] = v.supplierContact.trimmed().toStdString();
    if (!editing) {
        body["created_at"] = _toMySQLDate(now).toStdString();
    } else {
        const QVariant created = editing->value(QStringLiteral("created_at"));
        if (created.typeId() == QMetaType::QDateTime && created.toDateTime().isValid())
            body["created_at"] = _toMySQLDate(PreciseDateTime(created.toDateTime())).toStdString();
        else if (created.typeId() == QMetaType::QString)
            body["created_at"] = created.toString().toStdString();
    }
    body["updated_at"] = _toMySQLDate(now).toStdString();
    body["name_lower"] = name.toLower().toStdString();
    body["brand_lower"] = brand.toLower().toStdString();
    body["supplier_lower"] = supplier.toLower().toStdString();
    body["isSynced"] = 0;
    return body;
}

QString endpointFor(const std::optional<QVariantMap>& editing, const QString& baseUrl) {
    return editing ? baseUrl + productlist::recordPath(textOf(*editing, "id")) : baseUrl + productlist::kListPath;
}

} // namespace productform
