// The real file and print dialogs behind the seams, driven as a user would.
#include "core/seams.h"
#include "platform/media_sound_player.h"
#include "platform/pdf_document.h"
#include "services/barcode_label_sheet.h"
#include "services/document_output.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "ui/platform/ui_file_dialogs.h"
#include "ui/platform/ui_print_service.h"
#include "ui/platform/ui_seams.h"
#include "ui/widgets/error_dialog.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QCoroTask>
#include <QFileDialog>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs `act` on the first visible dialog of type T once it shows.
template <typename T> void whenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
        }
    });
    timer->start();
}

} // namespace

class TestPlatformDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    QTemporaryDir tmp;

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void installsTheRealDialogsPrinterAndSound() {
        installUiSeams();
        QVERIFY(dynamic_cast<UiFileDialogs*>(&seams::dialogs()));
        QVERIFY(dynamic_cast<UiPrintService*>(&seams::printService()));
        QVERIFY(dynamic_cast<MediaSoundPlayer*>(&seams::sound()));
    }

    void saveDialogProposesTheNameAndAnswersTheChoice() {
        UiFileDialogs dialogs;
        const QString chosen = tmp.filePath(QStringLiteral("labels.pdf"));
        QString proposed, title;
        // The person types the path over the proposed name and presses Return. (A choice made by
        // selectFile would depend on timing: once the dialog's window is active its name field
        // has the focus, and selectFile leaves a focused name field as it is.)
        bool typed = false;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            title = d->windowTitle();
            proposed = d->selectedFiles().value(0);
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            typed = name && uiinput::typeInto(name, chosen, true) && name->text() == chosen;
            if (name) uiinput::keyClick(name, Qt::Key_Return);
        });
        const QString path = QCoro::waitFor(
            dialogs.saveFile(QStringLiteral("Save Barcode PDF"), QStringLiteral("Barcode-42.pdf"), QStringLiteral("PDF (*.pdf)")));
        QVERIFY(typed);
        QCOMPARE(title, QStringLiteral("Save Barcode PDF"));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Barcode-42.pdf"));
        QCOMPARE(path, chosen);

        whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
        QCOMPARE(QCoro::waitFor(dialogs.saveFile(QStringLiteral("Save"), QStringLiteral("x.pdf"), QStringLiteral("PDF (*.pdf)"))),
                 QString());
    }

    // On an account without a documents folder, the proposed name lies in a folder that exists
    // (made for it): taking the proposal as it stands saves the file.
    void theProposedPathCanBeSavedWithoutADocumentsFolder() {
        const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        const QString freshHome = tmp.filePath(QStringLiteral("fresh-home"));
        QVERIFY(QDir().mkpath(freshHome));
        qputenv("HOME", freshHome.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
        });
        QVERIFY(!QFileInfo::exists(freshHome + QStringLiteral("/Documents")));
        UiFileDialogs dialogs;
        QString proposed;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            proposed = d->selectedFiles().value(0);
            static_cast<QDialog*>(d)->accept();
        });
        const QString path = QCoro::waitFor(
            dialogs.saveFile(QStringLiteral("Save CSV"), QStringLiteral("product_performance.csv"), QStringLiteral("CSV (*.csv)")));
        QVERIFY2(proposed.startsWith(freshHome), qPrintable(proposed));
        QVERIFY2(QFileInfo(QFileInfo(proposed).absolutePath()).isDir(), qPrintable(proposed));
        QCOMPARE(path, proposed);
        QCOMPARE(docout::writeWhole(path, QByteArray("a,b\n")), QString());
    }

    void folderAndFilePickersAnswerNothingWhenDismissed() {
        UiFileDialogs dialogs;
        whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
        QCOMPARE(QCoro::waitFor(dialogs.pickFolder(QStringLiteral("Select Folder"))), QString());
        whenShown<QFileDialog>([&](QFileDialog* d) {
            QCOMPARE(d->fileMode(), QFileDialog::ExistingFile);
            d->reject();
        });
        QCOMPARE(QCoro::waitFor(dialogs.openFiles(QStringLiteral("Pick"), QStringLiteral("Sheets (*.xlsx *.xls)"), false)),
                 QStringList());
    }

    void printDialogGivesThePrinterWithThePageFormat() {
        UiPrintService service;
        seams::PageFormat format;
        format.widthMm = 35.1;
        format.heightMm = 25.8;
        bool painted = false;
        whenShown<QPrintDialog>([](QPrintDialog* d) { d->reject(); });
        QVERIFY(!QCoro::waitFor(service.print(format, QStringLiteral("Barcodes-1"), [&](QPagedPaintDevice*) {
            painted = true;
            return true;
        })));
        QVERIFY(!painted); // dismissed: nothing is painted

        // Accepted: the document paints itself onto the dialog's printer, each page at its own
        // size whatever paper the dialog was set to.
        const QString file = tmp.filePath(QStringLiteral("dialog.pdf"));
        whenShown<QPrintDialog>([&](QPrintDialog* d) {
            // Print to a file in the temp folder rather than to whatever printer the machine has:
            // the dialog takes the file from its own field when it is accepted.
            d->printer()->setOutputFileName(file);
            if (auto* field = d->findChild<QLineEdit*>(QStringLiteral("filename"))) field->setText(file);
            static_cast<QDialog*>(d)->accept();
        });
        QString docName, paintError;
        bool fullPage = false, toFile = false;
        const PdfTheme::Theme theme = QCoro::waitFor(PdfTheme::get());
        const pdf::PdfDocument doc =
            BarcodeLabelSheet::build({QStringLiteral("42"), QStringLiteral("Frame"), QStringLiteral("Rs"), 10}, 2, theme);
        const bool printed = QCoro::waitFor(service.print(format, QStringLiteral("Barcodes-1"), [&](QPagedPaintDevice* device) {
            auto* printer = dynamic_cast<QPrinter*>(device);
            if (!printer) return false;
            docName = printer->docName();
            fullPage = printer->fullPage();
            toFile = printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName() == file;
            // Never a job on a real printer of the machine running the tests.
            return toFile && doc.paint(printer, &paintError);
        }));
        QCOMPARE(docName, QStringLiteral("Barcodes-1"));
        QVERIFY(fullPage);
        if (!toFile) QSKIP("This machine has a printer set up; the labels were not printed to it.");
        QVERIFY2(printed, qPrintable(paintError));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        QVERIFY(info.waitForFinished());
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Page size:\\s+99 x 73 pts"))), qPrintable(text));
    }

    // Without its module a print is an error said where the user asked for it: a dialog with
    // the reason (the module and the folder it was looked for in), and the same line in the log.
    void printWithoutItsModuleFailsWithTheReasonShown() {
        QTemporaryDir empty;
        const QByteArray modules = qgetenv("QRD_MODULE_DIR");
        qputenv("QRD_MODULE_DIR", empty.path().toUtf8());
        UiPrintService service;
        LogCapture log;
        bool painted = false;
        QString shownMessage;
        whenShown<ErrorDialog>([&](ErrorDialog* d) {
            shownMessage = d->message();
            d->button()->click();
        });
        const bool printed = QCoro::waitFor(service.print(seams::PageFormat{}, QStringLiteral("Barcodes-1"), [&](QPagedPaintDevice*) {
            painted = true;
            return true;
        }));
        qputenv("QRD_MODULE_DIR", modules);
        QVERIFY(!printed);
        QVERIFY(!painted);
        const QString reason = QStringLiteral("Printing failed: qrd-print.so not found in ") + empty.path();
        QCOMPARE(shownMessage, reason);
        QVERIFY(log.contains(reason));
    }
};

QRD_TEST_MAIN(TestPlatformDialogs)
#include "test_platform_dialogs.moc"
