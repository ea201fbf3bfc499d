#include "core/json.h"

#include <cmath>

namespace json {

std::optional<Json> parse(const QByteArray& text, QString* error) {
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end()) return nullptr;
    return &*it;
}

bool has(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && !v->is_null();
}

QString valueText(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return dump(v);
}

QString amountValueText(const Json& v) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
    }
    return valueText(v);
}

QString text(const Json& obj, const char* key, const QString& fallback) {
    const Json* v = member(obj, key);
    if (!v || v->is_null()) return fallback;
    return valueText(*v);
}

double numberValue(const Json& v, double fallback) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        bool ok = false;
        double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        return ok ? d : fallback;
    }
    return fallback;
}

double number(const Json& obj, const char* key, double fallback) {
    const Json* v = member(obj, key);
    return v ? numberValue(*v, fallback) : fallback;
}

qint64 integerValue(const Json& v, qint64 fallback) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<qint64>();
    if (v.is_string()) {
        bool ok = false;
        qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

qint64 integer(const Json& obj, const char* key, qint64 fallback) {
    const Json* v = member(obj, key);
    return v ? integerValue(*v, fallback) : fallback;
}

qint64 wholeNumberValue(const Json& v, qint64 fallback) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Out of range (or not finite) has no whole part to give.
        if (!(d > -9.2e18 && d < 9.2e18)) return fallback;
        return static_cast<qint64>(d);
    }
    return integerValue(v, fallback);
}

qint64 wholeNumber(const Json& obj, const char* key, qint64 fallback) {
    const Json* v = member(obj, key);
    return v ? wholeNumberValue(*v, fallback) : fallback;
}

std::optional<QString> optionalText(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    return valueText(*v);
}

std::optional<double> optionalNumber(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

bool flagValue(const Json& v, bool fallback) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) {
        const QString s = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1")) return true;
        if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
    }
    return fallback;
}

bool flag(const Json& obj, const char* key, bool fallback) {
    const Json* v = member(obj, key);
    return v ? flagValue(*v, fallback) : fallback;
}

} // namespace json
