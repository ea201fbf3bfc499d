#pragma once

// Every record, body, answer, cache and queue text goes through ordered_json: it keeps member
// order, tells 3 from 3.0 and writes reals as 1500.0, which QJsonDocument cannot do.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString toQString(const std::string& s) { return QString::fromStdString(s); }

// Compact JSON text, as the stored formats use it ({"a":1}, no blanks).
inline QString dump(const Json& j) {
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}
inline QByteArray dumpBytes(const Json& j) {
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Parses JSON text; nullopt (and the reason in *error) when it is not JSON.
std::optional<Json> parse(const QByteArray& text, QString* error = nullptr);
inline std::optional<Json> parse(const QString& text, QString* error = nullptr) {
    return parse(text.toUtf8(), error);
}

// Lenient readers: a missing, null or unreadable value gives the fallback.
// A member of an object, or the value itself when key is empty.
const Json* member(const Json& obj, const char* key);
QString text(const Json& obj, const char* key, const QString& fallback = {});
// Any JSON value as text: strings as they are, numbers and flags as JSON writes them, null as "".
QString valueText(const Json& v);
// An amount as sent, for showing: like valueText, but a real with no fraction (1200.0) reads as
// the whole number it is (1200), so amounts stored either way read alike side by side.
QString amountValueText(const Json& v);
// Numbers: numbers as they are, texts that read as numbers, anything else the fallback.
double number(const Json& obj, const char* key, double fallback = 0.0);
double numberValue(const Json& v, double fallback = 0.0);
// Whole numbers: integers, and texts that read as integers; a real (3.0) is not whole here.
qint64 integer(const Json& obj, const char* key, qint64 fallback = 0);
qint64 integerValue(const Json& v, qint64 fallback = 0);
// Whole numbers, leniently: integers as they are, other numbers cut to their whole part (toward
// zero), texts that read as integers (12.5 is not one); anything else the fallback.
qint64 wholeNumber(const Json& obj, const char* key, qint64 fallback = 0);
qint64 wholeNumberValue(const Json& v, qint64 fallback = 0);
// Optional values: absent (nullopt) when missing, null or unreadable.
std::optional<QString> optionalText(const Json& obj, const char* key);
std::optional<double> optionalNumber(const Json& obj, const char* key);
// Flags: true/false, 1/0, "true"/"false" in any case.
bool flag(const Json& obj, const char* key, bool fallback = false);
bool flagValue(const Json& v, bool fallback = false);
// True when the member exists and is not null.
bool has(const Json& obj, const char* key);

} // namespace json
