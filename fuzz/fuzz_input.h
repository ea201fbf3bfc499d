#pragma once

// Helpers shared by the fuzz targets: the raw input as the text types the code under test takes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzin {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
inline QString text(const uint8_t* data, size_t size) { return QString::fromUtf8(bytes(data, size)); }
inline std::string stdText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits the input at the first NUL byte-free separator "\x1f" into up to n texts (missing ones
// are empty), so one input can feed a function with several text arguments.
inline QStringList fields(const uint8_t* data, size_t size, int n) {
    QStringList out = text(data, size).split(QChar(0x1f));
    while (out.size() < n) out << QString();
    return out;
}

} // namespace fuzzin
