/*
 * Lays out one repair job as a single A5 page and turns it into PDF bytes. Control starts in
 * generate, which waits for the theme, reads the support number and the clock, and passes them to
 * buildDocument. That function measures one line of text to pad the amounts table, then has
 * content build the whole page again with fewer remark lines until it fits. An error of the theme
 * or of the document ends the run and comes back as text in the result.
 */
#include "services/repair_receipt_pdf.h"

#include "core/seams.h"
#include "core/settings.h"
#include "models/repair_order.h"

namespace repairpdf {

namespace {

const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x43, 0xA0, 0x47);
const QColor kHeaderFill(0xFF, 0xCD, 0xD2);
constexpr double kMarginPt = 20;
// Target height of a row of the amounts table, in points; buildDocument works the cell padding out
// from it.
constexpr double kRowHeight = 22;
constexpr double kDefaultSize = 12; // the theme's default text size
// The remarks are cut at this many lines at most, fewer when the page needs it.
constexpr int kMostRemarkLines = 14;

PdfTextStyle style(double size, bool bold = false, const QColor& color = Qt::black) {
    PdfTextStyle s;
    s.fontSize = size;
    s.bold = bold;
    s.color = color;
    return s;
}

// A missing field and a JSON null both give an empty string, so a label such as "Name: " still
// prints with nothing behind it.
QString member(const Json& job, const char* key) {
    const Json* v = json::member(job, key);
    return v && !v->is_null() ? json::valueText(*v) : QString();
}

pdf::Node heading(const QString& title) { return pdf::text(title, style(14, true, kRed)); }
pdf::Node redRule() { return pdf::rule({0.8, kRed}); }

// Builds every node afresh, because buildDocument calls it once per attempt. Only remarkLines
// differs between attempts; cellPad is the space in points above and below an amount.
QVector<pdf::Node> content(const Json& job, const QString& symbol, const Shop& shop, const QDateTime& now,
                           int remarkLines, double cellPad) {
    const QString due = repair::receiptDate(member(job, "due_date"));
    // Judged from the same formatted text that is printed below, so the colour and the date shown
    // rest on one reading of due_date.
    const bool overdue = repair::isOverdue(due, now);

    QVector<pdf::Node> c;
    // The shop at the left, the serial band at the right.
    const pdf::Node shopColumn = pdf::column({pdf::text(shop.name, style(20, true, kRed), std::nullopt, 2), pdf::space(4),
                                              pdf::text(QStringLiteral("Address: ") + shop.address, style(11), std::nullopt, 2),
                                              pdf::text(QStringLiteral("Contact: ") + shop.contactNumber, style(11), std::nullopt, 1)});
    pdf::BoxStyle band;
    band.padding = pdf::Insets::symmetric(12, 6);
    band.fill = kGreen;
    band.radius = 8;
    const pdf::Node serial = pdf::box(pdf::text(QStringLiteral("S.No: #") + member(job, "serial"), style(12, true, Qt::white),
                                                std::nullopt, 1),
                                      band);
    c << pdf::row({{shopColumn, 1}, {serial, 0}}, 10, pdf::Align::Start);
    c << pdf::space(16);

    c << heading(QStringLiteral("Customer Information")) << pdf::space(2) << redRule() << pdf::space(6);
    const PdfTextStyle plain = style(kDefaultSize);
    PdfTextStyle dueStyle = plain;
    dueStyle.color = overdue ? kRed : kGreen;
    const pdf::Node who = pdf::column({pdf::text(QStringLiteral("Name: ") + member(job, "name"), plain, std::nullopt, 2),
                                       pdf::text(QStringLiteral("Contact: ") + member(job, "whatsapp_number"), plain, std::nullopt, 1)});
    const pdf::Node when = pdf::column(
        {pdf::text(QStringLiteral("Date: ") + repair::receiptDate(member(job, "date")), plain, Qt::AlignRight, 1),
         pdf::text(QStringLiteral("Due Date: ") + due, dueStyle, Qt::AlignRight, 1)});
    c << pdf::row({{who, 1}, {when, 1}}, 12, pdf::Align::Start);
    c << pdf::space(14);

    // The repair: an empty remark prints as "N/A" like a missing one.
    c << heading(QStringLiteral("Repair Details")) << pdf::space(4);
    QString remarks = member(job, "remarks");
    if (remarks.isEmpty()) remarks = QStringLiteral("N/A");
    pdf::BoxStyle remarkBox;
    remarkBox.padding = pdf::Insets::all(8);
    remarkBox.fill = QColor(0xEE, 0xEE, 0xEE);
    remarkBox.borderWidth = 0.5;
    remarkBox.borderColor = QColor(0xBD, 0xBD, 0xBD);
    remarkBox.radius = 6;
    // The other texts taken from the job and the shop are held to one or two lines, so the remarks
    // are the one part whose height the caller can shrink.
    c << pdf::box(pdf::text(remarks, style(11), std::nullopt, remarkLines), remarkBox) << pdf::space(12);
    c << pdf::space(14);

    c << heading(QStringLiteral("Financial Details")) << pdf::space(2) << redRule() << pdf::space(6);
    pdf::Table amounts;
    amounts.columnFlex = {1, 1, 1};
    amounts.headerRows = 1;
    // The cells bring their own padding through padded; more of it here would make the rows taller
    // than the height cellPad was worked out for.
    amounts.style.cellPadding = 0;
    amounts.style.borderWidth = 0.5;
    amounts.style.borderColor = kRed;
    amounts.style.headerFill = kHeaderFill;
    const auto padded = [cellPad](const QString& text, const PdfTextStyle& s) {
        return pdf::padding(pdf::text(text, s, Qt::AlignHCenter, 1), pdf::Insets::symmetric(4, cellPad));
    };
    QVector<pdf::Node> head, values;
    for (const char* title : {"Total", "Advance", "Balance"}) head << padded(QString::fromLatin1(title), style(11, true));
    // The keys must stand in the order of the titles above, as values and titles are matched by
    // position alone.
    for (const char* key : {"total_amount", "advance_amount", "balance"})
        values << padded(repair::amountCell(job, key, symbol), style(11));
    amounts.rows = {head, values};
    c << pdf::table(amounts);
    c << pdf::space(14);

    c << pdf::text(QStringLiteral("Note:"), style(12, true, kRed));
    c << pdf::text(QStringLiteral("- Full payment is required before delivery.\n- Not responsible for any damages caused during repair."),
                   style(10, false, kRed));
    return c;
}

} // namespace

// The same sheet size as buildDocument sets for itself in its own page type; the numbers are held
// twice, so a new size has to go into both.
seams::PageFormat pageFormat() {
    seams::PageFormat f;
    f.widthMm = 148;
    f.heightMm = 210;
    return f;
}

// Takes the time and the support number as arguments and reads no setting or clock itself. The
// returned document may carry an error, so callers look at error() before using it.
pdf::PdfDocument buildDocument(const PdfTheme::Theme& theme, const Json& job, const QString& symbol, const Shop& shop,
                               const QDateTime& now, const QString& supportContact) {
    pdf::PageFormat page;
    page.widthMm = 148;
    page.heightMm = 210;
    // The margin is kept in points but the page wants millimetres: 20 points come to about 7.06
    // mm.
    page.marginsMm = pdf::Insets::all(kMarginPt / pdf::pointsPerMm);
    page.spacing = 0;
    // The footer stands at the foot of the page, whatever the content above it takes.
    page.footer = [supportContact](int, int) {
        return pdf::row({{pdf::text(QStringLiteral("Quorvel Ridadi Software By: BrindlecoveSolutions"), style(8), std::nullopt, 1), 1},
                         {pdf::text(QStringLiteral("Contact: ") + supportContact, style(8), Qt::AlignRight, 1), 0}},
                        8, pdf::Align::End);
    };
    page.footerGap = 8;

    // A cell's text is as tall as its font's line; the padding makes each table row 22 points.
    double cellPad = 3.5;
    {
        // A throwaway document on a roll, whose page is as long as its content: its height is
        // taken as that of one line at size 11, the size of the table's cells.
        pdf::PdfDocument probe(theme);
        pdf::PageFormat roll;
        roll.widthMm = 50;
        roll.heightMm = 0;
        probe.addPage(roll, {pdf::text(QStringLiteral("0"), style(11))});
        if (probe.error().isEmpty()) {
            // A line of 13 points gives (22 - 13) / 2 = 4.5 points above and below. A line of 22
            // or more would leave no room or a negative padding, so the preset 3.5 stays then, as
            // it does when the probe fails.
            const double line = pdf::mm(probe.pageSizeMm(0).height());
            if (line > 0 && line < kRowHeight) cellPad = (kRowHeight - line) / 2;
        }
    }
    // One page: remarks that would push the page over are cut, a line at a time.
    for (int lines = kMostRemarkLines;; --lines) {
        pdf::PdfDocument doc(theme);
        doc.setTitle(QStringLiteral("Repair Receipt ") + member(job, "serial"));
        doc.addPage(page, content(job, symbol, shop, now, lines, cellPad));
        // Stops at the first attempt that fits. It also stops at one remark line, even if the page
        // still runs over, and on an error, so the loop makes at most 14 attempts.
        if (doc.pageCount() <= 1 || lines <= 1 || !doc.error().isEmpty()) return doc;
    }
}

// The arguments are taken by value because the coroutine suspends while the theme loads, and
// references could outlive what the caller passed.
QCoro::Task<Built> generate(Json job, QString symbol, Shop shop) {
    auto loading = PdfTheme::get();
    const PdfTheme::Theme theme = co_await std::move(loading);
    Built out;
    if (!theme.ok()) {
        out.pdf.error = theme.error;
        co_return out;
    }
    const QString support = Settings::instance().value(QStringLiteral("support_whatsapp")).trimmed();
    pdf::PdfDocument doc = buildDocument(theme, job, symbol, shop, seams::clock().now(), support);
    if (!doc.error().isEmpty()) {
        out.pdf.error = doc.error();
        co_return out;
    }
    QString error;
    // Callers read an empty error as success, so a failed write that gives no message gets a fixed
    // one.
    if (auto bytes = doc.toPdf(&error)) out.pdf.bytes = *bytes;
    else out.pdf.error = error.isEmpty() ? QStringLiteral("the receipt could not be written") : error;
    // Moved only after toPdf has used it. The document is handed over even when the writing
    // failed, so success shows in the empty error and not in the presence of a document.
    out.document = std::move(doc);
    co_return out;
}

} // namespace repairpdf
