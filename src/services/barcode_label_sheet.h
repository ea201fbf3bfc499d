#pragma once

#include "platform/pdf_document.h"

#include <QString>

// What one barcode label shows.
struct BarcodeLabel {
    QString code;
    QString name;
    QString currencySymbol;
    double price = 0;
};

// The label sheet: one small page per label, the item's name, its Code 128 barcode, the code
// and the price, centred both ways.
class BarcodeLabelSheet {
public:
    static constexpr double widthMm = 35.1;
    static constexpr double heightMm = 25.8;
    static constexpr double marginMm = 1.0;
    static constexpr double barcodeWidthMm = 29.0;
    static constexpr double barcodeHeightMm = 8.5;

    // The currency symbol, the price as a whole number (halves away from zero) and "/-".
    static QString priceText(const QString& currencySymbol, double price);
    // `count` label pages (none for 0). Check error() on the result before using it.
    static pdf::PdfDocument build(const BarcodeLabel& label, int count, const PdfTheme::Theme& theme);
};
