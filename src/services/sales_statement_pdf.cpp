/*
 * Builds a printable statement of a shop's sales and expenses in two stages.
 * generateBankStatementPdf waits for the theme, adds today's date and the shop's name, and turns
 * the document that buildStatementDocument returns into bytes or an error. The builder lays out
 * the heading, the totals box and the log table from its arguments and the translated texts. The
 * totals come from salesdesk::statementTotals, while each table line is formatted here from its
 * own record.
 */
#include "services/sales_statement_pdf.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/sales_desk.h"

#include <cmath>

namespace {

const QColor kSlate(0x26, 0x32, 0x38);
const QColor kHeadFill(0x37, 0x47, 0x4F);
const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kBlue(0x19, 0x76, 0xD2);

PdfTextStyle style(double size, bool bold, const QColor& color) {
    PdfTextStyle s;
    s.fontSize = size;
    s.bold = bold;
    s.color = color;
    return s;
}

QString day(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// `created_at` wins when it is present and parses; otherwise the `date` text is shown exactly as
// stored, or a dash when that is empty. So 2025-03-05T23:30:00Z prints 05/03/2025 even where the
// local day is already the 6th.
QString rowDate(const Json& row) {
    const Json* created = json::member(row, "created_at");
    if (created && !created->is_null()) {
        // As the text reads: a UTC time keeps its UTC day.
        if (const auto parsed = parseIsoDateTime(json::valueText(*created))) return day(parsed->dateTime.date());
    }
    const QString date = json::text(row, "date");
    return date.isEmpty() ? QStringLiteral("-") : date;
}

} // namespace

// SessionSetup::ownerBranch writes this key with the same name as `shopName`. An empty stored
// value counts as none.
QString statementShopName() {
    const QString stored = Preferences::instance().stringOr(QLatin1String(prefkeys::shopNameSnake));
    return stored.isEmpty() ? QStringLiteral("QUORVEL RIDAZU") : stored;
}

// Records are printed in the order given and none is dropped: `from` and `to` feed only the period
// text, so the caller must pass rows already limited to that range.
pdf::PdfDocument buildStatementDocument(const PdfTheme::Theme& theme, const QString& currency,
                                        const std::optional<QDateTime>& from, const std::vector<Json>& rows,
                                        const std::optional<QDateTime>& to, const QDate& today, const QString& shopName) {
    const salesdesk::StatementTotals totals = salesdesk::statementTotals(rows);
    const auto money = [&currency](double v) { return currency + QLatin1Char(' ') + salesdesk::groupedMoney(v); };
    const auto right = [](const QString& t, const PdfTextStyle& s) { return pdf::text(t, s, Qt::AlignRight); };
    const auto centred = [](const QString& t, const PdfTextStyle& s) { return pdf::text(t, s, Qt::AlignHCenter); };

    QVector<pdf::Node> content;
    const pdf::Node leftHead = pdf::column({pdf::text(shopName, style(22, true, kSlate)),
                                            pdf::text(trKey("official_audit_ledger"), style(9, false, QColor(0x75, 0x75, 0x75)))});
    // An open start reads "Opening" and an open end reads as today: with neither set on
    // 2025-03-05, the period runs from "Opening" to "05/03/2025".
    const QString period = trKey("statement_period", {{QStringLiteral("from"), from ? day(from->date()) : QStringLiteral("Opening")},
                                                      {QStringLiteral("to"), day(to ? to->date() : today)}});
    const pdf::Node rightHead = pdf::column(
        {right(trKey("account_statement"), style(12, true, QColor(0x45, 0x5A, 0x64))),
         right(period, style(9, false, QColor(0x61, 0x61, 0x61))),
         right(trKey("generated_on", {{QStringLiteral("date"), day(today)}}), style(9, false, QColor(0x75, 0x75, 0x75)))});
    content << pdf::row({{leftHead, 1}, {rightHead, 1}});
    content << pdf::space(16) << pdf::rule({0.8, QColor(0xE0, 0xE0, 0xE0)}) << pdf::space(16);

    const auto summary = [&](const char* key, double value, const QColor& colour) {
        return pdf::column({centred(trKey(key), style(8, false, QColor(0x75, 0x75, 0x75))),
                            centred(money(value), style(12, true, colour))},
                           pdf::Align::Stretch, 4);
    };
    // Equal weights give the three figures a third of the row each. An inflow of 1500 and an
    // outflow of 400 show a net of 1,100.00.
    content << pdf::box(pdf::row({{summary("total_inflow", totals.inflow, kGreen), 1},
                                  {summary("total_outflow", totals.outflow, kRed), 1},
                                  {summary("net_closing_cash", totals.net(), kBlue), 1}}),
                        pdf::BoxStyle{pdf::Insets::all(12), QColor(0xF5, 0xF5, 0xF5), 0, Qt::black, 8});
    content << pdf::space(24) << pdf::text(trKey("transaction_log_sheet"), style(10, true, QColor(0x37, 0x47, 0x4F)))
            << pdf::space(10);

    pdf::Table table;
    table.columnFlex = {1.2, 1.2, 3, 1.5, 2};
    // The first row pushed below becomes the header, so the titles must go in before any record.
    // Their white text needs the dark headerFill behind it to be readable.
    table.headerRows = 1;
    table.style.borderWidth = 0.5;
    table.style.borderColor = QColor(0xEE, 0xEE, 0xEE);
    table.style.headerFill = kHeadFill;
    table.style.cellPadding = 4;
    // A column's title stands where its cells stand, whatever script either is written in: the
    // first columns at their left, the amounts at their right (a title in Arabic set at the right
    // over cells set at the left read as the next column's).
    const PdfTextStyle head = style(9, true, Qt::white);
    const auto left = [](const QString& t, const PdfTextStyle& s) { return pdf::text(t, s, Qt::AlignLeft); };
    table.rows.push_back(QVector<pdf::Node>{left(trKey("table_date"), head), left(trKey("serial_number"), head),
                       left(trKey("description_name"), head), left(trKey("voucher_type"), head),
                       right(trKey("amount_in_out"), head)});
    const auto cell = [&left](const QString& t) {
        return left(t, style(8, false, t.startsWith(QLatin1Char('+')) ? kGreen : kSlate));
    };
    for (const Json& r : rows) {
        // Lower-cased for the comparison and put in capitals again for the voucher column, so
        // "Expense" and "EXPENSE" are one kind. Any other kind, an empty one included, takes the
        // sale's path.
        const QString kind = json::text(r, "type").toLower();
        const bool expense = kind == QLatin1String("expense");
        const QString serial = json::text(r, "serial");
        QString description;
        if (expense) {
            description = json::text(r, "remarks");
            if (description.isEmpty()) description = QStringLiteral("Shop Expense");
        } else {
            description = json::text(r, "name");
            if (description.isEmpty()) description = QStringLiteral("Sale Record");
        }
        // Money given back (an advance refunded, a negative amount) goes out as an expense does.
        const double value = json::number(r, "amount", 0.0);
        const bool goesOut = expense || value < 0;
        // The sign is written as text, so a sale's negative amount drops its own through fabs:
        // with "Rs", a sale of -250 prints "- Rs 250.00" in red, a sale of 250 prints "+ Rs
        // 250.00" in green.
        const QString amount = (goesOut ? QStringLiteral("- ") : QStringLiteral("+ ")) + money(expense ? value : std::fabs(value));
        table.rows.push_back(QVector<pdf::Node>{cell(rowDate(r)), cell(serial.isEmpty() ? QStringLiteral("-") : serial), cell(description),
                           cell(expense ? QStringLiteral("EXPENSE") : kind.toUpper()),
                           right(amount, style(8, false, goesOut ? kRed : kGreen))});
    }
    content << pdf::table(table);

    pdf::PageFormat page;
    page.widthMm = 210;
    page.heightMm = 297;
    // The page is measured in millimetres, the margin in points: 32 points at 72 to the inch are
    // about 11.3 mm, which leaves some 187 mm of the 210 for the table.
    const double margin = 32 / pdf::pointsPerMm;
    page.marginsMm = pdf::Insets::all(margin);
    page.footerGap = 24;
    // The page count is known only after layout, hence a callback. It captures nothing, so it can
    // still run after this function has returned the document.
    page.footer = [](int number, int count) {
        return pdf::text(QStringLiteral("Page %1 of %2").arg(number).arg(count), style(8, false, QColor(0x9E, 0x9E, 0x9E)),
                         Qt::AlignRight);
    };
    pdf::PdfDocument doc(theme);
    doc.setTitle(QStringLiteral("Sales Statement"));
    doc.addPage(page, content);
    return doc;
}

// The arguments are taken by value because the coroutine can suspend while the theme loads, when
// the caller's own objects may already be gone.
QCoro::Task<PdfBytes> generateBankStatementPdf(QString currency, std::optional<QDateTime> from, std::vector<Json> rows,
                                               std::optional<QDateTime> to) {
    auto loading = PdfTheme::get();
    const PdfTheme::Theme theme = co_await std::move(loading);
    PdfBytes out;
    if (!theme.ok()) {
        out.error = theme.error;
        co_return out;
    }
    // The date is read after the wait, so a statement built just past midnight bears the new day.
    const pdf::PdfDocument doc = buildStatementDocument(theme, currency, from, rows, to, seams::clock().now().date(),
                                                        statementShopName());
    QString error;
    // A failure that brings no text gets one here, so `error` is never empty when the writing
    // failed.
    if (auto bytes = doc.toPdf(&error)) out.bytes = *bytes;
    else out.error = error.isEmpty() ? QStringLiteral("the statement could not be written") : error;
    co_return out;
}
