#pragma once

// The receipt of one glasses order as a one-page PDF: on a 57 mm or 73 mm thermal roll (the page
// as long as the receipt) or on an A4 or A5 sheet (the receipt as a 90 mm card in the middle of
// the page). The customer detail view makes one for every print and every save.
#include "core/json.h"
#include "core/seams.h"
#include "platform/pdf_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

class ReceiptPdfGenerator {
public:
    ReceiptPdfGenerator(Json order, QString shopName, QString shopAddress, QString shopContactNumber,
                        std::optional<QByteArray> logo, QString currency, bool eyeExam);

    // Font sizes (points), the logo's height and the document's own margins (millimetres) for
    // a page, and whether the page is a roll.
    struct Geometry {
        bool roll = false;
        double baseSize = 8.5;  // f
        double titleSize = 13;  // h
        double logoHeightMm = 18;
        pdf::Insets marginsMm;
        // Every fixed length (spaces, rules, borders, paddings) is multiplied by it: 1, less only
        // when a long receipt is set smaller to fit its sheet.
        double scale = 1;
    };
    static Geometry geometryFor(const seams::PageFormat& format);

    // The document for the page of `format` (heightMm 0: a roll). The page's width and height
    // are the format's; its margins are the receipt's own. Loads the PDF theme on first use.
    QCoro::Task<pdf::PdfDocument> buildPdf(seams::PageFormat format) const;
    // The same with a theme already loaded; `today` decides the overdue marking.
    pdf::PdfDocument buildDocument(const PdfTheme::Theme& theme, const seams::PageFormat& format,
                                   const QDate& today) const;

    // The content column at the base size of `geometry`, `width` points wide.
    QVector<pdf::Node> buildReceiptContent(const Geometry& geometry, double width, const QDate& today) const;

private:
    Json m_order;
    QString m_shopName, m_shopAddress, m_shopContactNumber;
    std::optional<QByteArray> m_logo;
    QString m_currency;
    bool m_eyeExam = true;
};
