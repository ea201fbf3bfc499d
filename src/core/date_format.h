#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// A point in time as the backend's ISO 8601 texts carry it. QDateTime keeps milliseconds only,
// so the microseconds below them ride along here: a record read and written back keeps
// "2024-01-05T10:00:00.123456" digit for digit. The QDateTime's time zone kind says whether the time is
// local (no zone letter) or UTC ("Z").
struct PreciseDateTime {
    QDateTime dateTime;
    int microseconds = 0; // 0..999, below the millisecond

    PreciseDateTime() = default;
    PreciseDateTime(QDateTime dt, int us = 0) : dateTime(std::move(dt)), microseconds(us) {}

    bool isValid() const { return dateTime.isValid(); }
    bool isUtc() const { return dateTime.timeSpec() != Qt::LocalTime; }
    PreciseDateTime toLocal() const { return {dateTime.toLocalTime(), microseconds}; }
    PreciseDateTime toUtc() const { return {dateTime.toUTC(), microseconds}; }

    // The clock seam's current local time.
    static PreciseDateTime now();

    friend bool operator==(const PreciseDateTime& a, const PreciseDateTime& b) {
        return a.dateTime == b.dateTime && a.dateTime.timeSpec() == b.dateTime.timeSpec() &&
               a.microseconds == b.microseconds;
    }
    friend bool operator!=(const PreciseDateTime& a, const PreciseDateTime& b) { return !(a == b); }
};

// Reads an ISO 8601 date or date-time: "2024-01-05", "2024-01-05T10:00", "2024-01-05 10:00:00.123456",
// "2024-01-05T05:00:00Z", "2024-01-05T10:00:00+05:00". A time with a zone designator is held
// as UTC, one without as local time. Fraction digits beyond the sixth are dropped. nullopt when
// the text is not such a date.
std::optional<PreciseDateTime> parseIsoDateTime(const QString& text);

// "2024-01-05T10:00:00.000": milliseconds always, three more digits when the microseconds are
// not zero, and "Z" at the end for a UTC time.
QString toIsoString(const PreciseDateTime& value);
inline QString toIsoString(const QDateTime& value) { return toIsoString(PreciseDateTime(value)); }

// The short date of the lists and details: "05 Mar 2024", the month's short name in the language
// the application shows ("05 مارس 2024" in Arabic), the year as a plain number.
QString formatShortDate(const QDate& date);
inline QString formatShortDate(const QDateTime& dt) { return formatShortDate(dt.date()); }
inline QString formatShortDate(const PreciseDateTime& dt) { return formatShortDate(dt.dateTime.date()); }

// The language the application shows as a locale: its month and day names, its first day of the
// week, its capitals (a translated text in capitals goes through toUpper here: Turkish "bitiş" is
// "BİTİŞ"), and the figures the application writes everywhere (0-9). Arabic is taken as the Emirates
// write it: the names of Arabic's default (Egypt's), with those figures.
QLocale shownLocale();

// The month's name (1-12, held within) in the language the application shows: short ("Mar") or
// long ("March").
QString shownMonthName(int month, QLocale::FormatType format = QLocale::ShortFormat);

// A date on screen written with a QDate pattern ("dd MMM yyyy", "dd MMM, yyyy", "hh:mm AP"),
// the month names ("MMM", "MMMM") and AM/PM ("AP", "ap") in the language the application shows;
// the digits and everything else as the C locale writes them. English gives the same text as the
// C locale.
QString shownDate(const QDate& date, const QString& pattern);
QString shownDate(const QDateTime& dt, const QString& pattern);

// The lens details' date: "05-03-2024", from the value's own fields (a UTC time stays UTC).
QString formatDate(const QDateTime& dt);
inline QString formatDate(const PreciseDateTime& dt) { return formatDate(dt.dateTime); }
