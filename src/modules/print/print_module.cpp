/*
 * Builds a printer from a page in millimetres, then a dialog that works on that same printer, so
 * the printer must outlive the dialog.
 */
#include "modules/print/print_module.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

QPagedPaintDevice* qrdPrintCreatePrinter(const QString& jobName, double widthMm, double heightMm,
                                         const QMarginsF& marginsMm) {
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setFullPage(true);
    // ExactMatch keeps the given size instead of snapping to a similar standard one.
    printer->setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer->setPageMargins(marginsMm, QPageLayout::Millimeter);
    return printer;
}

QDialog* qrdPrintCreateDialog(QPagedPaintDevice* printer, const QString& title, QWidget* parent) {
    auto* dialog = new QPrintDialog(static_cast<QPrinter*>(printer), parent);
    dialog->setWindowTitle(title);
    return dialog;
}
