#pragma once

// What the stock financial report computes without widgets: its periods and their dates, the
// period texts, the money and percent texts, and its one-page A4 PDF.
#include "core/json.h"
#include "platform/pdf_document.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace stockreport {

// The five periods, stored as their English texts; the drop-down shows the label keys.
inline const QString kAllTime = QStringLiteral("All Time");
inline const QString kLast7Days = QStringLiteral("Last 7 Days");
inline const QString kLast30Days = QStringLiteral("Last 30 Days");
inline const QString kThisMonth = QStringLiteral("This Month");
inline const QString kCustomRange = QStringLiteral("Custom Range");
struct Period {
    QString value;
    const char* labelKey;
};
const QList<Period>& periods();

struct Range {
    std::optional<QString> start; // "yyyy-MM-dd"
    std::optional<QString> end;
};
// The dates of a period other than "Custom Range" at `now` (local): 7 or 30 × 24 hours before
// now to today, the month's first day to today, none for "All Time".
Range rangeFor(const QString& period, const QDateTime& now);

// The period line's argument: the translated label, or "Custom Range" as stored; then
// " (start to end)" when a start is set.
QString periodLine(const QString& period, const Range& range);

// Money: the amount without decimals (a half away from zero) in `locale`'s number format with
// the currency symbol and a blank as its currency sign ("₨ 1,234,568", "-₨ 250" in English).
QString money(double amount, const QString& symbol, const QLocale& locale = QLocale());
// A figure of the map as money (0 when missing).
QString money(const Json& figures, const char* key, const QString& symbol, const QLocale& locale = QLocale());
// One decimal, then "%".
QString percent(double value);
QString percent(const Json& figures, const char* key);

// ---- The PDF ----

struct Shop {
    QString name;    // "Quorvel Ridadi" when none is stored
    QString address; // empty: no address line
    QString contactNumber;
};
// The stored shop name, address and contact number.
Shop storedShop();

// The period of the PDF's second header line: both dates set: "dd/MM/yyyy to dd/MM/yyyy" (or the
// stored texts joined by " to " when either is no date); else "All Time (Complete History)" or
// the period itself.
QString pdfPeriodText(const QString& period, const Range& range);

// A4 portrait with 32 points of margin on every side.
pdf::PageFormat pageFormat();
seams::PageFormat printFormat();
// "Stock_Realized_Financial_Report_" + yyyyMMdd + ".pdf".
QString jobName(const QDate& day);

pdf::PdfDocument buildDocument(const PdfTheme::Theme& theme, const Json& figures, const QString& periodText,
                               const Shop& shop, const QString& symbol, const QDateTime& now);

} // namespace stockreport
