// The spectacle-lens list driven as a person drives it, offscreen, against the local backend:
// the query of every load, the debounced search, a late older answer that must not win, paging
// and sorting, the row actions (stock, delete), the bulk deletion online and with the server
// stopped, the CSV export, the table's texts and model, the details dialog and the import
// wizard with its report.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/app_fixture.h"
#include "support/inventory_paths.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/inventory/lens/lens_view_dialog.h"
#include "ui/inventory/lens/update_lens_stock_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Requests of a method under a path, each as "path?{query as JSON}".
QStringList pathsAndQueries(TestServer& s, const char* method, const QString& pathStart) {
    // The query is dumped as compact JSON, so an expected entry reads
    // /api/inventory/lens/l01?{"user_id":"u1"}. Comparing whole entries checks the path, the query
    // and the order of the requests together.
    QStringList out;
    for (const Json& e : requests(s, QLatin1String(method), pathStart))
        out << json::text(e, "path") + QLatin1Char('?') + json::dump(e["query"]);
    return out;
}

// Stands in for the system's file choosers. It answers at once with the path a test has set and
// notes what it was asked. An empty path plays the user who cancels.
class ImportExportDialogs : public seams::FileDialogs {
public:
    QString savePath;
    QString openPath;
    // Gains one entry per chooser opened, for saving or opening alike, so its size tells whether
    // and how often the screen asked.
    QStringList captions;
    QString suggested;
    QCoro::Task<QString> saveFile(const QString& caption, const QString& suggestedPath, const QString&) override {
        captions << caption;
        suggested = suggestedPath;
        const QString chosen = savePath; // co_return moves out of a member
        co_return chosen;
    }
    QCoro::Task<QStringList> openFiles(const QString& caption, const QString&, bool) override {
        captions << caption;
        // An empty openPath becomes an empty list, not a list holding an empty name, so a
        // cancelled choice yields no entries.
        co_return openPath.isEmpty() ? QStringList{} : QStringList{openPath};
    }
};

} // namespace

// One server process serves the whole run. Before each test init wipes its data and builds a new
// fixture, sign-in, timers and dialogs. A test then seeds lenses through the API, calls open(),
// drives the widgets with mouse and keys, and checks both what the screen shows and what the
// server logged.
class TestLensListScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Made in init and dropped at the end of cleanup, after the widgets, so no leftover window
    // outlives the fixture it was opened under.
    std::unique_ptr<AppFixture> fx;
    // Replaces real waiting: a debounce started by typing stays pending until the test calls
    // fireAll, which also returns how many timers it fired.
    ManualTimers* timers = nullptr;
    // A plain view of the object that setDialogs takes over in init. It is set anew for each test,
    // so captions and paths from an earlier test do not carry over.
    ImportExportDialogs* dialogs = nullptr;

    // Takes the record by value so that the owner can be added without touching the caller's copy.
    // The owner is u1, the same user the screen asks for. A failed check returns from this helper
    // only: the test is marked failed, but its body runs on.
    void add(Json record) {
        record["user_id"] = "u1";
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                                                                         std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // n lenses, the newest last (l00 is the oldest); quantities 0, 1, 2, ...
    void seed(int n) {
        // The values follow from i, and the tests count on them. For i = 1: l01, Zeiss, Single
        // Vision, +0.25, quantity 1. For i = 4: l04, essilor, Single Vision, -1.00, quantity 4,
        // the sign being minus at multiples of four. The minute of created_at is i too, so n must
        // stay at 60 or below for valid times.
        for (int i = 0; i < n; ++i)
            add(Json{{"id", QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                     {"brand", i % 2 ? "Zeiss" : "essilor"},
                     {"type", i % 3 ? "Single Vision" : "Bifocal"},
                     {"sph", QStringLiteral("%1%2").arg(i % 4 ? "+" : "-").arg(0.25 * i, 0, 'f', 2).toStdString()},
                     {"cyl", "-0.50"},
                     {"quantity", i},
                     {"price", 1000.5 + i},
                     {"created_at", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    }
    // Hands back the screen once its opening load is over, so the log then holds that one list
    // request and later counts start from 1. It returns null when the window is not exposed or the
    // load takes over ten seconds, which is why callers check the result before using it.
    std::unique_ptr<LensListScreen> open() {
        auto screen = std::make_unique<LensListScreen>();
        screen->resize(1366, 800);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        LensListScreen* raw = screen.get();
        if (!QTest::qWaitFor([raw] { return !raw->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Use it after the expected request has been seen in the log. Called straight after a click it
    // could pass before the new load has begun, and the test would read the old rows.
    void waitIdle(LensListScreen& s) { QTRY_VERIFY(!s.isLoading()); }

private slots:
    // A failure here makes Qt Test skip the test functions altogether, so none of them runs
    // without a server.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // The test that stops the server starts it again only on its last line. If it fails
        // earlier, this start keeps the following tests from failing with it.
        if (!server.isRunning()) QVERIFY(server.start());
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // The language is pinned to English because some expectations are literal, such as "2
        // lenses selected", while others go through trKey and would follow any table.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u1"));
        // The id has to match the one add() writes into the records; the expected list queries
        // begin with user_id=u1 for the same reason.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        // Installed before a test builds its screen, so that the search field's debounce runs on
        // these timers from the start.
        timers = ManualTimers::install();
        auto d = std::make_unique<ImportExportDialogs>();
        // The pointer is taken before the move, as the unique_ptr is empty afterwards.
        dialogs = d.get();
        seams::setDialogs(std::move(d));
    }
    void cleanup() {
        // A test that failed halfway may leave a dialog open, and the next test's topLevel lookup
        // could pick it up. deleteLater alone would wait for an event loop, so the posted
        // deletions are delivered right here, while the fixture still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        signOutCredentials();
        fx.reset();
    }

    void openingAsksForTheNewestTen() {
        seed(3);
        auto s = open();
        QVERIFY(s);
        // The whole query is compared, so empty filters are expected to be sent as empty
        // parameters, not left out. Pages count from 1 in the query but from 0 in the screen's
        // state.
        QCOMPARE(queryTexts(server, "GET", kLensPath), QStringList{QStringLiteral(
                                   "user_id=u1&page=1&limit=10&q=&brand=&type=&sortBy=created_at&sortDir=desc")});
        QCOMPARE(s->total(), 3);
        QCOMPARE(s->rows().front().id, QStringLiteral("l02"));
        // The options of the page, "All ..." first, the rest by character code.
        QStringList brands;
        for (int i = 0; i < s->brandBox()->count(); ++i) brands << s->brandBox()->itemText(i);
        // Three lenses give two brands, as l00 and l02 share one. Zeiss comes before essilor
        // because the code of Z is 90 and that of e is 101; a sort that ignores case would turn
        // them round.
        QCOMPARE(brands, (QStringList{trKey("all_brands"), "Zeiss", "essilor"}));
        QCOMPARE(s->typeBox()->currentText(), trKey("all_types"));
        // Choosing a brand loads page 0 with it.
        clickAt(s->brandBox());
        // Lets the double-click interval pass after the click that opens the list before any key
        // is sent. Down then moves from the "All ..." entry to Zeiss, and Return chooses it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        uiinput::keyClick(s->brandBox(), Qt::Key_Down);
        uiinput::keyClick(s->brandBox(), Qt::Key_Return);
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 2);
        QVERIFY2(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("&brand=Zeiss&type=&")), qPrintable(queryTexts(server, "GET", kLensPath).last()));
        waitIdle(*s);
        // Of l00 to l02 only l01 is a Zeiss, the brand of the odd numbers.
        QCOMPARE(s->total(), 1);
    }

    void searchWaitsForThreeCharacters() {
        seed(6);
        auto s = open();
        QVERIFY(s);
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("+0")));
        QCOMPARE(timers->activeCount(), 0); // two characters ask for nothing
        uiinput::typeText(s->searchField(), QStringLiteral(".25"));
        QCOMPARE(timers->activeWait(), 600ms);
        // The third character has started the timer but not fired it, so the log still holds the
        // opening load alone.
        QCOMPARE(queryTexts(server, "GET", kLensPath).size(), 1);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 2);
        // "+0.25" arrives as "+0.25", not " 0.25".
        QVERIFY2(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("&q=+0.25&")), qPrintable(queryTexts(server, "GET", kLensPath).last()));
        waitIdle(*s);
        // The six powers are -0.00, +0.25, +0.50, +0.75, -1.00 and +1.25, so the text "+0.25" fits
        // l01 alone.
        QCOMPARE(s->total(), 1);
        QCOMPARE(s->rows().front().id, QStringLiteral("l01"));
        // Emptying the field must also start the timer, although nothing is shorter than three
        // characters: otherwise the list would stay filtered by a search that is no longer there.
        uiinput::keyClick(s->searchField(), Qt::Key_A, Qt::ControlModifier);
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 3);
        QVERIFY(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("&q=&")));
    }

    void aLateOlderAnswerDoesNotWin() {
        seed(4);
        // The opening load's answer comes late; the search typed meanwhile answers first.
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/inventory/lens"), 0, 700, false, 1));
        // The screen is built by hand here because open() waits until loading is over, and by then
        // the delayed answer would already have arrived.
        auto screen = std::make_unique<LensListScreen>();
        screen->resize(1366, 800);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QVERIFY(screen->isLoading());
        QVERIFY(uiinput::typeInto(screen->searchField(), QStringLiteral("zei")));
        QCOMPARE(timers->fireAll(), 1);
        // "zei" fits the Zeiss lenses l01 and l03, while the unfiltered opening load would give 4.
        // The total therefore tells which of the two answers is on show.
        QTRY_COMPARE(screen->total(), 2);
        QVERIFY(!screen->isLoading());
        // The first answer lands in the read cache once it has come; the screen drops it.
        const QString firstKey = QStringLiteral("http_cache_") + server.baseUrl() + QStringLiteral("/api/inventory/lens_") +
                                 QStringLiteral(R"({"user_id":"u1","page":"1","limit":"10","q":"","brand":"","type":"","sortBy":"created_at","sortDir":"desc"})");
        // This wait is what makes the test mean something: without it the checks below could run
        // before the late answer exists. The key spells out the opening query parameter by
        // parameter, so a change to that query has to be repeated in the key or the wait times
        // out.
        QTRY_VERIFY_WITH_TIMEOUT(!Preferences::instance().stringOr(firstKey).isEmpty(), 5000);
        // Gives handlers still queued for the late answer a chance to run before the total is read
        // again.
        QCoreApplication::processEvents();
        QCOMPARE(screen->total(), 2);
        QCOMPARE(screen->rows().size(), std::size_t(2));
        QVERIFY(!screen->isLoading());
    }

    void pagingAndSortingKeepThePage() {
        seed(23);
        auto s = open();
        QVERIFY(s);
        PagerBar* pager = s->table()->pager();
        QCOMPARE(pager->showingLabel()->text(), trKey("showing_pagination", {{"first", "1"}, {"last", "10"}, {"total", "23"}}));
        // Neither this click nor the one after the last page is checked on the spot. An extra
        // request from either would show up in the list of pages compared further down.
        clickAt(pager->prevButton()); // nothing before the first page
        clickAt(pager->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 1);
        waitIdle(*s);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 2);
        waitIdle(*s);
        // Page index 2 at ten a page starts at 2 * 10 + 1 = 21 and ends at the total, 23, not at
        // 30.
        QCOMPARE(s->table()->pager()->showingLabel()->text(),
                 trKey("showing_pagination", {{"first", "21"}, {"last", "23"}, {"total", "23"}}));
        QCOMPARE(s->table()->pager()->pageChip()->text(), trKey("page_badge", {{"page", "3"}}));
        clickAt(s->table()->pager()->nextButton()); // nothing after the last page
        QStringList pages;
        // Field 1 of the query split at "&" is the page parameter, field 0 being user_id.
        for (const QString& q : queryTexts(server, "GET", kLensPath)) pages << q.section(QLatin1Char('&'), 1, 1);
        QCOMPARE(pages, (QStringList{"page=1", "page=2", "page=3"}));
        // The stock header sorts by quantity, ascending first, then descending; the page stays.
        pressHeader(s->table()->view(), 5 + 1);
        // The log is polled before waitIdle so that the sorted load is known to have started.
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 4);
        QCOMPARE(queryTexts(server, "GET", kLensPath).last(),
                 QStringLiteral("user_id=u1&page=3&limit=10&q=&brand=&type=&sortBy=quantity&sortDir=asc"));
        waitIdle(*s);
        // Quantities run from 0 to 22, so in ascending order the third page begins with the 21st
        // value, 20. Had the sort jumped back to the first page, this would be 0.
        QCOMPARE(s->rows().front().quantity, 20);
        pressHeader(s->table()->view(), 5 + 1);
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 5);
        QVERIFY(queryTexts(server, "GET", kLensPath).last().endsWith(QStringLiteral("sortBy=quantity&sortDir=desc")));
        QVERIFY(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("page=3&")));
        waitIdle(*s);
        QCOMPARE(s->table()->view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        // A page size of 20 goes back to the first page.
        QComboBox* sizes = s->table()->pager()->sizeBox();
        clickAt(sizes);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        uiinput::keyClick(sizes, Qt::Key_Down);
        uiinput::keyClick(sizes, Qt::Key_Return);
        // Page 3 would not exist with 23 lenses at twenty a page, so a new page size has to go
        // with a reset of the page, unlike a new sort.
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 6);
        QVERIFY(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("page=1&limit=20&")));
    }

    void bulkDeleteOverTwoPages() {
        seed(12);
        auto s = open();
        QVERIFY(s);
        // Newest first, the first page runs from l11 to l02 and the second holds l01 and l00, so
        // the ticks fall on l11 and l01.
        const QString first = s->rows().front().id;
        tick(s->table()->view(), 0);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 1);
        waitIdle(*s);
        const QString second = s->rows().front().id;
        tick(s->table()->view(), 0);
        // Ticks survive a change of page and keep the order in which they were made; the delete
        // requests below are expected in that same order.
        QCOMPARE(s->selectedIds(), (QStringList{first, second}));
        QVERIFY(s->selectionBar()->isVisible());
        QCOMPARE(s->selectionLabel()->text(), QStringLiteral("2 lenses selected"));
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        // The assignment sits inside the retried condition, so the lookup is repeated until the
        // dialog is up and the pointer is set by the time the macro passes.
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_selected_lenses_confirm", {{"count", "2"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("deleted_multiple_lenses_success", {{"count", "2"}}));
        // The bulk deletion is one request per lens, each carrying the owner's id, not a single
        // request with a list of ids.
        QCOMPARE(pathsAndQueries(server, "DELETE", QStringLiteral("/api/inventory/lens/")),
                 (QStringList{QStringLiteral("/api/inventory/lens/") + first + QStringLiteral(R"(?{"user_id":"u1"})"),
                              QStringLiteral("/api/inventory/lens/") + second + QStringLiteral(R"(?{"user_id":"u1"})")}));
        QTRY_VERIFY(s->selectedIds().isEmpty());
        waitIdle(*s);
        QCOMPARE(s->total(), 10);
        // The reload asks again for the page that was on show when the deletion was confirmed.
        QVERIFY(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("page=2&")));
        QVERIFY(!s->selectionBar()->isVisible());
    }

    void bulkDeleteWithTheServerStopped() {
        seed(3);
        auto s = open();
        QVERIFY(s);
        tick(s->table()->view(), 0);
        tick(s->table()->view(), 1);
        server.stop();
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        clickAt(dialog->confirmButton());
        // Eight seconds instead of the macro's usual five, as both deletions must have failed
        // before the message appears. Only the start is compared here because the reason follows
        // it in the same text.
        QTRY_VERIFY_WITH_TIMEOUT(snackText(s.get()).startsWith(trKey("bulk_delete_incomplete", {{"failed", "2"}, {"total", "2"}})), 8000);
        QVERIFY(snackText(s.get()).contains(trKey("delete_needs_connection")));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#c62828"));
        waitIdle(*s);
        // Nothing was deleted: the page comes back from the read cache, and the selection stays.
        QCOMPARE(s->rows().size(), std::size_t(3));
        QCOMPARE(s->selectedIds().size(), 2);
        // Deletions do not go into the offline write queue, unlike the stock change in
        // stockChangeFromTheRow, which leaves one entry there.
        QCOMPARE(SyncService::getQueueLength(), 0);
        QVERIFY(server.start());
    }

    void stockChangeFromTheRow() {
        seed(7);
        auto s = open();
        QVERIFY(s);
        QCOMPARE(s->rows().front().quantity, 6);
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        UpdateLensStockDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<UpdateLensStockDialog>()));
        // The number typed is a change, not the new stock: the newest of seven lenses has 6, and
        // adding 4 gives the 10 named in the message.
        QVERIFY(uiinput::typeInto(d->quantityEdit(), QStringLiteral("4"), true));
        clickAt(d->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("stock_updated_to", {{"qty", "10"}}));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#1b5e20"));
        // A second list request shows that the new quantity comes from the server and is not just
        // written into the row.
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 2);
        waitIdle(*s);
        QCOMPARE(s->rows().front().quantity, 10);

        // Offline: kept in the write queue and said so in orange, not reported as failed.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens/adjust-stock"), 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        QTRY_VERIFY((d = topLevel<UpdateLensStockDialog>()));
        clickAt(d->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("stock_change_queued"));
        server.control("DELETE", QStringLiteral("faults"));
        // The message colours tell three outcomes apart: green for a change that was made, orange
        // for one waiting in the queue, red for one that failed.
        QCOMPARE(snackColour(s.get()), QStringLiteral("#ef6c00"));
        QCOMPARE(SyncService::getQueueLength(), 1);
    }

    void aRefusedStockChangeIsRed() {
        seed(1);
        auto s = open();
        QVERIFY(s);
        // Another desk deleted the lens meanwhile.
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("DELETE"), QStringLiteral("/api/inventory/lens/l00"),
                                                            std::nullopt, std::nullopt)).status, 200);
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        UpdateLensStockDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<UpdateLensStockDialog>()));
        clickAt(d->confirmButton());
        // The reason inside the message is the server's own text, passed through. An answer that
        // refuses the change is a failure, and only a lost connection leads to the queue.
        QTRY_COMPARE(snackText(s.get()), trKey("stock_update_failed", {{"error", "Lens not found"}}));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#c62828"));
        QCOMPARE(queryTexts(server, "GET", kLensPath).size(), 1); // no reload
    }

    void singleDeleteOfflineKeepsTheRow() {
        seed(2);
        auto s = open();
        QVERIFY(s);
        const QString id = s->rows().front().id;
        // The fault names this lens's own path and stays in force until it is removed below;
        // without that removal the second attempt would fail as well.
        QVERIFY(server.fault(QStringLiteral("DELETE"), QStringLiteral("/api/inventory/lens/") + id, 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_lens_confirm"));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("delete_needs_connection"));
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#c62828"));
        QCOMPARE(s->table()->model()->rowCount(), 2);
        // With the connection back the same press deletes it, with the lens's own owner id.
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(s->total(), 1);
        // Only the last entry is compared, so it does not matter whether the failed first attempt
        // was logged too.
        QCOMPARE(pathsAndQueries(server, "DELETE", QStringLiteral("/api/inventory/lens/")).last(),
                 QStringLiteral("/api/inventory/lens/") + id + QStringLiteral(R"(?{"user_id":"u1"})"));
    }

    void exportWritesTheLoadedPage() {
        seed(2);
        // Dated February while the seeded lenses are from January, so it is the newest and becomes
        // the first line after the header.
        add(Json::parse("{\"id\":\"x\",\"brand\":\"=SUM(A1)\",\"type\":\"Bifocal\",\"sph\":\"+0.25\",\"cyl\":\"-1.50\",\"axis\":90,\n            \"quantity\":3,\"price\":100,\"created_at\":\"2026-02-01T00:00:00.000Z\"}"));
        auto s = open();
        QVERIFY(s);
        dialogs->savePath.clear();
        clickAt(s->exportButton());
        QTRY_COMPARE(dialogs->captions.size(), 1);
        QCOMPARE(dialogs->captions.front(), trKey("please_select_output_file"));
        QCOMPARE(dialogs->suggested, QStringLiteral("lens_inventory.csv"));
        // There is no event to wait for when nothing should happen, so a short pause gives an
        // unwanted message time to appear.
        QTest::qWait(50);
        QVERIFY(snackText(s.get()).isEmpty()); // cancelled: nothing written, nothing said

        dialogs->savePath = QDir(fx->dir()).filePath(QStringLiteral("out.csv"));
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s.get()), trKey("export_success", {{"path", dialogs->savePath}}));
        QFile f(dialogs->savePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        // Four parts are the header and three lenses. A line break after the last row would add an
        // empty fifth part.
        QCOMPARE(lines.size(), 4);
        // The brand starts with "=", so it gets a leading apostrophe and a spreadsheet shows it as
        // text instead of calculating it; the signed powers +0.25 and -1.50 stay as they are. The
        // whole numbers 90 and 100 for axis and price are written with a decimal, the quantity is
        // not, and absent values leave empty fields.
        QCOMPARE(lines[1], QStringLiteral("'=SUM(A1),Bifocal,+0.25,-1.50,90.0,,,3,,100.0,"));
    }

    void exportOfAnEmptyPage() {
        auto s = open();
        QVERIFY(s);
        QVERIFY(s->table()->showsEmptyPage());
        QCOMPARE(s->table()->emptyLabel()->text(), trKey("no_lenses_found"));
        // With no rows the screen answers before asking for a path, so the list of captions must
        // still be empty afterwards.
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("No lenses available to export."));
        QVERIFY(dialogs->captions.isEmpty());
    }

    void tableModelAndTexts() {
        add(Json::parse(R"({"id":"a","brand":"B","type":"T","sph":"1","quantity":5,"price":1234.5,"axis":90,
            "updated_at":"2026-03-05T23:30:00Z","created_at":"2026-01-02T00:00:00.000Z"})"));
        add(Json::parse(R"({"id":"b","type":"T","quantity":6,"created_at":"2026-01-01T00:00:00.000Z"})"));
        auto s = open();
        QVERIFY(s);
        RecordTableModel<LensModel>* m = s->table()->model();
        // Stays attached for the rest of the test and checks the model's signals and indexes while
        // the selection changes below; a broken rule is reported as a test failure.
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), trKey("brand_col").toUpper());
        QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("B"));
        QCOMPARE(m->index(1, 1).data().toString(), QStringLiteral("-"));
        // The power is stored as "1" and shown with a sign and two decimals.
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("+1.00"));
        QCOMPARE(m->index(0, 5).data().toString(), QStringLiteral("90.0"));
        QCOMPARE(m->index(1, 5).data().toString(), QStringLiteral("-"));
        // The quantities 5 and 6 sit on either side of the limit: five or fewer is coloured red
        // here, six is green.
        QCOMPARE(m->index(0, 6).data(RecordTableModelBase::BadgeColorRole).value<QColor>().name(), QStringLiteral("#d32f2f"));
        QCOMPARE(m->index(1, 6).data(RecordTableModelBase::BadgeColorRole).value<QColor>().name(), QStringLiteral("#388e3c"));
        // The table shows whole rupees with a thousands comma, so 1234.5 is rounded up to 1,235. A
        // missing price has its own mark, three dashes instead of the one used in other columns.
        QCOMPARE(m->index(0, 7).data().toString(), QStringLiteral("₨ 1,235"));
        QCOMPARE(m->index(1, 7).data().toString(), QStringLiteral("---"));
        // The date is that of updated_at, not created_at. At 23:30 UTC a shift to a zone an hour
        // ahead would already give the 6th, so the day must be taken as it was sent.
        QCOMPARE(m->index(0, 8).data().toString(), QStringLiteral("2026-03-05"));
        // The page's header box unticks only that page's rows.
        m->setSelected(QStringLiteral("elsewhere"), true);
        m->setPageSelected(true);
        // Ticking the page adds its rows after the id already selected, which belongs to no row of
        // this page.
        QCOMPARE(m->selectionOrder(), (QStringList{"elsewhere", "a", "b"}));
        QVERIFY(m->isPageSelected());
        m->setPageSelected(false);
        QCOMPARE(m->selectionOrder(), QStringList{"elsewhere"});
        // The other lists' option: unticking empties the whole selection.
        m->setPageSelected(true);
        // From here the same call that kept "elsewhere" above must drop it as well.
        m->setUntickAll(RecordTableModelBase::UntickAll::WholeSelection);
        m->setPageSelected(false);
        QVERIFY(m->selectionOrder().isEmpty());
    }

    void detailsDialog() {
        const LensModel lens = LensModel::fromJson(Json::parse(
            R"({"id":"a","type":"Bifocal","sph":"-1.00","cyl":"0.5","axis":180,"add_power":2,"quantity":1,"price":1500,
                "coatings":["UV Blue","Hydrophobic UV","plain"],"created_at":"2026-03-05T10:00:00Z"})"));
        LensViewDialog d(lens, [] {}, false);
        QCOMPARE(d.badge()->text(), QStringLiteral("L"));
        // A missing brand gives the word Lens in the title. The second dialog below has a brand
        // that is present but empty; there the title starts with nothing, while its badge is still
        // L.
        QCOMPARE(d.titleLabel()->text(), QStringLiteral("Lens • Bifocal"));
        QVERIFY(!d.brandChip());
        QCOMPARE(d.grid()->rowCount(), 6);
        QCOMPARE(d.grid()->valueLabel(0, 0)->toolTip(), QStringLiteral("N/A"));
        QCOMPARE(d.grid()->valueLabel(1, 0)->toolTip(), QStringLiteral("N/A"));
        // The values are formatted by kind: the axis 180 gets one decimal, the addition 2 a plus
        // sign and two decimals, and the price two decimals without the table's thousands comma.
        QCOMPARE(d.grid()->valueLabel(2, 1)->toolTip(), QStringLiteral("180.0"));
        QCOMPARE(d.grid()->valueLabel(3, 0)->toolTip(), QStringLiteral("+2.00"));
        QCOMPARE(d.grid()->valueLabel(3, 1)->toolTip(), trKey("piece_count_label", {{"count", "1"}}));
        QCOMPARE(d.grid()->valueLabel(4, 0)->toolTip(), QStringLiteral("N/A"));
        QCOMPARE(d.grid()->valueLabel(4, 1)->toolTip(), QStringLiteral("₨ 1500.00"));
        QCOMPARE(d.coatingChips().size(), 3);
        // Both coatings contain "UV" but must differ in colour, so a rule looking at that word
        // alone would not pass.
        QVERIFY(d.coatingChips()[0]->styleSheet().contains(QStringLiteral("d50000")));
        QVERIFY(d.coatingChips()[1]->styleSheet().contains(QStringLiteral("43a047")));
        // U+2068 and U+2069 are invisible marks that isolate text direction. They are taken out
        // because the expected text has none; the date reads day first, so 5 March is 05-03-2026.
        QCOMPARE(d.addedTag()->text().remove(QChar(0x2068)).remove(QChar(0x2069)), trKey("added_label") + QStringLiteral("05-03-2026"));
        QVERIFY(LensViewDialog::isCompactFor(QSize(1366, 768)));
        QVERIFY(!LensViewDialog::isCompactFor(QSize(1920, 1080)));
        LensViewDialog branded(LensModel::fromJson(Json::parse(R"({"brand":"","type":"SV","quantity":2})")), [] {}, true);
        QCOMPARE(branded.badge()->text(), QStringLiteral("L"));
        QCOMPARE(branded.titleLabel()->text(), QStringLiteral(" • SV"));
        QVERIFY(!branded.coatingsHeading());
        QCOMPARE(branded.grid()->valueLabel(3, 1)->toolTip(), trKey("pieces_count_label", {{"count", "2"}}));
        QVERIFY(branded.maximumWidth() <= 480);
    }

    void importCancelledDoesNothing() {
        seed(1);
        auto s = open();
        QVERIFY(s);
        clickAt(s->importButton());
        BulkImportWizard* w = nullptr;
        QTRY_VERIFY((w = topLevel<BulkImportWizard>()));
        QCOMPARE(w->titleLabel()->text(), trKey("import_module_title", {{"module", "LENS"}}));
        dialogs->openPath.clear();
        clickAt(w->selectFileButton());
        QTRY_COMPARE(dialogs->captions.size(), 1);
        // The wizard closes by itself once the choice is cancelled, with no further press from the
        // user.
        QTRY_VERIFY(!topLevel<BulkImportWizard>());
        QTest::qWait(50);
        QVERIFY(requests(server, "POST", QStringLiteral("/api/inventory/bulk-import")).isEmpty());
        QVERIFY(!topLevel<ImportReportDialog>());
        QCOMPARE(queryTexts(server, "GET", kLensPath).size(), 1);
    }

    void importReloadsBeforeTheReportOpens() {
        seed(1);
        auto s = open();
        QVERIFY(s);
        QFile file(QDir(fx->dir()).filePath(QStringLiteral("filled.xlsx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content need not be a workbook, because the import request is answered by the
        // scripted reply below.
        file.write("not really a workbook");
        file.close();
        dialogs->openPath = file.fileName();
        Json faultBody = {{"method", "POST"}, {"path", "/api/inventory/bulk-import"}, {"status", 200}, {"times", 1},
                          {"body", Json::parse(R"({"successCount":12,"failedCount":0,"failures":[]})")}};
        int status = 0;
        server.control("POST", QStringLiteral("faults"), QByteArray::fromStdString(faultBody.dump()), &status);
        // Checked here because a fault the server did not accept would leave the import to its
        // normal handling, and the failure would only surface later as a missing or different
        // report.
        QCOMPARE(status, 200);
        // Whether the list's reload had started when the report showed.
        bool loadingWhenShown = false;
        // Installed on the application, so it sees events of every widget and can read the loading
        // state at the very moment the report is shown. Checking after the report has been found
        // would be too late, as a quick reload could be over by then. It returns false so that the
        // events go on to their widgets.
        struct Watch : QObject {
            LensListScreen* screen;
            bool* seen;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show && qobject_cast<ImportReportDialog*>(o)) *seen = screen->isLoading();
                return false;
            }
        } watch;
        watch.screen = s.get();
        watch.seen = &loadingWhenShown;
        qApp->installEventFilter(&watch);
        clickAt(s->importButton());
        BulkImportWizard* w = nullptr;
        QTRY_VERIFY((w = topLevel<BulkImportWizard>()));
        clickAt(w->selectFileButton());
        ImportReportDialog* report = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((report = topLevel<ImportReportDialog>()), 8000);
        qApp->removeEventFilter(&watch);
        // True only if the reload was already running when the report appeared, so the list behind
        // the report is being renewed while the user reads it.
        QVERIFY(loadingWhenShown);
        QCOMPARE(report->addedLabel()->text(), trKey("items_added_success", {{"count", "12"}}));
        QVERIFY(report->showsNoErrorsBox());
        QCOMPARE(report->allPassedLabel()->text(), trKey("perfect_upload_msg"));
        QTRY_COMPARE(queryTexts(server, "GET", kLensPath).size(), 2);
        QVERIFY(queryTexts(server, "GET", kLensPath).last().contains(QStringLiteral("&page=1&")));
        clickAt(report->doneButton());
        QTRY_VERIFY(!topLevel<ImportReportDialog>());
    }

    void reportTable_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("noErrors");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("rows"); // badge|identifier|reason per failure; empty: the all-passed line
        // The refused column stays empty where noErrors is true, because the box then shows a
        // fixed text without a number.
        QTest::newRow("all passed") << "lens" << QByteArray(R"({"successCount":12,"failedCount":0,"failures":[]})") << "12"
                                    << true << "" << QStringList{};
        QTest::newRow("empty answer") << "frames" << QByteArray("{}") << "0" << true << "" << QStringList{};
        // The box and the rows are read from separate parts of the answer: failedCount decides the
        // box, the failures list decides the rows. Here the box says 3 while there are no rows to
        // show.
        QTest::newRow("count without list") << "contact_lens" << QByteArray(R"({"failedCount":3})") << "0" << false << "3"
                                            << QStringList{};
        // The opposite case: no failedCount, so the box reports no errors, yet two failures are
        // listed. The first keeps its own index 7. The second has none and gets its position plus
        // 2, so 1 + 2 = 3; its numeric identifier 9 becomes text.
        QTest::newRow("list without count")
            << "lens" << QByteArray(R"({"successCount":1,"failures":[{"index":7,"identifier":"AB","reason":"bad sph"},{"identifier":9}]})")
            << "1" << true << "" << QStringList{"7|AB|bad sph", "3|9|invalid_formatting_desc"};
        // An empty failure object is filled in entirely: row 0 + 2 = 2, a general name for the
        // item, and the reason text used for products, which differs from the one for lenses.
        QTest::newRow("products fallbacks") << "products" << QByteArray(R"({"failedCount":1,"failures":[{}]})") << "0" << false
                                            << "1" << QStringList{"2|unknown_item|invalid_formatting_error"};
    }
    void reportTable() {
        QFETCH(QString, module);
        QFETCH(QByteArray, answer);
        QFETCH(QString, added);
        QFETCH(bool, noErrors);
        QFETCH(QString, refused);
        QFETCH(QStringList, rows);
        // The member chosen by the module name supplies the texts that vary, such as the
        // all-passed line compared below.
        const BulkImportMember& member = BulkImportMember::of(module);
        ImportReportDialog d(member, BulkImportReport::fromJson(Json::parse(answer.toStdString())));
        // A count of one in the singular ("1 item added", "1 row rejected").
        QCOMPARE(d.addedLabel()->text(), trKey(added == "1" ? "items_added_success_one" : "items_added_success", {{"count", added}}));
        QCOMPARE(d.showsNoErrorsBox(), noErrors);
        QCOMPARE(d.refusedLabel()->text(),
                 noErrors ? trKey("no_errors_found")
                          : trKey(refused == "1" ? "items_rejected_errors_one" : "items_rejected_errors", {{"count", refused}}));
        if (rows.isEmpty()) {
            QVERIFY(d.allPassedLabel());
            QCOMPARE(d.allPassedLabel()->text(), trKey(member.allPassedKey));
            QVERIFY(d.failureRows().isEmpty());
            return;
        }
        QVERIFY(!d.allPassedLabel());
        QCOMPARE(d.failureRows().size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList parts = rows[i].split(QLatin1Char('|'));
            QCOMPARE(d.failureRows()[i][0]->text(), trKey("row_index_label", {{"index", parts[0]}}));
            // The data rows hold translation keys instead of finished texts, because Qt Test calls
            // the _data function before the init of its first row loads the English table.
            // Identifiers and reasons from the answer itself are compared as they are.
            const QString ident = parts[1] == QLatin1String("unknown_item") ? trKey("unknown_item") : parts[1];
            QCOMPARE(d.failureRows()[i][1]->text(), ident);
            const QString reason = parts[2].startsWith(QLatin1String("invalid_formatting")) ? trKey(parts[2]) : parts[2];
            QCOMPARE(d.failureRows()[i][2]->text(), reason);
        }
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source and
// not in a header; without it the class's meta-object would be undefined at link time.
QRD_TEST_MAIN(TestLensListScreen)
#include "test_lens_list_screen.moc"
