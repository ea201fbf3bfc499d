#pragma once

// The sales statement: an account-style A4 document of the sales and expenses that the sales
// screen selected, with the money in, the money out, the net cash and one line per record.
#include "core/json.h"
#include "platform/pdf_document.h"
#include "services/receipt_pdf.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <optional>
#include <vector>

// The heading's shop name: the stored `shop_name`, or "QUORVEL RIDAZU" when it holds nothing.
// Nothing is stored: the shop details read `shop_name` as the shop's own name.
QString statementShopName();

pdf::PdfDocument buildStatementDocument(const PdfTheme::Theme& theme, const QString& currency,
                                        const std::optional<QDateTime>& from, const std::vector<Json>& rows,
                                        const std::optional<QDateTime>& to, const QDate& today, const QString& shopName);

QCoro::Task<PdfBytes> generateBankStatementPdf(QString currency, std::optional<QDateTime> from, std::vector<Json> rows,
                                               std::optional<QDateTime> to);
