// The repair receipt screen against the local backend: the stored job as a receipt (shop, serial,
// customer, dates and the due date's colour, remarks, amounts), the states without a job and
// their way back, printing on A5 through the print seam and saving through the save dialog
// (the proposed name, a replaced file, a failed write), each failure in a red snack bar.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "services/currency_provider.h"
#include "support/log_capture.h"
#include "support/pdf_readback.h"
#include "support/recording_seams.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/shell/navigator.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Searches all descendants of the screen by object name. The result is null when nothing matches,
// and the two helpers below allow for that.
QWidget* line(QWidget* screen, const char* name) { return screen->findChild<QWidget*>(QLatin1String(name)); }
QString lineValue(QWidget* screen, const char* name) {
    QWidget* l = line(screen, name);
    QLabel* v = l ? l->findChild<QLabel*>(QStringLiteral("infoValue")) : nullptr;
    return v ? v->property("fullText").toString() : QStringLiteral("<none>");
}
// A missing label gives an empty string here, which matches neither of the expected colours, so
// the comparison still fails.
QString colourOf(QWidget* screen, const char* name) {
    QWidget* l = line(screen, name);
    QLabel* v = l ? l->findChild<QLabel*>(QStringLiteral("infoValue")) : nullptr;
    return v ? v->property("colour").toString() : QString();
}
// For labels that carry the object name themselves, without the inner "infoValue" label that
// lineValue() looks for.
QString textOrNone(QWidget* screen, const char* name) {
    auto* l = screen->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<none>");
}

// Clicks and waits for the flow to end (it may end within the click, as nothing it waits for is slow).
bool clickAndWait(QWidget* button, QSignalSpy& done) {
    // The count is taken before the click because the signal may arrive during it. Comparing with
    // this count also lets one spy serve several clicks in a test: the second click waits for the
    // count to go from 1 to 2.
    const qsizetype before = done.count();
    if (!uiinput::click(button)) return false;
    return QTest::qWaitFor([&] { return done.count() > before; }, 10000);
}

// The colours are compared as strings, so case and the leading # have to match what the label's
// property holds.
const char* const kDueGreen = "#2e7d32";
const char* const kDueRed = "#d32f2f";

} // namespace

// The server and the temporary folder last for the whole run. The sign-in, clock, print service
// and dialogs are made anew by init() for each test, and the window by each openReceipt().
class TestRepairReceiptScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Made from the server in init() and dropped in cleanup() after the window, so that the
    // screens go before the backend they talk to.
    std::unique_ptr<SignedInBackend> fx;
    QTemporaryDir tmp;
    // Not owned here: init() hands the object to the seams and keeps this pointer to read what was
    // printed. The same holds for the dialogs.
    RecordingPrint* printer = nullptr;
    FakeDialogs* dialogs = nullptr;
    // Owns the navigator, which is its child, so nav is valid only as long as this window is.
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;

    // Stores a job through the API, past any screen, and returns the id the server gave it. The
    // job is taken by value, so adding user_id leaves the caller's copy as it was. The event loop
    // runs until the answer is there.
    QString addJob(Json job) {
        job["user_id"] = "u";
        auto t = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/repairing"), std::nullopt, job);
        return json::text(QCoro::waitFor(std::move(t)).data["data"], "id");
    }
    // The base record, built afresh for each call so that a test can change one member. Its due
    // date is six days after the test clock's 14 December 2026.
    static Json job() {
        return Json::parse(R"({"name":"Ali Raza","whatsapp_number":"03001234567","remarks":"Loose hinge","total_amount":"1500",
            "advance_amount":"500","balance":"1000","date":"2026-12-10","due_date":"2026-12-20","serial":"42"})");
    }
    // The receipt of `id` pushed over a home page in a window; nullptr when it did not show.
    RepairingCustomerReceiptScreen* openReceipt(const QString& id, bool waitForLoad = true) {
        // Replacing the window destroys the former one with what is in it, so a screen pointer
        // from an earlier call must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(1000, 1300);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        col->addWidget(nav);
        // A plain page underneath, so that going back has somewhere to land and topScreen() can
        // change.
        nav->push(new QWidget, QStringLiteral("/home"));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        auto* screen = new RepairingCustomerReceiptScreen(id);
        nav->push(screen, QStringLiteral("/repair-receipt"));
        // Loading also ends when the job could not be read, so the failure states come through
        // here too. A test with a server that never answers passes false, as this wait would run
        // out and return nullptr.
        if (waitForLoad && !QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        // Lets events that are already queued run before the caller looks at the labels.
        QTest::qWait(20);
        return screen;
    }
    RepairingCustomerReceiptScreen* openJob(const Json& j) { return openReceipt(addJob(j)); }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
        QVERIFY(tmp.isValid());
    }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        // English is fixed because many expected texts below are written out in English.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        Preferences& prefs = Preferences::instance();
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        prefs.setString(QLatin1String(prefkeys::ownerId), QStringLiteral("u"));
        // These three values make up the heading of the receipt. They come from the preferences,
        // not from the job.
        prefs.setString(QLatin1String(prefkeys::shopName), QStringLiteral("Vision Point Optics"));
        prefs.setString(QLatin1String(prefkeys::shopAddress), QStringLiteral("12 Mall Road"));
        prefs.setString(QLatin1String(prefkeys::shopContactNumber), QStringLiteral("0300-1112223"));
        // The number in the receipt's footer is read from this setting.
        Settings::instance().set(QStringLiteral("support_whatsapp"), QStringLiteral("+92 300 5550001"));
        CurrencyProvider::instance().reset();
        auto clock = std::make_unique<FakeClock>();
        // Fixes today, so the colour of a due date does not depend on the day the tests run: 13
        // December is past and 15 December is still to come.
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        seams::setClock(std::move(clock));
        auto p = std::make_unique<RecordingPrint>();
        // The plain pointer is taken before the move, which leaves p empty. The same is done for
        // the dialogs.
        printer = p.get();
        seams::setPrintService(std::move(p));
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
    }
    void cleanup() {
        // The order matters: the window goes first, nav would otherwise point at a deleted child,
        // and the short wait runs deferred deletions while the backend still exists.
        window.reset();
        nav = nullptr;
        QTest::qWait(10);
        fx.reset();
    }

    void showsTheStoredJob() {
        auto* s = openJob(job());
        QVERIFY(s);
        QVERIFY(s->job().has_value());
        QCOMPARE(textOrNone(s, "screenTitle"), QStringLiteral("Repairing Customer Receipt"));
        QCOMPARE(textOrNone(s, "shopName"), QStringLiteral("Vision Point Optics"));
        QCOMPARE(textOrNone(s, "shopAddress"), QStringLiteral("12 Mall Road"));
        QCOMPARE(textOrNone(s, "shopContact"), QStringLiteral("0300-1112223"));
        // The stored serial is the text "42"; the band adds the label and the # sign.
        QCOMPARE(textOrNone(s, "serialBand"), QStringLiteral("S.No: #42"));
        QCOMPARE(lineValue(s, "infoName"), QStringLiteral("Ali Raza"));
        QCOMPARE(lineValue(s, "infoContact"), QStringLiteral("03001234567"));
        // Stored as 2026-12-10 and shown day first with dashes.
        QCOMPARE(lineValue(s, "infoDate"), QStringLiteral("10-12-2026"));
        QCOMPARE(lineValue(s, "infoDueDate"), QStringLiteral("20-12-2026"));
        QCOMPARE(textOrNone(s, "remarksBox"), QStringLiteral("Loose hinge"));
        QCOMPARE(textOrNone(s, "amount_total_amount"), QStringLiteral("1500 ₨"));
        QCOMPARE(textOrNone(s, "amount_advance_amount"), QStringLiteral("500 ₨"));
        QCOMPARE(textOrNone(s, "amount_balance"), QStringLiteral("1000 ₨"));
        QCOMPARE(textOrNone(s, "noteLines"),
                 QStringLiteral("• Full payment is required before delivery.\n• Not responsible for any damages caused during repair."));
        QCOMPARE(textOrNone(s, "footerCredit"), QStringLiteral("Software By: BrindlecoveSolutions"));
        // The number is one left-to-right piece in the sentence.
        QCOMPARE(textOrNone(s, "footerContact"),
                 QStringLiteral("Contact: ") + QChar(0x2066) + QStringLiteral("+92 300 5550001") + QChar(0x2069));
        // The back arrow leaves.
        QVERIFY(uiinput::click(s->backControl()));
        // Polled, as the page may leave only after the click has returned. Only the pointer is
        // compared, so it does not matter if the screen is already deleted.
        QTRY_VERIFY(nav->topScreen() != s);
    }

    void dueDateColour_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("colour");
        // The day itself already counts as due, although the clock stands at 10:30 in the morning.
        QTest::newRow("due today") << "2026-12-14" << "14-12-2026" << kDueRed;
        // A full timestamp is cut down to its day for display.
        QTest::newRow("due yesterday") << "2026-12-13T00:00:00.000Z" << "13-12-2026" << kDueRed;
        // Exactly 24 hours after the test clock, and green.
        QTest::newRow("due tomorrow") << "2026-12-15 10:30:00" << "15-12-2026" << kDueGreen;
        // This form is not read as a date: it is shown just as stored and stays green, although 13
        // December is before the test clock's today.
        QTest::newRow("stored as dd/MM/yyyy") << "13/12/2026" << "13/12/2026" << kDueGreen;
        QTest::newRow("none") << "" << "" << kDueGreen;
    }
    void dueDateColour() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, colour);
        Json j = job();
        j["due_date"] = stored.toStdString();
        auto* s = openJob(j);
        QVERIFY(s);
        QCOMPARE(lineValue(s, "infoDueDate"), shown);
        QCOMPARE(colourOf(s, "infoDueDate"), colour);
    }

    void remarksAndMissingMembers() {
        Json empty = job();
        empty["remarks"] = "";
        auto* s = openJob(empty);
        QVERIFY(s);
        // A remark stored as empty stays empty. Only a job without the member gets "N/A", as the
        // second half of this test shows.
        QCOMPARE(textOrNone(s, "remarksBox"), QString());

        Json bare = Json{{"name", "Omar"}};
        // Opening the second job destroys the first window, so s has to be assigned again before
        // it is used.
        s = openJob(bare);
        QVERIFY(s);
        QCOMPARE(textOrNone(s, "remarksBox"), QStringLiteral("N/A"));
        // With the value missing, only the fixed part of the text is left. The amount below
        // likewise keeps its space and currency sign.
        QCOMPARE(textOrNone(s, "serialBand"), QStringLiteral("S.No: #"));
        QCOMPARE(textOrNone(s, "amount_total_amount"), QStringLiteral(" ₨"));
        QCOMPARE(lineValue(s, "infoContact"), QString());
    }

    // Only the server's own word that there is no such job reads "No data found."; a job that
    // could not be loaded (a server error, no connection with nothing kept) says so.
    void nothingFound_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("missing job") << "404";
        QTest::newRow("server error") << "500";
        QTest::newRow("no connection, nothing cached") << "offline";
    }
    void nothingFound() {
        QFETCH(QString, how);
        const QString said = how == QLatin1String("404") ? QStringLiteral("No data found.")
                             : how == QLatin1String("500")
                                 ? trKey("not_loaded_failed", {{QStringLiteral("reason"), QStringLiteral("Simulated failure")}})
                                 : trKey("not_loaded_offline");
        // Checks the expectation itself: if the lookup gave back the bare key, the screen and the
        // test could agree on an untranslated text.
        QVERIFY(!said.startsWith(QStringLiteral("not_loaded")));
        // Has to exist before the screen opens, as the message is logged during the load.
        LogCapture log;
        QString id = QStringLiteral("nope");
        if (how == QLatin1String("500")) {
            // The job really is stored here, so the failure can come only from the fault set for
            // this one path and not from a missing job.
            id = addJob(job());
            QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/repairing/") + id, 500));
        }
        // Nothing listens on this port, and "nope" was never read before, so there is no kept copy
        // to fall back on.
        if (how == QLatin1String("offline")) fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto* s = openReceipt(id);
        QVERIFY(s);
        QVERIFY(!s->job().has_value());
        auto* none = s->findChild<QLabel*>(QStringLiteral("noDataFound"));
        QVERIFY(none && none->isVisible());
        QCOMPARE(none->text(), said);
        QVERIFY(log.containsPrefix(QStringLiteral("Error fetching repairing data: ")));
        QVERIFY(uiinput::click(s->backControl()));
        QTRY_VERIFY(nav->topScreen() != s);
    }

    // A job read while online shows from the read cache when the connection is gone.
    void offlineShowsTheJobAsLastRead() {
        const QString id = addJob(job());
        // This first read, while online, is what fills the read cache for the second.
        auto* s = openReceipt(id);
        QVERIFY(s && s->job());
        // Both the reported connectivity and the backend address are cut, so the second read
        // cannot get its answer from the server.
        fx->connectivity->kinds = {QStringLiteral("none")};
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        s = openReceipt(id);
        QVERIFY(s);
        QVERIFY(s->job().has_value());
        QCOMPARE(textOrNone(s, "serialBand"), QStringLiteral("S.No: #42"));
    }

    // While the job is being read, the progress indicator and a way back.
    void loadingHasAWayBack() {
        StallServer stall;
        fx->setBackend(stall.baseUrl());
        // Without the wait, as the load does not end while the server is silent.
        auto* s = openReceipt(QStringLiteral("r1"), false);
        QVERIFY(s);
        QVERIFY(s->isLoading());
        QTRY_VERIFY(s->findChild<QWidget*>(QStringLiteral("receiptLoading"))->isVisible());
        QVERIFY(uiinput::click(s->backControl()));
        QTRY_VERIFY(nav->topScreen() != s);
    }

    void printsOnA5() {
        auto* s = openJob(job());
        QVERIFY(s);
        // One spy for both prints; clickAndWait() compares counts, so the first signal does not
        // satisfy the second wait.
        QSignalSpy done(s, &RepairingCustomerReceiptScreen::flowFinished);
        QVERIFY(clickAndWait(s->printButton(), done));
        QCOMPARE(printer->printed, 1);
        QCOMPARE(printer->format.widthMm, 148.0);
        QCOMPARE(printer->format.heightMm, 210.0);
        QCOMPARE(printer->job, QStringLiteral("Ali Raza_receipt"));
        // A print that went through shows no message at all.
        QCOMPARE(snackText(s), QString());

        // A printer that does not take the page: a red snack bar.
        printer->painterFails = true;
        QVERIFY(clickAndWait(s->printButton(), done));
        // The recorder counts the failed attempt as well, hence 2.
        QCOMPARE(printer->printed, 2);
        // Only the start is compared, as the reason after it comes from the print service.
        QVERIFY2(snackText(s).startsWith(QStringLiteral("Printing failed: ")), qPrintable(snackText(s)));
        QCOMPARE(snackColour(s), QStringLiteral("#c62828"));
    }

    void savesThroughTheDialog_data() {
        QTest::addColumn<QString>("name");     // "<none>": no member
        QTest::addColumn<QString>("proposed");
        QTest::newRow("plain") << "Ali Raza" << "Ali Raza_receipt.pdf";
        // Each of the slash, the colon and the question mark becomes an underscore and the space
        // stays: "A/B: Ali?" gives "A_B_ Ali_", and "_receipt.pdf" follows.
        QTest::newRow("reserved characters") << "A/B: Ali?" << "A_B_ Ali__receipt.pdf";
        // The slashes become underscores and the leading dots go: "../../etc/x" gives "_.._etc_x",
        // which is a single file name and no longer a path.
        QTest::newRow("climbing") << "../../etc/x" << "_.._etc_x_receipt.pdf";
        QTest::newRow("no name") << "<none>" << "customer_receipt.pdf";
    }
    void savesThroughTheDialog() {
        QFETCH(QString, name);
        QFETCH(QString, proposed);
        Json j = job();
        // The member is removed, not set to an empty string, to reach the case where the job has
        // no name at all.
        if (name == QLatin1String("<none>")) j.erase("name");
        else j["name"] = name.toStdString();
        auto* s = openJob(j);
        QVERIFY(s);
        // A file of that name is replaced.
        const QString path = tmp.filePath(QStringLiteral("saved_%1.pdf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        {
            // The inner scope closes the file before the screen writes to the same path; an open
            // handle can block the replacement on some platforms.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        dialogs->answer = path;
        QSignalSpy done(s, &RepairingCustomerReceiptScreen::flowFinished);
        QVERIFY(clickAndWait(s->downloadButton(), done));
        QCOMPARE(dialogs->caption, QStringLiteral("Save Receipt"));
        // The proposed name is built from the customer's name, while the file is written to the
        // path the dialog returned.
        QCOMPARE(dialogs->suggested, proposed);
        QCOMPARE(snackText(s), QStringLiteral("Saved to ") + path);
        // Reads the file back from disk. The earlier content "old" is not a PDF, so one page here
        // shows that it was replaced.
        const pdfcheck::PdfFacts facts = pdfcheck::readBack(path);
        QCOMPARE(facts.pages, 1);
        // Runs of white space in the extracted text are folded to one space, so the way the PDF
        // places its words does not matter.
        QVERIFY2(pdfcheck::readable(facts.text).simplified().contains(QStringLiteral("S.No: #42")), qPrintable(facts.text));
    }

    void cancelledOrFailedSave() {
        auto* s = openJob(job());
        QVERIFY(s);
        QSignalSpy done(s, &RepairingCustomerReceiptScreen::flowFinished);
        // Cancelled: nothing happens.
        dialogs->answer.clear();
        // An empty path from the dialog means cancelled. The flow still reports its end, which
        // this wait depends on.
        QVERIFY(clickAndWait(s->downloadButton(), done));
        QCOMPARE(snackText(s), QString());
        // A folder that does not exist: a red snack bar and no file.
        const QString path = tmp.filePath(QStringLiteral("missing/receipt.pdf"));
        // The folder "missing" is never created, so the file cannot be opened for writing.
        dialogs->answer = path;
        QVERIFY(clickAndWait(s->downloadButton(), done));
        QVERIFY2(snackText(s).startsWith(QStringLiteral("The receipt could not be saved: ")), qPrintable(snackText(s)));
        QCOMPARE(snackColour(s), QStringLiteral("#c62828"));
        QVERIFY(!QFile::exists(path));
    }

    // Not a check: with QRD_SCREENSHOT_DIR set, pictures of the screen for a person to look at.
    void screenshots() {
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("QRD_SCREENSHOT_DIR not set");
        Json j = job();
        // Due on the test clock's day, so the pictures show the red date.
        j["due_date"] = "2026-12-14";
        j["remarks"] = "Loose hinge; the left temple needs a new screw and the nose pads are worn.";
        const QString id = addJob(j);
        Json arabic = job();
        arabic["name"] = "علي رضا";
        arabic["remarks"] = "مفصلة مكسورة";
        const QString arabicId = addJob(arabic);
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("ar")}) {
            Localization::instance().setLanguage(lang);
            // Setting the language is followed here by the direction, which applies to the whole
            // application and is put back at the end.
            QApplication::setLayoutDirection(lang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
            for (int width : {560, 1000}) {
                auto* s = openReceipt(lang == QLatin1String("ar") ? arabicId : id);
                QVERIFY(s);
                window->resize(width, 1000);
                QTest::qWait(100);
                window->grab().save(QStringLiteral("%1/repair_receipt_%2_%3.png").arg(dir, lang).arg(width));
            }
            // An id that was never handed out, for a picture of the state without a job.
            auto* none = openReceipt(QStringLiteral("nope"));
            QVERIFY(none);
            window->grab().save(QStringLiteral("%1/repair_receipt_none_%2.png").arg(dir, lang));
            QCoro::waitFor(none->_generatePdf(arabic, QStringLiteral("₨")));
        }
        // Builds the PDF without a screen; the shop's name, address and number are passed in
        // instead of being read from the preferences.
        const repairpdf::Built built = QCoro::waitFor(repairpdf::generate(arabic, QStringLiteral("₨"),
                                                                          {QStringLiteral("Vision Point Optics"), QStringLiteral("12 Mall Road"), QStringLiteral("0300")}));
        QFile f(dir + QStringLiteral("/repair_receipt.pdf"));
        if (f.open(QIODevice::WriteOnly)) f.write(built.pdf.bytes);
        f.close();
        pdfcheck::renderFirstPage(dir + QStringLiteral("/repair_receipt.pdf"), 90).save(dir + QStringLiteral("/repair_receipt_pdf.png"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

QRD_TEST_MAIN(TestRepairReceiptScreen)
#include "test_repair_receipt_screen.moc"
