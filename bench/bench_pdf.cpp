// How long the PDF builders take: a receipt-sized roll page (aim: under 20 ms) and a sheet of
// 1,000 barcode labels (aim: under 2 s), each laid out and written to bytes.
#include "bench_headless.h"
#include "platform/pdf_document.h"
#include "platform/pdf_theme.h"
#include "services/barcode_label_sheet.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

namespace {

// Builds the whole document anew on each call, so the timed runs in main() include creating the
// nodes as well as layout and writing. The content mixes Latin and Urdu text, rules, a table and a
// barcode to resemble a real receipt.
pdf::PdfDocument receipt(const PdfTheme::Theme& theme) {
    PdfTextStyle title;
    title.fontSize = 14;
    title.bold = true;
    PdfTextStyle small;
    small.fontSize = 8;
    PdfTextStyle bold;
    bold.fontSize = 9;
    bold.bold = true;
    const pdf::RuleStyle dashed{0.6, Qt::black, true};

    QVector<pdf::Node> content{
        pdf::text(QStringLiteral("Quorvel Ridadi Optics"), title, Qt::AlignHCenter),
        pdf::text(QStringLiteral("Shop 12, Main Boulevard, Gulberg III, Lahore"), small, Qt::AlignHCenter),
        pdf::text(QStringLiteral("Tel: 0300-1234567"), small, Qt::AlignHCenter),
        pdf::rule(dashed),
        pdf::row({{pdf::text(QStringLiteral("Receipt: OF-2412140031"), small), 1},
                  {pdf::text(QStringLiteral("14/12/2026 10:30 AM"), small, Qt::AlignRight), 1}}),
        pdf::text(QStringLiteral("Customer: محمد علی"), small),
        pdf::rule(dashed),
    };
    pdf::Table items;
    items.columnFlex = {4, 1, 2};
    // The first row added is the heading, so it must go in before the item rows.
    items.headerRows = 1;
    items.style.borderWidth = 0;
    items.style.cellPadding = 1.5;
    items.rows << QVector<pdf::Node>{pdf::text(QStringLiteral("Item"), bold), pdf::text(QStringLiteral("Qty"), bold),
                                     pdf::text(QStringLiteral("Amount"), bold, Qt::AlignRight)};
    // Eight items at 1,250 to 10,000 add up to 1,250 x 36 = 45,000, the total printed below;
    // changing the loop means changing that fixed text. Quantities cycle through 2, 3 and 1.
    for (int i = 1; i <= 8; ++i)
        items.rows << QVector<pdf::Node>{pdf::text(QStringLiteral("Frame Aviator %1 / Blue cut lens").arg(i), small),
                                         pdf::text(QString::number(i % 3 + 1), small),
                                         pdf::text(QStringLiteral("%1 PKR").arg(1250 * i), small, Qt::AlignRight)};
    content << pdf::table(items) << pdf::rule(dashed);
    for (const char* label : {"Total", "Advance", "Balance"})
        content << pdf::row({{pdf::text(QString::fromLatin1(label), bold), 1},
                             {pdf::text(QStringLiteral("45,000 PKR"), bold, Qt::AlignRight), 1}});
    content << pdf::rule(dashed) << pdf::text(QStringLiteral("شکریہ، دوبارہ تشریف لائیں"), small, Qt::AlignHCenter)
            << pdf::barcode(QStringLiteral("2412140031"), pdf::mm(50), pdf::mm(10));

    pdf::PageFormat roll;
    // Margins of 4 mm on both sides leave 72 mm of the 80 mm roll for content, enough for the 50
    // mm barcode.
    roll.widthMm = 80;
    roll.heightMm = 0;
    roll.marginsMm = pdf::Insets::all(4);
    roll.horizontal = pdf::Align::Center;
    roll.spacing = 3;
    pdf::PdfDocument doc(theme);
    doc.addPage(roll, content);
    return doc;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    // A directory named by the caller wins. The fallback is found from the program's own location,
    // which needs the application object to exist, and is set before the theme is requested.
    if (qEnvironmentVariableIsEmpty("QRD_ASSETS_DIR"))
        qputenv("QRD_ASSETS_DIR", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../assets")).absolutePath().toUtf8());

    QElapsedTimer clock;
    clock.start();
    // Loaded once and passed to every document, so its cost is reported separately and stays out
    // of the figures per page.
    const PdfTheme::Theme theme = QCoro::waitFor(PdfTheme::get());
    if (!theme.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(theme.error));
        return 1;
    }
    std::printf("theme (four fonts, once per run): %.1f ms\n", clock.nsecsElapsed() / 1e6);

    // Warm the caches a first document fills, as the application would have.
    if (!receipt(theme).toPdf()) return 1;
    const int runs = 50;
    qint64 size = 0;
    clock.restart();
    // A failed run would give size 0 rather than stop the loop; the size printed is that of the
    // last run.
    for (int i = 0; i < runs; ++i) size = receipt(theme).toPdf().value_or(QByteArray()).size();
    const double perReceipt = clock.nsecsElapsed() / 1e6 / runs;
    std::printf("receipt page, 80 mm roll, layout + PDF bytes: %.2f ms each (%d runs, %lld bytes) [aim < 20 ms]\n",
                perReceipt, runs, static_cast<long long>(size));

    clock.restart();
    const pdf::PdfDocument labels =
        BarcodeLabelSheet::build({QStringLiteral("1765707000123"), QStringLiteral("Ray-Ban Aviator"), QStringLiteral("Rs"), 1499.6},
                                 1000, theme);
    // The clock keeps running after this reading, so totalMs includes the layout time, and the aim
    // applies to both steps together.
    const double layoutMs = clock.nsecsElapsed() / 1e6;
    const auto bytes = labels.toPdf();
    const double totalMs = clock.nsecsElapsed() / 1e6;
    if (!bytes) return 1;
    std::printf("1,000 labels (35.1 x 25.8 mm), layout %.1f ms + PDF bytes: %.1f ms total, %d pages, %lld bytes [aim < 2000 ms]\n",
                layoutMs, totalMs, labels.pageCount(), static_cast<long long>(bytes->size()));
    // Exit code 2 means the documents were made but missed an aim, while 1 means that the theme or
    // a document could not be produced.
    return perReceipt < 20 && totalMs < 2000 ? 0 : 2;
}
