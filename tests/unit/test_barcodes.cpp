// Barcode labels (the sheet, read back by an independent decoder, and the label dialog), the
// barcode lookup against the local backend, and the click feedback.
#include "core/api_service.h"
#include "core/localization.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "platform/lazy_library.h"
#include "platform/media_sound_player.h"
#include "platform/pdf_theme.h"
#include "services/barcode_label_sheet.h"
#include "services/barcode_service.h"
#include "services/feedback_helper.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"
#include "ui/widgets/barcode_label_dialog.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// Only standard output is returned; the exit code and standard error are not looked at. A tool
// that cannot be started or takes more than 60 seconds gives an empty string, so a missing tool
// shows up as a failed comparison in the test that needed it.
QString toolOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// size keeps the two numbers from pdfinfo as text, in points, in the form "99 x 73".
struct BarcodePdf {
    int pages = 0;
    QString size;
    QString text;
};

BarcodePdf readPdf(const QString& file) {
    BarcodePdf f;
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {file});
    // Without a match captured(1) is empty and toInt() gives 0, so a file that pdfinfo cannot read
    // counts as 0 pages.
    f.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    f.size = size.captured(1) + QStringLiteral(" x ") + size.captured(2);
    // The last "-" makes pdftotext write to standard output, where toolOutput picks it up, instead
    // of to a file next to the PDF.
    f.text = toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    return f;
}

// What zbarimg reads on one page rendered at 300 dpi (it reads images, not PDFs).
QString decode(const QString& pdf, int page, const QTemporaryDir& dir) {
    // pdftoppm adds ".png" to this prefix itself. With -singlefile it adds no page number, so the
    // name that zbarimg is given below is known in advance.
    const QString prefix = dir.filePath(QStringLiteral("page%1").arg(page));
    toolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, prefix});
    // --raw leaves out the symbology name in front of the data. The tool ends each code with a
    // line break, hence the trim. A page with no readable code gives an empty string, which then
    // differs from the expected code.
    return toolOutput(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), prefix + QStringLiteral(".png")})
        .trimmed();
}

// Answers the save dialog at once with a path set by the test. An empty answer stands for a
// cancelled dialog.
class FakeSaveDialogs : public seams::FileDialogs {
public:
    QString answer;
    QStringList asked; // caption, proposed name, filter
    QCoro::Task<QString> saveFile(const QString& caption, const QString& suggested, const QString& filter) override {
        // Replaced on each call, so it describes the last request only; it stays empty if no
        // dialog was asked for.
        asked = {caption, suggested, filter};
        co_return answer;
    }
};

// Paints what it is given into a PDF file, as a printer would take it; no file: dismissed.
class FakePrinter : public seams::PrintService {
public:
    QString outFile;
    int calls = 0;
    QString job;
    seams::PageFormat format;
    QCoro::Task<bool> print(const seams::PageFormat& f, const QString& jobName,
                            std::function<bool(QPagedPaintDevice*)> paint) override {
        // Counted before the early return, so a dismissed print is a call too. Nothing in this
        // coroutine suspends: when a waiting test sees the count rise, the painting is already
        // done and the file can be read.
        ++calls;
        job = jobName;
        format = f;
        if (outFile.isEmpty()) co_return false;
        // The page format is only recorded, not applied to the writer. The label size that the
        // print test reads from the file therefore has to be set by the paint callback.
        QPdfWriter writer(outFile);
        co_return paint(&writer);
    }
};

class FakeSound : public seams::SoundPlayer {
public:
    QStringList played;
    void play(const QString& asset) override { played << asset; }
};

// Searches the whole top-level window of the widget, at any depth. Given the host it finds
// messages shown in the main window; given a dialog it finds those inside the dialog, so the
// argument decides which place a test checks.
QStringList snackTexts(QWidget* host) {
    QStringList out;
    for (QLabel* l : host->window()->findChildren<QLabel*>(QStringLiteral("snackBar"))) out << l->text();
    return out;
}

Json product(const char* text) { return Json::parse(text); }

} // namespace

class TestBarcodes : public QObject {
    Q_OBJECT
    TestServer server;
    // Rebuilt for each test and each data row, while the server, the temporary directory and this
    // object itself live for the whole run.
    std::unique_ptr<AppFixture> fx;
    QTemporaryDir tmp;
    // The seams own the fakes. These raw pointers only let a test steer and read them, and init()
    // renews them before each test.
    FakeClock* clock = nullptr;
    FakeSaveDialogs* dialogs = nullptr;
    FakePrinter* printer = nullptr;
    std::unique_ptr<QWidget> host;
    QStringList stored; // codes the save action received
    QString saveError;  // what the save action answers

    // Opens the dialog with a save action that records the code and answers saveError. The default
    // price 1499.6 has a fraction on purpose of the checks: the dialog's chip shows 1499.60 while
    // the printed label shows 1500.
    BarcodeLabelDialog* openDialog(const QString& barcode, const QString& id = QStringLiteral("item-1"),
                                   const QString& name = QStringLiteral("Ray-Ban Aviator"), double price = 1499.6) {
        return BarcodeHelper::showBarcodeDialog(
            host.get(), QStringLiteral("Rs"), barcode,
            [this](QString code) -> QCoro::Task<QString> {
                // Recorded even when the answer is an error, so stored counts attempts. An empty
                // answer means the code was saved; other text is the reason shown to the user.
                stored << code;
                co_return saveError;
            },
            id, name, price);
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
        // The dialog's texts come from the translation tables.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // Runs before each test function and again for each data row. Each raw pointer is taken before
    // its std::move, because the unique_ptr is null afterwards.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // The data rows of the lookup test all post the same id "cl-1", and other tests read the
        // end of the request log, so each has to start from a reset server.
        QVERIFY(server.reset());
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        seams::setClock(std::move(c));
        auto d = std::make_unique<FakeSaveDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        auto p = std::make_unique<FakePrinter>();
        printer = p.get();
        seams::setPrintService(std::move(p));
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        // Qt Test uses one object for all tests, so these members would otherwise carry codes and
        // errors over from the test before.
        stored.clear();
        saveError.clear();
        // The lookup test expects this id as user_id in the request, and the rows it posts carry
        // it as well.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        signInAsOwner(server, QStringLiteral("shop-1"));
    }
    void cleanup() {
        // Widgets go first, while what the fixture set up still exists. This also removes a dialog
        // that a failed test left open under the host.
        host.reset();
        fx.reset();
    }

    // ---- the label sheet

    void labelSheetReadsBack_data() {
        // The twenty digit code is larger than a signed 64-bit integer can hold (about 9.2e18), so
        // it only survives if the code is handled as text all the way to the bars.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::newRow("clock milliseconds") << QStringLiteral("1765707000123") << 3;
        QTest::newRow("short code") << QStringLiteral("7") << 1;
        QTest::newRow("twenty digits") << QStringLiteral("12345678901234567890") << 2;
    }
    // Builds the sheet, writes it to disk and checks it with outside tools: one page per label,
    // the printed texts once per page, and bars that decode to the same code.
    void labelSheetReadsBack() {
        QFETCH(QString, code);
        QFETCH(int, count);
        const PdfTheme::Theme theme = QCoro::waitFor(PdfTheme::get());
        // Checked first so that a theme that failed to load is reported with its own error and not
        // as a broken sheet.
        QVERIFY2(theme.ok(), qPrintable(theme.error));
        const pdf::PdfDocument doc =
            BarcodeLabelSheet::build({code, QStringLiteral("Ray-Ban Aviator"), QStringLiteral("Rs"), 1499.6}, count, theme);
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.pageCount(), count);
        const QString file = tmp.filePath(QStringLiteral("labels.pdf"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // If the document cannot be produced, an empty file is written, and the page count below
        // then fails with 0.
        out.write(doc.toPdf().value_or(QByteArray()));
        // The file has to be flushed and closed before the other processes read it.
        out.close();

        const BarcodePdf facts = readPdf(file);
        QCOMPARE(facts.pages, count);
        // One millimetre is 72 / 25.4 points: 35.1 mm is 99.496 and 25.8 mm is 73.13, which gives
        // 99 x 73 in whole points.
        QCOMPARE(facts.size, QStringLiteral("99 x 73")); // 35.1 x 25.8 mm
        // The name is passed as "Ray-Ban Aviator" but printed in capitals.
        QCOMPARE(facts.text.count(QStringLiteral("RAY-BAN AVIATOR")), count);
        // The code has to stand alone between blanks or text edges. For the code "7" a plain count
        // would also take a 7 inside any other number.
        QCOMPARE(facts.text.count(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(code))), count);
        QCOMPARE(facts.text.count(QStringLiteral("Rs1500/-")), count);
        // The first and the last page are decoded, which for a count of 1 is the same page.
        QCOMPARE(decode(file, 1, tmp), code);
        QCOMPARE(decode(file, count, tmp), code);
    }

    // Right-to-left text comes back from a PDF in a different form than it went in, so both sides
    // are brought to a common form before they are compared.
    void labelWithArabicName() {
        const pdf::PdfDocument doc = BarcodeLabelSheet::build(
            {QStringLiteral("555"), QStringLiteral("عینک فریم"), QStringLiteral("₨"), 250}, 1, QCoro::waitFor(PdfTheme::get()));
        const QString file = tmp.filePath(QStringLiteral("arabic-label.pdf"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(doc.toPdf().value_or(QByteArray()));
        out.close();
        QString text = readPdf(file).text;
        // These are the invisible direction marks that pdftotext puts around right-to-left runs;
        // left in place they could split the text being searched for.
        text.remove(QRegularExpression(QStringLiteral("[\u202A-\u202E]")));
        // Shaped Arabic letters can be extracted as presentation forms. NFKC folds them back to
        // the plain letters used in the source string.
        text = text.normalized(QString::NormalizationForm_KC);
        // Each word is looked for on its own, so the order of the words and the space between them
        // do not matter.
        QVERIFY2(text.contains(QStringLiteral("عینک")) && text.contains(QStringLiteral("فریم")), qPrintable(text));
        // NFKC also turns the single character "₨" into the two letters "Rs", so the expected text
        // needs the same treatment: both sides become "Rs250/-".
        QVERIFY(text.contains(QStringLiteral("₨250/-").normalized(QString::NormalizationForm_KC)));
        QCOMPARE(decode(file, 1, tmp), QStringLiteral("555"));
    }

    void priceText_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("rounds up") << 1499.6 << QStringLiteral("Rs1500/-");
        QTest::newRow("half away from zero") << 1499.5 << QStringLiteral("Rs1500/-");
        QTest::newRow("rounds down") << 2.49 << QStringLiteral("Rs2/-");
        QTest::newRow("zero") << 0.0 << QStringLiteral("Rs0/-");
    }
    void priceText() {
        QFETCH(double, price);
        QFETCH(QString, text);
        // On the label the currency stands directly before a whole number, unlike the dialog's
        // price chip, which has a space and two decimals.
        QCOMPARE(BarcodeLabelSheet::priceText(QStringLiteral("Rs"), price), text);
    }

    // ---- the label dialog

    void startingCode_data() {
        // fromClock marks the values that do not count as a stored code. "item-1" is one of them
        // because it equals the default id that openDialog passes.
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<bool>("fromClock");
        QTest::newRow("stored code") << QStringLiteral("8901234") << false;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("text null") << QStringLiteral("null") << true;
        QTest::newRow("equal to the id") << QStringLiteral("item-1") << true;
    }
    void startingCode() {
        QFETCH(QString, barcode);
        QFETCH(bool, fromClock);
        BarcodeLabelDialog* dialog = openDialog(barcode);
        // The fake clock makes the generated code predictable: it is the current time in
        // milliseconds since the epoch, written as digits.
        const QString expected = fromClock ? QString::number(clock->current.toMSecsSinceEpoch()) : barcode;
        QCOMPARE(dialog->codeField()->text(), expected);
        QCOMPARE(dialog->preview()->code(), expected);
        QCOMPARE(dialog->countField()->text(), QStringLiteral("1"));
        dialog->close();
    }

    void previewFollowsTheCodeField() {
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("123"));
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->priceChip()->text(), QStringLiteral("Price: Rs 1499.60"));
        QCOMPARE(dialog->nameLabel()->text(), QStringLiteral("Ray-Ban Aviator"));
        // setText() is not held to the digit filter that typed keys meet, so blanks do reach the
        // field here and the preview has to trim them itself.
        dialog->codeField()->setText(QStringLiteral(" 456 "));
        QCOMPARE(dialog->preview()->code(), QStringLiteral("456"));
        dialog->codeField()->clear();
        // "EMPTY" is what the preview holds when the field has no code; the field itself stays
        // empty.
        QCOMPARE(dialog->preview()->code(), QStringLiteral("EMPTY"));
        dialog->close();
    }

    void fieldsTakeDigitsOnly() {
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("1"));
        dialog->countField()->clear();
        // keyClicks sends the keys one by one, so the letters are refused singly and the digits
        // around them stay: "a5b0" becomes "50".
        QTest::keyClicks(dialog->countField(), QStringLiteral("a5b0"));
        QCOMPARE(dialog->countField()->text(), QStringLiteral("50"));
        dialog->codeField()->clear();
        QTest::keyClicks(dialog->codeField(), QStringLiteral("12x3 "));
        QCOMPARE(dialog->codeField()->text(), QStringLiteral("123"));
        dialog->countField()->clear();
        // An empty count means one label, not zero. A typed 0 is a different case, see
        // zeroLabelsStoresTheCodeAndSaysSo.
        QCOMPARE(dialog->labelCount(), 1);
        dialog->close();
    }

    void onlyItsButtonsCloseIt() {
        // QPointer turns null when the dialog is deleted, so the test can check that it is gone
        // without touching freed memory.
        QPointer<BarcodeLabelDialog> dialog = openDialog(QStringLiteral("1"));
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QVERIFY(dialog && dialog->isVisible());
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        // Waits with the event loop running, since the deletion need not happen within the click
        // itself.
        QTRY_VERIFY(!dialog);
        QVERIFY(stored.isEmpty());
    }

    void printWithEmptyCodeDoesNothing() {
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("1"));
        // Only blanks: the code counts as empty after trimming, although the field is not.
        dialog->codeField()->setText(QStringLiteral("   "));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // Storing and printing are asynchronous. Without this wait the checks below could pass
        // before an unwanted action had a chance to run.
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        QVERIFY(stored.isEmpty());
        QCOMPARE(printer->calls, 0);
        dialog->close();
    }

    // Follows the whole print path: the code is stored once, the dialog goes away, and the printer
    // gets one job with a page for each label.
    void printStoresTheCodeClosesAndPrintsEveryLabel() {
        printer->outFile = tmp.filePath(QStringLiteral("printed.pdf"));
        QPointer<BarcodeLabelDialog> dialog = openDialog(QStringLiteral("1765707000123"));
        dialog->countField()->setText(QStringLiteral("4"));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QTRY_COMPARE(printer->calls, 1);
        // By the time the printer is called the code has already been stored.
        QCOMPARE(stored, QStringList{QStringLiteral("1765707000123")});
        QTRY_VERIFY(!dialog);
        // The print job uses the plural "Barcodes-", while the file name proposed by the save
        // button starts with "Barcode-".
        QCOMPARE(printer->job, QStringLiteral("Barcodes-1765707000123"));
        QCOMPARE(printer->format.widthMm, 35.1);
        QCOMPARE(printer->format.heightMm, 25.8);
        const BarcodePdf facts = readPdf(printer->outFile);
        QCOMPARE(facts.pages, 4);
        QCOMPARE(facts.size, QStringLiteral("99 x 73"));
        QCOMPARE(decode(printer->outFile, 4, tmp), QStringLiteral("1765707000123"));
        // A successful print shows no message, unlike a saved PDF.
        QVERIFY(snackTexts(host.get()).isEmpty());
    }

    void emptyCountPrintsOneLabel() {
        printer->outFile = tmp.filePath(QStringLiteral("one.pdf"));
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("42"));
        dialog->countField()->clear();
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QTRY_COMPARE(printer->calls, 1);
        QCOMPARE(readPdf(printer->outFile).pages, 1);
    }

    // A typed 0 is taken as it is: the code is still stored, but the printer is not called and the
    // user is told why nothing comes out.
    void zeroLabelsStoresTheCodeAndSaysSo() {
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("42"));
        dialog->countField()->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QTRY_COMPARE(stored.size(), 1);
        QTRY_COMPARE(snackTexts(host.get()), QStringList{QStringLiteral("No labels to print.")});
        QCOMPARE(printer->calls, 0);
    }

    void saveWritesThePdfAndShowsWhere() {
        const QString path = tmp.filePath(QStringLiteral("chosen.pdf"));
        dialogs->answer = path;
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("8901234"));
        dialog->countField()->setText(QStringLiteral("2"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // The message is looked for in the host window and includes the full path that the save
        // dialog answered.
        QTRY_COMPARE(snackTexts(host.get()), QStringList{QStringLiteral("PDF saved to: ") + path});
        QCOMPARE(stored, QStringList{QStringLiteral("8901234")});
        // value() gives an empty string when the list is too short, so a dialog that was never
        // asked fails the comparison instead of reading past the end.
        QCOMPARE(dialogs->asked.value(0), QStringLiteral("Save Barcode PDF"));
        QCOMPARE(dialogs->asked.value(1), QStringLiteral("Barcode-8901234.pdf"));
        QVERIFY(dialogs->asked.value(2).contains(QStringLiteral("*.pdf")));
        const BarcodePdf facts = readPdf(path);
        QCOMPARE(facts.pages, 2);
        QCOMPARE(decode(path, 2, tmp), QStringLiteral("8901234"));
        QCOMPARE(printer->calls, 0);
    }

    // Cancelling the file dialog only drops the PDF. The code stays stored, the message says both,
    // and the dialog closes.
    void cancelledSaveStillStoresTheCode() {
        dialogs->answer.clear();
        QPointer<BarcodeLabelDialog> dialog = openDialog(QStringLiteral("8901234"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackTexts(host.get()), QStringList{QStringLiteral("Barcode saved. PDF export cancelled.")});
        QCOMPARE(stored, QStringList{QStringLiteral("8901234")});
        QTRY_VERIFY(!dialog);
    }

    // Failures are shown to the user, not swallowed.
    void failedStoreKeepsTheDialogOpenAndSaysWhy() {
        saveError = QStringLiteral("server refused");
        QPointer<BarcodeLabelDialog> dialog = openDialog(QStringLiteral("77"));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        // Here the message is searched in the dialog's own window, because the dialog stays open.
        // The save action's text is appended to the fixed beginning unchanged.
        QTRY_COMPARE(snackTexts(dialog.data()), QStringList{QStringLiteral("Could not save the barcode: server refused")});
        QVERIFY(dialog && dialog->isVisible());
        // The button has to be usable again so that the user can retry after the error.
        QVERIFY(dialog->printButton()->isEnabled());
        QCOMPARE(printer->calls, 0);
        dialog->close();
    }

    void failedWriteIsShown() {
        // The folder does not exist, so the file cannot be created there.
        dialogs->answer = tmp.filePath(QStringLiteral("no-such-folder/labels.pdf"));
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("77"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackTexts(host.get()).size(), 1);
        // Only the fixed beginning is compared; the reason that follows depends on the system.
        QVERIFY2(snackTexts(host.get()).first().startsWith(QStringLiteral("Could not save the PDF: ")),
                 qPrintable(snackTexts(host.get()).first()));
        QVERIFY(!QFile::exists(dialogs->answer));
    }

    void failedPrintIsShownButDismissalIsNot() {
        BarcodeLabelDialog* dialog = openDialog(QStringLiteral("77"));
        // outFile is still empty, so the fake returns false without calling paint, which is how a
        // dismissed print dialog looks.
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QTRY_COMPARE(printer->calls, 1);
        // Gives a message that arrives late the time to appear before the host is checked for
        // none.
        QTest::qWait(50);
        QVERIFY(snackTexts(host.get()).isEmpty()); // the print dialog was dismissed

        // Now paint is called, but with a writer whose file cannot be opened. This is a real
        // failure and has to be reported, in contrast to the dismissal above.
        printer->outFile = tmp.filePath(QStringLiteral("no-such-folder/print.pdf"));
        dialog = openDialog(QStringLiteral("78"));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        // The same fake goes on counting, so the second print makes 2.
        QTRY_COMPARE(printer->calls, 2);
        QTRY_COMPARE(snackTexts(host.get()).size(), 1);
        QVERIFY2(snackTexts(host.get()).first().startsWith(QStringLiteral("Printing failed: ")),
                 qPrintable(snackTexts(host.get()).first()));
    }

    // ---- the lookup against the local backend

    void lookupFindsTheExactBarcodeFirst() {
        ApiService& api = ApiService::instance();
        const QString path = QStringLiteral("/api/inventory/products");
        // The exact match is older; a newer item only mentions the code in its name.
        QVERIFY(QCoro::waitFor(api.post(path, product(R"({"id":"p-exact","user_id":"shop-1","name":"Blue cut lens","barcode":"4006381"})"))).ok());
        QVERIFY(QCoro::waitFor(api.post(path, product(R"({"id":"p-name","user_id":"shop-1","name":"Promo 4006381 set","barcode":"999"})"))).ok());
        // This barcode begins with the code being looked up, so a search by part of the code would
        // find it too.
        QVERIFY(QCoro::waitFor(api.post(path, product(R"({"id":"p-longer","user_id":"shop-1","name":"Case","barcode":"40063812"})"))).ok());
        const auto found = QCoro::waitFor(BarcodeService::fetchByBarcode(QStringLiteral("4006381"), path));
        QVERIFY(found);
        QCOMPARE((*found)["id"].get<std::string>(), std::string("p-exact"));

        // Read right after the lookup, so the last entry of the log is the lookup's own request.
        const Json log = Json::parse(server.requestLog().toStdString());
        const Json& query = log.back()["query"];
        QCOMPARE(log.back()["method"].get<std::string>(), std::string("GET"));
        QCOMPARE(query["user_id"].get<std::string>(), std::string("shop-1"));
        QCOMPARE(query["q"].get<std::string>(), std::string("4006381"));
        // Query values arrive as text. Only one row is asked for, so the backend has to put the
        // exact match ahead of the newer rows that merely contain the code.
        QCOMPARE(query["limit"].get<std::string>(), std::string("1"));
        QVERIFY(!query.contains("sortBy"));
    }

    // The stored column is raw JSON that is pasted into the row: with inner quotes the barcode is
    // a string, without them, as in 778899, it is a number.
    void lookupMatchesAfterTrimmingAndReadsNumbers_data() {
        QTest::addColumn<QString>("stored"); // JSON value of the row's barcode
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::newRow("blanks around the code") << QStringLiteral(R"("123456")") << QStringLiteral("  123456 ") << true;
        QTest::newRow("blanks around the stored code") << QStringLiteral(R"(" 123456")") << QStringLiteral("123456") << true;
        QTest::newRow("stored as a number") << QStringLiteral("778899") << QStringLiteral("778899") << true;
        // 1234567 contains 123456, yet the lookup must answer nothing and not the nearest row.
        QTest::newRow("a longer code is not a match") << QStringLiteral(R"("1234567")") << QStringLiteral("123456") << false;
        QTest::newRow("nothing matches") << QStringLiteral(R"("555")") << QStringLiteral("0000") << false;
    }
    void lookupMatchesAfterTrimmingAndReadsNumbers() {
        // This local variable hides the member of the same name, which records the codes saved by
        // the dialog.
        QFETCH(QString, stored);
        QFETCH(QString, code);
        QFETCH(bool, found);
        const QString path = QStringLiteral("/api/inventory/contact-lenses");
        const Json row = Json::parse(QStringLiteral(R"({"id":"cl-1","user_id":"shop-1","brand":"Acuvue","barcode":%1})")
                                         .arg(stored)
                                         .toStdString());
        QVERIFY(QCoro::waitFor(ApiService::instance().post(path, row)).ok());
        const auto answer = QCoro::waitFor(BarcodeService::fetchByBarcode(code, path));
        QCOMPARE(bool(answer), found);
        // The row is only read when one is expected; the comparison above has already ended the
        // test if the answer does not agree with that.
        if (found) QCOMPARE((*answer)["id"].get<std::string>(), std::string("cl-1"));
    }

    void lookupStaysInTheShop() {
        const QString path = QStringLiteral("/api/inventory/products");
        // The row is created as the other shop, then the first shop signs in again and asks for
        // the very same barcode, so the owner is the only difference.
        signInAsOwner(server, QStringLiteral("shop-2"));
        QVERIFY(QCoro::waitFor(ApiService::instance().post(
                    path, product(R"({"id":"other-shop","user_id":"shop-2","name":"Other","barcode":"31415"})")))
                    .ok());
        signInAsOwner(server, QStringLiteral("shop-1"));
        QVERIFY(!QCoro::waitFor(BarcodeService::fetchByBarcode(QStringLiteral("31415"), path)));
    }

    // Errors do not reach the caller: both a refused request and a missing server give an empty
    // result. Only the log tells them apart.
    void lookupNeverFailsToItsCaller() {
        const QString path = QStringLiteral("/api/inventory/products");
        LogCapture log;
        QVERIFY(server.fault(QStringLiteral("GET"), path, 404));
        QVERIFY(!QCoro::waitFor(BarcodeService::fetchByBarcode(QStringLiteral("1"), path)));
        QVERIFY(log.containsPrefix(QStringLiteral("Barcode Fetch Error: ")));

        // Without an answer the REST client answers an empty offline list: nothing found.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // Drops the message of the first lookup, which would otherwise make the negative check
        // below fail.
        log.clear();
        QVERIFY(!QCoro::waitFor(BarcodeService::fetchByBarcode(QStringLiteral("1"), path)));
        QVERIFY(!log.containsPrefix(QStringLiteral("Barcode Fetch Error: ")));
    }

    // ---- click feedback

    void feedbackPlaysTheBeep() {
        // The pointer is kept because the seam takes ownership, and the test still has to read
        // what was played.
        auto sound = std::make_unique<FakeSound>();
        FakeSound* fake = sound.get();
        seams::setSound(std::move(sound));
        FeedbackHelper::success();
        FeedbackHelper::success();
        QCOMPARE(fake->played, QStringList({QStringLiteral("sounds/beep.mp3"), QStringLiteral("sounds/beep.mp3")}));
    }

    void beepAssetIsShippedAndAMissingSoundOnlyLogs() {
        // QFileInfo reports size 0 for a missing file, so this one check covers both presence and
        // a plausible content.
        QVERIFY(QFileInfo(testpaths::assetsDir() + QStringLiteral("/sounds/beep.mp3")).size() > 500);
        MediaSoundPlayer player;
        LogCapture log;
        player.play(QStringLiteral("sounds/missing.mp3"));
        QVERIFY(log.containsPrefix(QStringLiteral("Sound error: ")));
        // The real asset on a machine that may have no audio device: no crash, at most a log line.
        player.play(QStringLiteral("sounds/beep.mp3"));
        player.play(QStringLiteral("sounds/beep.mp3"));
        // Lets the event loop run so that playback and its errors are handled while the player
        // still exists.
        QTest::qWait(200);
        // The player came from the sound module, loaded on that first sound.
        const QObjectList owned = QCoreApplication::instance()->children();
        // The class is compared by name, so the test itself needs no multimedia header.
        // QLatin1String compares the characters, where two plain char pointers would compare
        // addresses.
        QVERIFY(std::any_of(owned.begin(), owned.end(), [](QObject* o) {
            return QLatin1String(o->metaObject()->className()) == QLatin1String("QMediaPlayer");
        }));
    }

    // Points the module directory at an empty folder, so the sound module cannot be found there.
    // The player must log this and go on.
    void aMissingSoundModuleOnlyLogs() {
        QTemporaryDir empty;
        const QByteArray modules = qgetenv("QRD_MODULE_DIR");
        qputenv("QRD_MODULE_DIR", empty.path().toUtf8());
        MediaSoundPlayer player;
        LogCapture log;
        player.play(QStringLiteral("sounds/beep.mp3"));
        // Put back before the check: a failing QVERIFY leaves the function at once, and later
        // tests would then look for modules in a deleted temporary folder.
        qputenv("QRD_MODULE_DIR", modules);
        QVERIFY(log.containsPrefix(QStringLiteral("Sound error: qrd-sound.so not found in ") + empty.path()));
    }

    // ---- libraries opened on first use (libzint for the labels)

    void aLibraryThatCannotBeOpenedIsAnErrorNotACrash() {
        // A table of function pointers, as LazyLibrary fills it. decltype takes the exact
        // signature from the header, so the call further down is type checked.
        struct Api {
            decltype(&std::strlen) length = nullptr;
        };
        // Makes a bind function for one symbol name, so that the three cases below differ only in
        // the library and the symbol they ask for. The name is captured as a pointer, which is
        // fine for string literals.
        const auto binder = [](const char* name) {
            return [name](LazySymbols& lib, Api& api) { return lib.bind(api.length, name); };
        };
        QString why;
        LazyLibrary<Api> missing("libqrd-missing.so.0", binder("strlen"));
        QVERIFY(!missing.get(&why));
        QVERIFY2(why.contains(QLatin1String("libqrd-missing.so.0")), qPrintable(why));
        // Cleared so that the second call has to supply the reason again and the old text cannot
        // satisfy the check.
        why.clear();
        QVERIFY(!missing.get(&why)); // asked again: the same answer
        QVERIFY(!why.isEmpty());

        // The library itself opens, but the symbol is not in it. The result must still be null,
        // with the symbol's name in the reason, and not a table with an empty pointer.
        LazyLibrary<Api> noSuchFunction("libc.so.6", binder("qrd_no_such_function"));
        QVERIFY(!noSuchFunction.get(&why));
        QVERIFY2(why.contains(QLatin1String("qrd_no_such_function")), qPrintable(why));

        LazyLibrary<Api> present("libc.so.6", binder("strlen"));
        const Api* api = present.get(&why);
        QVERIFY(api);
        // Calls strlen through the bound pointer: "label" has 5 characters. The cast gives both
        // sides of QCOMPARE the same type.
        QCOMPARE(api->length("label"), std::size_t(5));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QRD_TEST_MAIN(TestBarcodes)
#include "test_barcodes.moc"
