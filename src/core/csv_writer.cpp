#include "core/csv_writer.h"

#include "core/json.h"

#include <QSaveFile>
#include <cmath>

namespace csv {

namespace {
bool readsAsNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}
} // namespace

QString guarded(const QString& field) {
    if (field.isEmpty()) return field;
    const QChar first = field.front();
    const bool risky = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
                       first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
    if (!risky || readsAsNumber(field)) return field;
    return QLatin1Char('\'') + field;
}

QString field(const QString& text) {
    const QString value = guarded(text);
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r')) &&
        !value.contains(QLatin1Char('\n')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString encode(const QList<QStringList>& rows) {
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString& f : row) fields << field(f);
        lines << fields.join(QLatin1Char(','));
    }
    return lines.join(QLatin1String("\r\n"));
}

QString real(std::optional<double> value) {
    if (!value) return {};
    return json::dump(Json(*value));
}

bool writeUtf8(const QString& path, const QString& text, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace csv
