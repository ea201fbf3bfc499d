#include "models/record_dates.h"

namespace recorddates {

PreciseDateTime orNow(const Json& map, const char* key) {
    const Json* v = json::member(map, key);
    if (v && v->is_string()) {
        if (auto parsed = parseIsoDateTime(QString::fromStdString(v->get<std::string>()))) return *parsed;
    }
    return PreciseDateTime::now();
}

std::optional<PreciseDateTime> contactLens(const Json& map, const char* key) {
    const Json* v = json::member(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    QString text = QString::fromStdString(v->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    if (auto parsed = parseIsoDateTime(text)) return parsed->toLocal();
    return std::nullopt;
}

std::optional<PreciseDateTime> product(const Json& map, const char* key) {
    const Json* v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    return parseIsoDateTime(json::valueText(*v));
}

std::optional<PreciseDateTime> orderRow(const Json& map, const char* key) {
    const Json* v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    QString text = json::valueText(*v);
    text.remove(QLatin1Char('Z'));
    auto parsed = parseIsoDateTime(text);
    if (!parsed) return std::nullopt;
    // Only an explicit offset is left to shift; it names an instant, shown in local time.
    return parsed->isUtc() ? parsed->toLocal() : *parsed;
}

Json isoOrNull(const std::optional<PreciseDateTime>& value) {
    if (!value || !value->isValid()) return nullptr;
    return toIsoString(*value).toStdString();
}

} // namespace recorddates
