#include "models/repair_order.h"

#include "models/customer_item.h"

#include "core/date_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace repair {

namespace {

const QString kDayFormat = QStringLiteral("dd/MM/yyyy");

// A number read as the form and the figures read one: blanks around it allowed; empty,
// unreadable or not finite gives nullopt.
std::optional<double> readDecimal(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Whole units, halves away from zero, never "-0".
double wholeUnits(double v) {
    const double r = std::round(v);
    return r == 0 ? 0.0 : r;
}

// The calendar date an ISO 8601 text states (a zoned time keeps the day it was written with).
std::optional<QDate> writtenIsoDate(const QString& raw) {
    const QString text = raw.trimmed();
    const auto parsed = parseIsoDateTime(text);
    if (!parsed) return std::nullopt;
    const QDate written = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    return written.isValid() ? written : parsed->dateTime.date();
}

} // namespace

Json buildRepairOrder(const std::optional<QString>& ownerKey, const FormFields& f, const QString& serial) {
    const auto s = [](const QString& text) { return Json(text.toStdString()); };
    const QString whatsapp = f.whatsapp.trimmed();
    const QString total = f.total.trimmed();
    const QString advance = f.advance.trimmed();
    const QString dueDate = formatToSqlDate(f.dueDate);
    Json body = Json::object();
    body["user_id"] = ownerKey ? s(*ownerKey) : Json(nullptr);
    body["name"] = s(f.name.trimmed());
    body["whatsapp_number"] = s(whatsapp);
    body["whatsappNumber"] = s(whatsapp);
    body["contact_number"] = s(whatsapp);
    body["remarks"] = s(f.remarks.trimmed());
    body["serial"] = s(serial);
    body["total_amount"] = s(total);
    body["totalAmount"] = s(total);
    body["advance_amount"] = s(advance);
    body["advanceAmount"] = s(advance);
    body["balance"] = s(f.balance.trimmed());
    body["date"] = s(formatToSqlDate(f.date));
    body["due_date"] = s(dueDate);
    body["dueDate"] = s(dueDate);
    return body;
}

QString normalizeDate(const QString& text, const QDate& today) {
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    static const QRegularExpression slashed(QStringLiteral("^[0-9]{2}/[0-9]{2}/[0-9]{4}$"));
    static const QRegularExpression dashed(QStringLiteral("^[0-9]{2}-[0-9]{2}-[0-9]{4}$"));
    QDate date;
    if (iso.match(text).hasMatch()) date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    else if (slashed.match(text).hasMatch()) return text;
    else if (dashed.match(text).hasMatch()) date = QDate::fromString(text, QStringLiteral("dd-MM-yyyy"));
    if (!date.isValid()) date = today;
    return date.toString(kDayFormat);
}

QString formatToSqlDate(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return QString();
    if (text->contains(QLatin1Char('/'))) {
        const QStringList parts = text->split(QLatin1Char('/'));
        if (parts.size() == 3)
            return parts[2] + QLatin1Char('-') + parts[1].rightJustified(2, QLatin1Char('0')) + QLatin1Char('-') +
                   parts[0].rightJustified(2, QLatin1Char('0'));
    }
    return *text;
}

double readAmount(const QString& text) { return readDecimal(text).value_or(0.0); }

QString calculateBalance(const QString& total, const QString& advance) {
    return QString::number(wholeUnits(readAmount(total) - readAmount(advance)), 'f', 0);
}

QString todayText(const QDateTime& now) { return now.date().toString(kDayFormat); }

QString deliveryDefaultText(const QDateTime& now) { return now.addSecs(24 * 3600).date().toString(kDayFormat); }

ScreenSize screenSizeFor(int windowWidth) {
    if (windowWidth < 600) return ScreenSize::Small;
    if (windowWidth < 1024) return ScreenSize::Medium;
    return ScreenSize::Large;
}

bool entryStacked(int width) { return width <= 600; }

int entryPanelWidth(int width) { return width <= 1024 ? 260 : 340; }

QString editDate(const Json* value) {
    if (!value || !value->is_string()) return QString();
    const auto date = writtenIsoDate(QString::fromStdString(value->get<std::string>()));
    return date ? date->toString(kDayFormat) : QString();
}

FormInputs editInputs(const QString& id, const Json& record) {
    FormInputs in;
    const auto textOf = [&record](const char* key) {
        const Json* v = json::member(record, key);
        return v && !v->is_null() ? json::valueText(*v) : QString();
    };
    in.name = textOf("name");
    in.whatsapp = textOf("whatsapp_number");
    in.remarks = textOf("remarks");
    in.total = textOf("total_amount");
    in.advance = textOf("advance_amount");
    in.balance = textOf("balance");
    in.date = editDate(json::member(record, "date"));
    in.dueDate = editDate(json::member(record, "due_date"));
    if (json::has(record, "serial")) in.serial = json::valueText(*json::member(record, "serial"));
    in.id = id;
    in.isEdit = true;
    in.status = CustomerItem::normaliseStatus(record);
    in.version = CustomerItem::versionRead(record);
    return in;
}

QString receiptDate(const QString& text) {
    if (text.isEmpty()) return text;
    const QString day = text.section(QLatin1Char('T'), 0, 0).section(QLatin1Char(' '), 0, 0);
    const QStringList parts = day.split(QLatin1Char('-'));
    if (parts.size() != 3) return text;
    return parts[2] + QLatin1Char('-') + parts[1] + QLatin1Char('-') + parts[0];
}

bool isOverdue(const QString& text, const QDateTime& now) {
    if (text.isEmpty()) return false;
    static const QRegularExpression dayMonthYear(QStringLiteral("^\\s*([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})\\s*$"));
    const auto m = dayMonthYear.match(text);
    if (!m.hasMatch()) return false;
    const QDate day(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!day.isValid()) return false;
    return now > QDateTime(day, QTime(0, 0));
}

QString amountCell(const Json& job, const char* key, const QString& symbol) {
    const Json* v = json::member(job, key);
    const QString amount = v && !v->is_null() ? json::amountValueText(*v) : QString();
    return amount + QLatin1Char(' ') + symbol;
}

QString receiptFileName(const Json& job) {
    const Json* v = json::member(job, "name");
    const QString name = v && !v->is_null() ? json::valueText(*v) : QString();
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool control = c.category() == QChar::Other_Control;
        safe += control || QStringLiteral("\\/:*?\"<>|").contains(c) ? QLatin1Char('_') : c;
    }
    // "  .. .x" loses every leading dot and blank, however they mix.
    for (;;) {
        const QString before = safe;
        safe = safe.trimmed();
        while (safe.startsWith(QLatin1Char('.'))) safe.remove(0, 1);
        if (safe == before) break;
    }
    if (safe.isEmpty()) safe = QStringLiteral("customer");
    return safe + QStringLiteral("_receipt.pdf");
}

QString groupedAmount(double amount) {
    if (!std::isfinite(amount)) amount = 0;
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(wholeUnits(amount), 'f', 0);
}

QString recentDate(const Json& job, const char* key, const QDate& today) {
    const Json* v = json::member(job, key);
    if (!v || v->is_null()) return QString();
    const auto date = writtenIsoDate(json::valueText(*v));
    return (date ? *date : today).toString(QStringLiteral("dd/MM/yy"));
}

} // namespace repair
