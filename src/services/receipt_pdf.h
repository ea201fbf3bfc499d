#pragma once

// The receipt of one sale on a receipt printer's paper roll: one page as wide as the roll and as
// long as its content. The point of sale prints it after a sale, the sales table offers it for
// any listed sale, and the on-screen receipt prints and saves it.
#include "core/json.h"
#include "platform/pdf_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

struct PdfBytes {
    QByteArray bytes;
    QString error; // why the document could not be made; empty when it was
    bool ok() const { return error.isEmpty(); }
};

// `sale`: a sale row (or the point of sale's map, whose `products` is a list); `shop`: shopName,
// shopAddress, shopContactNumber. `now` dates a receipt whose sale has no readable `created_at`.
pdf::PdfDocument buildReceiptDocument(const PdfTheme::Theme& theme, const QString& currency, const Json& sale,
                                      const Json& shop, double paperWidthMm, const QDateTime& now);

QCoro::Task<PdfBytes> generateReceiptPdf(QString currency, Json sale, Json shop, double paperWidthMm = 80);
