#include "models/customer_item.h"

#include "models/record_dates.h"

namespace {

// Amounts: the value's text form read as a decimal number; anything else 0.
double amount(const Json& map, const char* key) {
    const Json* v = json::member(map, key);
    if (!v || v->is_null()) return 0.0;
    bool ok = false;
    const double d = json::valueText(*v).trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<qint64> age(const Json& map) {
    const Json* v = json::member(map, "age");
    if (!v || v->is_null()) return std::nullopt;
    bool ok = false;
    const qint64 n = json::valueText(*v).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<QString> eyeData(const Json& map) {
    const Json* v = json::member(map, "eye_data");
    // Only the text form is the eye data; other kinds stay in `raw` for whoever needs them.
    if (v && v->is_string()) return QString::fromStdString(v->get<std::string>());
    return std::nullopt;
}

} // namespace

Json CustomerItem::versionRead(const Json& map) {
    const Json* v = json::member(map, "version");
    return v && !v->is_null() ? *v : Json(0);
}

QString CustomerItem::normaliseStatus(const Json& map) {
    QString raw = QStringLiteral("pending");
    for (const char* key : {"status", "order_status", "fulfillment_status", "delivery_status"}) {
        if (json::has(map, key)) {
            raw = json::text(map, key);
            break;
        }
    }
    const QString s = raw.trimmed().toLower();
    if (s == QLatin1String("complete") || s == QLatin1String("done") || s == QLatin1String("delivered") ||
        s == QLatin1String("deliver"))
        return QStringLiteral("completed");
    if (s == QLatin1String("ready for pickup") || s == QLatin1String("ready_for_pickup")) return QStringLiteral("ready");
    if (s == QLatin1String("canceled")) return QStringLiteral("cancelled");
    if (s.isEmpty()) return QStringLiteral("pending");
    return s;
}

CustomerItem CustomerItem::fromJson(const Json& map, const QString& type) {
    CustomerItem c;
    c.id = json::text(map, "id");
    c.name = json::text(map, "name");
    c.age = ::age(map);
    c.contactNumber = json::text(map, "contact_number");
    c.whatsappNumber = json::text(map, "whatsapp_number");
    c.serial = json::text(map, "serial");
    c.status = normaliseStatus(map);
    c.type = type;
    c.discount = amount(map, "discount");
    c.balance = amount(map, "balance");
    c.totalAmount = amount(map, "total_amount");
    c.createdAt = recorddates::orderRow(map, "created_at");
    c.eyeData = ::eyeData(map);
    c.raw = std::make_shared<const Json>(map);
    return c;
}

const Json& CustomerItem::rawJson() const {
    static const Json empty = Json::object();
    return raw ? *raw : empty;
}

Json CustomerItem::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["age"] = age ? Json(*age) : Json(nullptr);
    j["whatsappNumber"] = whatsappNumber.toStdString();
    j["contactNumber"] = contactNumber.toStdString();
    j["serial"] = serial.toStdString();
    j["status"] = status.toStdString();
    j["type"] = type.toStdString();
    j["discount"] = discount;
    j["balance"] = balance;
    j["createdAt"] = recorddates::isoOrNull(createdAt);
    j["totalAmountPaid"] = totalAmount;
    j["raw"] = rawJson();
    return j;
}

CustomerItem CustomerItem::copyWith(const QString& newStatus, double newBalance) const {
    CustomerItem c = *this;
    c.status = newStatus;
    c.balance = newBalance;
    return c;
}
