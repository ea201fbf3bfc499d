// The product list driven as a person drives it, offscreen, against the local backend: the wire
// form of its loads (category always, untrimmed search), the local column sort and the export
// after it, the bulk delete across pages, the stock change from the server's copy (newer copy,
// cached copy, two desks), the stored category and barcode kept by every write, the missing
// connection, the details dialog and the entry page (checks, refusal, a double press).
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "support/app_fixture.h"
#include "support/inventory_paths.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/recording_seams.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/products/product_details_dialog.h"
#include "ui/inventory/products/product_form.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/inventory/products/product_table.h"
#include "ui/inventory/products/product_update_stock_dialog.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Returns the keys in the order the body holds them. Callers compare the result with a list that
// is not alphabetical, so a check through this helper covers the order of the keys as well as
// their presence.
QStringList keysOf(const Json& body) {
    QStringList out;
    for (const auto& [k, v] : body.items()) out << QString::fromStdString(k);
    return out;
}

// Asks the backend itself for the record, past the screen, and blocks until the answer is there. A
// record that is gone yields a null Json, which is how bulkDeleteAcrossPages proves a deletion.
Json storedProduct(const QString& id) {
    return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), kProductsPath + QLatin1Char('/') + id, std::nullopt, std::nullopt))
        .data["data"];
}

} // namespace

// Drives the screen against a backend that lives as long as the class, while the signed-in user,
// the fakes and the window are made anew for each test. A test stores its records with add() or
// seed(), calls open(), acts on the widgets, then compares three things: what the screen says,
// what the server received and what it now stores. Records must be stored before open(), which
// waits for the first load.
class TestProductList : public QObject {
    Q_OBJECT
    TestServer server;
    // Made after the server runs and dropped last in cleanup(), once the widgets that use the
    // signed-in services are gone.
    std::unique_ptr<SignedInBackend> fx;
    // Timers under the test's control: the search delay in wireForm ends when the test calls
    // fireAll(), not when time passes.
    ManualTimers* timers = nullptr;
    // Borrowed pointer, like the clock below: init() hands ownership to the seams and keeps this
    // one to set answers and read what was asked.
    FakeDialogs* dialogs = nullptr;
    FakeClock* clock = nullptr;
    // Owns the window and the screens pushed on it. open() replaces it, which destroys the earlier
    // window unless a test has moved it out first.
    std::unique_ptr<Navigator> nav;

    // Takes the record by value, so the owner is set on a copy. A status other than 201 marks the
    // test as failed, but the check returns from this helper alone and the calling test runs on.
    void add(Json record) {
        record["user_id"] = "u1";
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), kProductsPath, std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // n products, the newest last (p00 the oldest).
    void seed(int n) {
        // For i = 1 this stores p01, "Item 1", Sunglasses, quantity 1, price 101.5, created at
        // 10:01. The index becomes the minute, so n must stay at 60 or below. As the list asks for
        // the newest first, the highest index lands in row 0.
        for (int i = 0; i < n; ++i)
            add(Json{{"id", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                     {"name", QStringLiteral("Item %1").arg(i).toStdString()},
                     {"category", i % 2 ? "Sunglasses" : "Accessories"},
                     {"quantity", i},
                     {"selling_price", 100.5 + i},
                     {"created_at", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    }
    // Returns the screen once its window is exposed and its first load has ended, or null when
    // either wait times out, so callers check the pointer before using it. That first load is the
    // one query the tests count before they act.
    ProductListScreen* open(QSize size = QSize(1366, 800)) {
        nav = std::make_unique<Navigator>();
        nav->resize(size);
        auto* screen = new ProductListScreen;
        nav->push(screen);
        nav->show();
        if (!QTest::qWaitForWindowExposed(nav.get())) return nullptr;
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Adds `count` (removes with a negative count) in the open stock dialog.
    void answerStockDialog(int count) {
        // The sign of the count picks the mode and its absolute value is typed: -2 presses the
        // remove button and types 2, while 5 leaves the dialog in its starting mode. The last
        // wait, for the dialog to be gone, keeps a following topLevel() search from finding this
        // one again.
        ProductUpdateStockDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<ProductUpdateStockDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        if (count < 0) clickAt(d->removeButton());
        QVERIFY(uiinput::typeInto(d->quantityEdit(), QString::number(std::abs(count)), true));
        clickAt(d->confirmButton());
        QTRY_VERIFY(!topLevel<ProductUpdateStockDialog>());
    }
    // Waits up to a minute for the question and accepts it. Null means it did not appear, was not
    // exposed or could not be clicked. Callers use the result as a yes or no, since the dialog may
    // be closing by then.
    ConfirmDialog* confirm() {
        ConfirmDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&dialog] { return (dialog = topLevel<ConfirmDialog>()) != nullptr; }, 60000)) return nullptr;
        if (!QTest::qWaitForWindowExposed(dialog)) return nullptr;
        if (!uiinput::click(dialog->confirmButton())) return nullptr;
        return dialog;
    }
    void waitIdle(ProductListScreen& s) { QTRY_VERIFY(!s.isLoading()); }
    // Runs a row's stock change and waits for it to end.
    void changeStock(ProductListScreen& s, int row, int count) {
        // The spy is set up before the click so that a change which ends quickly is still counted.
        // The dialog closing is not the end of the change: the requests follow it, and
        // changeFinished also comes when the change is refused or queued.
        QSignalSpy done(&s, &ProductListScreen::changeFinished);
        clickAction(s.table()->view(), row, QStringLiteral("stock"));
        answerStockDialog(count);
        QTRY_COMPARE(done.size(), 1);
    }

private slots:
    // The assets folder is set before the first test builds a widget, and the server is started
    // once because the tests share it.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // Brings the backend up again if it is not running when a test begins, so one test's lost
        // server does not fail the rest.
        if (!server.isRunning()) QVERIFY(server.start());
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u1"));
        QVERIFY(fx->ready);
        // The same id that add() writes into each record and that the list sends as user_id. With
        // another id the seeded products would belong to someone else.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        timers = ManualTimers::install();
        // The plain pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The clock is handled the same way below.
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        seams::setClock(std::move(c));
    }
    // The order matters: the window with its screens goes first, then dialogs still open as
    // top-level widgets, and the signed-in services they rely on last.
    void cleanup() {
        nav.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        // deleteLater() waits for an event loop, and none may run before the next test. Delivering
        // the deferred deletes here keeps the next test's topLevel() from finding an old dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    // The keys in order, each value form-encoded, the category always sent; the search as typed.
    void wireForm() {
        // Three seeded items and the eye drops make the total of 4. The drops are the one record
        // in Medicine/Drops, so choosing that category brings the total to 1.
        seed(3);
        add(Json::parse(R"({"id":"m1","name":"Eye Drops","category":"Medicine/Drops","quantity":9,
            "created_at":"2026-01-01T09:00:00.000Z"})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        // The raw query text is compared, not parsed values, so a changed key order or encoding
        // fails. A space must arrive as "+" and the slash in "Medicine/Drops" as "%2F". An empty
        // search is still sent as "q=".
        QCOMPARE(rawQueries(server, kProductsPath),
                 QStringList{QStringLiteral("page=1&limit=10&q=&sortBy=created_at&sortDir=desc&user_id=u1&category=All+Categories")});
        QCOMPARE(s->total(), 4);
        pick(s->categoryBox(), QStringLiteral("Medicine/Drops"));
        QTRY_COMPARE(rawQueries(server, kProductsPath).size(), 2);
        QCOMPARE(rawQueries(server, kProductsPath).last(),
                 QStringLiteral("page=1&limit=10&q=&sortBy=created_at&sortDir=desc&user_id=u1&category=Medicine%2FDrops"));
        waitIdle(*s);
        QCOMPARE(s->total(), 1);
        QCOMPARE(s->rows().front().id, QStringLiteral("m1"));
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral(" eye drops")));
        // Ten characters were typed, yet one timer is waiting: a keystroke restarts the delay
        // instead of adding another load. The query that follows keeps the leading space as
        // "+eye+drops".
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(rawQueries(server, kProductsPath).size(), 3);
        QCOMPARE(rawQueries(server, kProductsPath).last(),
                 QStringLiteral("page=1&limit=10&q=+eye+drops&sortBy=created_at&sortDir=desc&user_id=u1&category=Medicine%2FDrops"));
        waitIdle(*s);
        QCOMPARE(s->total(), 1);
        // The footer and the low-stock badge.
        QCOMPARE(s->table()->pager()->showingLabel()->text(), trKey("showing_items", {{"first", "1"}, {"last", "1"}, {"total", "1"}}));
        QCOMPARE(s->table()->model()->index(0, 3).data().toString(), QStringLiteral("9"));
    }

    // The header sorts the loaded page by character code; the export writes that order; the next
    // load brings the server's order back.
    void localSortAndExport() {
        // The names differ in case on purpose. By character code "Z" (90) comes before "a" (97),
        // so an ascending sort puts Zeta first, while a sort that ignores case would leave alpha
        // there. The creation times make the server's own order the opposite, alpha first.
        add(Json::parse(R"({"id":"a","name":"alpha","brand":"ACME","quantity":2,"created_at":"2026-01-01T10:00:00.000Z"})"));
        add(Json::parse(R"({"id":"z","name":"Zeta","quantity":8,"created_at":"2026-01-01T09:00:00.000Z"})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        QCOMPARE(s->rows().front().name, QStringLiteral("alpha"));
        QCOMPARE(s->table()->model()->index(0, 2).data().toString(), QStringLiteral("ACME")); // as stored
        pressHeader(s->table()->view(), 1);
        QTRY_COMPARE(s->rows().front().name, QStringLiteral("Zeta"));
        QCOMPARE(rawQueries(server, kProductsPath).size(), 1); // nothing asked of the server
        // The fake dialog needs its answer before the export button is pressed, as the export asks
        // for the path at once.
        dialogs->answer = QDir(fx->dir()).filePath(QStringLiteral("products.csv"));
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s), trKey("export_success", {{"path", dialogs->answer}}));
        QCOMPARE(dialogs->suggested, QStringLiteral("products_inventory.csv"));
        QFile f(dialogs->answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines are parted by CR LF with none after the last row: the heading and two products
        // give exactly 3 parts, and a closing line break would give 4.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith(QStringLiteral("Zeta,")));
        // This record has no prices and no supplier. Missing prices are written as 0.0, missing
        // texts stay empty between their commas, and the creation time is cut to its day.
        QCOMPARE(lines[2], QStringLiteral("alpha,ACME,2,0.0,0.0,,01 Jan 2026,"));
        pressHeader(s->table()->view(), 1);
        QTRY_COMPARE(s->rows().front().name, QStringLiteral("alpha")); // descending
        clickAt(s->refreshButton());
        QTRY_COMPARE(rawQueries(server, kProductsPath).size(), 2);
        waitIdle(*s);
        QCOMPARE(s->rows().front().name, QStringLiteral("alpha"));
    }

    // Ids ticked on pages 1 and 2 are all deleted from page 2; the confirmation counts all.
    void bulkDeleteAcrossPages() {
        // Twelve records at ten a page, newest first: p11 to p02 fill page 1 and leave p01 and p00
        // on page 2. The tick on p11 has to survive the change of page for the label to count 3.
        seed(12);
        ProductListScreen* s = open();
        QVERIFY(s);
        const QString first = s->rows().front().id;
        tick(s->table()->view(), 0);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().page, 2);
        waitIdle(*s);
        const QString a = s->rows().at(0).id;
        const QString b = s->rows().at(1).id;
        tick(s->table()->view(), 0);
        tick(s->table()->view(), 1);
        QCOMPARE(s->selectionLabel()->text(), trKey("products_selected", {{"count", "3"}}));
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_selected_products_confirm", {{"count", "3"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s), trKey("deleted_multiple_products_success", {{"count", "3"}}));
        // One DELETE goes out per product. They are expected in the order of ticking: p11 from the
        // first page, then p01 and p00.
        const QList<Json> deletes = requests(server, "DELETE", kProductsPath + QLatin1Char('/'));
        QCOMPARE(deletes.size(), 3);
        QCOMPARE(json::text(deletes[0], "path"), kProductsPath + QLatin1Char('/') + first); // selection order
        QCOMPARE(json::text(deletes[2], "path"), kProductsPath + QLatin1Char('/') + b);
        QVERIFY(s->selectedIds().isEmpty());
        waitIdle(*s);
        QCOMPARE(s->total(), 9);
        // The screen's total could be right by its own counting, so the backend is asked as well
        // whether the record is gone.
        QVERIFY(storedProduct(a).is_null());
    }

    // The stock change: from the server's copy, then a newer server copy refused in red, a cached
    // copy (no answer) from the row and queued in orange; category and barcode stay.
    void stockChangeFromTheServersCopy() {
        // The stored copy is stamped a minute before the fake clock's 10:30:00, so it counts as
        // older and the change may go ahead: 10 and 5 make 15.
        add(Json::parse(R"({"id":"s1","name":"Drops","category":"Kids","barcode":"B1","quantity":10,
            "updated_at":"2026-12-14 10:29:00"})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        changeStock(*s, 0, 5);
        const QList<Json> puts = requests(server, "PUT", kProductsPath + QLatin1Char('/'));
        QCOMPARE(puts.size(), 1);
        // The body has neither category nor barcode, so the server leaves those two as stored,
        // which the checks on the record below confirm. It does carry "delta", the amount of the
        // change beside the resulting quantity.
        QCOMPARE(keysOf(puts[0]["body"]),
                 QStringList({"id", "user_id", "name", "brand", "purchase_price", "selling_price", "quantity", "description", "supplier",
                              "supplier_contact", "created_at", "updated_at", "name_lower", "brand_lower", "supplier_lower", "isSynced",
                              "delta"}));
        QCOMPARE(puts[0]["body"]["updated_at"], Json("2026-12-14 10:30:00"));
        waitIdle(*s);
        QCOMPARE(s->rows().front().quantity, 15);
        const Json p = storedProduct(QStringLiteral("s1"));
        QCOMPARE(p["category"], Json("Kids"));
        QCOMPARE(p["barcode"], Json("B1"));

        // Another desk wrote an hour ahead of this clock: nothing is sent, and the user is told.
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/s1"), std::nullopt,
                                                            Json{{"updated_at", "2026-12-14 11:30:00"}}))
                     .status,
                 200);
        // The count already includes the PUT this test sent for the other desk, so the later check
        // compares with this number rather than with 1.
        const int before = int(requests(server, "PUT", kProductsPath + QLatin1Char('/')).size());
        changeStock(*s, 0, 1);
        QCOMPARE(snackText(s), trKey("stock_change_newer_elsewhere", {{"time", "2026-12-14 11:30:00"}}));
        QCOMPARE(snackColour(s), QStringLiteral("#c62828"));
        QCOMPARE(int(requests(server, "PUT", kProductsPath + QLatin1Char('/')).size()), before);

        // The server gives no answer: the cached copy (an hour ahead too) would skip; an hour and a
        // minute later the change goes to the write queue from the row's quantity.
        clock->current = clock->current.addSecs(3660);
        // The clock now reads 11:31:00, which is 10:30:00 plus 3660 seconds and one minute past
        // the stored copy's 11:30:00, so the copy no longer counts as newer. Failing the read
        // forces the cached copy into use, and failing the write sends the change to the queue.
        QVERIFY(server.fault(QStringLiteral("GET"), kProductsPath + QStringLiteral("/s1"), 0, 0, true));
        QVERIFY(server.fault(QStringLiteral("PUT"), kProductsPath + QStringLiteral("/s1"), 0, 0, true));
        changeStock(*s, 0, -2);
        QCOMPARE(snackText(s), trKey("stock_change_queued"));
        QCOMPARE(snackColour(s), QStringLiteral("#ef6c00"));
        QCOMPARE(SyncService::getQueueLength(), 1);
    }

    // Two desks from stale rows of 10: +5 and -3 both count.
    void twoDesksBothCount() {
        // The second desk still shows 10 when it takes 3 away. Counted from its row the result
        // would be 7 and the first desk's 5 would be lost. Counted from the server's copy it is 10
        // + 5 - 3 = 12.
        add(Json::parse(R"({"id":"d1","name":"Case","quantity":10,"updated_at":"2026-12-14 10:00:00"})"));
        ProductListScreen* a = open();
        QVERIFY(a);
        // Moves the first window out of the member so that the next open() does not destroy it.
        // The local keeps it, and with it screen a, alive until the test ends.
        auto first = std::move(nav);
        ProductListScreen* b = open();
        QVERIFY(b);
        changeStock(*a, 0, 5);
        // Gives the second desk's write a later time stamp than the first one's.
        clock->current = clock->current.addSecs(1);
        changeStock(*b, 0, -3);
        QCOMPARE(storedProduct(QStringLiteral("d1"))["quantity"], Json(12));
        waitIdle(*b);
        QCOMPARE(b->rows().front().quantity, 12);
    }

    // The barcode label's save sends exactly its four keys and keeps the category; the list
    // reloads page 1 and says so in a green bar.
    void barcodeSave() {
        add(Json::parse(R"({"id":"b1","name":"Case","category":"IOLs","quantity":3,"selling_price":150})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("barcode"));
        BarcodeLabelDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<BarcodeLabelDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(uiinput::typeInto(d->codeField(), QStringLiteral("8964000"), true));
        QSignalSpy done(s, &ProductListScreen::changeFinished);
        // What the list's bar said when the edit ended (the label dialog speaks after it).
        QString said, colour;
        // The slot runs while the signal is being emitted, so it reads the bar before the label
        // dialog goes on to its own message. Reading after the wait could show that later text.
        const auto conn = connect(s, &ProductListScreen::changeFinished, this, [&said, &colour, s] {
            said = snackText(s);
            colour = snackColour(s);
        });
        clickAt(d->saveButton()); // the file choice is then dismissed
        QTRY_COMPARE(done.size(), 1);
        // The slot writes into locals of this test by reference, while the screen lives on until
        // cleanup(). The connection must end before those locals do.
        disconnect(conn);
        const QList<Json> puts = requests(server, "PUT", kProductsPath + QLatin1Char('/'));
        QCOMPARE(puts.size(), 1);
        // An exact list rather than a search for single keys: a category slipping into the body
        // would fail here, even if its value happened to match the stored one.
        QCOMPARE(keysOf(puts[0]["body"]), QStringList({"barcode", "user_id", "updated_at", "isSynced"}));
        QCOMPARE(storedProduct(QStringLiteral("b1"))["category"], Json("IOLs"));
        QCOMPARE(storedProduct(QStringLiteral("b1"))["barcode"], Json("8964000"));
        QCOMPARE(rawQueries(server, kProductsPath).size(), 2);
        // The seven characters include the "&", so a page such as 10 would not pass for page 1.
        QCOMPARE(rawQueries(server, kProductsPath).last().left(7), QStringLiteral("page=1&"));
        // A change the backend took is good news: green, not the red of a failure.
        QCOMPARE(said, QStringLiteral("Product updated successfully!"));
        QCOMPARE(colour, QStringLiteral("#1b5e20"));
    }

    // The probe reports no network: edit, stock change and both deletions send nothing and say so.
    void withoutANetworkNothingIsSent() {
        seed(2);
        ProductListScreen* s = open();
        QVERIFY(s);
        // The server itself keeps running and would answer. The probe alone holds the requests
        // back, so a request that slips past it shows up in the counts at the end.
        fx->connectivity->kinds = QStringList{QStringLiteral("none")};
        clickAt(s->refreshButton());
        waitIdle(*s);
        QCOMPARE(s->rows().size(), std::size_t(2)); // the rows stay

        // The barcode label's save is the list's edit: what it said when it ended.
        QString said;
        const auto conn = connect(s, &ProductListScreen::changeFinished, this, [&said, s] { said = snackText(s); });
        clickAction(s->table()->view(), 0, QStringLiteral("barcode"));
        BarcodeLabelDialog* label = nullptr;
        QTRY_VERIFY((label = topLevel<BarcodeLabelDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(label));
        QVERIFY(uiinput::typeInto(label->codeField(), QStringLiteral("123"), true));
        clickAt(label->saveButton());
        QTRY_COMPARE(said, trKey("internet_req_update"));
        // Disconnected before the stock change, whose own changeFinished would otherwise overwrite
        // the text and, after the test, write to a local that no longer exists.
        disconnect(conn);
        changeStock(*s, 0, 1);
        QCOMPARE(snackText(s), trKey("internet_req_stock"));

        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        QVERIFY(confirm());
        QTRY_COMPARE(snackText(s), trKey("delete_needs_connection"));
        tick(s->table()->view(), 0);
        tick(s->table()->view(), 1);
        clickAt(s->deleteSelectedButton());
        QVERIFY(confirm());
        QTRY_COMPARE(snackText(s), trKey("delete_needs_connection"));
        waitIdle(*s);
        // A successful deletion empties the selection, as bulkDeleteAcrossPages checks. One that
        // could not be sent leaves both ticks in place.
        QCOMPARE(s->selectedIds().size(), 2); // kept for another try
        QVERIFY(requests(server, "PUT", kProductsPath + QLatin1Char('/')).isEmpty());
        QVERIFY(requests(server, "DELETE", kProductsPath + QLatin1Char('/')).isEmpty());
        // Still the first load alone: the refresh pressed above was held back too, which is why
        // the rows stayed.
        QCOMPARE(rawQueries(server, kProductsPath).size(), 1);
        // A change stopped by the probe is dropped with a message. This differs from a write the
        // server leaves unanswered, which is queued in stockChangeFromTheServersCopy.
        QCOMPARE(SyncService::getQueueLength(), 0);
    }

    // A deletion answered 204 is a deletion.
    void deleteAnswered204() {
        seed(1);
        ProductListScreen* s = open();
        QVERIFY(s);
        // The fault answers one DELETE with 204, a status that carries no body, so success has to
        // be read from the status and not from returned data.
        QVERIFY(server.fault(QStringLiteral("DELETE"), kProductsPath + QStringLiteral("/p00"), 204, 0, false, 1));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_product_confirm", {{"name", "Item 0"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s), trKey("product_deleted_toast"));
    }

    // The details dialog: the low-stock rule, its texts, and edit handing over to the edit page,
    // which starts at the stored category and sends it back.
    void detailsAndEdit() {
        // The two records sit on either side of the low-stock rule: quantity 5 brings the warning
        // and 6 the ordinary tip. This one is a day newer, so it is row 0 and "Lens Spray" is row
        // 1.
        add(Json::parse(R"({"id":"v1","name":"","brand":"","category":"Kids","quantity":5,"purchase_price":1500,"selling_price":2000.5,
            "supplier":"Vision","barcode":"BC","created_at":"2024-03-05T10:00:00.000Z"})"));
        add(Json::parse(R"({"id":"v2","name":"Lens Spray","brand":"Zeiss","category":"IOLs","quantity":6,"description":"Anti-fog",
            "created_at":"2024-03-04T10:00:00.000Z"})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        ProductDetailsDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<ProductDetailsDialog>()));
        QVERIFY(!d->isCompact());
        // With an empty name there is no initial to show, and the badge falls back to "P". The
        // empty brand and the missing description leave their widgets out altogether, so those
        // accessors return null.
        QCOMPARE(d->badge()->text(), QStringLiteral("P"));
        QVERIFY(!d->brandChip());
        QVERIFY(!d->descriptionLabel());
        QCOMPARE(static_cast<details::ValueLabel*>(d->grid()->valueLabel(1, 0))->fullText(), CurrencyProvider::instance().currency() + QStringLiteral(" 1500.00"));
        QCOMPARE(static_cast<details::ValueLabel*>(d->grid()->valueLabel(2, 0))->fullText(), trKey("low_stock_badge", {{"count", "5"}}));
        QCOMPARE(static_cast<details::ValueLabel*>(d->grid()->valueLabel(2, 1))->fullText(), QStringLiteral("05 Mar 2024"));
        QCOMPARE(d->noticeText()->text(), trKey("product_low_stock_warning"));
        d->reject();
        clickAction(s->table()->view(), 1, QStringLiteral("view"));
        // The dialog just rejected may still be found for a moment, so the wait also asks for the
        // second product's title. The pointer is assigned inside the condition and is the right
        // one once it holds.
        QTRY_VERIFY((d = topLevel<ProductDetailsDialog>()) && d->titleLabel()->text() == QStringLiteral("Lens Spray"));
        QCOMPARE(d->noticeText()->text(), trKey("product_actions_tip"));
        QVERIFY(d->brandChip());
        QVERIFY(d->descriptionLabel());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        clickAt(d->editButton());
        EditProductPage* page = nullptr;
        QTRY_VERIFY((page = nav->findChild<EditProductPage*>()));
        QTRY_VERIFY(!topLevel<ProductDetailsDialog>());
        QCOMPARE(page->titleLabel()->text(), trKey("update_product"));
        // Compares the entry's data, which holds the category as stored, and not its visible text,
        // which may be translated.
        QCOMPARE(page->form()->categoryBox()->currentData().toString(), QStringLiteral("IOLs"));
        QCOMPARE(page->form()->field(QStringLiteral("purchase"))->text(), QStringLiteral("0.0"));
        clickAt(page->backButton());
        QTRY_VERIFY(!nav->findChild<EditProductPage*>());

        // "Kids" is none of the five: no choice is shown and it goes back unchanged.
        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        QTRY_VERIFY((page = nav->findChild<EditProductPage*>()));
        QCOMPARE(page->form()->categoryBox()->currentIndex(), -1);
        // The stored name is empty, so plain typing gives the whole name and nothing has to be
        // replaced.
        QVERIFY(uiinput::typeInto(page->form()->field(QStringLiteral("name")), QStringLiteral("Cloth")));
        clickAt(page->form()->saveButton());
        QTRY_VERIFY(!nav->findChild<EditProductPage*>());
        QTRY_COMPARE(snackText(s), QStringLiteral("✅ ") + trKey("product_updated_cloud"));
        const Json p = storedProduct(QStringLiteral("v1"));
        QCOMPARE(p["category"], Json("Kids"));
        QCOMPARE(p["barcode"], Json("BC"));
        QCOMPARE(p["name"], Json("Cloth"));
        // The time was stored as "2024-03-05T10:00:00.000Z" and comes back from the edit in the
        // form with a space, the same moment without the fraction and the zone letter.
        QCOMPARE(p["created_at"], Json("2024-03-05 10:00:00"));
        // The first load and the one after the saved edit. Leaving the earlier edit page by its
        // back button caused none.
        QTRY_COMPARE(rawQueries(server, kProductsPath).size(), 2);
    }

    // A narrow window is compact although it is 900 high, and a wider one is not although it is
    // just 650 high.
    void compactRule_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("compact");
        QTest::newRow("780 wide") << QSize(780, 900) << true;
        QTest::newRow("1000x650") << QSize(1000, 650) << false;
    }
    void compactRule() {
        QFETCH(QSize, window);
        QFETCH(bool, compact);
        QCOMPARE(ProductDetailsDialog::isCompactFor(window), compact);
        QWidget host;
        host.resize(window);
        // The flag is passed in rather than worked out by the dialog, so the rule and the width
        // limit are checked apart. The dialog is declared after its parent and therefore destroyed
        // first; the other way round, the parent would try to delete an object on the stack.
        ProductDetailsDialog d(ProductItem::fromJson(Json::parse(R"({"name":"X","quantity":9})")), {}, {}, compact, &host);
        QVERIFY(d.maximumWidth() <= (compact ? 420 : 700));
    }

    // The entry page: the checks under the fields; a refusal red with nothing queued and
    // everything kept; a double press makes one product; the list then reloads page 1.
    void addPage() {
        ProductListScreen* s = open();
        QVERIFY(s);
        clickAt(s->addButton());
        AddProductPage* page = nullptr;
        QTRY_VERIFY((page = nav->findChild<AddProductPage*>()));
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        ProductForm* form = page->form();
        QCOMPARE(page->titleLabel()->text(), trKey("edit_product_btn"));
        QCOMPARE(form->categoryBox()->currentData().toString(), QStringLiteral("Accessories"));
        // Each value breaks one rule: a name of blanks counts as empty, a quantity must be a whole
        // number, and a price may not be negative. The selling price is left alone and must show
        // no error.
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("name")), QStringLiteral("   ")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("quantity")), QStringLiteral("2.5")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("purchase")), QStringLiteral("-1")));
        clickAt(form->saveButton());
        QTRY_COMPARE(form->fieldError(QStringLiteral("name")), trKey("please_enter_product_name"));
        QCOMPARE(form->fieldError(QStringLiteral("quantity")), trKey("invalid_qty_error"));
        QCOMPARE(form->fieldError(QStringLiteral("purchase")), trKey("invalid_price_error"));
        QCOMPARE(form->fieldError(QStringLiteral("selling")), QString());
        // A failed check has to give the button back, or the user could not send the corrected
        // form.
        QTRY_VERIFY(form->saveButton()->isEnabled());

        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("name")), QStringLiteral(" Eye DROPS "), true));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("quantity")), QStringLiteral("12"), true));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("purchase")), QStringLiteral(""), true));
        // Typing an empty text does not by itself clear the field, so Delete is pressed too. An
        // empty purchase price passes the check and is sent as 0.0.
        uiinput::keyClick(form->field(QStringLiteral("purchase")), Qt::Key_Delete);
        QCOMPARE(form->field(QStringLiteral("purchase"))->text(), QString());
        pick(form->categoryBox(), QStringLiteral("Medicine/Drops"));
        // Refuses a single POST, so the same form can be sent again below and succeed.
        QVERIFY(server.fault(QStringLiteral("POST"), kProductsPath, 400, 0, false, 1));
        clickAt(form->saveButton());
        QTRY_VERIFY(snackText(form).startsWith(QStringLiteral("❌ ")));
        QCOMPARE(snackColour(form), QStringLiteral("#c62828"));
        // A refusal is an answer, and sending the same data later would be refused again, so it
        // must not enter the queue that serves writes without an answer.
        QCOMPARE(SyncService::getQueueLength(), 0);
        QVERIFY(nav->findChild<AddProductPage*>());
        // The blanks around the name are still there: trimming is done on what is sent, not on
        // what the user sees in the field.
        QCOMPARE(form->field(QStringLiteral("name"))->text(), QStringLiteral(" Eye DROPS "));

        QTRY_VERIFY(form->saveButton()->isEnabled());
        clickAt(form->saveButton());
        // Checked straight after the click, before events are processed again. The button must
        // already be disabled at that point, since a later moment would leave room for a second
        // press.
        QVERIFY(!form->saveButton()->isEnabled());
        QVERIFY(!uiinput::click(form->saveButton())); // a second press finds it disabled
        QTRY_VERIFY(!nav->findChild<AddProductPage*>());
        QTRY_COMPARE(snackText(s), QStringLiteral("✅ ") + trKey("product_added_cloud"));
        QList<Json> posts;
        for (const Json& e : received(server))
            if (json::text(e, "method") == QLatin1String("POST") && json::text(e, "path") == kProductsPath) posts << e;
        QCOMPARE(posts.size(), 2); // the refused one and the saved one
        const Json body = posts.last()["body"];
        // The id is made on this side, as thirteen digits, an underscore and one to four digits:
        // "1234567890123_42" fits, "123_42" does not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{13}_\\d{1,4}$")).match(json::text(body, "id")).hasMatch());
        QCOMPARE(body["name"], Json("Eye DROPS"));
        // The search key is the trimmed name in lower case, so " Eye DROPS " gives "Eye DROPS" as
        // the name and "eye drops" here.
        QCOMPARE(body["name_lower"], Json("eye drops"));
        QCOMPARE(body["category"], Json("Medicine/Drops"));
        QCOMPARE(body["purchase_price"], Json(0.0));
        QCOMPARE(body["quantity"], Json(12));
        QCOMPARE(body["created_at"], Json("2026-12-14 10:30:00"));
        QTRY_COMPARE(rawQueries(server, kProductsPath).size(), 2);
        waitIdle(*s);
        QCOMPARE(s->total(), 1);
    }

    // The screens as a shop owner sees them, in English and Arabic; the pictures go to
    // QRD_SCREENSHOT_DIR when it is set.
    void drawsInEnglishAndArabic_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void drawsInEnglishAndArabic() {
        QFETCH(QString, language);
        // Set before open(), so the screen is built in the chosen language from the start.
        Localization::instance().setLanguage(language);
        seed(4);
        // A long name, a long description and upper and lower case mixed, to show how the table
        // copes with real texts. Its date in 2024 makes it the oldest and so the last row.
        add(Json::parse(R"({"id":"z1","name":"Bausch + Lomb Renu Multi-Purpose Solution 355 ml","brand":"BAUSCH","category":"Medicine/Drops",
            "purchase_price":950,"selling_price":1250.5,"quantity":3,"supplier":"vision traders","supplier_contact":"0300 1234567",
            "description":"Keep away from sunlight.","created_at":"2024-03-05T10:00:00.000Z"})"));
        ProductListScreen* s = open();
        QVERIFY(s);
        tick(s->table()->view(), 1);
        QCOMPARE(s->titleLabel()->text(), trKey("products_accessories_title"));
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        // Without the folder the test ends after checking the title and the tick, and no dialog or
        // edit page is opened.
        if (!dir.isEmpty()) {
            QVERIFY(nav->grab().save(QDir(dir).filePath(QStringLiteral("product_list_%1.png").arg(language))));
            clickAction(s->table()->view(), 0, QStringLiteral("view"));
            ProductDetailsDialog* d = nullptr;
            QTRY_VERIFY((d = topLevel<ProductDetailsDialog>()));
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(QDir(dir).filePath(QStringLiteral("product_details_%1.png").arg(language))));
            d->reject();
            clickAction(s->table()->view(), 0, QStringLiteral("edit"));
            EditProductPage* page = nullptr;
            QTRY_VERIFY((page = nav->findChild<EditProductPage*>()));
            QTest::qWait(100);
            QVERIFY(nav->grab().save(QDir(dir).filePath(QStringLiteral("product_form_%1.png").arg(language))));
            // Closes the page with an empty result in place of a saved product, then waits for it
            // to leave, so that the next picture starts from the list.
            page->close(QVariant());
            QTRY_VERIFY(!nav->findChild<EditProductPage*>());
            // Narrows the window to the width that compactRule_data lists as compact. The dialog
            // is then opened directly for the first row, and isCompact() confirms that it chose
            // the layout itself.
            nav->resize(780, 700);
            d = ProductDetailsDialog::showFor(s, s->rows().front(), {}, {});
            QVERIFY(d->isCompact());
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(QDir(dir).filePath(QStringLiteral("product_details_compact_%1.png").arg(language))));
            d->reject();
        }
        // Puts English back for whatever follows. If a check above returns early, init() still
        // loads English before the next test.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

QRD_TEST_MAIN(TestProductList)
#include "test_product_list.moc"
