/*
 * Writes a JSON object as key=value pairs joined by "&", so {"a":1,"b":"x y"} becomes a=1&b=x%20y;
 * anything but an object gives an empty string.
 */
#include "core/query.h"

#include <QUrl>

QString buildQueryString(const Json& params) {
    if (!params.is_object()) return {};
    QString out;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!out.isEmpty()) out += QLatin1Char('&');
        out += QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(it.key())));
        out += QLatin1Char('=');
        out += QString::fromLatin1(QUrl::toPercentEncoding(json::valueText(it.value())));
    }
    return out;
}
