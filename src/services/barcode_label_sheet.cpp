/*
 * Builds a PDF of identical label pages from one item: build() stacks the name, the bars, the code
 * and the price in one centred column and hands that single content to the document, to be
 * repeated `count` times.
 */
#include "services/barcode_label_sheet.h"

#include <cmath>

QString BarcodeLabelSheet::priceText(const QString& currencySymbol, double price) {
    // llround returns an integer, so no decimals are printed: the symbol "Rs " and the price 249.5
    // give "Rs 250/-".
    return currencySymbol + QString::number(std::llround(price)) + QStringLiteral("/-");
}

pdf::PdfDocument BarcodeLabelSheet::build(const BarcodeLabel& label, int count, const PdfTheme::Theme& theme) {
    PdfTextStyle nameStyle;
    nameStyle.fontSize = 6;
    nameStyle.bold = true;
    PdfTextStyle codeStyle;
    codeStyle.fontSize = 5.5;
    codeStyle.bold = true;
    PdfTextStyle priceStyle;
    priceStyle.fontSize = 6;
    priceStyle.bold = true;

    const pdf::Node content = pdf::column(
        {
            pdf::text(label.name.toUpper(), nameStyle, std::nullopt, 1),
            pdf::space(1),
            pdf::barcode(label.code, pdf::mm(barcodeWidthMm), pdf::mm(barcodeHeightMm)),
            pdf::space(1),
            pdf::padding(pdf::column({pdf::text(label.code, codeStyle),
                                      pdf::text(priceText(label.currencySymbol, label.price), priceStyle)},
                                     pdf::Align::Center),
                         pdf::Insets{1, 0, 1, 0}),
        },
        pdf::Align::Center);

    // The 1 mm margins leave 33.1 mm of the 35.1 mm width, so the 29 mm barcode has about 2 mm
    // free on either side. A wider barcode or margin must keep within that.
    pdf::PageFormat page;
    page.widthMm = widthMm;
    page.heightMm = heightMm;
    page.marginsMm = pdf::Insets::all(marginMm);
    page.vertical = pdf::Align::Center;
    page.horizontal = pdf::Align::Center;

    pdf::PdfDocument doc(theme);
    doc.setTitle(QStringLiteral("Barcodes-") + label.code);
    doc.addPages(page, {content}, count);
    return doc;
}
