#pragma once

// The receipt of one repair job as a one-page A5 PDF: the shop and the job's serial, the
// customer, the repair's remarks, the amounts, the shop's notes and the credit line. The repair
// receipt screen makes one for every print and every save.
#include "core/json.h"
#include "platform/pdf_document.h"
#include "services/receipt_pdf.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace repairpdf {

struct Shop {
    QString name;
    QString address;
    QString contactNumber;
};

// A5 portrait (148 × 210 mm) with 20 points of margin on every side.
seams::PageFormat pageFormat();

// The document. `now` decides the due date's colour; `supportContact` is the footer's number.
// Remarks too long for the page are cut at a line, so the receipt stays one page.
pdf::PdfDocument buildDocument(const PdfTheme::Theme& theme, const Json& job, const QString& symbol, const Shop& shop,
                               const QDateTime& now, const QString& supportContact);

// Loads the theme and builds the document with the clock seam's now and the `support_whatsapp`
// setting. An empty PdfBytes::error and the document when it could be made.
struct Built {
    std::optional<pdf::PdfDocument> document;
    PdfBytes pdf;
};
QCoro::Task<Built> generate(Json job, QString symbol, Shop shop);

} // namespace repairpdf
