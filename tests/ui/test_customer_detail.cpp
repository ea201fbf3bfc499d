// The customer detail view: the receipt preview of one glasses order, and its print and save
// buttons clicked as a person does, with the print service and the file dialog replaced.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/shop_service.h"
#include "support/recording_seams.h"
#include "support/pdf_readback.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/toggle_switch.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Lets the records below be written in single quotes, so the C++ literals need no escaped double
// quotes. The swap hits each apostrophe in the text, so no value passed here may contain one. A
// doubled backslash before n in the C++ source reaches the parser as a JSON newline escape.
Json jq(const char* text) {
    return Json::parse(QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString());
}

// The base record that tests vary through with(). Its sums belong together: the discount field
// holds the price after the discount, so 2000 becomes 1500, and 1500 less the advance of 1000
// leaves the balance of 500.
Json order() {
    return jq("{'id':'o1','user_id':'u','name':'A/B: Ali','age':34,'gender':'Male','contact_number':'0300-1234567',"
              "'whatsapp_number':'923001234567','date':'2026-12-10 11:00:00','due_date':'2026-12-20 17:30:00',"
              "'serial':'1042','total_amount':2000,'discount':1500,'advance_amount':1000,'balance':500,"
              "'payment_method':'card','referred_by_doctor':'Dr Saima','fulfillment_mode':'Self-Collection',"
              "'is_outsourced':false,'remarks':'Handle with care',"
              "'frame_details':'Ray-Ban RB2140','lens_details':'Right: Essilor (SPH: -1.25)\\nLeft: Essilor (SPH: -1.00)',"
              "'eye_data':{'RIGHT EYE SPH':'-1.25','LEFT EYE SPH':'-1.00','IPD SPH':'62'}}");
}

// Works on its own copy of base. A key that starts with "drop:" removes the field named after
// those five characters and its value is ignored, so {'drop:age':0} erases age. This keeps a field
// that is absent apart from one that is null, which is set like any other value.
Json with(Json base, const Json& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.key().rfind("drop:", 0) == 0) base.erase(it.key().substr(5));
        else base[it.key()] = it.value();
    }
    return base;
}

// Finds a row by its object name, then the label named "value" inside it. Null means the view has
// no such row, which a test may also want to prove. With several pairs the same row name can occur
// more than once and only the first match is returned.
QLabel* valueLabelOf(QWidget* screen, const QString& labelKey) {
    auto* box = screen->findChild<QWidget*>(QStringLiteral("detail_") + labelKey);
    return box ? box->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
}
QString financeOf(QWidget* screen, const QString& labelKey) {
    auto* box = screen->findChild<QWidget*>(QStringLiteral("finance_") + labelKey);
    auto* l = box ? box->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return l ? l->text() : QStringLiteral("<none>");
}

} // namespace

// Each test starts from the fakes that init() installs, shows the screen through open(), clicks a
// real button and waits for flowFinished before it looks at what the fakes recorded.
class TestCustomerDetail : public QObject {
    Q_OBJECT
    TestServer server;
    // Made anew by init() and released by cleanup(), while the server above stays up for the whole
    // run.
    std::unique_ptr<SignedInBackend> fx;
    // This pointer and the three after it own nothing: init() hands the objects to the seams and
    // keeps these to set answers and read records. They are renewed before each test or data row.
    RecordingPrint* printer = nullptr;
    FakeDialogs* dialogs = nullptr;
    RecordingLauncher* launcher = nullptr;
    FakeClock* clock = nullptr;
    // Lives as long as the test object, so the files the tests write here stay side by side and
    // need different names.
    QTemporaryDir tmp;

    // The screen pushed on a navigator in a window, once its shop details are in.
    CustomerDetailScreen* open(const Json& record, QSize size = {1100, 1400}) {
        // The window has no parent and is not returned; cleanup() finds it among the top-level
        // widgets and deletes it, and the screen with it.
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(size);
        auto* col = new QVBoxLayout(window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(window);
        col->addWidget(nav);
        // A blank page goes in first, so the screen is pushed on top of another page rather than
        // being the only one.
        nav->push(new QWidget, QStringLiteral("/home"));
        auto* screen = new CustomerDetailScreen(record);
        nav->push(screen);
        window->show();
        // Failure is reported as null, because QVERIFY returns without a value and cannot be used
        // in a function that returns a pointer. Callers must check the result before they use it.
        if (!QTest::qWaitForWindowExposed(window)) return nullptr;
        if (!QTest::qWaitFor([screen] { return screen->isLoaded(); })) return nullptr;
        // Gives the event loop a little more time after loading, so work that is already queued
        // can run before a test looks up widgets or clicks on them.
        QTest::qWait(20);
        return screen;
    }
    // Counts the entries of the server's log, read as JSON. The tests that expect 0 ask after the
    // screen has loaded, so a logged request made by loading would fail them too.
    int requestsReceived() { return int(Json::parse(server.requestLog().toStdString()).size()); }

private slots:
    // Runs once, before any screen exists, so the assets folder is set in the environment before
    // the first receipt is made.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    // Runs before each test and each data row, so a record left in a fake by one test cannot count
    // for the next.
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        // The expected texts further down are mostly English literals, so the language is fixed
        // here.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        Localization::instance().setLanguage(QStringLiteral("en"));
        // The same id as the signed-in backend and the order's user_id; the logo test builds its
        // file path from it as well.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        Preferences::instance().setString(QStringLiteral("shopName"), QStringLiteral("Vision Point Optics"));
        Preferences::instance().setString(QStringLiteral("shopAddress"), QStringLiteral("12 Mall Road, Lahore"));
        Preferences::instance().setString(QStringLiteral("shopContactNumber"), QStringLiteral("0300-1112223"));
        auto c = std::make_unique<FakeClock>();
        // The due-date rows are measured against this moment: 20 December is still to come, while
        // 14 December at 18:00 is later the same day.
        c->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        // The plain pointer must be taken before the move, since the unique_ptr is empty
        // afterwards. The same order holds for the three fakes below.
        clock = c.get();
        seams::setClock(std::move(c));
        auto p = std::make_unique<RecordingPrint>();
        printer = p.get();
        seams::setPrintService(std::move(p));
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        auto l = std::make_unique<RecordingLauncher>();
        launcher = l.get();
        seams::setLauncher(std::move(l));
    }
    // deleteLater alone would wait for an event loop. Sending the deferred deletions here destroys
    // the windows at once, while the backend still exists; only then is it released.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    void previewFields_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("labelKey");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("red");
        QTest::newRow("name") << "{}" << "table_name" << "A/B: Ali" << false;
        // The birth date is added in brackets on a second line; the age still comes from the
        // record's own field.
        QTest::newRow("gender, age and birth date")
            << "{'dob':'1992-03-05'}" << "gender" << "Male / 34 Yrs \n(05 Mar 1992)" << false;
        QTest::newRow("no gender") << "{'drop:gender':0,'drop:age':0}" << "gender" << "Not specified" << false;
        // An empty contact counts as given and shows a dash, although the record has a WhatsApp
        // number. Only the null in the next row brings that number in.
        QTest::newRow("empty contact stays empty") << "{'contact_number':''}" << "table_contact" << "-" << false;
        QTest::newRow("null contact falls back to WhatsApp")
            << "{'contact_number':null}" << "table_contact" << "923001234567" << false;
        QTest::newRow("due later") << "{}" << "delivery_due" << "20/12/2026,\n05:30 PM" << false;
        // At 10:30 the delivery is still seven and a half hours away, yet it is already marked:
        // the day decides, not the hour.
        QTest::newRow("due today is red from midnight")
            << "{'due_date':'2026-12-14 18:00:00'}" << "delivery_due" << "14/12/2026,\n06:00 PM" << true;
        QTest::newRow("no due date") << "{'drop:due_date':0}" << "delivery_due" << "-" << false;
        // A date that does not parse is neither dropped nor replaced by a dash: it is shown as
        // stored and marked red.
        QTest::newRow("unreadable due date as written")
            << "{'due_date':'01/12/2026, noon'}" << "delivery_due" << "01/12/2026, noon" << true;
        // The text '1' does not count as outsourced, while the number 1 in the next row does, so
        // the JSON type of the field matters.
        QTest::newRow("outsourced as text 1 is not") << "{'is_outsourced':'1','vendor_name':'Lab'}" << "is_outsourced" << "No" << false;
        QTest::newRow("outsourced") << "{'is_outsourced':1,'vendor_name':'City Lab'}" << "vendor_lab_name_col" << "City Lab" << false;
        QTest::newRow("delivery") << "{'fulfillment_mode':'Delivery','delivery_address':'House 4'}" << "delivery_address"
                                  << "House 4" << false;
        QTest::newRow("one pair: remarks") << "{}" << "global_bill_remarks" << "Handle with care" << false;
        QTest::newRow("one pair: whole lens text")
            << "{}" << "lens_material_profile" << "Right: Essilor (SPH: -1.25)\nLeft: Essilor (SPH: -1.00)" << false;
    }
    void previewFields() {
        QFETCH(QString, changes);
        QFETCH(QString, labelKey);
        QFETCH(QString, value);
        QFETCH(bool, red);
        // The changes are written in single quotes like the base record and get the same swap as
        // in jq(); replace() alters the fetched string in place, which is harmless as it is not
        // read again.
        CustomerDetailScreen* s = open(with(order(), Json::parse(changes.replace(QLatin1Char('\''), QLatin1Char('"')).toStdString())));
        QVERIFY(s);
        QLabel* v = valueLabelOf(s, labelKey);
        QVERIFY2(v, qPrintable(labelKey));
        // As a person reads it: without the marks that keep a signed number sign first.
        QCOMPARE(v->text().remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]"))), value);
        // An unset property reads as false, so a label that never had "alert" set passes as not
        // red.
        QCOMPARE(v->property("alert").toBool(), red);
        QCOMPARE(requestsReceived(), 0); // the view reads and sends nothing
    }

    // A line of three dashes separates the pairs. The frames split into two parts but the lens
    // text has only one, so the second pair has no lens text of its own and must show the custom
    // entry wording.
    void pairsAndFinance() {
        CustomerDetailScreen* s = open(with(order(), jq("{'frame_details':'RB 1\\n---\\nRB 2','lens_details':'Essilor'}")));
        QVERIFY(s);
        QStringList titles;
        for (QLabel* l : s->findChildren<QLabel*>(QStringLiteral("cardTitle"))) titles << l->text();
        QVERIFY2(titles.contains(trKey("ordered_glasses_matrix", {{QStringLiteral("count"), QStringLiteral("2")}})),
                 qPrintable(titles.join(QLatin1Char('|'))));
        const QList<QWidget*> boxes = s->findChildren<QWidget*>(QStringLiteral("pairBox"));
        QCOMPARE(boxes.size(), 2);
        // The search starts in the second box, because a search from the screen would stop at the
        // row of the same name in the first.
        QCOMPARE(boxes[1]->findChild<QWidget*>(QStringLiteral("detail_lens_profile_data"))->findChild<QLabel*>(QStringLiteral("value"))->text(),
                 trKey("custom_entry_params"));
        QVERIFY(!valueLabelOf(s, QStringLiteral("global_bill_remarks"))); // no remarks with several pairs

        QCOMPARE(financeOf(s, QStringLiteral("actual_total")), QStringLiteral("2000 PKR"));
        QCOMPARE(financeOf(s, QStringLiteral("discounted_price")), QStringLiteral("1500 PKR"));
        // The badge gives the share taken off the total: (2000 - 1500) / 2000 is 25.0%.
        QCOMPARE(s->findChild<QLabel*>(QStringLiteral("discountBadge"))->text(), QStringLiteral("25.0% OFF"));
        QCOMPARE(financeOf(s, QStringLiteral("advance_paid")), QStringLiteral("1000 PKR"));
        QCOMPARE(financeOf(s, QStringLiteral("payment_type")), QStringLiteral("CARD"));
        QCOMPARE(financeOf(s, QStringLiteral("balance_due")), QStringLiteral("500 PKR"));
    }

    // A discounted price above the total, 2500 against 2000, is no discount, so neither its row
    // nor the badge appears. The total arrives as text and loses its fraction: '2000.9' shows
    // 2000, not 2001. With payment_method gone, payment_type is used.
    void noDiscountAndStoredCurrency() {
        Preferences::instance().setString(QLatin1String(prefkeys::currency), QStringLiteral("AED"));
        CustomerDetailScreen* s = open(with(order(), jq("{'discount':2500,'total_amount':'2000.9','drop:payment_method':0,'payment_type':'Online'}")));
        QVERIFY(s);
        QCOMPARE(financeOf(s, QStringLiteral("actual_total")), QStringLiteral("2000 AED"));
        QCOMPARE(financeOf(s, QStringLiteral("discounted_price")), QStringLiteral("<none>"));
        QVERIFY(!s->findChild<QLabel*>(QStringLiteral("discountBadge")));
        QCOMPARE(financeOf(s, QStringLiteral("payment_type")), QStringLiteral("ONLINE"));
    }

    // Print: the paper's format (a roll as long as the receipt) and the job under the name as it
    // is; the printer is painted the document itself; then the viewer gets the same bytes under a
    // name that is safe as a file name.
    void printHandsTheDocumentToThePrinterAndTheBytesToTheViewer() {
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        // The spy is set up before the click, so a flow that finishes during the click itself is
        // counted as well.
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("printButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(printer->printed, 1);
        // The job name keeps the slash and the colon; in the shared file name below both become
        // underscores, as they are not allowed in file names everywhere.
        QCOMPARE(printer->job, QStringLiteral("A/B: Ali_receipt.pdf"));
        QCOMPARE(printer->format.widthMm, 73.0);
        QCOMPARE(printer->format.marginTopMm, 3.0);
        QCOMPARE(printer->format.marginBottomMm, 4.0);
        QCOMPARE(printer->format.marginLeftMm, 3.5);
        QCOMPARE(printer->format.marginRightMm, 3.5);
        // The length of the roll follows the content, so only a lower bound is checked here; the
        // exact height is compared with the painted page below.
        QVERIFY(printer->format.heightMm > 100);
        QCOMPARE(printer->shared.size(), 1);
        QCOMPARE(printer->shared[0].second, QStringLiteral("A_B_ Ali_receipt.pdf"));
        QVERIFY(printer->shared[0].first.startsWith("%PDF"));

        // What the printer gets painted is the roll page at its exact size, the same as the bytes.
        const QString painted = tmp.filePath(QStringLiteral("painted.pdf"));
        {
            // The inner block ends the writer's life, so the PDF is complete on disk before it is
            // read back.
            QPdfWriter writer(painted);
            QVERIFY(printer->paint(&writer));
        }
        const QString sharedPath = tmp.filePath(QStringLiteral("shared.pdf"));
        QFile f(sharedPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(printer->shared[0].first);
        // Closing flushes the bytes; the read-back opens the file by its path and would otherwise
        // risk finding it incomplete.
        f.close();
        const pdfcheck::PdfFacts a = pdfcheck::readBack(painted);
        const pdfcheck::PdfFacts b = pdfcheck::readBack(sharedPath);
        QCOMPARE(a.pages, 1);
        QCOMPARE(a.size, b.size);
        // PDF sizes are in points, 72 to the inch of 25.4 mm: 73 mm * 72 / 25.4 is 206.9, read
        // back as 207.
        QCOMPARE(a.size.section(QStringLiteral(" x "), 0, 0), QStringLiteral("207"));
        // The same conversion for the height, with a tolerance of one point because the size read
        // back may be rounded.
        QVERIFY(std::abs(a.size.section(QStringLiteral(" x "), 1, 1).toDouble() - printer->format.heightMm * 72 / 25.4) < 1);
        QVERIFY(pdfcheck::readable(b.text).contains(QStringLiteral("Vision Point Optics")));
        QCOMPARE(requestsReceived(), 0);
    }

    // The chosen paper and switch decide the next receipt; a sheet prints at its own size.
    void paperAndEyeSwitchDecideTheNextReceipt() {
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("eyeCard")));
        QVERIFY(uiinput::click(s->findChild<ToggleSwitch*>(QStringLiteral("eyeExamSwitch"))));
        // The preview is rebuilt after the switch, so the test waits for the card to go rather
        // than checking once.
        QTRY_VERIFY(!s->findChild<QWidget*>(QStringLiteral("eyeCard")));
        QVERIFY(!s->eyeExam());
        auto* paper = s->findChild<QComboBox*>(QStringLiteral("paperChoice"));
        QVERIFY(uiinput::click(paper));
        QTRY_VERIFY(paper->view()->isVisible());
        // visualRect() gives coordinates of the list's viewport, so the click must go to the
        // viewport and not to the view or the combo box.
        QWidget* list = paper->view()->viewport();
        QVERIFY(uiinput::click(list, paper->view()->visualRect(paper->model()->index(3, 0)).center()));
        // Waits for the choice to reach the screen before printing, as the format checked below
        // depends on it. Row 3 is the sheet of 148 x 210 mm, which is A5.
        QTRY_COMPARE(s->selectedPaper(), 3);

        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("printButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(printer->format.widthMm, 148.0);
        QCOMPARE(printer->format.heightMm, 210.0);
        QCOMPARE(printer->format.marginLeftMm, 10.0);
        const QString path = tmp.filePath(QStringLiteral("a5.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(printer->shared[0].first);
        f.close();
        const pdfcheck::PdfFacts facts = pdfcheck::readBack(path);
        QVERIFY(!pdfcheck::readable(facts.text).contains(QStringLiteral("EYE EXAMINATION")));
        // Finding this heading proves that text could be read from the file, so the missing eye
        // section above is not just the result of an empty read.
        QVERIFY(pdfcheck::readable(facts.text).contains(QStringLiteral("PAYMENT SUMMARY")));
    }

    // A printer that refuses the receipt: said in the snack bar, and nothing is opened after it.
    void printFailureIsShown() {
        // Set before the click, since the fake has to refuse during the print that the click
        // starts.
        printer->painterFails = true;
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("printButton"))));
        QTRY_COMPARE(done.count(), 1);
        QTRY_VERIFY(snackText(s).startsWith(QStringLiteral("Printing failed: ")));
        // The viewer gets its copy only after a successful print, so a refusal must leave this
        // list empty.
        QVERIFY(printer->shared.isEmpty());
    }

    // The extension is added only when the chosen name lacks it, and the comparison ignores case:
    // "receipt.PDF" stays as it is and does not become "receipt.PDF.pdf".
    void saveWritesTheChosenFile_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("without extension") << "receipt" << "receipt.pdf";
        QTest::newRow("capital extension") << "receipt.PDF" << "receipt.PDF";
    }
    void saveWritesTheChosenFile() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        dialogs->answer = dir.filePath(chosen);
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("saveButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(dialogs->caption, QStringLiteral("Save Receipt PDF"));
        // The date comes from the order's own date, 10 December, and not from the clock, which
        // stands at the 14th. The customer's name is made fit for a file name as in printing.
        QCOMPARE(dialogs->suggested, QStringLiteral("A_B_ Ali_receipt_2026-12-10.pdf"));
        QCOMPARE(dialogs->filter, QStringLiteral("PDF (*.pdf)"));
        const QString path = dir.filePath(written);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("%PDF"));
        // Comparing the whole listing also shows that no second file, such as a temporary one,
        // stays beside the receipt.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
        QCOMPARE(snackText(s), QStringLiteral("Receipt saved to: ") + path);
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(printer->printed, 0);
    }

    void cancellingTheSaveDoesNothing() {
        // An empty answer stands for a dialog that was cancelled. The flow must still report its
        // end once, or whoever waits for flowFinished would wait in vain; it shows no message and
        // opens nothing.
        dialogs->answer.clear();
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("saveButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(snackText(s), QString());
        QVERIFY(launcher->opened.isEmpty());
    }

    // A file that cannot be written: the snack bar says so, and no part of a file is left.
    void saveFailureLeavesNothingHalfWritten() {
        QTemporaryDir dir;
        // The chosen name is taken by a folder: the finished file cannot replace it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.pdf")));
        dialogs->answer = dir.filePath(QStringLiteral("taken.pdf"));
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("saveButton"))));
        QTRY_COMPARE(done.count(), 1);
        QVERIFY2(snackText(s).startsWith(QStringLiteral("The receipt could not be saved: ")), qPrintable(snackText(s)));
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("taken.pdf")});
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.pdf"))).isDir());
        QVERIFY(launcher->opened.isEmpty());

        // A second attempt on the same screen shows that a failed save does not block the button.
        // The spy keeps counting, so the expected total is now 2.
        dialogs->answer = dir.filePath(QStringLiteral("missing-folder/r.pdf"));
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("saveButton"))));
        QTRY_COMPARE(done.count(), 2);
        QVERIFY(snackText(s).startsWith(QStringLiteral("The receipt could not be saved: ")));
        // The save must not create the missing folder on its own.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing-folder"))));
    }

    // The shop logo file of the signed-in owner goes on the receipt.
    void logoFileOnTheReceipt() {
        const QString logo = ShopService::logoPath(QStringLiteral("u"));
        // Saving an image does not create folders, so the path to the logo has to exist first.
        QDir().mkpath(QFileInfo(logo).absolutePath());
        // RGB32 has no alpha channel. A transparent image could bring a mask into the PDF, which
        // pdfimages lists as an entry of its own and which would upset the count below.
        QImage img(200, 80, QImage::Format_RGB32);
        img.fill(Qt::darkBlue);
        QVERIFY(img.save(logo, "PNG"));
        CustomerDetailScreen* s = open(order());
        QVERIFY(s);
        // The logo is looked for with QTRY because it may become known only after the screen
        // reports that it is loaded; printing earlier could give a receipt without it.
        QTRY_COMPARE(s->logoFile(), std::optional<QString>(logo));
        QSignalSpy done(s, &CustomerDetailScreen::flowFinished);
        QVERIFY(uiinput::click(s->findChild<QPushButton*>(QStringLiteral("printButton"))));
        QTRY_COMPARE(done.count(), 1);
        const QString path = tmp.filePath(QStringLiteral("logo.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(printer->shared[0].first);
        f.close();
        const QStringList lines = pdfcheck::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The listing of pdfimages begins with two header lines, then has one line for each image;
        // three lines therefore mean exactly one image, the logo.
        QCOMPARE(lines.size() - 2, 1);
        // The logo lies at the path ShopService gives, which cleanup() does not clear, so it is
        // removed here to keep it off the receipts of other tests.
        QFile::remove(logo);
    }
};

QRD_TEST_MAIN(TestCustomerDetail)
#include "test_customer_detail.moc"
