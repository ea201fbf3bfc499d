#include "services/typed_number.h"

#include <QRegularExpression>
#include <cmath>

std::optional<double> readTypedDecimal(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}
