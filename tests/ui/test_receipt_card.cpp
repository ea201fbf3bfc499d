// The on-screen receipt: what it shows for each kind of sale, and its print and save buttons
// clicked as a person does, with the print and file dialogs replaced.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/currency_provider.h"
#include "support/recording_seams.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "ui/sales/receipt_card.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPropertyAnimation>
#include <QtTest>

namespace {

// Lets sale literals be written with single quotes. Each one becomes a double quote before
// parsing, so a text holding an apostrophe or a double quote can't go through here; such a sale
// has to be built as Json directly.
Json js(const char* text) { return Json::parse(QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString()); }




// Finds the first descendant with that object name. A missing label gives a null string, which
// QCOMPARE takes as equal to an empty one, so an expected "" passes both for an absent label and
// for a blank one.
QString labelText(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QLatin1String(name));
    // As a person reads it: without the marks that keep a code or a date in its own direction.
    return l ? l->text().remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]"))) : QString();
}

} // namespace

// Each test, and each data row, gets its own fixture, preferences and recording seams from init().
// The test then opens a card, clicks or reads it, and checks what the seams recorded.
class TestReceiptCard : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Borrowed pointers: init() hands the objects themselves over to the seams, so nothing here
    // may delete them.
    RecordingPrint* printer = nullptr;
    FakeDialogs* dialogs = nullptr;
    RecordingLauncher* launcher = nullptr;

    // Shows the card in its dialog over a host window and returns it once it is exposed, loaded
    // and still. A wait that times out gives nullptr, so callers check the result before using it.
    ReceiptCard* openCard(const Json& sale) {
        QWidget* host = new QWidget;
        host->resize(900, 800);
        host->show();
        QDialog* d = ReceiptCard::open(host, sale);
        // The host has no parent to delete it, so it goes when its dialog does. If the dialog
        // outlives the test, cleanup() takes both.
        connect(d, &QObject::destroyed, host, &QObject::deleteLater);
        auto* card = d->findChild<ReceiptCard*>();
        if (!QTest::qWaitForWindowExposed(d)) return nullptr;
        // The wait runs the event loop, which lets the loading go on. Clicking earlier would do
        // nothing, as nothingBeforeTheShopIsLoaded shows.
        if (!QTest::qWaitFor([card] { return !card->isLoading(); })) return nullptr;
        // The card has grown to its size.
        if (!QTest::qWaitFor([card] {
                // Looked up again at each poll, so no pointer is kept to an animation that has
                // since been deleted. With no animations at all the condition holds at once.
                const auto growing = card->findChildren<QPropertyAnimation*>();
                return std::none_of(growing.begin(), growing.end(),
                                    [](QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
            }))
            return nullptr;
        return card;
    }

private slots:
    // Runs once, before the first test. English is fixed because several tests compare literal
    // texts such as "Date: 14/12/2026" and "Save Receipt".
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        // A user id without a logo file, so the card falls back to the shop icon that
        // showsEachKindOfSale looks for.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("nobody-with-a-logo"));
        // Stored in lower case on purpose: the card is expected to show "City Optics".
        Preferences::instance().setString(QStringLiteral("shop_name"), QStringLiteral("city optics"));
        // The provider is a single shared instance, so a symbol set earlier would carry over;
        // amountsAndItems counts on the default one.
        CurrencyProvider::instance().reset();
        auto p = std::make_unique<RecordingPrint>();
        // The raw pointer is taken before the move, since p is empty afterwards. The same goes for
        // the dialogs and the launcher.
        printer = p.get();
        seams::setPrintService(std::move(p));
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        auto l = std::make_unique<RecordingLauncher>();
        launcher = l.get();
        seams::setLauncher(std::move(l));
    }
    // Also runs after a failed test, so windows left by an early return don't reach the next one.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        // deleteLater() only queues the deletion. This wait carries it out while the fixture still
        // exists; without it the widgets would outlive the fixture.
        QTest::qWait(10);
        fx.reset();
    }

    void showsEachKindOfSale_data() {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("paidKey");
        QTest::addColumn<QString>("advanceRow"); // "" when the timeline is absent
        QTest::addColumn<bool>("finalRow");
        QTest::addColumn<QString>("remarks");   // "" when no remarks box

        QTest::newRow("expense") << "{'name':'Shop Expense','contact_number':'N/A','serial':'EXP-12345','remarks':'Tea',"
                                    "'type':'expense','amount':120,'created_at':'2026-12-14T09:00:00.000Z','products':[]}"
                                 << "counter_cash_invoice" << "#7b1fa2" << "amount_paid" << "" << false << "Tea";
        // The ADV_ parts of the remarks feed the timeline and are cut from the remarks box:
        // "Frame: Ray | ADV_AMT: 500 | ADV_DATE: ..." leaves "Frame: Ray", and the date appears in
        // the advance row as written.
        QTest::newRow("glasses clearance")
            << "{'name':'Ali','serial':'77','remarks':'Frame: Ray | ADV_AMT: 500 | ADV_DATE: 01/12/2026 10:00 AM',"
               "'type':'prescription','amount':1500.0,'date':'2026-12-14','status':'completed',"
               "'products':[{'product':'Prescription Glasses (Balance Clearance)','amount':'1500.0'}]}"
            << "final_delivery_invoice" << "#2e7d32" << "current_paid_balance" << "Advance Paid (01/12/2026 10:00 AM):"
            << true << "Frame: Ray";
        // Paid the balance of a repair job on which an advance was taken: a final payment.
        QTest::newRow("repair clearance")
            << "{'name':'Sara','serial':'R-9','remarks':'| ADV_AMT: 0 | ADV_DATE: 02/12/2026 11:00 AM',"
               "'type':'repairing','amount':300,'products':[{'product':'Repairing Charges','amount':'300.0'}]}"
            << "repairing_job_voucher" << "#ef6c00" << "current_paid_balance" << "" << false << "";
        // The advance is tagged ADV_PAID here, not ADV_AMT. There is an advance row but no final
        // one, and remarks made only of tags leave no text to show.
        QTest::newRow("advance deposit")
            << "{'name':'Omar','serial':'55','remarks':'| ADV_PAID: 2000 | ADV_DATE: 10/12/2026','type':'prescription',"
               "'amount':2000,'created_at':'2026-12-10T10:00:00.000',"
               "'products':[{'product':'Prescription Frame & Lens (Advance Deposit)','amount':2000,'quantity':1}]}"
            << "advance_deposit_invoice" << "#1565c0" << "current_paid_advance" << "Advance Paid (10/12/2026):" << false << "";
        // With no products and no tags, a prescription sale still gets the final delivery title
        // and both timeline rows. The advance date reads N/A and the paid label is the general
        // one.
        QTest::newRow("glasses sale neither advance nor final")
            << "{'name':'Zed','serial':'9','remarks':'','type':'prescription','amount':50,'products':[]}"
            << "final_delivery_invoice" << "#2e7d32" << "amount_paid" << "Advance Paid (N/A):" << true << "";
    }
    void showsEachKindOfSale() {
        QFETCH(QString, sale);
        QFETCH(QString, titleKey);
        QFETCH(QString, accent);
        QFETCH(QString, paidKey);
        QFETCH(QString, advanceRow);
        QFETCH(bool, finalRow);
        QFETCH(QString, remarks);
        ReceiptCard* card = openCard(js(sale.toUtf8().constData()));
        QVERIFY(card);
        auto* title = card->findChild<QLabel*>(QStringLiteral("receiptTitle"));
        QCOMPARE(title->text(), trKey(titleKey));
        QCOMPARE(title->property("accent").toString(), accent);
        // The label carries its translation key as a property, so the check is on which wording
        // was chosen, not on the translated text.
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("paidLabel"))->property("key").toString(), paidKey);
        QWidget* advance = card->findChild<QWidget*>(QStringLiteral("advanceRow"));
        QCOMPARE(advance != nullptr, !advanceRow.isEmpty());
        // Searched inside the row, because the final row has a label named timelineText as well.
        if (advance) QCOMPARE(labelText(advance, "timelineText"), advanceRow);
        QCOMPARE(card->findChild<QWidget*>(QStringLiteral("finalRow")) != nullptr, finalRow);
        QCOMPARE(labelText(card, "remarksText"), remarks);
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("shopIcon"))); // no logo file: the shop icon
        QCOMPARE(labelText(card, "shopName"), QStringLiteral("City Optics"));
    }

    // Incomplete and malformed values: an amount that is no number, a quantity with a fraction, a
    // product without amount or quantity, and a null product.
    void amountsAndItems() {
        ReceiptCard* card = openCard(js(
            "{'name':'Ali','contact_number':'0300','serial':'S-0042','type':'prescription','amount':'abc',"
            "'remarks':'Balance | ADV_AMT: 0','created_at':'2026-12-14T09:00:00.000',"
            "'products':[{'product':'Lens','amount':'99.5','quantity':2.5},{'product':'Cloth'},null]}"));
        QVERIFY(card);
        QStringList items, amounts;
        for (QLabel* l : card->findChildren<QLabel*>(QStringLiteral("itemLabel"))) items << l->text();
        for (QLabel* l : card->findChildren<QLabel*>(QStringLiteral("itemAmount"))) amounts << l->text();
        // The quantity 2.5 is shown cut to x2, a missing quantity counts as 1, and the null
        // product gives no row.
        QCOMPARE(items, (QStringList{"Lens (x2)", "Cloth (x1)"}));
        const QString cur = CurrencyProvider::defaultSymbol();
        // The line amount uses the full quantity, not the one shown: 99.5 * 2.5 = 248.75. A
        // missing amount reads 0.00.
        QCOMPARE(amounts, (QStringList{cur + " 248.75", cur + " 0.00"}));
        QCOMPARE(labelText(card, "paidAmount"), cur + " 0.00");
        QCOMPARE(labelText(card, "dateLabel"), QStringLiteral("Date: 14/12/2026"));
        QCOMPARE(labelText(card, "serialLabel"), QStringLiteral("Serial: #S-0042"));
        // For glasses, an ADV_AMT of 0 still gives a final row, unlike the repair clearance above.
        // Its date comes from created_at.
        auto* finalRow = card->findChild<QWidget*>(QStringLiteral("finalRow"));
        QVERIFY(finalRow);
        QCOMPARE(finalRow->findChild<QLabel*>(QStringLiteral("timelineText"))->text(),
                 trKey("final_balance_paid", {{QStringLiteral("date"), QStringLiteral("14/12/2026")}}));
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("noItems")) == nullptr);
    }

    void exportWritesTheFileAndOpensIt() {
        QTemporaryDir dir;
        dialogs->answer = dir.filePath(QStringLiteral("out.pdf"));
        // Built as Json because the name contains double quotes, which js() can't carry.
        ReceiptCard* card = openCard(
            Json{{"name", "A/B: \"x\""}, {"serial", "S-1"}, {"type", "product"}, {"amount", 10}, {"products", Json::array()}});
        QVERIFY(card);
        // The spy is set up before the click so that the signal can't be missed. The later checks
        // wait for it, as the export may finish after the click returns.
        QSignalSpy done(card, &ReceiptCard::pdfActionFinished);
        QVERIFY(uiinput::click(card->findChild<QPushButton*>(QStringLiteral("exportButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(dialogs->caption, QStringLiteral("Save Receipt"));
        // The slash, the colon and both quotes each become an underscore while the space stays:
        // A/B: "x" gives A_B_ _x_.
        QCOMPARE(dialogs->suggested, QStringLiteral("receipt_A_B_ _x_.pdf"));
        QFile f(dialogs->answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("%PDF"));
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(dialogs->answer)});
    }

    void exportFailureIsShownAndWritesNothing() {
        QTemporaryDir dir;
        // The temporary folder exists but missing-folder in it does not, so the file can't be
        // opened for writing.
        dialogs->answer = dir.filePath(QStringLiteral("missing-folder/out.pdf"));
        ReceiptCard* card = openCard(js("{'type':'product','amount':10}"));
        QVERIFY(card);
        // A sale with neither name nor serial falls back to "invoice" in the file name.
        QCOMPARE(ReceiptCard::exportFileName(card->sale()), QStringLiteral("receipt_invoice.pdf"));
        QSignalSpy done(card, &ReceiptCard::pdfActionFinished);
        QVERIFY(uiinput::click(card->findChild<QPushButton*>(QStringLiteral("exportButton"))));
        QTRY_COMPARE(done.count(), 1);
        auto* snack = card->window()->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        QVERIFY2(snack->text().startsWith(QStringLiteral("PDF error: ")), qPrintable(snack->text()));
        QVERIFY(!QFile::exists(dialogs->answer));
        QVERIFY(launcher->opened.isEmpty());
    }

    void cancelledSaveDoesNothing() {
        // An empty answer stands for a dialog closed without choosing a file.
        dialogs->answer.clear();
        ReceiptCard* card = openCard(js("{'name':'Ali','type':'product','amount':10}"));
        QVERIFY(card);
        QSignalSpy done(card, &ReceiptCard::pdfActionFinished);
        QVERIFY(uiinput::click(card->findChild<QPushButton*>(QStringLiteral("exportButton"))));
        // The finished signal comes after a cancelled save too, just as after a failed one, so it
        // says that the action ended and not that it succeeded.
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(launcher->opened.isEmpty());
        QVERIFY(!card->window()->findChild<QLabel*>(QStringLiteral("snackBar")));
    }

    void printsOnA76mmRoll() {
        ReceiptCard* card = openCard(js("{'name':'Ali','serial':'S-7','type':'product','amount':10}"));
        QVERIFY(card);
        QSignalSpy done(card, &ReceiptCard::pdfActionFinished);
        QVERIFY(uiinput::click(card->findChild<QPushButton*>(QStringLiteral("printButton"))));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(printer->printed, 1);
        // 76 mm is 76 * 72 / 25.4 = 215.4 points, which rounds to 215. Comparing whole points
        // leaves room for a width that was converted from points.
        QCOMPARE(qRound(printer->format.widthMm * 72 / 25.4), 215);
        // The print job is named after the serial, while the exported file above took the
        // customer's name.
        QCOMPARE(printer->job, QStringLiteral("receipt_S-7"));
    }

    void nothingBeforeTheShopIsLoaded() {
        // Built directly, since openCard() would wait until loading is over. No event loop runs
        // before the next check, so the card is still loading there.
        ReceiptCard card(js("{'name':'Ali','type':'product','amount':10}"));
        QVERIFY(card.isLoading());
        auto print = card.printPdf();
        QCoro::waitFor(std::move(print));
        auto save = card.exportPdf();
        QCoro::waitFor(std::move(save));
        QCOMPARE(printer->printed, 0);
        QVERIFY(dialogs->caption.isEmpty());
    }

    void closeButtonClosesTheDialog() {
        ReceiptCard* card = openCard(js("{'name':'Ali','type':'product','amount':10}"));
        QVERIFY(card);
        // A QPointer turns null if closing deletes the dialog, so the check below can accept
        // either a deleted or a hidden one without touching freed memory.
        QPointer<QWidget> dialog = card->window();
        QVERIFY(uiinput::click(card->findChild<QPushButton*>(QStringLiteral("closeButton"))));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
};

QRD_TEST_MAIN(TestReceiptCard)
#include "test_receipt_card.moc"
