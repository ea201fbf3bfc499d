#pragma once

// Handing a finished PDF to the printer or to a file, the same way for every receipt: the printer
// gets a painter of the document itself (so its own page size holds whatever paper the print
// dialog offers), and a file is written whole or not at all.
#include "core/seams.h"
#include "platform/pdf_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace docout {

struct PrintResult {
    enum class End { Printed, Dismissed, Failed };
    End end = End::Dismissed;
    QString error; // why painting failed, when it did; may be empty for a printer that refused
    bool failed() const { return end == End::Failed; }
};

// Shows the print dialog through the print seam for `document` on `format`. Dismissed: the
// dialog was closed without painting, which is no failure.
QCoro::Task<PrintResult> printDocument(pdf::PdfDocument document, seams::PageFormat format, QString jobName);

// Writes `bytes` to `path` through QSaveFile: a failed write leaves no half file and keeps the
// file that was there. Empty on success, else the reason.
QString writeWhole(const QString& path, const QByteArray& bytes);

} // namespace docout
