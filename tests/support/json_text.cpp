/*
 * Turns JSON text into Json values and key lists; jq passes its text through q first, and
 * malformed text makes parse throw.
 */
#include "support/json_text.h"

namespace jsontext {

Json obj(const std::string& text) { return Json::parse(text); }

// Every single quote is replaced, so a value cannot contain an apostrophe.
QString q(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }

Json jq(const char* text) { return Json::parse(q(text).toStdString()); }

QStringList keysOf(const Json& j) {
    QStringList out;
    for (const auto& [k, v] : j.items()) out << QString::fromStdString(k);
    return out;
}

} // namespace jsontext
