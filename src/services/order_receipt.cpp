/*
 * Reads the fields of one stored order into the texts, amounts and file names that the receipt and
 * the detail view show. The functions keep no state between calls and take the record, or one
 * value of it, as JSON. Fields that are missing or unreadable fall back to an empty text, 0, the
 * raw text or a default name, so a damaged order can still be shown. The receipt and the view have
 * separate date and overdue functions because their formats, languages and overdue rules differ.
 */
#include "services/order_receipt.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "models/sale_record.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace orderreceipt {

namespace {

// Fixed to English, so the receipt's AM/PM does not follow the language of the app or the system.
const QLocale& english() {
    static const QLocale l(QLocale::English, QLocale::UnitedStates);
    return l;
}

double decimal(const Json& record, const char* key) {
    const QString t = text(record, key).trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// The name a receipt file is made from: the order's name, "customer" when it has none.
QString baseName(const Json& record) {
    return json::has(record, "name") ? text(record, "name") : QStringLiteral("customer");
}

} // namespace

const QVector<Paper>& papers() {
    // The order matters: kDefaultPaper is an index into this list.
    static const QVector<Paper> list{
        {QStringLiteral("57mm Thermal Roll"), 57, 0, true},
        {QStringLiteral("80mm Thermal Roll"), 73, 0, true},
        {QStringLiteral("A4"), 210, 297, false},
        {QStringLiteral("A5"), 148, 210, false},
    };
    return list;
}

seams::PageFormat formatForPaper(const Paper& paper) {
    seams::PageFormat f;
    f.widthMm = paper.widthMm;
    if (paper.isRoll) {
        const double side = paper.widthMm > 60 ? 3.5 : 2.5;
        f.heightMm = 0;
        f.marginTopMm = 3;
        f.marginBottomMm = 4;
        f.marginLeftMm = f.marginRightMm = side;
        return f;
    }
    // Sheets are told apart by name, and their size is set here rather than taken from the Paper:
    // whatever is neither a roll nor "A4" gets the A5 page. A new sheet in papers() needs its own
    // case.
    const bool a4 = paper.name == QLatin1String("A4");
    f.widthMm = a4 ? 210 : 148;
    f.heightMm = a4 ? 297 : 210;
    const double m = a4 ? 15 : 10;
    f.marginTopMm = f.marginBottomMm = f.marginLeftMm = f.marginRightMm = m;
    return f;
}

QString text(const Json& record, const char* key) { return json::text(record, key); }

Amounts amounts(const Json& record) {
    Amounts a;
    a.total = decimal(record, "total_amount");
    a.discounted = decimal(record, "discount");
    a.advance = decimal(record, "advance_amount");
    a.balance = decimal(record, "balance");
    // With a total of 1500, a discount field of 1200 makes 1200 payable; 0, or 1500 and above,
    // leaves the total payable.
    a.discountApplies = a.discounted > 0 && a.discounted < a.total;
    a.payable = a.discountApplies ? a.discounted : a.total;
    return a;
}

QString wholeAmount(double value, const QString& currency) {
    // Checked first, because converting an infinite or NaN double to an integer is undefined.
    const double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
    return QString::number(qint64(whole)) + QLatin1Char(' ') + currency;
}

QStringList pieces(const QString& t) {
    // "A\n---\nB" gives "A" and "B"; one or two dashes do not separate, so hyphens inside a piece
    // survive.
    static const QRegularExpression separator(QStringLiteral("\\n?-{3,}\\n?"));
    QStringList out;
    for (const QString& piece : t.split(separator)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out << trimmed;
    }
    return out;
}

QString cleanLens(const QString& t) {
    // "CR (+1.00) Blue" becomes "CR Blue"; a bracket that is not closed stays.
    static const QRegularExpression powers(QStringLiteral("\\s*\\([^)]*\\)"));
    QString out = t;
    out.remove(powers);
    return out.trimmed();
}

Json eyeData(const Json& record, QString* error) {
    const Json* v = json::member(record, "eye_data");
    if (!v) return Json::object();
    if (v->is_object()) return *v;
    if (!v->is_string()) return Json::object();
    const QString t = json::valueText(*v);
    if (t.isEmpty()) return Json::object();
    QString why;
    const std::optional<Json> parsed = json::parse(t, &why);
    if (parsed && parsed->is_object()) return *parsed;
    // Valid JSON of another kind, such as "[1]", gets the fixed message, broken JSON the parser's
    // own. *error is not cleared on success, so the caller must pass in an empty text to tell the
    // two apart.
    if (error) *error = parsed ? QStringLiteral("eye_data is not a JSON object") : why;
    return Json::object();
}

QString eyeValue(const Json& eye, const char* key) { return json::text(eye, key); }

std::optional<QDate> leadingDay(const QString& t) {
    static const QRegularExpression day(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})"));
    const auto m = day.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // "31/02/2025" fits the pattern but is no day of the calendar.
    if (!d.isValid()) return std::nullopt;
    return d;
}

QString receiptDate(const Json* value, bool withTime) {
    if (!value || value->is_null()) return {};
    const QString t = json::valueText(*value);
    if (t.isEmpty()) return {};
    if (const auto parsed = parseIsoDateTime(t.trimmed())) {
        const QDateTime local = parsed->dateTime.toLocalTime();
        return english().toString(local, withTime ? QStringLiteral("dd/MM/yyyy hh:mm AP") : QStringLiteral("dd/MM/yyyy"));
    }
    // An unreadable "tomorrow 5 PM" is cut to "tomorrow"; with the time wanted it stays whole.
    if (!withTime) {
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        if (blank >= 0) return t.left(blank);
    }
    return t;
}

bool isOverdueOnReceipt(const QString& dueText, const QDate& today) {
    if (dueText.isEmpty()) return false;
    const auto due = leadingDay(dueText.trimmed());
    // Strictly before today, so an order due today is still on time. A text that does not start
    // with a day is not overdue.
    return due && *due < today;
}

QString viewDueDate(const Json* value) {
    if (!value || value->is_null()) return {};
    const QString t = json::valueText(*value);
    if (t.isEmpty()) return {};
    const auto parsed = parseIsoDateTime(t.trimmed());
    if (!parsed) return t;
    // On screen: AM/PM in the language shown.
    return shownDate(parsed->dateTime.toLocalTime(), QStringLiteral("dd/MM/yyyy,\nhh:mm AP"));
}

bool isOverdueInView(const QString& dueText, const QDateTime& now) {
    if (dueText.isEmpty()) return false;
    // viewDueDate writes a comma after the day, so the part before it is what leadingDay needs.
    const auto due = leadingDay(dueText.section(QLatin1Char(','), 0, 0).trimmed());
    // Compared with the midnight that opens the due day: an order due on 12/05/2025 counts as
    // overdue that same morning, where isOverdueOnReceipt waits until the 13th.
    return due && due->startOfDay() < now;
}

QString viewGender(const Json& record) {
    QString out = json::has(record, "gender") ? text(record, "gender") : trKey("gender_not_specified");
    const QString age = text(record, "age");
    if (!age.isEmpty()) out += QStringLiteral(" / ") + age + QStringLiteral(" Yrs");
    const QString dob = text(record, "dob");
    if (!dob.isEmpty()) {
        // The birth date is not moved to local time as the due date is, since that could shift it
        // by a day.
        const auto parsed = parseIsoDateTime(dob.trimmed());
        out += QStringLiteral(" \n(") +
               (parsed ? shownDate(parsed->dateTime.date(), QStringLiteral("dd MMM yyyy")) : dob) +
               QLatin1Char(')');
    }
    return out;
}

QString receiptGenderAge(const Json& record) {
    QString out = text(record, "gender");
    const QString age = text(record, "age");
    if (!age.isEmpty() && age != QLatin1String("null")) out += QStringLiteral(" / ") + age + QStringLiteral(" Yrs");
    return out;
}

QString viewContact(const Json& record) {
    if (json::has(record, "contact_number")) return text(record, "contact_number");
    return text(record, "whatsapp_number");
}

bool isOutsourced(const Json& record) {
    const Json* v = json::member(record, "is_outsourced");
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer() || v->is_number_unsigned()) return v->get<qint64>() == 1;
    // A number stored as 1.0 counts like the integer 1.
    if (v->is_number_float()) return v->get<double>() == 1.0;
    return false;
}

QString printJobName(const Json& record) { return baseName(record) + QStringLiteral("_receipt.pdf"); }

QString shareFileName(const Json& record) { return sale::safeFileName(baseName(record)) + QStringLiteral("_receipt.pdf"); }

QString saveFileName(const Json& record, const QDate& today) {
    QString day;
    const Json* date = json::member(record, "date");
    if (!date || date->is_null()) {
        day = today.toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        const QString t = json::valueText(*date);
        const auto parsed = parseIsoDateTime(t.trimmed());
        // Local time can change the day: 2025-05-12T20:30Z at UTC+5 is saved as 2025-05-13, the
        // same day that receiptDate prints.
        day = parsed ? parsed->dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) : t;
    }
    return sale::safeFileName(baseName(record)) + QStringLiteral("_receipt_") + sale::safeFileName(day) +
           QStringLiteral(".pdf");
}

QString withPdfExtension(const QString& path) {
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) return path;
    return path + QStringLiteral(".pdf");
}

} // namespace orderreceipt
