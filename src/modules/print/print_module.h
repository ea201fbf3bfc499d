#pragma once

// The print dialog and its printer (Qt Print Support), built as the module qrd-print and loaded
// on the first print (ui/platform/ui_print_service.cpp). Qt only.

#include <QtGlobal>

class QDialog;
class QMarginsF;
class QPagedPaintDevice;
class QString;
class QWidget;

extern "C" {
// A high-resolution printer for the job `jobName` that prints the full page, set to a page of
// widthMm × heightMm with the given margins (millimetres). The caller deletes it.
Q_DECL_EXPORT QPagedPaintDevice* qrdPrintCreatePrinter(const QString& jobName, double widthMm, double heightMm,
                                                       const QMarginsF& marginsMm);
// The print dialog for that printer, titled `title`, not yet shown.
Q_DECL_EXPORT QDialog* qrdPrintCreateDialog(QPagedPaintDevice* printer, const QString& title, QWidget* parent);
}
