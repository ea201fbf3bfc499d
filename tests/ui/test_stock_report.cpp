// The stock financial report driven as a person drives it, offscreen, against the local backend
// with the clock at 13 December 2026: the periods and the dates they send, the custom range, the
// newest load winning, the money and percent texts, and the one-page A4 PDF handed to the printer.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/currency_provider.h"
#include "services/stock_report.h"
#include "support/inventory_paths.h"
#include "support/pdf_readback.h"
#include "support/recording_seams.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/inventory/stock_financial_report_screen.h"
#include "ui/shell/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QNetworkReply>
#include <QPdfWriter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Opens the report screen, works its period list, refresh and export buttons, and checks three
// results: the queries in the server's log, the texts on the cards, and the job given to a
// recording printer. init() fixes the clock, locale, language and printer, so dates and texts can
// be compared literally. auditQueries() returns the queries in the order they were logged; tests
// wait for its size to grow and then read the last one. answerWith() has to come before the load
// whose answer it replaces.
QStringList auditQueries(TestServer& server) {
    QStringList out;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path") == kFinancialAuditPath) out << json::dump(e["query"]);
    return out;
}

// Replaces the next audit answer with the given body, after an optional delay. It is set for one
// request only, so a test calls it again before every load it wants to shape. Returns false when
// the server does not accept the setting.
bool answerWith(TestServer& server, const Json& body, int delayMs = 0) {
    const Json fault{{"method", "GET"}, {"path", json::toStd(kFinancialAuditPath)}, {"status", 200}, {"body", body},
                     {"delay_ms", delayMs}, {"times", 1}};
    int st = 0;
    server.control("POST", QStringLiteral("faults"), json::dumpBytes(fault), &st);
    return st == 200;
}

QString cardValue(QWidget* s, const char* name) {
    auto* card = s->findChild<QWidget*>(QString::fromLatin1(name));
    auto* v = card ? card->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return v ? v->text() : QStringLiteral("<none>");
}

} // namespace

class TestStockReport : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;
    Navigator* nav = nullptr;
    // Not owned: it points into the print service that init() hands to the seams, and init()
    // renews it for each test.
    RecordingPrint* printer = nullptr;
    QTemporaryDir tmp;

    // Returns null if the window does not become active or the first load does not end within ten
    // seconds. That first load already leaves one query in the log, so the tests count from 1.
    StockFinancialReportScreen* open() {
        nav = new Navigator;
        nav->resize(1280, 800);
        auto* s = new StockFinancialReportScreen;
        nav->push(s);
        nav->show();
        if (!QTest::qWaitForWindowActive(nav)) return nullptr;
        if (!QTest::qWaitFor([s] { return !s->isLoading(); }, 10000)) return nullptr;
        // Clicks go to positions in the window, so the layout that follows the load has to be
        // finished first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return s;
    }

    // Picks a period in the drop-down as a person does.
    void choose(StockFinancialReportScreen* s, const QString& value) {
        QComboBox* box = s->periodChoice();
        QVERIFY(uiinput::click(box));
        // The list must be on screen before the position of a row in it means anything.
        QTRY_VERIFY(box->view()->isVisible());
        // A combo box ignores a mouse release that comes within the double-click interval after a
        // press opened its list. Without this pause the click on the row could be swallowed and
        // the period would not change.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The row is found by the period's stored value, not by its text, so the translation does
        // not matter.
        const QModelIndex index = box->model()->index(box->findData(value), 0);
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the view around it.
        QVERIFY(uiinput::click(box->view()->viewport(), box->view()->visualRect(index).center()));
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("shop-1"));
        QVERIFY(fx->ready);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        CurrencyProvider::instance().reset();
        auto clock = std::make_unique<FakeClock>();
        // Every date expected in this class follows from this moment: the period bounds, the name
        // of the print job and the date line of the report.
        clock->current = QDateTime(QDate(2026, 12, 13), QTime(15, 0));
        seams::setClock(std::move(clock));
        auto p = std::make_unique<RecordingPrint>();
        // Taken before the move below, after which p is empty.
        printer = p.get();
        seams::setPrintService(std::move(p));
        // Grouping as in "1,234,568" and the English texts compared below depend on the locale and
        // language set here, not on the machine that runs the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // The window goes before the backend its screen talks to. The default locale is process-wide,
    // so US English is not left behind for whatever runs next.
    void cleanup() {
        delete nav;
        nav = nullptr;
        fx.reset();
        QLocale::setDefault(QLocale::c());
    }

    void moneyAndPercentTexts_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("percent");
        // Money is rounded to whole units and grouped; a percentage keeps one decimal and has no
        // grouping.
        QTest::newRow("grouped") << 1234567.6 << "₨ 1,234,568" << "1234567.6%";
        // The minus stands before the currency symbol here, unlike on the stock screen, where it
        // follows the symbol.
        QTest::newRow("negative") << -250.0 << "-₨ 250" << "-250.0%";
        QTest::newRow("one decimal") << 12.345 << "₨ 12" << "12.3%";
        QTest::newRow("zero") << 0.0 << "₨ 0" << "0.0%";
    }
    void moneyAndPercentTexts() {
        QFETCH(double, amount);
        QFETCH(QString, money);
        QFETCH(QString, percent);
        QCOMPARE(stockreport::money(amount, QStringLiteral("₨")), money);
        QCOMPARE(stockreport::percent(amount), percent);
    }

    void periodsSendTheirDates() {
        StockFinancialReportScreen* s = open();
        QVERIFY(s);
        // The period at opening covers everything: the query names the shop and no dates, and the
        // label has no dates in brackets.
        QCOMPARE(auditQueries(server), QStringList{R"({"user_id":"shop-1"})"});
        QVERIFY(!s->periodLabel()->text().contains(QLatin1Char('(')));

        // The start is today minus seven days, 13 − 7 = 6 December, and today is included, so the
        // range touches eight calendar days.
        choose(s, stockreport::kLast7Days);
        QTRY_COMPARE(auditQueries(server).size(), 2);
        QCOMPARE(auditQueries(server).last(),
                 QStringLiteral(R"({"user_id":"shop-1","start_date":"2026-12-06","end_date":"2026-12-13"})"));
        QVERIFY2(s->periodLabel()->text().endsWith(QStringLiteral("(2026-12-06 to 2026-12-13)")),
                 qPrintable(s->periodLabel()->text()));
        QTRY_VERIFY(!s->isLoading());

        // Runs from the first of the month to today, not to the end of the month.
        choose(s, stockreport::kThisMonth);
        QTRY_COMPARE(auditQueries(server).size(), 3);
        QCOMPARE(auditQueries(server).last(),
                 QStringLiteral(R"({"user_id":"shop-1","start_date":"2026-12-01","end_date":"2026-12-13"})"));
        QTRY_VERIFY(!s->isLoading());

        // A cancelled custom range sends nothing and keeps the period.
        choose(s, stockreport::kCustomRange);
        CustomRangeDialog* d = nullptr;
        // The dialog is a window of its own and may appear a little after the click, so the search
        // is repeated until it is found.
        QTRY_VERIFY((d = topLevel<CustomRangeDialog>()) != nullptr);
        QCOMPARE(d->from(), QDate(2026, 12, 1)); // the current dates
        QCOMPARE(d->to(), QDate(2026, 12, 13));
        QVERIFY(uiinput::click(d->cancelButton()));
        QTRY_VERIFY(!topLevel<CustomRangeDialog>());
        // That nothing is sent cannot be waited for; the pause gives an unwanted request time to
        // reach the log before the count.
        QTest::qWait(100);
        QCOMPARE(auditQueries(server).size(), 3);
        QCOMPARE(s->selectedPeriod(), stockreport::kThisMonth);
        // The drop-down stood on Custom Range while the dialog was open, so it has to go back
        // together with the period.
        QCOMPARE(s->periodChoice()->currentData().toString(), stockreport::kThisMonth);

        // Applied, a from date after the to date goes out unchanged.
        choose(s, stockreport::kCustomRange);
        QTRY_VERIFY((d = topLevel<CustomRangeDialog>()) != nullptr);
        QVERIFY(uiinput::click(d->chip(QStringLiteral("yesterday"))));
        QVERIFY(d->chip(QStringLiteral("yesterday"))->isChecked());
        QVERIFY(!d->chip(QStringLiteral("today"))->isChecked());
        // The chip moves the range to the day before the clock's date. It sets both ends, so the
        // query below starts and ends on 12 December.
        QCOMPARE(d->from(), QDate(2026, 12, 12));
        QVERIFY(uiinput::click(d->applyButton()));
        QTRY_COMPARE(auditQueries(server).size(), 4);
        QCOMPARE(auditQueries(server).last(),
                 QStringLiteral(R"({"user_id":"shop-1","start_date":"2026-12-12","end_date":"2026-12-12"})"));
        QVERIFY(s->periodLabel()->text().contains(QStringLiteral("Custom Range (2026-12-12 to 2026-12-12)")));
    }

    // Days between 1 January 2020 and 1 January 2030 are kept and others move to the nearer bound.
    // The upper bound is the first day of 2030, so 1 May 2031 gives 1 January 2030 and not 31
    // December.
    void pickerOpensAtTheNearestBound_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("start");
        QTest::newRow("inside") << QDate(2026, 12, 13) << QDate(2026, 12, 13);
        QTest::newRow("before") << QDate(2019, 12, 25) << QDate(2020, 1, 1);
        QTest::newRow("after") << QDate(2031, 5, 1) << QDate(2030, 1, 1);
    }
    void pickerOpensAtTheNearestBound() {
        QFETCH(QDate, day);
        QFETCH(QDate, start);
        QCOMPARE(CustomRangeDialog::pickerStart(day), start);
    }

    void newestLoadWins() {
        // Set before the screen opens, because opening it already sends the first request.
        QVERIFY(answerWith(server, Json{{"totalInvestment", 100}}));
        StockFinancialReportScreen* s = open();
        QVERIFY(s);
        QCOMPARE(cardValue(s, "lockedCapitalCard"), QStringLiteral("₨ 100"));
        // The first refresh answers late; a second one, sent meanwhile, answers at once.
        QVERIFY(answerWith(server, Json{{"totalInvestment", 111}}, 800));
        QVERIFY(uiinput::click(s->refreshButton()));
        // The first refresh has to be at the server, holding the slow answer 111, before 222 is
        // set; otherwise the two answers could go to the wrong requests.
        QTRY_COMPARE(auditQueries(server).size(), 2);
        QVERIFY(answerWith(server, Json{{"totalInvestment", 222}, {"lowStockAlerts", 1}}));
        QVERIFY(uiinput::click(s->refreshButton()));
        // Loading ends with the newest request, although the older one is still unanswered.
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(cardValue(s, "lockedCapitalCard"), QStringLiteral("₨ 222"));
        QTest::qWait(1200); // the late answer arrives, and is dropped
        QCOMPARE(cardValue(s, "lockedCapitalCard"), QStringLiteral("₨ 222"));
        // Low stock 1, dead 0: the notice; the table's four rows.
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("stockNotice")));
        auto* table = s->findChild<QTableWidget*>(QStringLiteral("categoryTable"));
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->item(3, 0)->text(), QStringLiteral("Accessories & Products"));
    }

    void exportsOnePageOfA4() {
        Preferences::instance().setString(QLatin1String(prefkeys::shopName), QStringLiteral("Vision Point"));
        StockFinancialReportScreen* s = open();
        QVERIFY(s);
        // Connected before the click so that no signal can be missed.
        QSignalSpy done(s, &StockFinancialReportScreen::exportFinished);
        QVERIFY(uiinput::click(s->exportButton()));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(printer->printed, 1);
        QCOMPARE(printer->job, QStringLiteral("Stock_Realized_Financial_Report_20261213.pdf"));
        QCOMPARE(printer->format.widthMm, 210.0);
        QCOMPARE(printer->format.heightMm, 297.0);
        // Plays the recorded paint callback into a PDF file. The writer is destroyed when the
        // lambda returns, so the file is complete before it is read back.
        const auto paintTo = [&](const QString& path) {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::A5)); // what the dialog offers does not matter
            return printer->paint(&writer);
        };
        const QString allTime = tmp.filePath(QStringLiteral("all.pdf"));
        QVERIFY(paintTo(allTime));
        pdfcheck::PdfFacts facts = pdfcheck::readBack(allTime);
        QCOMPARE(facts.pages, 1);
        // A4 in points of 1/72 inch: 210 / 25.4 × 72 ≈ 595 and 297 / 25.4 × 72 ≈ 842. The writer
        // was set to A5, so this size must come from the report.
        QCOMPARE(facts.size, QStringLiteral("595 x 842"));
        QVERIFY(pdfcheck::run(QStringLiteral("pdfinfo"), {allTime}).contains(QStringLiteral("(A4)")));
        const QString text = pdfcheck::readable(facts.text);
        for (const char* expected : {"Vision Point", "All Time (Complete History)", "Date: 13/12/2026 15:00", "Page 1 of 1",
                                     "0 units", "0.0%", "Accessories &"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        // The shop's currency symbol is drawn (pdftotext gives it back as written).
        QVERIFY2(facts.text.contains(QStringLiteral("₨")), qPrintable(facts.text));
        // No stored contact number: the label alone; no address: no address line.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Contact: *\\n"))));

        // Last 7 Days: the dates of the period in the header.
        choose(s, stockreport::kLast7Days);
        // Waits for the request to be sent, not for its answer; an export pressed now waits for
        // the load, as the next test shows.
        QTRY_COMPARE(auditQueries(server).size(), 2);
        QVERIFY(uiinput::click(s->exportButton()));
        QTRY_COMPARE(done.size(), 2);
        const QString week = tmp.filePath(QStringLiteral("week.pdf"));
        QVERIFY(paintTo(week));
        // The report prints day/month/year, while the query for the same period has 2026-12-06.
        QVERIFY(pdfcheck::readable(pdfcheck::readBack(week).text).contains(QStringLiteral("06/12/2026 to 13/12/2026")));
        QVERIFY(!snack(s));

        // A printer that fails: a red snack bar, and the screen stays usable.
        printer->painterFails = true;
        QVERIFY(uiinput::click(s->exportButton()));
        // exportFinished also comes after a failed export: it tells that the export ended, not
        // that it succeeded.
        QTRY_COMPARE(done.size(), 3);
        QTRY_VERIFY(snack(s));
        QVERIFY(snack(s)->text().startsWith(QStringLiteral("The report could not be exported: ")));
        QVERIFY(snack(s)->styleSheet().contains(QStringLiteral("#c62828")));
        QVERIFY(s->exportButton()->isEnabled());
    }

    // Export pressed while the figures load waits for that load: it prints once, with its figures;
    // a load that replaces it (a refresh) cancels it. Loads that end before the event loop runs
    // again (two refreshes with no shop to ask for, each failing at once) wake the waiting export
    // once, never again after it ended.
    void exportPressedDuringALoadWaitsForIt() {
        StockFinancialReportScreen* s = open();
        QVERIFY(s);
        QSignalSpy done(s, &StockFinancialReportScreen::exportFinished);
        // The long delay keeps the load running while export is pressed.
        QVERIFY(answerWith(server, Json{{"totalInvestment", 333}}, 3000));
        QVERIFY(uiinput::click(s->refreshButton()));
        // Checked without waiting: the click must set the loading state before it returns, or the
        // export below would not meet a running load.
        QVERIFY(s->isLoading());
        QVERIFY(uiinput::click(s->exportButton()));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(printer->printed, 1);
        // The export ended only after the delayed answer, so the figures were in place when it
        // printed.
        QCOMPARE(cardValue(s, "lockedCapitalCard"), QStringLiteral("₨ 333"));

        QVERIFY(answerWith(server, Json{{"totalInvestment", 444}}, 3000));
        QVERIFY(uiinput::click(s->refreshButton()));
        QVERIFY(s->isLoading());
        QVERIFY(uiinput::click(s->exportButton()));
        // With the shop gone, each of the two refreshes below ends at once without waiting for an
        // answer, and both replace the load the export waits for.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QString());
        // Called directly and not clicked, so that no event is handled between the two and the
        // waiting export cannot run in the middle.
        s->_refreshReport();
        s->_refreshReport();
        QVERIFY(!s->isLoading());
        // The stalled answer comes and is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(ApiService::instance().findChildren<QNetworkReply*>().isEmpty(), 60000);
        // Lets whatever the late answer set off run before the counts are taken.
        QCoreApplication::processEvents();
        // Both counts stay where the first export left them: a cancelled export neither prints nor
        // emits exportFinished.
        QCOMPARE(done.size(), 1);
        QCOMPARE(printer->printed, 1);

        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        QVERIFY(uiinput::click(s->refreshButton()));
        QTRY_VERIFY(!s->isLoading());
        QVERIFY(uiinput::click(s->exportButton()));
        // Goes from 1 to 2, so the cancelled export added nothing and does not block a later one.
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(printer->printed, 2);
    }
};

QRD_TEST_MAIN(TestStockReport)
#include "test_stock_report.moc"
