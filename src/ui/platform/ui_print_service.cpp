/*
 * Prints through a dialog and a printer that both come from a separately loaded module. print()
 * loads the module and binds its two factory functions into m_module, makes a printer from the
 * page format, awaits the dialog on it and, once accepted, lets the caller's callback paint. The
 * bound functions are kept in the service, so it has to stay alive while a print runs.
 */
#include "ui/platform/ui_print_service.h"

#include "core/localization.h"
#include "core/log.h"
#include "modules/print/print_module.h"
#include "platform/app_module.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/error_dialog.h"

#include <QDialog>
#include <QMarginsF>
#include <QPagedPaintDevice>
#include <QPointer>

struct UiPrintService::Module {
    AppModule module{QStringLiteral("qrd-print")};
    decltype(&qrdPrintCreatePrinter) createPrinter = nullptr;
    decltype(&qrdPrintCreateDialog) createDialog = nullptr;
};

UiPrintService::UiPrintService() : m_module(std::make_unique<Module>()) {}
UiPrintService::~UiPrintService() = default;

QCoro::Task<bool> UiPrintService::print(const seams::PageFormat& format, const QString& jobName,
                                        std::function<bool(QPagedPaintDevice*)> paint) {
    Module& m = *m_module;
    QString why;
    // Both factories have to be found: the callback returns false as soon as either bind fails,
    // and nothing below may call an unbound pointer.
    const bool loaded = m.module.load(&why, [&m](AppModule& lib) {
        return lib.bind(m.createPrinter, "qrdPrintCreatePrinter") && lib.bind(m.createDialog, "qrdPrintCreateDialog");
    });
    if (!loaded) {
        // Nothing to print with: said where the user asked to print, not only in the log.
        const QString message = QStringLiteral("Printing failed: ") + why;
        logLine(lcUi, message);
        co_await ErrorDialog::show(dialogParent(), message, trKey("error"));
        co_return false;
    }
    std::shared_ptr<QPagedPaintDevice> printer(m.createPrinter(
        jobName, format.widthMm, format.heightMm,
        QMarginsF(format.marginLeftMm, format.marginTopMm, format.marginRightMm, format.marginBottomMm)));

    const AwaitedDialog<QDialog> dialog(m.createDialog(printer.get(), jobName, dialogParent()));
    // The dialog points at the printer: the printer lives until the dialog is gone.
    QObject::connect(dialog.get(), &QObject::destroyed, [printer] {});
    auto running = dialog.run();
    const int result = co_await std::move(running);
    // A cancelled dialog gives the same false as a module that did not load, but without a
    // message.
    if (result != QDialog::Accepted) co_return false;
    co_return paint(printer.get());
}
