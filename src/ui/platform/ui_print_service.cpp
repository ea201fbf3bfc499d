#include "ui/platform/ui_print_service.h"

#include "ui/platform/dialog_runner.h"

#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

QCoro::Task<bool> UiPrintService::print(const seams::PageFormat& format, const QString& jobName,
                                        std::function<bool(QPagedPaintDevice*)> paint) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setFullPage(true);
    printer->setPageSize(QPageSize(QSizeF(format.widthMm, format.heightMm), QPageSize::Millimeter, QString(),
                                   QPageSize::ExactMatch));
    printer->setPageMargins(QMarginsF(format.marginLeftMm, format.marginTopMm, format.marginRightMm, format.marginBottomMm),
                            QPageLayout::Millimeter);

    auto* dialog = new QPrintDialog(printer.get(), dialogParent());
    dialog->setWindowTitle(jobName);
    // The dialog points at the printer: the printer lives until the dialog is gone.
    QObject::connect(dialog, &QObject::destroyed, [printer] {});
    QPointer<QPrintDialog> guard(dialog);
    const int result = co_await runDialog(dialog);
    if (guard) guard->deleteLater();
    if (result != QDialog::Accepted) co_return false;
    co_return paint(printer.get());
}
