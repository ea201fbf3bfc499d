#include "services/lens_entry.h"

#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"

#include <QUrl>
#include <cmath>
#include <limits>

namespace lensentry {

const QList<Choice>& lensTypes() {
    static const QList<Choice> types{
        {"Single Vision", "type_single_vision"}, {"Bifocal", "type_bifocal"},
        {"Trifocal", "type_trifocal"},           {"Progressive", "type_progressive"},
        {"Aspheric", "type_aspheric"},           {"Polycarbonate", "type_polycarbonate"},
        {"High-Index", "type_high_index"},       {"Photochromic", "coating_photochromic"},
        {"Polarized", "coating_polarized"},      {"Toric", "type_toric"},
    };
    return types;
}

QString typeLabel(const QString& value) {
    for (const Choice& c : lensTypes())
        if (value == QLatin1String(c.value)) return trKey(c.labelKey);
    return value;
}

namespace {

QStringList powerList(int from, int to, bool signedText) {
    QStringList out;
    out.reserve((to - from) / 25 + 1);
    for (int n = from; n <= to; n += 25) out << powerText(n, signedText);
    return out;
}

std::optional<qint64> optionalWhole(double v) {
    if (v != std::floor(v)) return std::nullopt;
    return qint64(v);
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// A stored power of zero or more shows as "+" and two decimals; anything else as it is stored.
QString prefillPower(const QString& stored) {
    const auto v = readNumber(stored);
    if (!v || *v < 0) return stored;
    return QLatin1Char('+') + QString::number(*v == 0 ? 0.0 : *v, 'f', 2);
}

} // namespace

QString powerText(int hundredths, bool signedText) {
    const QString digits = QString::number(std::abs(hundredths) / 100.0, 'f', 2);
    if (hundredths < 0) return QLatin1Char('-') + digits;
    return signedText ? QLatin1Char('+') + digits : digits;
}

QStringList _generateSphOptions() { return powerList(-2000, 2000, true); }
QStringList _generateCylOptions() { return powerList(-1000, 1000, true); }
QStringList _generateAddOptions() { return powerList(0, 500, false); }

int selectedOption(const QStringList& options, const QString& text) { return int(options.indexOf(text)); }

QString checkPowerPick(const QStringList& options, const QString& text, bool isOptional) {
    if (isOptional || selectedOption(options, text) >= 0) return {};
    return QStringLiteral("required_field_error");
}

std::optional<double> readNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<qint64> readWholeNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

QString checkRequiredText(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("required_field_error") : QString();
}

QString checkAxis(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const auto v = readWholeNumber(text);
    if (!v) return QStringLiteral("invalid_input");
    if (*v < 0 || *v > 180) return QStringLiteral("axis_range_error");
    return {};
}

QString checkDiameter(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const auto v = readNumber(text);
    if (!v) return QStringLiteral("invalid_input");
    if (*v < 40 || *v > 90) return QStringLiteral("diameter_range_error");
    return {};
}

QString checkGridDiameter(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const auto v = readNumber(text);
    if (!v) return QStringLiteral("Invalid");
    if (*v < 40 || *v > 90) return QStringLiteral("40-90mm");
    return {};
}

QString checkPrice(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const auto v = readNumber(text);
    if (!v) return QStringLiteral("invalid_input");
    if (*v < 0) return QStringLiteral("must_be_positive");
    return {};
}

QString checkStockQuantity(const QString& text) {
    if (text.trimmed().isEmpty()) return QStringLiteral("required_field_error");
    const auto v = readWholeNumber(text);
    if (!v) return QStringLiteral("invalid_input");
    if (*v < 0) return QStringLiteral("must_be_gte_zero");
    return {};
}

QString numberText(double value) {
    if (const auto whole = optionalWhole(value); whole && std::abs(value) < 1e15) return QString::number(*whole);
    return QString::number(value, 'g', 15);
}

LensFormTexts prefillFrom(const LensModel& lens) {
    LensFormTexts t;
    t.type = lens.type;
    t.stockQuantity = QString::number(lens.quantity);
    t.coatings = lens.coatings;
    t.brand = lens.brand.value_or(QString());
    t.supplier = lens.supplier;
    t.supplierContact = lens.supplierContact.value_or(QString());
    t.va = lens.va.value_or(QString());
    t.purchasePrice = lens.purchasePrice ? numberText(*lens.purchasePrice) : QString();
    t.sellingPrice = lens.price ? numberText(*lens.price) : QString();
    t.add = lens.addPower ? QString::number(*lens.addPower == 0 ? 0.0 : *lens.addPower, 'f', 2) : QString();
    t.axis = lens.axis ? numberText(*lens.axis) : QString();
    t.diameter = lens.diameter ? numberText(*lens.diameter) : QString();
    t.sph = prefillPower(lens.sph);
    t.cyl = prefillPower(lens.cyl);
    return t;
}

LensModel buildLens(const LensFormTexts& texts, const std::optional<LensModel>& edited, const QString& userId,
                    const QString& newId, const PreciseDateTime& now) {
    LensModel m;
    m.id = edited ? edited->id : newId;
    m.userId = userId;
    m.barcode = edited ? edited->barcode : QString();
    m.sph = texts.sph.trimmed();
    m.cyl = texts.cyl.trimmed();
    m.axis = readNumber(texts.axis);
    m.addPower = readNumber(texts.add);
    m.type = texts.type;
    m.coatings = texts.coatings;
    m.quantity = readWholeNumber(texts.stockQuantity).value_or(1);
    m.sold = edited ? edited->sold : 0;
    m.supplier = texts.supplier.trimmed();
    m.brand = trimmedOrNone(texts.brand);
    m.diameter = readNumber(texts.diameter);
    m.price = readNumber(texts.sellingPrice);
    m.purchasePrice = readNumber(texts.purchasePrice);
    m.supplierContact = trimmedOrNone(texts.supplierContact);
    m.va = trimmedOrNone(texts.va);
    m.createdAt = edited ? edited->createdAt : now;
    m.updatedAt = now;
    return m;
}

QString createEndpoint(const QString& userId) {
    return QStringLiteral("/api/inventory/lens?user_id=") + encoded(userId);
}

QString updateEndpoint(const QString& lensId, const QString& userId) {
    return QStringLiteral("/api/inventory/lens/") + encoded(lensId) + QStringLiteral("?user_id=") + encoded(userId);
}

PowerGrid::Check PowerGrid::read(const LensFormTexts& texts, PowerGrid* out) {
    const auto startSph = readNumber(texts.startSph);
    const auto endSph = readNumber(texts.endSph);
    const auto startCyl = readNumber(texts.startCyl);
    const auto endCyl = readNumber(texts.endCyl);
    if (!startSph || !endSph || !startCyl || !endCyl) return Check::Unreadable;
    // Beyond the power lists the texts cannot come from the pickers; they also would not fit.
    for (double v : {*startSph, *endSph, *startCyl, *endCyl})
        if (std::abs(v) > 100) return Check::Unreadable;
    if (*startSph > *endSph) return Check::SphReversed;
    if (*startCyl > *endCyl) return Check::CylReversed;
    if (out) {
        out->startSph = int(std::lround(*startSph * 100));
        out->endSph = int(std::lround(*endSph * 100));
        out->startCyl = int(std::lround(*startCyl * 100));
        out->endCyl = int(std::lround(*endCyl * 100));
    }
    return Check::Ok;
}

qint64 _calculateBulkCount(const LensFormTexts& texts) {
    const auto startSph = readNumber(texts.startSph);
    const auto endSph = readNumber(texts.endSph);
    const auto startCyl = readNumber(texts.startCyl);
    const auto endCyl = readNumber(texts.endCyl);
    if (!startSph || !endSph || !startCyl || !endCyl) return 0;
    if (*startSph > *endSph || *startCyl > *endCyl) return 0;
    const double sphSteps = std::round((*endSph - *startSph) / 0.25) + 1;
    const double cylSteps = std::round((*endCyl - *startCyl) / 0.25) + 1;
    const double count = sphSteps * cylSteps;
    if (count > double(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
    return qint64(count);
}

std::vector<LensModel> buildGridCells(const LensFormTexts& texts, const PowerGrid& grid, const QString& userId,
                                      qint64 idBase, const PreciseDateTime& now) {
    LensModel shared;
    shared.userId = userId;
    shared.addPower = readNumber(texts.add);
    shared.type = texts.type;
    shared.coatings = texts.coatings;
    shared.quantity = readWholeNumber(texts.stockQuantity).value_or(1);
    shared.supplier = texts.supplier.trimmed();
    shared.brand = trimmedOrNone(texts.brand);
    shared.supplierContact = trimmedOrNone(texts.supplierContact);
    shared.diameter = readNumber(texts.diameter);
    shared.price = readNumber(texts.sellingPrice);
    shared.purchasePrice = readNumber(texts.purchasePrice);
    shared.createdAt = now;
    shared.updatedAt = now;

    std::vector<LensModel> cells;
    if (grid.startSph > grid.endSph || grid.startCyl > grid.endCyl) return cells;
    cells.reserve(size_t(grid.cellCount()));
    qint64 n = 0;
    for (int s = grid.startSph; s <= grid.endSph; s += 25) {
        const QString sph = powerText(s, true);
        for (int c = grid.startCyl; c <= grid.endCyl; c += 25) {
            LensModel cell = shared;
            cell.id = QString::number(idBase + n++);
            cell.sph = sph;
            cell.cyl = powerText(c, true);
            cells.push_back(std::move(cell));
        }
    }
    return cells;
}

qint64 allocateLensIds(qint64 count) {
    Preferences& prefs = Preferences::instance();
    const QString key = QLatin1String(prefkeys::lensLastIssuedId);
    qint64 base = seams::clock().nowMs();
    if (const auto last = prefs.getInt(key); last && *last + 1 > base) base = *last + 1;
    prefs.setInt(key, base + qMax<qint64>(count, 1) - 1);
    return base;
}

} // namespace lensentry
