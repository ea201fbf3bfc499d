// The contact-lens list driven as a person drives it, offscreen, against the local backend: the
// query of every load, a load asked for while one runs, paging, sorting, the row actions (stock
// with its delta, two desks, offline; delete online and offline), the selection over pages, the
// bulk delete, the CSV export, the table's texts and the details dialog.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/inventory_paths.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/contact_lens/contact_lens_details_dialog.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/contact_lens/contact_lens_table.h"
#include "ui/inventory/contact_lens/update_contact_lens_stock_dialog.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Answers the file dialogs without showing one and notes what was asked. Neither coroutine waits
// for anything, so the answer is ready when the call returns. An empty savePath plays the part of
// a user who cancels.
class ExportDialogs : public seams::FileDialogs {
public:
    QString savePath;
    QStringList captions;
    QString suggested;
    QCoro::Task<QString> saveFile(const QString& caption, const QString& suggestedPath, const QString&) override {
        captions << caption;
        suggested = suggestedPath;
        const QString chosen = savePath;
        co_return chosen;
    }
    // The caption is noted here too, so an open dialog asked for by mistake would also show up in
    // the captions count.
    QCoro::Task<QStringList> openFiles(const QString& caption, const QString&, bool) override {
        captions << caption;
        co_return QStringList{};
    }
};

} // namespace

// Each test stores its records, opens a screen, works it with clicks and keys, then checks the
// widgets and the server's request log. The request counts are exact and start from the test's own
// first load, so every test needs an empty log and an empty stock at its start. The server is
// shared by the tests; the signed-in backend, the timers and the dialogs are set up afresh in
// init().
class TestContactLensListScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Rebuilt for every test and dropped in cleanup(), after the widgets.
    std::unique_ptr<SignedInBackend> fx;
    // Not freed here. Set again in init(), so a value kept from an earlier test must not be used.
    ManualTimers* timers = nullptr;
    // Only a view of the object that init() hands over to the dialogs seam. Tests use it to choose
    // savePath and to read the captions, and must not delete it.
    ExportDialogs* dialogs = nullptr;

    // Stores a record straight through the API, past the screen, and waits for the answer. A
    // failed check leaves only this helper: the failure is recorded, but the calling test runs on
    // to its own next check.
    void add(Json record) {
        record["user_id"] = "u1";
        const ApiResponse r =
            QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), kContactLensesPath, std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // n records, the newest last (c00 the oldest); quantities 0, 1, 2, ...
    void seed(int n) {
        // For example i = 5 gives c05, Acuvue (odd), Daily (5 % 3 is 2), sph -1.25, quantity 5,
        // price 1005.5, created at 10:05. Every third record from c00 on is Toric. The index is
        // also the minute of created_at, so n must stay at 60 or below.
        for (int i = 0; i < n; ++i)
            add(Json{{"id", QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                     {"brand", i % 2 ? "Acuvue" : "biofinity"},
                     {"lens_type", i % 3 ? "Daily" : "Toric"},
                     {"sph", QStringLiteral("-%1").arg(0.25 * i, 0, 'f', 2).toStdString()},
                     {"quantity", i},
                     {"price", 1000.5 + i},
                     {"created_at", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    }
    // Shows the screen and returns it once its first load is over. It returns null when the window
    // is not exposed or the load takes more than ten seconds, because QVERIFY needs a void
    // function; callers therefore check the pointer before they use it.
    std::unique_ptr<ContactLensListScreen> open(QSize size = QSize(1366, 800)) {
        auto screen = std::make_unique<ContactLensListScreen>();
        screen->resize(size);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        ContactLensListScreen* raw = screen.get();
        if (!QTest::qWaitFor([raw] { return !raw->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Removes `count` (or adds with a negative count) through the row's stock dialog.
    void changeStock(ContactLensListScreen& s, int row, int count) {
        // A count of 5 takes five away, -3 adds three. It returns once the dialog is gone; the row
        // and the snack may still be waiting for the answer, so callers poll for those.
        clickAction(s.table()->view(), row, QStringLiteral("stock"));
        UpdateContactLensStockDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<UpdateContactLensStockDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // The dialog starts out adding, so only a removal has to switch it over.
        if (count > 0) clickAt(d->removeButton());
        // The sign has already gone into the choice of button, so the field gets the bare number.
        // The last argument makes the text replace what the field holds instead of adding to it.
        QVERIFY(uiinput::typeInto(d->quantityEdit(), QString::number(std::abs(count)), true));
        clickAt(d->confirmButton());
        // Waiting for the close also keeps the next topLevel() search from finding this dialog
        // again.
        QTRY_VERIFY(!topLevel<UpdateContactLensStockDialog>());
    }
    // Passes at once when no load has begun yet. After an action that starts a load, tests
    // therefore first wait for the new request or the new page index, and only then call this.
    void waitIdle(ContactLensListScreen& s) { QTRY_VERIFY(!s.isLoading()); }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    // Runs before every test; when a check fails here, QtTest does not run the test itself.
    void init() {
        // One test stops the server. Should it fail before its own restart, the tests after it
        // would otherwise all run against a dead server.
        if (!server.isRunning()) QVERIFY(server.start());
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u1"));
        QVERIFY(fx->ready);
        // The screen loads nothing without this key, and one test removes it, so it is written
        // every time.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        // Back to English for every test: the drawing test may stop while Arabic is set, and
        // several checks compare English words.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        // From here on a timer fires only when the test calls fireAll(), so the search delay can
        // be checked without waiting for it.
        timers = ManualTimers::install();
        auto d = std::make_unique<ExportDialogs>();
        // The pointer has to be taken before the move, which leaves d empty.
        dialogs = d.get();
        seams::setDialogs(std::move(d));
    }
    void cleanup() {
        // Closes whatever a test left open, such as a dialog after a failed check. deleteLater()
        // alone would wait for the event loop, so the deferred deletions are sent by hand. They
        // must be done before the backend goes, or a widget could outlive the services it uses.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    // The id is removed before the screen opens, so the first load already lacks it. The refresh
    // click then asks once more, and still no request may go out.
    void withoutOwnerNothingLoads() {
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        auto s = open();
        QVERIFY(s);
        QCOMPARE(snackText(s.get()), trKey("user_id_not_found"));
        clickAt(s->refreshButton());
        // That nothing was sent cannot be polled for: the short wait gives a wrong request time to
        // reach the log.
        QTest::qWait(50);
        QVERIFY(queryTexts(server, "GET", kContactLensesPath).isEmpty());
        QVERIFY(s->table()->showsEmptyPage());
        // Not an empty stock: the list says why it holds nothing.
        QCOMPARE(s->table()->emptyLabel()->text(), NotLoaded::failed(trKey("user_id_not_found")).text());
    }

    // The keys in order; lens_type only when filtered, q only when not empty; a type change
    // with two characters typed sends them.
    void queriesOfTheLoads() {
        seed(6);
        auto s = open();
        QVERIFY(s);
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath), QStringList{QStringLiteral("user_id=u1&limit=10&page=1&sortBy=created_at&sortDir=DESC")});
        QCOMPARE(s->total(), 6);
        QCOMPARE(s->rows().front().id, QStringLiteral("c05"));
        // The "all types" entry counts among the 13.
        QCOMPARE(s->typeBox()->count(), 13);
        QCOMPARE(s->typeBox()->currentText(), trKey("all_types"));

        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("ac")));
        QCOMPARE(timers->activeCount(), 0); // two characters ask for nothing
        pick(s->typeBox(), QStringLiteral("Daily"));
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 2);
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).last(), QStringLiteral("user_id=u1&limit=10&page=1&sortBy=created_at&sortDir=DESC&lens_type=Daily&q=ac"));
        waitIdle(*s);
        // Of c00 to c05 the odd ones are Acuvue, and c03 is Toric because 3 % 3 is 0, which leaves
        // c01 and c05.
        QCOMPARE(s->total(), 2); // Acuvue dailies: c01, c05

        // Without the third argument the letter is added to the "ac" already there. The third
        // letter is what starts the search timer.
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("u")));
        QCOMPARE(s->searchField()->text(), QStringLiteral("acu"));
        QCOMPARE(timers->activeWait(), 600ms);
        // The returned count shows that exactly one load was pending.
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 3);
        QVERIFY2(queryTexts(server, "GET", kContactLensesPath).last().endsWith(QStringLiteral("&lens_type=Daily&q=acu")), qPrintable(queryTexts(server, "GET", kContactLensesPath).last()));
        waitIdle(*s);

        // Choosing all types takes lens_type out of the query, while the search text stays in it.
        pick(s->typeBox(), QStringLiteral("All Types"));
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 4);
        QVERIFY2(queryTexts(server, "GET", kContactLensesPath).last().endsWith(QStringLiteral("sortDir=DESC&q=acu")), qPrintable(queryTexts(server, "GET", kContactLensesPath).last()));
        waitIdle(*s);
        clickAt(s->searchField());
        QTRY_VERIFY(s->searchField()->hasFocus());
        // Select all and Backspace empty the field in a single change. Unlike one or two letters,
        // an empty field does start a timer, since the full list has to come back.
        uiinput::keyClick(s->searchField(), Qt::Key_A, Qt::ControlModifier);
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 5);
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).last(), QStringLiteral("user_id=u1&limit=10&page=1&sortBy=created_at&sortDir=DESC"));
        waitIdle(*s);

        // The SPH header sorts ascending first, then descending; the page stays.
        pressHeader(s->table()->view(), 2 + 1);
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 6);
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).last(), QStringLiteral("user_id=u1&limit=10&page=1&sortBy=sph&sortDir=ASC"));
        waitIdle(*s);
        // -1.25 comes first only when the values are ordered as numbers. Ordered as text, "-0.00"
        // of c00 would lead.
        QCOMPARE(s->rows().front().id, QStringLiteral("c05")); // -1.25 first
        pressHeader(s->table()->view(), 2 + 1);
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 7);
        QVERIFY(queryTexts(server, "GET", kContactLensesPath).last().endsWith(QStringLiteral("sortBy=sph&sortDir=DESC")));
    }

    // A next-page click while a load runs starts no load; the pager then shows the page that load
    // fetched.
    void aLoadAskedWhileOneRunsIsDropped() {
        // 25 records make pages of 10, 10 and 5.
        seed(25);
        auto s = open();
        QVERIFY(s);
        PagerBar* pager = s->table()->pager();
        QCOMPARE(pager->showingLabel()->text(), trKey("showing_pagination", {{"first", "1"}, {"last", "10"}, {"total", "25"}}));
        // Holds back one list answer, so that the refresh is still running when the next button is
        // clicked. Without the delay the load could be over first and the click would start a load
        // of its own.
        QVERIFY(server.fault(QStringLiteral("GET"), kContactLensesPath, 0, 600, false, 1));
        clickAt(s->refreshButton());
        QTRY_VERIFY(s->isLoading());
        QVERIFY(s->showsLoading());
        // The pager line stays under the progress indicator.
        clickAt(pager->nextButton());
        QCOMPARE(s->state().pageIndex, 1); // moved at once; its load is dropped
        waitIdle(*s);
        QTest::qWait(100);
        // The opening load and the refresh; the click has added none. The wait before this gives a
        // stray request time to arrive.
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 2);
        QCOMPARE(s->state().pageIndex, 0);
        QCOMPARE(s->table()->pager()->pageChip()->text(), trKey("page_badge", {{"page", "1"}}));

        clickAt(pager->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 1);
        waitIdle(*s);
        clickAt(pager->nextButton());
        waitIdle(*s);
        QCOMPARE(s->state().pageIndex, 2);
        // Page index 2 starts at 2 * 10 + 1 = 21 and ends at 25, where the records run out.
        QCOMPARE(pager->showingLabel()->text(), trKey("showing_pagination", {{"first", "21"}, {"last", "25"}, {"total", "25"}}));
        QVERIFY(!pager->canGoForward());
        clickAt(pager->nextButton()); // nothing after the last page
        QTest::qWait(50);
        // The opening load, the refresh, page 2 and page 3.
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 4);
    }

    // Removing 5 of 12: stock_quantity 7, updated_at, delta -5, the row replaced by the answer.
    void stockChangeSendsTheDeltaAndReplacesTheRow() {
        add(Json::parse(R"({"id":"s1","brand":"Air Optix","lens_type":"Monthly","quantity":12,"price":900})"));
        auto s = open();
        QVERIFY(s);
        changeStock(*s, 0, 5);
        QTRY_COMPARE(snackText(s.get()), trKey("stock_decreased_success"));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#1b5e20"));
        const QList<Json> patches = requests(server, "PATCH", kContactLensesPath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(json::text(patches[0], "path"), kContactLensesPath + QStringLiteral("/s1/stock"));
        const Json body = patches[0]["body"];
        // The keys are collected in the order of the body, so the comparison checks their order as
        // well as their names.
        QStringList keys;
        for (const auto& [k, v] : body.items()) keys << QString::fromStdString(k);
        QCOMPARE(keys, QStringList({"stock_quantity", "updated_at", "delta"}));
        // The body carries both the quantity worked out from the shown row, 12 - 5 = 7, and the
        // change itself, -5.
        QCOMPARE(body["stock_quantity"], Json(7));
        QCOMPARE(body["delta"], Json(-5));
        QVERIFY(parseIsoDateTime(json::text(body, "updated_at")));
        // The time must parse and yet not end in the UTC mark.
        QVERIFY(!json::text(body, "updated_at").endsWith(QLatin1Char('Z')));
        QCOMPARE(s->rows().front().quantity, 7);
        QVERIFY(s->rows().front().updatedAt.has_value());
        // Only the opening load is in the log, so the new quantity and updatedAt came from the
        // answer to the PATCH.
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 1); // no reload

        changeStock(*s, 0, -3);
        QTRY_COMPARE(snackText(s.get()), trKey("stock_increased_success"));
        // 7 + 3: the second change starts from the replaced row, not from the 12 first loaded.
        QCOMPARE(s->rows().front().quantity, 10);
    }

    // Two desks on a record of 12, each from its stale row: +3 and -5 both count.
    void twoDesksBothCount() {
        add(Json::parse(R"({"id":"s2","brand":"Acuvue","lens_type":"Daily","quantity":12,"price":900})"));
        auto a = open();
        QVERIFY(a);
        // Both screens load before either changes anything, so both rows start at 12.
        auto b = open();
        QVERIFY(b);
        changeStock(*a, 0, -3);
        QTRY_COMPARE(a->rows().front().quantity, 15);
        QCOMPARE(b->rows().front().quantity, 12); // stale
        changeStock(*b, 0, 5);
        QTRY_COMPARE(snackText(b.get()), trKey("stock_decreased_success"));
        // The server stood at 15 and took off 5. Had it stored the quantity worked out from the
        // stale row, 12 - 5 = 7, the three added at the first desk would be lost.
        QCOMPARE(b->rows().front().quantity, 10);
        // Reads the stored record itself, since a row only shows what its own screen was told.
        const ApiResponse stored = QCoro::waitFor(
            ApiService::instance().send(QStringLiteral("GET"), kContactLensesPath + QStringLiteral("/s2"), std::nullopt, std::nullopt));
        QCOMPARE(json::integer(stored.data, "quantity"), 10);
    }

    // Offline: orange, one queue entry, replayed once.
    void offlineStockChangeWaitsInTheQueue() {
        add(Json::parse(R"({"id":"s3","brand":"Acuvue","lens_type":"Daily","quantity":12,"price":900})"));
        auto s = open();
        QVERIFY(s);
        // Only the stock PATCH of this record fails as if offline; the list has already loaded
        // normally.
        QVERIFY(server.fault(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/s3/stock"), 0, 0, true));
        changeStock(*s, 0, 5);
        QTRY_COMPARE(snackText(s.get()), trKey("stock_change_queued"));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#ef6c00"));
        // The fault has to go before the replay, which sends the same request again.
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(SyncService::getQueueLength(), 1);
        QCOMPARE(s->rows().front().quantity, 12); // until the next load
        auto replay = SyncService::processSyncQueue();
        QCOMPARE(QCoro::waitFor(std::move(replay)), 1);
        QCOMPARE(SyncService::getQueueLength(), 0);
        // A second run must find nothing to send. If the entry went out twice, the stock would end
        // at 2 instead of 12 - 5 = 7.
        auto again = SyncService::processSyncQueue();
        QCoro::waitFor(std::move(again));
        const ApiResponse stored = QCoro::waitFor(
            ApiService::instance().send(QStringLiteral("GET"), kContactLensesPath + QStringLiteral("/s3"), std::nullopt, std::nullopt));
        QCOMPARE(json::integer(stored.data, "quantity"), 7);
    }

    // A refusal by the server differs from being offline: the change is not queued for later, and
    // the row keeps its old quantity.
    void refusedStockChangeIsRed() {
        add(Json::parse(R"({"id":"s4","brand":"Acuvue","lens_type":"Daily","quantity":2,"price":900})"));
        auto s = open();
        QVERIFY(s);
        // Another desk deleted the record meanwhile.
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("DELETE"), kContactLensesPath + QStringLiteral("/s4?user_id=u1"),
                                                            std::nullopt, std::nullopt))
                     .status,
                 200);
        changeStock(*s, 0, -1);
        // With an empty error the text ends where the server's reason would begin, so the check
        // does not depend on the wording of that reason.
        QTRY_VERIFY(snackText(s.get()).startsWith(trKey("failed_to_update_stock_error", {{"error", ""}})));
        QCOMPARE(snackColour(s.get()), QStringLiteral("#c62828"));
        QCOMPARE(s->rows().front().quantity, 2);
        QCOMPARE(SyncService::getQueueLength(), 0);
    }

    // Offline a single delete keeps its row; online it goes without a reload and the total stays.
    void singleDelete() {
        // With 11 records, newest first, page 2 holds just c00.
        seed(11);
        auto s = open();
        QVERIFY(s);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 1);
        waitIdle(*s);
        QCOMPARE(s->rows().size(), std::size_t(1));
        // A copy, because the row it comes from is gone after the delete and a reference would be
        // left dangling.
        const ContactLensItemCL last = s->rows().front();
        QVERIFY(server.fault(QStringLiteral("DELETE"), kContactLensesPath + QStringLiteral("/") + last.id, 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        // The record is c00, and index 0 gives Toric.
        QCOMPARE(dialog->messageText(), trKey("delete_contact_lens_confirm", {{"brand", last.brand}, {"type", "Toric"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("delete_needs_connection"));
        server.control("DELETE", QStringLiteral("faults"));
        // The row may go only once the server has confirmed the delete. With the fault removed,
        // the same steps are run again and succeed.
        QCOMPARE(s->rows().size(), std::size_t(1));

        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("contact_lens_deleted_toast"));
        QCOMPARE(json::dump(requests(server, "DELETE", kContactLensesPath).last()["query"]), QStringLiteral(R"({"user_id":"u1"})"));
        QVERIFY(s->rows().empty());
        QVERIFY(s->table()->showsEmptyPage());
        QCOMPARE(s->total(), 11);
        QCOMPARE(s->table()->pager()->showingLabel()->text(),
                 trKey("showing_pagination", {{"first", "11"}, {"last", "10"}, {"total", "11"}}));
        // The opening load and the move to page 2.
        QCOMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 2); // nothing reloaded
    }

    // Selecting on two pages, then unticking the header's box on page 2 drops page 1's ids too;
    // a bulk delete runs in the order of selection.
    void selectionOverPagesAndBulkDelete() {
        // Page 1 shows c11 to c02, page 2 shows c01 and c00.
        seed(12);
        auto s = open();
        QVERIFY(s);
        const QString first = s->rows().front().id;
        tick(s->table()->view(), 0);
        QCOMPARE(s->selectionLabel()->text(), QStringLiteral("1 contact lens selected")); // one, not "lenses"
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().pageIndex, 1);
        waitIdle(*s);
        const QString second = s->rows().at(1).id;
        tick(s->table()->view(), 1);
        // The ids stand in the order they were ticked, whatever page they are on.
        QCOMPARE(s->selectedIds(), (QStringList{first, second}));
        QCOMPARE(s->selectionLabel()->text(), trKey("contact_lenses_selected", {{"count", "2"}}));
        QCheckBox* all = s->table()->view()->headerTick();
        clickAt(all);
        QTRY_COMPARE(s->selectedIds().size(), 3); // page 1's id and both rows of page 2
        clickAt(all);
        QTRY_VERIFY(s->selectedIds().isEmpty());
        QVERIFY(!s->selectionBar()->isVisible());

        // This time page 2 is ticked before page 1. The order of selection is now the reverse of
        // the order shown, so the two deletes below can tell one from the other.
        tick(s->table()->view(), 1);
        clickAt(s->table()->pager()->prevButton());
        QTRY_COMPARE(s->state().pageIndex, 0);
        waitIdle(*s);
        tick(s->table()->view(), 0);
        QCOMPARE(s->selectedIds(), (QStringList{second, first}));
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_selected_contact_lenses_confirm", {{"count", "2"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("deleted_multiple_contact_lenses_success", {{"count", "2"}}));
        const QList<Json> deletes = requests(server, "DELETE", kContactLensesPath);
        QCOMPARE(deletes.size(), 2);
        QCOMPARE(json::text(deletes[0], "path"), kContactLensesPath + QLatin1Char('/') + second);
        QCOMPARE(json::text(deletes[1], "path"), kContactLensesPath + QLatin1Char('/') + first);
        waitIdle(*s);
        // 12 - 2. Unlike a single delete, the bulk delete loads the list again, which is where the
        // new total comes from.
        QCOMPARE(s->total(), 10);
        QVERIFY(s->selectedIds().isEmpty());
    }

    void bulkDeleteStopsAtTheFirstOfflineAnswer() {
        seed(3);
        auto s = open();
        QVERIFY(s);
        tick(s->table()->view(), 0);
        tick(s->table()->view(), 1);
        // Stopped only after the list has loaded and two rows are ticked, so the deletes are the
        // first requests to meet a missing server.
        server.stop();
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        clickAt(dialog->confirmButton());
        // Both records count as failed. The limit of 8 seconds is longer than the 5 that QTRY
        // checks wait by default.
        QTRY_VERIFY_WITH_TIMEOUT(snackText(s.get()).startsWith(trKey("bulk_delete_incomplete", {{"failed", "2"}, {"total", "2"}})), 8000);
        QVERIFY(snackText(s.get()).contains(trKey("delete_needs_connection")));
        waitIdle(*s);
        QCOMPARE(s->rows().size(), std::size_t(3)); // the page from the read cache
        // The ticks stay, so the user can try again once the server is back. Nothing was queued:
        // deletes are not put off as stock changes are.
        QCOMPARE(s->selectedIds().size(), 2);
        QCOMPARE(SyncService::getQueueLength(), 0);
        // The tests that follow share this server.
        QVERIFY(server.start());
    }

    void exportWritesTheShownPage() {
        Json e1 = Json::parse(R"({"id":"e1","lens_type":"Toric","sph":"+0.25","cyl":"","quantity":3,"price":120,
            "purchase_price":99.5,"created_at":"2026-02-01T00:00:00.000Z"})");
        // Set apart from the raw string because the value ends in a bracket followed by a quote,
        // which would close the literal.
        e1["brand"] = "=SUM(A1)";
        add(e1);
        auto s = open();
        QVERIFY(s);
        // The first round is cancelled. The second round, with a path, shows that the same button
        // then writes the file.
        dialogs->savePath.clear();
        clickAt(s->exportButton());
        QTRY_COMPARE(dialogs->captions.size(), 1);
        QCOMPARE(dialogs->suggested, QStringLiteral("contact_lenses_inventory.csv"));
        QTest::qWait(50);
        QVERIFY(snackText(s.get()).isEmpty()); // cancelled: nothing written, nothing said

        dialogs->savePath = QDir(fx->dir()).filePath(QStringLiteral("cl.csv"));
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s.get()), trKey("export_success", {{"path", dialogs->savePath}}));
        QFile f(dialogs->savePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        // The header and one record, with no line break after the last one.
        QCOMPARE(lines.size(), 2);
        // The brand starts with an equals sign and gets a leading apostrophe, so a spreadsheet
        // takes it as text; +0.25 is left as it is. An empty cyl stays empty, while fields the
        // record lacks read N/A. The purchase price comes before the sale price, and the whole
        // number 120 is written as 120.0.
        QCOMPARE(lines[1], QStringLiteral("'=SUM(A1),Toric,+0.25,,N/A,N/A,N/A,N/A,N/A,3,99.5,120.0,,N/A,"));
    }

    // With no rows the export stops before it asks for a path, hence no caption.
    void exportOfAnEmptyPage() {
        auto s = open();
        QVERIFY(s);
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s.get()), trKey("no_contact_lenses_to_export"));
        QVERIFY(dialogs->captions.isEmpty());
    }

    // The created_at dates fall from a to c, so the default order puts them in rows 0, 1 and 2.
    void tableTexts() {
        add(Json::parse(R"({"id":"a","brand":"","quantity":0,"price":1234.5,"sph":"-1.00","created_at":"2026-01-03T00:00:00Z"})"));
        add(Json::parse(R"({"id":"b","brand":"Zeiss","lens_type":"Toric","quantity":1,"price":0,"created_at":"2026-01-02T00:00:00Z"})"));
        // Sold beyond its stock: it stands at -2.
        add(Json::parse(R"({"id":"c","brand":"Hoya","lens_type":"Daily","quantity":0,"created_at":"2026-01-01T00:00:00Z"})"));
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/c/stock"), std::nullopt,
                                                            Json::parse(R"({"stock_quantity":-2,"delta":-2})")))
                     .status,
                 200);
        auto s = open();
        QVERIFY(s);
        RecordTableModel<ContactLensItemCL>* m = s->table()->model();
        // Checks the model's consistency for as long as it lives and reports any breach as a
        // failure of this test.
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), trKey("type_col").toUpper());
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("N/A"));
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("-1.00"));
        QCOMPARE(m->index(0, 5).data().toString(), QStringLiteral("N/A"));
        // Quantities 0 and -2 both show the "out" badge, while 1 shows its number: the badge
        // covers everything at or below zero.
        QCOMPARE(m->index(0, 7).data().toString(), trKey("out_badge"));
        QCOMPARE(m->index(1, 7).data().toString(), QStringLiteral("1"));
        QCOMPARE(m->index(2, 7).data().toString(), trKey("out_badge"));
        QCOMPARE(m->index(0, 7).data(RecordTableModelBase::BadgeColorRole).value<QColor>().name(), QStringLiteral("#d32f2f"));
        QCOMPARE(m->index(1, 7).data(RecordTableModelBase::BadgeColorRole).value<QColor>().name(), QStringLiteral("#2e7d32"));
        // Always two decimals and no thousands separator. A price of 0 is a real price and reads
        // 0.00, not N/A.
        QCOMPARE(m->index(0, 8).data().toString(), QStringLiteral("₨ 1234.50"));
        QCOMPARE(m->index(1, 8).data().toString(), QStringLiteral("₨ 0.00"));
        QCOMPARE(m->index(1, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Zeiss"));
    }

    // The first window is only narrow, the second only low: either one is enough for the compact
    // layout. The third is neither.
    void detailsDialogLayouts_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("compact");
        QTest::newRow("650x900") << QSize(650, 900) << true;
        QTest::newRow("800x550") << QSize(800, 550) << true;
        QTest::newRow("800x700") << QSize(800, 700) << false;
    }
    void detailsDialogLayouts() {
        QFETCH(QSize, window);
        QFETCH(bool, compact);
        QCOMPARE(ContactLensDetailsDialog::isCompactFor(window), compact);
        const auto r = ContactLensItemCL::fromJson(Json::parse(R"({"id":"d","brand":"acuvue","quantity":4})"));
        ContactLensDetailsDialog d(r, compact, {}, {});
        if (compact) {
            QVERIFY(d.maximumWidth() <= 380);
            QVERIFY(d.maximumHeight() <= 520);
        }
        QCOMPARE(d.isCompact(), compact);
    }

    // Opened from the row: the record's values, click-to-copy, and the quantity button leading to
    // the stock change.
    void detailsDialogFromTheRow() {
        add(Json::parse(R"({"id":"v","brand":"Biofinity","lens_type":"Toric","material":"","color":"Blue","sph":"-2.00",
            "water_content":37.6,"oxygen_permeability":128.4,"quantity":12,"price":1500,"purchase_price":999.5,
            "supplier":"Optix","coatings":["UV","Plasma"],"expiry_date":"2027-02-28T19:00:00.000Z",
            "created_at":"2025-03-05T10:00:00Z"})"));
        // Large enough for the full layout, which is checked below.
        auto s = open(QSize(1000, 800));
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        ContactLensDetailsDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<ContactLensDetailsDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(!d->isCompact());
        QCOMPARE(d->badge()->text(), QStringLiteral("B"));
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("Biofinity • Toric"));
        QCOMPARE(d->tags().size(), 2); // type and colour; the empty material has none
        QCOMPARE(d->grid()->rowCount(), 7);
        // The stored expiry is 19:00 UTC and must keep its own day. Turned into a local time five
        // hours ahead it would read 1 March.
        QCOMPARE(d->grid()->valueLabel(0, 2)->toolTip(), QStringLiteral("2027-02-28 - ") + trKey("click_to_copy"));
        // The tooltip holds the value, then its unit or the copy hint; the part before the first
        // space is the bare number. 37.6 is rounded to 38 and 128.4 to 128.
        QCOMPARE(d->grid()->valueLabel(4, 0)->toolTip().section(QLatin1Char(' '), 0, 0), QStringLiteral("38"));
        QCOMPARE(d->grid()->valueLabel(4, 1)->toolTip().section(QLatin1Char(' '), 0, 0), QStringLiteral("128"));
        QCOMPARE(d->grid()->valueLabel(5, 2)->toolTip().section(QStringLiteral(" - "), 0, 0), QStringLiteral("₨ 1500.00"));
        QCOMPARE(d->grid()->valueLabel(6, 1)->toolTip().section(QStringLiteral(" - "), 0, 0), QStringLiteral("12"));
        QCOMPARE(d->coatingChips().size(), 2);
        QVERIFY(d->addedPill());
        // The invisible direction marks U+2068 and U+2069 are taken out first, as one after the
        // date would make endsWith fail.
        QVERIFY(d->addedPill()->text().remove(QChar(0x2068)).remove(QChar(0x2069)).endsWith(QStringLiteral("05 Mar 2025")));
        // The record has no updated_at, so that pill is not built and the pointer is null.
        QVERIFY(!d->updatedPill());

        // The absent storage location reads N/A, and a click copies exactly that.
        QGuiApplication::clipboard()->clear();
        clickAt(d->grid()->valueLabel(6, 0));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("N/A"));
        QTRY_COMPARE(snackText(d), trKey("copied_to_clipboard"));

        clickAt(d->quantityButton());
        // The details close before the stock dialog is used.
        QTRY_VERIFY(!topLevel<ContactLensDetailsDialog>());
        UpdateContactLensStockDialog* stock = nullptr;
        QTRY_VERIFY((stock = topLevel<UpdateContactLensStockDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(stock));
        QVERIFY(uiinput::typeInto(stock->quantityEdit(), QStringLiteral("2"), true));
        clickAt(stock->confirmButton());
        // The dialog was left in its adding mode, so 12 + 2 = 14.
        QTRY_COMPARE(s->rows().front().quantity, 14);
    }

    // The least a record can look like here. Without a brand the badge falls back to C and the
    // title is a single space; the optional parts are not built at all, so their pointers are
    // null, but the edit button is still there.
    void detailsOfASparseRecord() {
        const auto r = ContactLensItemCL::fromJson(Json::parse(R"({"id":"n","brand":"","quantity":0})"));
        ContactLensDetailsDialog d(r, true, {}, {});
        QCOMPARE(d.badge()->text(), QStringLiteral("C"));
        QCOMPARE(d.titleLabel()->text(), QStringLiteral(" "));
        QCOMPARE(d.tags().size(), 1);
        QCOMPARE(d.tags().front()->text(), QStringLiteral("N/A"));
        QVERIFY(!d.coatingsHeading());
        QVERIFY(!d.addedPill());
        QVERIFY(!d.updatedPill());
        QVERIFY(d.editButton());
        // A missing expiry date shows a dash, whereas missing notes read N/A.
        QCOMPARE(d.grid()->valueLabel(0, 2)->toolTip().section(QStringLiteral(" - "), 0, 0), QStringLiteral("—"));
        QCOMPARE(d.notesValue()->fullText(), QStringLiteral("N/A"));
    }

    // The edit action opens the form with the record; a save loads the shown page again.
    void editFromTheRowReloads() {
        add(Json::parse(R"({"id":"ed","brand":"Acuvue","lens_type":"Daily","sph":"-1.00","quantity":3,"price":100})"));
        // This test does not use open(): the edit action puts its page on a Navigator, so the list
        // has to stand inside one. The page is then looked up among the children of the window.
        QWidget window;
        window.resize(1366, 900);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(&window);
        col->addWidget(nav);
        auto* s = new ContactLensListScreen;
        nav->push(s, QStringLiteral("/list"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->rows().size(), std::size_t(1));
        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        EditContactLensPage* page = nullptr;
        QTRY_VERIFY((page = window.findChild<EditContactLensPage*>()));
        // Typing must wait until the record's values are in the form, or the filling could
        // overwrite the new brand.
        QTRY_VERIFY(page->form()->isPrefilled());
        QVERIFY(uiinput::typeInto(page->form()->field("brand"), QStringLiteral("Acuvue Oasys"), true));
        QVERIFY(uiinput::click(page->form()->saveButton()));
        // The opening load and the one after the save. The row's new brand is polled separately,
        // because a logged request does not mean its answer is already shown.
        QTRY_COMPARE(queryTexts(server, "GET", kContactLensesPath).size(), 2);
        QTRY_COMPARE(s->rows().front().brand, QStringLiteral("Acuvue Oasys"));
    }

    // The screen as a shop owner sees it, in English and Arabic; the pictures go to
    // QRD_SCREENSHOT_DIR when it is set.
    void drawsInEnglishAndArabic_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void drawsInEnglishAndArabic() {
        QFETCH(QString, language);
        // Set before the screen is built, so that its texts are made in the chosen language.
        Localization::instance().setLanguage(language);
        seed(4);
        auto s = open();
        QVERIFY(s);
        tick(s->table()->view(), 1);
        QCOMPARE(s->titleLabel()->text(), trKey("contact_lens_inventory_title"));
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        // Without the variable only the title is checked. The pictures are meant to be looked at
        // and are not compared with anything.
        if (!dir.isEmpty()) {
            QVERIFY(s->grab().save(QDir(dir).filePath(QStringLiteral("contact_lens_list_%1.png").arg(language))));
            clickAction(s->table()->view(), 0, QStringLiteral("view"));
            ContactLensDetailsDialog* d = nullptr;
            QTRY_VERIFY((d = topLevel<ContactLensDetailsDialog>()));
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(QDir(dir).filePath(QStringLiteral("contact_lens_details_%1.png").arg(language))));
            // Closes the details before the test ends, so the dialog does not stay behind over the
            // screen.
            d->reject();
        }
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

// The include after this brings in the meta-object code for the class above. It is needed because
// a Q_OBJECT class is declared in a .cpp, and it has to come after the class.
QRD_TEST_MAIN(TestContactLensListScreen)
#include "test_contact_lens_list.moc"
