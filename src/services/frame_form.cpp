/*
 * Checks the texts typed for a frame and converts between those texts and the stored record. For
 * an edit, prefillFrom turns the frame into FormValues; check then gives the message for each
 * failing field, and buildRecord reads the same texts into a FrameModel. buildRecord does not
 * check anything itself, so check has to pass first. The number checks and buildRecord share the
 * same readers, so a text that passes is read to the same value when saved.
 */
#include "services/frame_form.h"

#include "services/frame_list.h"
#include "services/typed_number.h"

#include <QRegularExpression>
#include <cmath>

namespace frameform {

const QList<Choice>& colorPresets() {
    static const QList<Choice> presets{{"Black", "color_black"},
                                       {"Brown", "color_brown"},
                                       {"White", "color_white"},
                                       {"Golden", "color_golden"},
                                       {"Silver", "color_silver"}};
    return presets;
}

const QList<Choice>& genders() {
    static const QList<Choice> list{{"Male", "male"}, {"Female", "female"}, {"Unisex", "unisex"}};
    return list;
}

QString startGender(const std::optional<FrameModel>& frame) {
    if (frame)
        for (const Choice& g : genders())
            if (frame->gender == QLatin1String(g.value)) return frame->gender;
    return QStringLiteral("Unisex");
}

// Compares with the stored value, not the label key: "Golden" gives 3, while "golden" or a colour
// typed freely gives -1.
int presetIndexOf(const QString& color) {
    const auto& presets = colorPresets();
    for (int i = 0; i < presets.size(); ++i)
        if (color == QLatin1String(presets.at(i).value)) return i;
    return -1;
}

namespace {
// The pattern admits only digits with an optional sign, so "12.5" and "1e3" are refused. Twenty
// nines match the pattern but do not fit in 64 bits, which the conversion's own flag catches.
std::optional<qint64> readWhole(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}
} // namespace

QString _validatePositiveNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QStringLiteral("required_field_error");
    const auto v = readTypedDecimal(t);
    if (!v) return QStringLiteral("enter_valid_num_error");
    if (*v <= 0) return QStringLiteral("greater_than_zero_error");
    return {};
}

// The sign is read rather than refused, so that "-3" gets the message about negative counts and
// not the one about whole numbers. 2147483647 passes; 2147483648 does not.
QString _validateNonNegativeInt(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QStringLiteral("required_field_error");
    const auto v = readWhole(t);
    // A count beyond what a signed 32-bit number holds is no count of frames.
    if (!v || *v > std::numeric_limits<qint32>::max()) return QStringLiteral("enter_valid_int_error");
    if (*v < 0) return QStringLiteral("cannot_be_negative_error");
    return {};
}

FieldErrors check(const FormValues& v) {
    FieldErrors e;
    // A text of blanks counts as filled.
    if (v.brand.isEmpty()) e.brand = QStringLiteral("required_field_error");
    if (v.model.isEmpty()) e.model = QStringLiteral("required_field_error");
    e.purchase = _validatePositiveNumber(v.purchase);
    e.selling = _validatePositiveNumber(v.selling);
    e.stock = _validateNonNegativeInt(v.stock);
    // The minimum stock is optional: a blank field is not checked, and buildRecord stores it as 0.
    if (!v.minStock.trimmed().isEmpty()) e.minStock = _validateNonNegativeInt(v.minStock);
    if (v.gender.isEmpty()) e.gender = QStringLiteral("Required field");
    return e;
}

// A text that cannot be read counts as 0 here, so the answer means something only once both prices
// have passed check. Selling 900 against purchase 1000 gives true.
bool sellingBelowPurchase(const FormValues& v) {
    return readTypedDecimal(v.selling.trimmed()).value_or(0) < readTypedDecimal(v.purchase.trimmed()).value_or(0);
}

// The fixed format avoids an exponent in the field. Trailing zeros go only while a point is left:
// "1500.750000" becomes "1500.75", and "1500.000000" shrinks to "1500", whose own zeros stay. NaN
// and infinity show as "0".
QString priceText(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    QString t = QString::number(value, 'f', 6);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
    return t;
}

FormValues prefillFrom(const FrameModel& f) {
    FormValues v;
    v.brand = f.brand;
    v.model = f.modelNumber;
    v.color = f.color;
    v.size = f.size;
    v.type = f.frameType;
    v.shape = f.shape;
    v.gender = startGender(f);
    v.purchase = priceText(f.purchasePrice);
    v.selling = priceText(f.sellingPrice);
    v.stock = QString::number(f.stockQuantity);
    v.minStock = QString::number(f.minStockLevel);
    v.supplier = f.supplierName;
    v.supplierPhone = f.supplierContact;
    v.description = f.description;
    return v;
}

// Texts are trimmed here, so a brand of blanks, which check lets through, is saved empty. The user
// id comes from the caller for an edit as well, and `now` becomes the update time in both cases.
FrameModel buildRecord(const FormValues& v, const std::optional<FrameModel>& editing, const QString& newId, const QString& userId,
                       const PreciseDateTime& now) {
    FrameModel f;
    f.id = editing ? editing->id : newId;
    f.userId = userId;
    f.brand = v.brand.trimmed();
    f.modelNumber = v.model.trimmed();
    f.barcode = editing ? editing->barcode : QString();
    f.color = v.color.trimmed();
    f.size = v.size.trimmed();
    f.frameType = v.type.trimmed();
    f.shape = v.shape.trimmed();
    f.gender = v.gender;
    f.purchasePrice = readTypedDecimal(v.purchase.trimmed()).value_or(0);
    f.sellingPrice = readTypedDecimal(v.selling.trimmed()).value_or(0);
    f.stockQuantity = readWhole(v.stock.trimmed()).value_or(0);
    f.minStockLevel = readWhole(v.minStock.trimmed()).value_or(0);
    f.supplierName = v.supplier.trimmed();
    f.supplierContact = v.supplierPhone.trimmed();
    f.description = v.description.trimmed();
    f.totalSold = editing ? editing->totalSold : 0;
    f.totalRevenue = editing ? editing->totalRevenue : 0;
    f.dateAdded = editing ? editing->dateAdded : now;
    f.lastUpdated = now;
    return f;
}

// The caller must choose the verb from the same `editing` value: PUT for a record's path, POST for
// the list's.
QString endpointFor(const std::optional<FrameModel>& editing, const QString& baseUrl) {
    return editing ? baseUrl + framelist::recordPath(editing->id) : baseUrl + framelist::kListPath;
}

} // namespace frameform
