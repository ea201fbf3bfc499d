#include "ui/platform/ui_print_service.h"

#include <QApplication>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QCoroSignal>

QCoro::Task<bool> UiPrintService::print(const seams::PageFormat& format, const QString& jobName,
                                        std::function<bool(QPagedPaintDevice*)> paint) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setFullPage(true);
    printer->setPageSize(QPageSize(QSizeF(format.widthMm, format.heightMm), QPageSize::Millimeter, QString(),
                                   QPageSize::ExactMatch));
    printer->setPageMargins(QMarginsF(format.marginLeftMm, format.marginTopMm, format.marginRightMm, format.marginBottomMm),
                            QPageLayout::Millimeter);

    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    dialog->setWindowTitle(jobName);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    if (result != QDialog::Accepted) co_return false;
    co_return paint(printer.get());
}
