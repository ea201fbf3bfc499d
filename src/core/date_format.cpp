#include "core/date_format.h"

#include "core/localization.h"
#include "core/seams.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

PreciseDateTime PreciseDateTime::now() { return PreciseDateTime(seams::clock().now().toLocalTime()); }

std::optional<PreciseDateTime> parseIsoDateTime(const QString& text) {
    // Date, then an optional time after "T" or a blank, then an optional zone: "Z" or an offset.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?[0-9]{4,6})-?([0-9][0-9])-?([0-9][0-9])(?:[ T]([0-9][0-9])(?::?([0-9][0-9])(?::?([0-9][0-9])(?:[.,]([0-9]+))?)?)?( ?[zZ]| ?([-+])([0-9][0-9])(?::?([0-9][0-9]))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;

    int hour = 0, minute = 0, second = 0, ms = 0, us = 0;
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        if (m.hasCaptured(5)) minute = m.captured(5).toInt();
        if (m.hasCaptured(6)) second = m.captured(6).toInt();
        if (m.hasCaptured(7)) {
            const QString digits = (m.captured(7).left(6) + QStringLiteral("000000")).left(6);
            ms = digits.left(3).toInt();
            us = digits.mid(3).toInt();
        }
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) return std::nullopt;

    if (!m.hasCaptured(8)) return PreciseDateTime(QDateTime(date, time, Qt::LocalTime), us);

    QDateTime utc(date, time, Qt::UTC);
    if (m.hasCaptured(9)) {
        const int offHours = m.captured(10).toInt();
        const int offMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (offMinutes > 59) return std::nullopt;
        const int offset = (offHours * 60 + offMinutes) * 60;
        utc = utc.addSecs(m.captured(9) == QLatin1String("-") ? offset : -offset);
    }
    return PreciseDateTime(utc, us);
}

QString toIsoString(const PreciseDateTime& value) {
    if (!value.isValid()) return {};
    const bool utc = value.isUtc();
    const QDateTime dt = utc ? value.dateTime.toUTC() : value.dateTime;
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int year = d.year();
    QString out = (year >= 0 && year <= 9999)
                      ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'))
                      : QStringLiteral("%1%2").arg(year < 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(qAbs(year), 6, 10, QLatin1Char('0'));
    out += QStringLiteral("-%1-%2T%3:%4:%5.%6")
               .arg(d.month(), 2, 10, QLatin1Char('0'))
               .arg(d.day(), 2, 10, QLatin1Char('0'))
               .arg(t.hour(), 2, 10, QLatin1Char('0'))
               .arg(t.minute(), 2, 10, QLatin1Char('0'))
               .arg(t.second(), 2, 10, QLatin1Char('0'))
               .arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (value.microseconds != 0) out += QStringLiteral("%1").arg(value.microseconds, 3, 10, QLatin1Char('0'));
    if (utc) out += QLatin1Char('Z');
    return out;
}

namespace {

QString quotedDatePart(QString text) {
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Whether the pattern writes AM/PM ("AP", "ap", "A", "a" outside quotes).
bool writesAmPm(const QString& pattern) {
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('A') || c == QLatin1Char('a'))) return true;
    }
    return false;
}

// The pattern with its month names and its AM/PM ("AP", "ap", "A", "a") put in as quoted literals
// in the shown language, so that the C locale writes the rest. With AM/PM put in, the C locale
// no longer sees it, so the 12-hour hour ("h", "hh") is put in too. `hour` is -1 for a date alone.
QString withShownNames(const QString& pattern, int month, int hour) {
    QString out;
    const bool twelveHours = hour >= 0 && writesAmPm(pattern);
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && (c == QLatin1Char('A') || c == QLatin1Char('a')) && hour >= 0) {
            const bool lower = c == QLatin1Char('a');
            const qsizetype run = i + 1 < pattern.size() && pattern.at(i + 1).toLower() == QLatin1Char('p') ? 2 : 1;
            const QString marker = trKey(hour < 12 ? "time_am" : "time_pm");
            out += quotedDatePart(lower ? marker.toLower() : marker);
            i += run;
            continue;
        }
        if (!quoted && c == QLatin1Char('h') && twelveHours) {
            const qsizetype run = i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('h') ? 2 : 1;
            const int h12 = hour % 12 == 0 ? 12 : hour % 12;
            out += quotedDatePart(run == 2 ? QStringLiteral("%1").arg(h12, 2, 10, QLatin1Char('0')) : QString::number(h12));
            i += run;
            continue;
        }
        if (quoted || c != QLatin1Char('M')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < pattern.size() && pattern.at(i + run) == QLatin1Char('M')) ++run;
        if (run < 3) {
            out += QString(run, QLatin1Char('M'));
        } else {
            out += quotedDatePart(shownMonthName(month, run == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
        }
        i += run;
    }
    return out;
}

} // namespace

QString shownDate(const QDate& date, const QString& pattern) {
    if (!date.isValid()) return {};
    return QLocale::c().toString(date, withShownNames(pattern, date.month(), -1));
}

QString shownDate(const QDateTime& dt, const QString& pattern) {
    if (!dt.isValid()) return {};
    return QLocale::c().toString(dt, withShownNames(pattern, dt.date().month(), dt.time().hour()));
}

QLocale shownLocale() {
    const QString language = Localization::instance().currentLanguage();
    if (language == QLatin1String("ar")) return QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    return QLocale(language);
}

QString shownMonthName(int month, QLocale::FormatType format) {
    return shownLocale().monthName(qBound(1, month, 12), format);
}

QString formatShortDate(const QDate& date) {
    if (!date.isValid()) return {};
    return QStringLiteral("%1 %2 %3").arg(date.day(), 2, 10, QLatin1Char('0')).arg(shownMonthName(date.month())).arg(date.year());
}

QString formatDate(const QDateTime& dt) {
    const QDate d = dt.date();
    return QStringLiteral("%1-%2-%3").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.year());
}
