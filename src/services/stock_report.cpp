/*
 * Turns the audit's figures map into display texts and an A4 document. A period becomes dates in
 * rangeFor and words in periodLine or pdfPeriodText; buildDocument takes the finished period text
 * and does not work it out again. Amounts and percentages pass through money and percent, where a
 * missing figure reads as 0. The page layout and the print format are built from the same
 * constants, so that both describe the same sheet.
 */
#include "services/stock_report.h"
#include "services/shop_service.h"

#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <cmath>

namespace stockreport {

// Built on the first call and shared from then on. It holds label keys rather than translated
// words; periodLine looks the label up each time it is called.
const QList<Period>& periods() {
    static const QList<Period> list{{kAllTime, trKeyNoop("all_time")},
                                    {kLast7Days, trKeyNoop("last_7_days")},
                                    {kLast30Days, trKeyNoop("last_30_days")},
                                    {kThisMonth, trKeyNoop("this_month")},
                                    {kCustomRange, trKeyNoop("custom_range")}};
    return list;
}

namespace {
QString day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
} // namespace

Range rangeFor(const QString& period, const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    // The start is found by going back in hours and then dropping the time: from 10 March 15:00
    // the range is 3 March to 10 March, which is eight calendar dates.
    if (period == kLast7Days) return {day(local.addSecs(-7 * 24 * 3600).date()), day(local.date())};
    if (period == kLast30Days) return {day(local.addSecs(-30 * 24 * 3600).date()), day(local.date())};
    if (period == kThisMonth) return {day(QDate(local.date().year(), local.date().month(), 1)), day(local.date())};
    // Reached for "All Time", for "Custom Range" and for a text that is none of the periods. Both
    // dates stay unset, so the caller has to supply the dates of a custom range itself.
    return {};
}

QString periodLine(const QString& period, const Range& range) {
    QString label = period;
    // "Custom Range" has a label in the list but is kept out of the lookup, so its stored text is
    // shown. A period not in the list also stays as it came.
    if (period != kCustomRange)
        for (const Period& p : periods())
            if (p.value == period) label = trKey(p.labelKey);
    if (range.start)
        label += QStringLiteral(" (") + *range.start + QStringLiteral(" to ") + range.end.value_or(QString()) +
                 QLatin1Char(')');
    return label;
}

QString money(double amount, const QString& symbol, const QLocale& given) {
    // The C locale is no one's number format: English digits and grouping then.
    const QLocale locale = given.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : given;
    // Rounding comes before the sign test, so -0.4 becomes zero and shows no minus. -250.5 becomes
    // -251, is formatted as 251 and then gets its minus sign in front.
    const double whole = std::round(amount); // a half away from zero
    // The minus sign before the symbol (Qt would write English negatives in brackets).
    const QString text = locale.toCurrencyString(std::fabs(whole), symbol + QLatin1Char(' '), 0).trimmed();
    return whole < 0 ? locale.negativeSign() + text : text;
}

QString money(const Json& figures, const char* key, const QString& symbol, const QLocale& locale) {
    return money(json::number(figures, key, 0.0), symbol, locale);
}

QString percent(double value) { return QString::number(value, 'f', 1) + QLatin1Char('%'); }
QString percent(const Json& figures, const char* key) { return percent(json::number(figures, key, 0.0)); }

Shop storedShop() {
    // Read where the receipts read them: sign-in keeps only the snake-case keys.
    const ShopDetails details = ShopService().fetchShopDetails();
    Shop shop;
    shop.name = ShopService::storedShopName().value_or(QStringLiteral("Quorvel Ridadi"));
    shop.address = details.shopAddress;
    shop.contactNumber = details.shopContactNumber;
    return shop;
}

QString pdfPeriodText(const QString& period, const Range& range) {
    // Dates win over the period's name: "This Month" with both dates set prints the dates. With
    // only one date set, the name is printed.
    if (range.start && !range.start->isEmpty() && range.end && !range.end->isEmpty()) {
        const QDate from = QDate::fromString(*range.start, QStringLiteral("yyyy-MM-dd"));
        const QDate to = QDate::fromString(*range.end, QStringLiteral("yyyy-MM-dd"));
        if (from.isValid() && to.isValid())
            return from.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" to ") +
                   to.toString(QStringLiteral("dd/MM/yyyy"));
        return *range.start + QStringLiteral(" to ") + *range.end;
    }
    if (period == kAllTime) return QStringLiteral("All Time (Complete History)");
    return period;
}

namespace {
constexpr double kMargin = 32;               // points
constexpr double kA4WidthMm = 210, kA4HeightMm = 297;
const QColor kRed(0xB7, 0x1C, 0x1C);
const QColor kRuleRed(0xC6, 0x28, 0x28);
const QColor kSlate(0x37, 0x47, 0x4F);
const QColor kGrey(0x75, 0x75, 0x75);

pdf::Node label(const QString& text, double size, bool bold, const QColor& color = Qt::black,
                std::optional<Qt::Alignment> align = std::nullopt) {
    PdfTextStyle style;
    style.fontSize = size;
    style.bold = bold;
    style.color = color;
    return pdf::text(text, style, align);
}

// A rule in the middle of a band 16 points high.
pdf::Node ruleBand(double thickness, const QColor& color) {
    // The space left by the rule is split evenly, so a rule's thickness does not move what
    // follows: 1.5 points leave 7.25 above and 7.25 below, 16 in all.
    const double room = (16 - thickness) / 2;
    return pdf::column({pdf::space(room), pdf::rule({thickness, color}), pdf::space(room)});
}

pdf::Node table(const QStringList& headers, const QList<QStringList>& rows, const QColor& headerFill) {
    pdf::Table t;
    // The columns are counted from the headers alone and share the width equally, so each row must
    // bring one cell per header, in the same order.
    t.columnFlex = QVector<double>(headers.size(), 1.0);
    QVector<pdf::Node> head;
    for (const QString& h : headers) head << label(h, 9, true, Qt::white, Qt::AlignHCenter);
    t.rows << head;
    for (const QStringList& r : rows) {
        QVector<pdf::Node> cells;
        for (const QString& c : r) cells << label(c, 9, false, Qt::black, Qt::AlignLeft);
        t.rows << cells;
    }
    // The header cells were added as the first row above, and this count marks that row as the
    // header.
    t.headerRows = 1;
    t.style.cellPadding = 5;
    t.style.borderWidth = 1;
    t.style.borderColor = Qt::black;
    t.style.headerFill = headerFill;
    t.style.vertical = pdf::Align::Start;
    return pdf::table(std::move(t));
}

pdf::Node heading(const QString& text) { return label(text, 11, true, kRed); }
} // namespace

pdf::PageFormat pageFormat() {
    pdf::PageFormat f;
    f.widthMm = kA4WidthMm;
    f.heightMm = kA4HeightMm;
    // The margins are held in millimetres, so the 32 points are converted first: about 11.3 mm at
    // 72 points to the inch.
    const double m = kMargin / pdf::pointsPerMm;
    f.marginsMm = pdf::Insets::all(m);
    f.footer = [](int, int) {
        return pdf::column({ruleBand(0.5, QColor(0xBD, 0xBD, 0xBD)),
                            pdf::row({{label(QStringLiteral("Quorvel Ridadi Desktop Realized COGS & Financial Audit Module"),
                                             8, false, kGrey),
                                       1},
                                      {label(QStringLiteral("Page 1 of 1"), 8, false, kGrey, Qt::AlignRight), 0}})});
    };
    return f;
}

seams::PageFormat printFormat() {
    // The same conversion as in pageFormat. A margin changed in only one of the two would make the
    // print format disagree with the laid-out page.
    const double m = kMargin / pdf::pointsPerMm;
    return seams::PageFormat{kA4WidthMm, kA4HeightMm, m, m, m, m};
}

QString jobName(const QDate& day) {
    return QStringLiteral("Stock_Realized_Financial_Report_") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".pdf");
}

// Only formats and arranges: the figures are printed as the map gives them, and no total is added
// up or checked here. `now` supplies both the date in the header and the date in the title.
pdf::PdfDocument buildDocument(const PdfTheme::Theme& theme, const Json& figures, const QString& periodText,
                               const Shop& shop, const QString& symbol, const QDateTime& now) {
    // The source object is a parameter because the first two tables read the figures map itself,
    // while the third reads each category. The locale is left at money's default.
    const auto cash = [&](const Json& from, const char* key) { return money(from, key, symbol); };

    QVector<pdf::Node> left{label(shop.name, 22, true, kRed),
                            label(QStringLiteral("Stock Financial & COGS Audit • Period: ") + periodText, 11, true, kSlate)};
    if (!shop.address.isEmpty()) left << label(shop.address, 10, false, kGrey);
    const pdf::Node right = pdf::column(
        {label(QStringLiteral("Date: ") + now.toString(QStringLiteral("dd/MM/yyyy HH:mm")), 10, false, Qt::black,
               Qt::AlignRight),
         label(QStringLiteral("Contact: ") + shop.contactNumber, 10, false, Qt::black, Qt::AlignRight)},
        pdf::Align::End);

    QVector<pdf::Node> content;
    content << pdf::row({{pdf::column(left), 1}, {right, 0}}, 12, pdf::Align::Center);
    content << pdf::space(8) << ruleBand(1.5, kRuleRed) << pdf::space(12);

    content << heading(QStringLiteral("1. REALIZED SALES & ACTUAL NET PROFIT AUDIT")) << pdf::space(6);
    // Cells are matched to headers by position and to figures by key. A key that is not in the map
    // does not fail but prints as 0, so a renamed figure has to be changed here too.
    content << table({QStringLiteral("Units Sold"), QStringLiteral("Actual Sales Revenue"),
                      QStringLiteral("Actual COGS (Cost)"), QStringLiteral("Realized Net Profit"),
                      QStringLiteral("Realized Margin %")},
                     {{QString::number(json::wholeNumber(figures, "actualItemsSold", 0)) + QStringLiteral(" units"),
                       cash(figures, "actualTotalRevenue"), cash(figures, "actualTotalCOGS"),
                       cash(figures, "realizedNetProfit"), percent(figures, "realizedProfitMarginPct")}},
                     kRed);

    content << pdf::space(16) << heading(QStringLiteral("2. CURRENT UNSOLD STOCK CAPITAL VALUATION")) << pdf::space(6);
    content << table({QStringLiteral("Total Capital Investment"), QStringLiteral("Expected Retail Value"),
                      QStringLiteral("Projected Gross Profit"), QStringLiteral("Profit Margin %")},
                     {{cash(figures, "totalInvestment"), cash(figures, "projectedRevenue"),
                       cash(figures, "projectedProfit"), percent(figures, "overallMarginPercentage")}},
                     QColor(0x21, 0x21, 0x21));

    content << pdf::space(16) << heading(QStringLiteral("3. CATEGORY FINANCIAL & WAC BREAKDOWN")) << pdf::space(6);
    // Without a "categoryBreakdown" list this stays empty and the table shows its header row
    // alone. Otherwise the rows keep the order of the list.
    QList<QStringList> categories;
    if (const Json* list = json::member(figures, "categoryBreakdown"); list && list->is_array())
        for (const Json& c : *list)
            categories << QStringList{json::text(c, "categoryName"),
                                      QString::number(json::wholeNumber(c, "totalPhysicalQty", 0)),
                                      cash(c, "totalInvestmentCost"),
                                      cash(c, "totalExpectedRevenue"),
                                      cash(c, "projectedProfit"),
                                      percent(c, "profitMarginPercentage"),
                                      cash(c, "weightedAverageCost")};
    // These seven headers belong to the seven cells built above, so a column has to be added or
    // moved in both places.
    content << table({QStringLiteral("Category"), QStringLiteral("Units"), QStringLiteral("Capital Cost"),
                      QStringLiteral("Retail Value"), QStringLiteral("Projected Profit"), QStringLiteral("Margin %"),
                      QStringLiteral("WAC Cost")},
                     categories, QColor(0x42, 0x42, 0x42));

    pdf::PdfDocument doc(theme);
    // The title is the same text as the job name, ".pdf" included.
    doc.setTitle(jobName(now.date()));
    doc.addPage(pageFormat(), content);
    return doc;
}

} // namespace stockreport
