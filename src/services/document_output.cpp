/*
 * Passes a finished document to the print seam and sorts the ending into printed, dismissed or
 * failed; also writes bytes to a file as a whole.
 */
#include "services/document_output.h"

#include <QSaveFile>
#include <memory>

namespace docout {

QCoro::Task<PrintResult> printDocument(pdf::PdfDocument document, seams::PageFormat format, QString jobName) {
    struct Outcome {
        bool painted = false;
        QString error;
    };
    // Shared by the paint callback and this coroutine: `painted` tells a failed print from a
    // dialog closed before any painting.
    const auto outcome = std::make_shared<Outcome>();
    const std::function<bool(QPagedPaintDevice*)> paint = [document, outcome](QPagedPaintDevice* device) {
        outcome->painted = true;
        return document.paint(device, &outcome->error);
    };
    auto printing = seams::printService().print(format, jobName, paint);
    const bool printed = co_await std::move(printing);
    PrintResult result;
    if (printed) result.end = PrintResult::End::Printed;
    else if (outcome->painted) result.end = PrintResult::End::Failed;
    result.error = outcome->error;
    co_return result;
}

QString writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return QString();
    // Read before cancelWriting, so that cancelling cannot change the reason.
    QString why = file.errorString();
    file.cancelWriting();
    if (why.isEmpty()) why = QStringLiteral("the file could not be written");
    return why;
}

} // namespace docout
