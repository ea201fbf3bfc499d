// The vendor screens driven as a person drives them, offscreen, against the local backend: the
// list's query, balances, footer and debounced search, a late older answer that must not win, the
// empty state without a shop; deletions online and with the server stopped; the ledger's bills,
// payments and deletions agreeing with the backend's balance, its filters and pages, the entry
// dialog's checks and refusals; the vendor form's add and edit modes.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "services/point_of_sale.h"
#include "support/app_fixture.h"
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
#include "ui/shell/navigator.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/ledger_entry_dialogs.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Collects the bodies of the logged requests with this method and exactly this path, in the order
// of the log. "/api/vendors" therefore does not take in "/api/vendors/ledger". Requests sent by
// the helpers addVendor and addEntry are in the log too, which is why several tests compare with a
// count taken earlier instead of with zero.
Json bodies(TestServer& s, const char* method, const QString& path) {
    Json out = Json::array();
    for (const Json& e : received(s))
        if (json::text(e, "method") == QLatin1String(method) && json::text(e, "path") == path) out.push_back(e["body"]);
    return out;
}

// Background colours expected from snackColour: green for a write the server took, orange for one
// that was queued or needs a connection, red for an error. An online vendor deletion is orange as
// well.
const QString kSnackGreen = QStringLiteral("#1b5e20"), kSnackOrange = QStringLiteral("#ef6c00"), kSnackRed = QStringLiteral("#c62828");

// Reads a cell through the model, so tests compare the text the table is given and not the raw
// record. Rows count from 0 within the loaded page, not within the whole result.
QString cell(RecordTableModel<Json>* model, int row, int column, int role = Qt::DisplayRole) {
    return model->index(row, column).data(role).toString();
}

// Answers the open confirmation with yes or no.
void answerConfirm(bool yes) {
    // The dialog may not be up yet when the row action returns, so it is polled for. If it never
    // comes, QTRY_VERIFY fails the test but returns from this helper only; the calling test runs
    // on to its own next check.
    ConfirmDialog* d = nullptr;
    QTRY_VERIFY((d = topLevel<ConfirmDialog>()) != nullptr);
    clickAt(yes ? d->confirmButton() : d->cancelButton());
}

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once, then init and
// cleanup around each test and each data row. The server lives as long as the object, while
// fixture, timers and navigator are made anew for each test. Tests seed data through the same
// ApiService the screens use, drive the widgets, and then compare three things: what the screen
// shows, what the server logged and what the server stored.
class TestVendorScreens : public QObject {
    Q_OBJECT
    TestServer server;
    // Made in init() and dropped last in cleanup(), after the widgets are gone, so no screen
    // outlives it.
    std::unique_ptr<AppFixture> fx;
    // Debounce waits do not run out by themselves in these tests: they stand still until a test
    // calls fireAll(). The pointer is replaced in every init() and is not deleted here.
    ManualTimers* timers = nullptr;
    // Set by show(), or by a test that builds its own window. It has no parent, so cleanup()
    // deletes it together with the other top-level widgets.
    Navigator* nav = nullptr;

    // Blocks until the request has finished, running an event loop meanwhile, so open screens go
    // on working during the call. It goes to whichever backend the fixture points at: after
    // offline(), the server's address must be set again before this or a helper built on it is
    // used.
    ApiResponse send(const char* method, const QString& path, std::optional<Json> body = std::nullopt) {
        return QCoro::waitFor(ApiService::instance().send(QString::fromLatin1(method), path, std::nullopt, std::move(body)));
    }
    // A vendor of the shop; answers its id.
    QString addVendor(const QString& name, double opening = 0, const QString& contact = {}, const QString& address = {}) {
        // The user_id must be the "u" that init() signs in and stores, or the vendor would belong
        // to another shop than the one the screens ask for. A positive opening balance is money
        // owed to the vendor, a negative one is credit: 1250.5 is shown red, -300 green.
        const ApiResponse r = send("POST", QStringLiteral("/api/vendors"),
                                   Json{{"user_id", "u"}, {"name", json::toStd(name)}, {"contact_number", json::toStd(contact)},
                                        {"address", json::toStd(address)}, {"opening_balance", opening}});
        return json::text(r.data["data"], "id");
    }
    // "Purchase" raises the vendor's balance by the amount and "Payment" lowers it. Tracking
    // number and description are the same for every seeded entry, so tests tell entries apart by
    // type, amount or position.
    QString addEntry(const QString& vendorId, const char* type, double amount, const char* serial = nullptr) {
        Json body{{"user_id", "u"}, {"vendor_id", json::toStd(vendorId)}, {"transaction_type", type}, {"amount", amount},
                  {"tracking_id", "TRK-10001"}, {"description", "Lenses"}};
        // The key is left out altogether without a serial. An entry that has one is shown as
        // linked to an order, which the tag in the table and the details dialog both depend on.
        if (serial) body["serial"] = serial;
        return json::text(send("POST", QStringLiteral("/api/vendors/ledger"), body).data["data"], "id");
    }
    // A single vendor is the answer's top level, not wrapped in "data" as the answers to the POSTs
    // above are. For a deleted vendor the same call brings back an object with a "message", which
    // deletingAVendor() reads.
    Json vendorRecord(const QString& id) { return send("GET", QStringLiteral("/api/vendors/") + id).data; }
    // The fallback of -9999 makes an absent balance fail the comparison, where a fallback of 0
    // could pass for a settled account.
    double storedBalance(const QString& id) { return json::number(vendorRecord(id), "current_balance", -9999); }

    // The screen on a navigator in a window, its first load finished.
    template <typename Screen>
    Screen* show(Screen* screen) {
        // Answers null when the window is not exposed or the load takes longer than 10 seconds, so
        // callers check the result before using it. As it waits for the load to end, a test that
        // needs to act during the first load has to build the window itself.
        nav = new Navigator;
        nav->resize(1280, 800);
        nav->push(screen);
        nav->show();
        if (!QTest::qWaitForWindowExposed(nav)) return nullptr;
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // The record is fetched at this moment, so the ledger starts from the balance that already
    // includes seeded entries: 250 at opening plus a bill of 100 gives 350.00.
    VendorLedgerScreen* openLedger(const QString& vendorId) {
        return show(new VendorLedgerScreen(vendorRecord(vendorId)));
    }
    // Clicks the button for a bill or for a payment and waits up to 60 seconds for the dialog. The
    // dialog is looked up by type, so an earlier entry dialog has to be closed first, otherwise
    // that one could be found instead.
    LedgerEntryDialog* openEntryDialog(VendorLedgerScreen* s, bool bill) {
        if (!uiinput::click(s->findChild<QPushButton*>(bill ? QStringLiteral("addBillButton") : QStringLiteral("addPaymentButton"))))
            return nullptr;
        LedgerEntryDialog* d = nullptr;
        if (!QTest::qWaitFor([&d] { return (d = topLevel<LedgerEntryDialog>()) != nullptr; }, 60000)) return nullptr;
        return d;
    }
    // Only the app's address changes, to a local port nothing listens on, so connections fail. The
    // test server keeps running with its data, and setBackend(server.baseUrl()) brings the app
    // back to it.
    void offline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }

private slots:
    void initTestCase() {
        // Set before the first fixture is made, and it holds for the whole process.
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // The backend address is set before reset and sign-in. The reset matters because tests
        // compare whole totals and whole query logs, such as 16 vendors and a single GET: a vendor
        // or request left by the test before would break them.
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u"));
        // This stored id is what the screens send as user_id. Tests take it away to get the state
        // without a shop.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        timers = ManualTimers::install();
        // Today is the fake clock's 14 December 2026, whatever the machine's date.
        seams::setClock(std::make_unique<FakeClock>());
    }
    void cleanup() {
        // Takes in dialogs that a failed test left open, since cleanup() runs after failures too.
        // Without this, a later search for a dialog by type could find a stale one.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        // deleteLater() only posts an event; sending the DeferredDelete events here destroys the
        // widgets now, while the fixture still exists. After this nav points at freed memory, so
        // it is cleared next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nav = nullptr;
        signOutCredentials();
        fx.reset();
    }

    // Two named vendors and "Lab 00" to "Lab 13" make 16, one more than a page of 15. The list
    // runs from newest to oldest, so page 2 holds only "Owed Lab", the first one added, and
    // "credit lab" is the last row of page 1.
    void listShowsBalancesAndPages() {
        addVendor(QStringLiteral("Owed Lab"), 1250.5, QStringLiteral("0300"), QStringLiteral("Mall Road"));
        addVendor(QStringLiteral("credit lab"), -300);
        for (int i = 0; i < 14; ++i) addVendor(QStringLiteral("Lab %1").arg(i, 2, 10, QLatin1Char('0')));
        auto* s = show(new VendorListScreen);
        QVERIFY(s);
        // Stays attached for the rest of the test and checks the model's signals and indexes while
        // pages are swapped, reporting any inconsistency as a test failure.
        QAbstractItemModelTester tester(s->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")), QStringList{"user_id=u&q=&page=1&limit=15"});
        QCOMPARE(s->total(), 16);
        QCOMPARE(int(s->rows().size()), 15);
        PagerBar* pager = s->pager();
        QVERIFY(pager->isVisible());
        QCOMPARE(pager->showingLabel()->text(), QStringLiteral("Showing 1 to 15 of 16"));
        QCOMPARE(pager->pageChip()->text(), QStringLiteral("Page 1 of 2"));
        QVERIFY(!pager->canGoBack());
        QVERIFY(!pager->sizeBox()->isVisible());
        // Were this click, or the one on Next at the last page, to send a request, it would show
        // in the exact list of three queries compared further down.
        clickAt(pager->prevButton()); // nothing before the first page
        clickAt(pager->nextButton());
        QTRY_COMPARE(s->page(), 2);
        // The page number alone does not prove that the rows have arrived, so the end of loading
        // is awaited before labels and rows are read.
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(pager->showingLabel()->text(), QStringLiteral("Showing 16 to 16 of 16"));
        QVERIFY(!pager->canGoForward());
        clickAt(pager->nextButton()); // nothing after the last page
        // The oldest vendor comes last: 1250.5 owed shows whole, in red, with its avatar letter.
        QCOMPARE(json::text(s->rows()[0], "name"), QStringLiteral("Owed Lab"));
        // The half is rounded up: 1250.5 becomes 1251, where rounding half to even would give
        // 1250. The list shows no decimals, unlike the ledger.
        QCOMPARE(cell(s->model(), 0, 3), QStringLiteral("1251 Rs"));
        QCOMPARE(s->model()->index(0, 3).data(RecordTableModelBase::BadgeColorRole).value<QColor>(), vendorui::kDarkRed);
        QCOMPARE(cell(s->model(), 0, 1), QStringLiteral("0300"));
        // Refresh goes back to page 1 with the same search.
        clickAt(s->findChild<QPushButton*>(QStringLiteral("refreshButton")));
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size(), 3);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")),
                 (QStringList{"user_id=u&q=&page=1&limit=15", "user_id=u&q=&page=2&limit=15", "user_id=u&q=&page=1&limit=15"}));
        // The server logs a request before the screen has its answer, so the three queries may be
        // there while the old rows still stand.
        QTRY_VERIFY(!s->isLoading());
        // A balance below 0 is green with its minus sign; an empty contact is "-".
        QCOMPARE(json::text(s->rows()[14], "name"), QStringLiteral("credit lab"));
        // Index 14 because the fourteen "Lab" vendors were added later and fill rows 0 to 13.
        QCOMPARE(cell(s->model(), 14, 3), QStringLiteral("-300 Rs"));
        QCOMPARE(s->model()->index(14, 3).data(RecordTableModelBase::BadgeColorRole).value<QColor>(), vendorui::kDarkGreen);
        QCOMPARE(cell(s->model(), 14, 1), QStringLiteral("-"));
        // The name is shown as stored, without a capital being put in.
        QCOMPARE(cell(s->model(), 14, 0), QStringLiteral("credit lab"));
    }

    void searchWaitsForThreeCharacters() {
        addVendor(QStringLiteral("Alpha Optics"));
        addVendor(QStringLiteral("Beta Lab"));
        auto* s = show(new VendorListScreen);
        QVERIFY(s);
        // The minimum is three characters. At "al" no timer is started at all; the "p" that
        // follows starts the one 600 ms wait, and the request goes out only when that wait is
        // fired by hand.
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("al")));
        QCOMPARE(timers->activeCount(), 0); // one or two characters ask for nothing
        uiinput::typeText(s->searchField(), QStringLiteral("p"));
        QCOMPARE(timers->activeWait(), 600ms);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size(), 1);
        // fireAll() answers how many timers it fired, so 1 also shows that typing left a single
        // pending search.
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size(), 2);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).last(), QStringLiteral("user_id=u&q=alp&page=1&limit=15"));
        QTRY_COMPARE(s->total(), 1);
        // Select all and Backspace empty the field in one edit. An empty field does start the
        // timer, though it is shorter than three characters, because it means the full list again:
        // the next query has an empty q and the total returns to 2.
        uiinput::keyClick(s->searchField(), Qt::Key_A, Qt::ControlModifier);
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size(), 3);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors")).last(), QStringLiteral("user_id=u&q=&page=1&limit=15"));
        QTRY_COMPARE(s->total(), 2);
    }

    void aLateOlderAnswerDoesNotWin() {
        addVendor(QStringLiteral("Alpha Optics"));
        addVendor(QStringLiteral("Beta Lab"));
        // Status 0 leaves the real answer as it is and 800 holds it back that many milliseconds;
        // the final 1 limits this to one request. The first load is therefore slow and the search
        // after it is not.
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/vendors"), 0, 800, false, 1));
        // The window is built by hand because show() would wait for the delayed load to finish,
        // and then no two requests would overlap.
        nav = new Navigator;
        nav->resize(1280, 800);
        auto* s = new VendorListScreen;
        nav->push(s);
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav));
        // The first request has to be still running here, or the rest of the test would prove
        // nothing about the order of answers.
        QVERIFY(s->isLoading());
        QVERIFY(s->findChild<QWidget*>(QStringLiteral("loadingIndicator"))->isVisible());
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("beta")));
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(s->total(), 1);
        QVERIFY(!s->isLoading());
        // The first answer (both vendors) comes later and is dropped.
        QTest::qWait(1200);
        // The wait of 1200 ms is longer than the delay of 800 ms. A screen that took the late
        // answer would show a total of 2 by now.
        QCOMPARE(s->total(), 1);
        QCOMPARE(json::text(s->rows()[0], "name"), QStringLiteral("Beta Lab"));
    }

    void withoutAShopNothingIsAsked() {
        // Removed before the screen exists, so its first load already finds no id. The screen is
        // then not loading at all, which is why show() still succeeds without any request.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        auto* s = show(new VendorListScreen);
        QVERIFY(s);
        QVERIFY(!s->isLoading());
        QVERIFY(s->emptyState()->isVisible());
        QVERIFY(queryTexts(server, "GET", QStringLiteral("/api/vendors")).isEmpty());
        QVERIFY(!s->pager()->isVisible());
    }

    // "Gone Lab" was added last and so stands in row 0. Once it is deleted, row 0 is "Keep Lab",
    // and that is the row the offline attempt works on.
    void deletingAVendor() {
        const QString keep = addVendor(QStringLiteral("Keep Lab"));
        const QString gone = addVendor(QStringLiteral("Gone Lab"));
        auto* s = show(new VendorListScreen);
        QVERIFY(s);
        // Cancelled: nothing is sent.
        clickAction(s->table(), 0, QStringLiteral("delete"));
        answerConfirm(false);
        // That nothing was sent cannot be polled for, so a fixed pause gives a wrong request time
        // to reach the log.
        QTest::qWait(100);
        QVERIFY(queryTexts(server, "DELETE", QStringLiteral("/api/vendors/") + gone).isEmpty());
        // Online: the row goes, the total stays until the next load.
        clickAction(s->table(), 0, QStringLiteral("delete"));
        answerConfirm(true);
        QTRY_COMPARE(int(s->rows().size()), 1);
        // Only the row is taken out on the screen: one row is left while the total still says 2.
        QCOMPARE(s->total(), 2);
        QCOMPARE(snackText(s), trKey("delete_api_required"));
        QCOMPARE(snackColour(s), kSnackOrange);
        // Asks the server itself, since a row missing on the screen does not prove that the record
        // was deleted.
        QCOMPARE(vendorRecord(gone).value("message", Json("")).get<std::string>(), std::string("Record not found"));
        // Offline: nothing is deleted, the row stays, and the user is told why.
        offline();
        clickAction(s->table(), 0, QStringLiteral("delete"));
        answerConfirm(true);
        QTRY_COMPARE(snackText(s), trKey("delete_needs_connection"));
        QCOMPARE(snackColour(s), kSnackOrange);
        QCOMPARE(int(s->rows().size()), 1);
        // Back online before the record is read, because vendorRecord() uses the same address as
        // the screens.
        fx->setBackend(server.baseUrl());
        QCOMPARE(json::text(vendorRecord(keep), "name"), QStringLiteral("Keep Lab"));
    }

    void detailsDialog() {
        addVendor(QStringLiteral("owed lab"), 99.5, QStringLiteral("0300 1234567"));
        auto* s = show(new VendorListScreen);
        QVERIFY(s);
        clickAction(s->table(), 0, QStringLiteral("view"));
        QDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<QDialog>()) != nullptr);
        // The search above accepts any QDialog, so the object name confirms that this is the
        // details dialog. An empty address reads "N/A" here, while an empty contact in the list is
        // "-"; 99.5 is rounded to 100 as in the list.
        QCOMPARE(d->objectName(), QStringLiteral("vendorDetailsDialog"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsName"))->text(), QStringLiteral("owed lab"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsContact"))->text(), QStringLiteral("0300 1234567"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsAddress"))->text(), QStringLiteral("N/A"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsBalance"))->text(), QStringLiteral("100 Rs"));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("closeButton")));
        QTRY_VERIFY(topLevel<QDialog>() == nullptr);
    }

    // Follows one balance through the whole chain: 250 + 100 = 350, 350 - 50 = 300, and after the
    // bill is deleted 300 - 100 = 200. At each step the label is compared with the balance the
    // backend holds. The ledger is opened from the list so that closing it can show the list's
    // reload.
    void ledgerBalanceFollowsBillsPaymentsAndDeletions() {
        const QString v = addVendor(QStringLiteral("Lab One"), 250);
        auto* list = show(new VendorListScreen);
        QVERIFY(list);
        clickAction(list->table(), 0, QStringLiteral("ledger"));
        VendorLedgerScreen* s = nullptr;
        QTRY_VERIFY((s = qobject_cast<VendorLedgerScreen*>(nav->topScreen())) != nullptr);
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("250.00"));
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger")),
                 QStringList{"page=1&limit=15&type=All"});
        QVERIFY(s->emptyLabel()->isVisible());
        QVERIFY(!s->pager()->isVisible());

        // A bill of 100: 350.00, the table on page 1, the backend agreeing.
        LedgerEntryDialog* d = openEntryDialog(s, true);
        QVERIFY(d);
        // The suggested number differs from bill to bill, so only its form is checked: "TRK-" and
        // five digits. A payment gets no suggestion and its field starts empty.
        QVERIFY(QRegularExpression(QStringLiteral("^TRK-\\d{5}$")).match(d->trackingField()->text()).hasMatch());
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("100")));
        QVERIFY(uiinput::typeInto(d->descriptionField(), QStringLiteral("  Progressive pair ")));
        clickAt(d->saveButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);
        // Compared without retrying: by the time the dialog is gone, the balance must already have
        // moved. The table is reloaded separately, so its total is waited for.
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("350.00"));
        QTRY_COMPARE(snackText(s), trKey("entry_added_success"));
        QCOMPARE(snackColour(s), kSnackGreen);
        QTRY_COMPARE(s->total(), 1);
        QCOMPARE(storedBalance(v), 350.0);
        const Json sent = bodies(server, "POST", QStringLiteral("/api/vendors/ledger"))[0];
        // The five values are packed into a JSON array and compared as text, which also shows the
        // description trimmed and the amount sent as the number 100.0. The tracking number is left
        // out because it cannot be foretold.
        QCOMPARE(json::dump(Json{sent["user_id"], sent["vendor_id"], sent["transaction_type"], sent["amount"], sent["description"]}),
                 QStringLiteral(R"(["u","%1","Purchase",100.0,"Progressive pair"])").arg(v));
        // A payment of 50: 300.00.
        d = openEntryDialog(s, false);
        QVERIFY(d);
        QCOMPARE(d->trackingField()->text(), QString());
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("50")));
        clickAt(d->saveButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("300.00"));
        QTRY_COMPARE(s->total(), 2);
        QCOMPARE(storedBalance(v), 300.0);
        QTRY_VERIFY(!s->isLoading());
        // Deleting the bill (the older row): 200.00, agreeing with the backend.
        QCOMPARE(json::text(s->rows()[1], "transaction_type"), QStringLiteral("Purchase"));
        QCOMPARE(cell(s->model(), 1, 0), trKey("bill_plus"));
        QCOMPARE(cell(s->model(), 1, 4), QStringLiteral("100.00"));
        QCOMPARE(cell(s->model(), 0, 1), QStringLiteral("-")); // the payment's empty reference
        QCOMPARE(cell(s->model(), 0, 2), trKey("no_description"));
        clickAction(s->table(), 1, QStringLiteral("delete"));
        answerConfirm(true);
        QTRY_COMPARE(snackText(s), trKey("entry_deleted_success"));
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("200.00"));
        // The ledger's total falls together with the row, unlike the vendor list's, which stays as
        // it was until the next load.
        QCOMPARE(s->total(), 1);
        QCOMPARE(storedBalance(v), 200.0);
        // Closing the ledger reloads the list, which shows the backend's new balance.
        const int before = int(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size());
        clickAt(s->findChild<QToolButton*>(QStringLiteral("backButton")));
        QTRY_COMPARE(int(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size()), before + 1);
        QTRY_COMPARE(cell(list->model(), 0, 3), QStringLiteral("200 Rs"));
    }

    // Starts at 250 + 100 = 350.00 and tries each way a write can fail. Only the queued payment at
    // the end may move the label, and even that leaves the backend's own balance alone.
    void ledgerFailuresKeepTheBalance() {
        const QString v = addVendor(QStringLiteral("Lab"), 250);
        addEntry(v, "Purchase", 100);
        auto* s = openLedger(v);
        QVERIFY(s);
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("350.00"));
        // A refusal keeps the dialog as typed and the balance.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger"), 400, 0, false, 1));
        LedgerEntryDialog* d = openEntryDialog(s, true);
        QVERIFY(d);
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("75")));
        clickAt(d->saveButton());
        // The message is looked for on the dialog, not on the ledger, as the dialog stays open
        // after an error. Its save button must be usable again so the same entry can be retried.
        QTRY_VERIFY(snackText(d).startsWith(QStringLiteral("Error: ")));
        QCOMPARE(snackColour(d), kSnackRed);
        QVERIFY(d->isVisible());
        QVERIFY(d->saveButton()->isEnabled());
        QCOMPARE(d->amountField()->text(), QStringLiteral("75"));
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("350.00"));
        // No stored shop: nothing is sent, the dialog stays.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        const int posts = int(bodies(server, "POST", QStringLiteral("/api/vendors/ledger")).size());
        clickAt(d->saveButton());
        QTRY_COMPARE(snackText(d), QStringLiteral("Error: User ID not found"));
        QCOMPARE(snackColour(d), kSnackRed);
        QCOMPARE(int(bodies(server, "POST", QStringLiteral("/api/vendors/ledger")).size()), posts);
        QVERIFY(d->isVisible());
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("350.00"));
        // An amount of 0 never leaves the dialog.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        // The last argument replaces what the field holds. Without it the 0 would be added to the
        // "75" still there and give a valid 750.
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("0"), true));
        clickAt(d->saveButton());
        QTRY_COMPARE(snackText(d), trKey("please_enter_valid_amount"));
        QCOMPARE(int(bodies(server, "POST", QStringLiteral("/api/vendors/ledger")).size()), posts);
        clickAt(d->cancelButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);

        // With the server stopped: a deletion keeps balance and row; an entry is queued, said
        // so in orange, and moves the balance.
        QTRY_VERIFY(!s->isLoading());
        offline();
        clickAction(s->table(), 0, QStringLiteral("delete"));
        answerConfirm(true);
        QTRY_COMPARE(snackText(s), trKey("delete_needs_connection"));
        QCOMPARE(snackColour(s), kSnackOrange);
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("350.00"));
        QCOMPARE(int(s->rows().size()), 1);
        QVERIFY(!s->isLoading());
        d = openEntryDialog(s, false);
        QVERIFY(d);
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("20")));
        clickAt(d->saveButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);
        // 350 - 20 = 330: the screen counts the queued payment at once.
        QCOMPARE(s->balanceLabel()->text(), QStringLiteral("330.00"));
        QTRY_COMPARE(snackText(s), trKey("saved_offline_queue"));
        QCOMPARE(snackColour(s), kSnackOrange);
        // Exactly 1, so the deletion tried while offline was not put in the queue.
        QCOMPARE(SyncService::getQueueLength(), 1);
        fx->setBackend(server.baseUrl());
        // The payment is still waiting in the queue at this point, so the backend stays at 350
        // while the screen says 330.
        QCOMPARE(storedBalance(v), 350.0);
    }

    void ledgerFiltersAndPages() {
        const QString v = addVendor(QStringLiteral("Lab"));
        // Odd amounts are bills and even ones payments: 16 purchases and 15 payments. All 31 fill
        // pages of 15, 15 and 1; purchases alone fill pages of 15 and 1.
        for (int i = 1; i <= 31; ++i) addEntry(v, i % 2 ? "Purchase" : "Payment", i);
        auto* s = openLedger(v);
        QVERIFY(s);
        const QString path = QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger");
        QCOMPARE(s->pager()->showingLabel()->text(), QStringLiteral("Showing 1 to 15 of 31"));
        clickAt(s->pager()->nextButton());
        QTRY_COMPARE(s->page(), 2);
        QTRY_VERIFY(!s->isLoading());
        clickAt(s->pager()->nextButton());
        QTRY_COMPARE(s->page(), 3);
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->pager()->showingLabel()->text(), QStringLiteral("Showing 31 to 31 of 31"));
        QCOMPARE(s->pager()->pageChip()->text(), QStringLiteral("Page 3 of 3"));
        QVERIFY(!s->pager()->canGoForward());
        QCOMPARE(queryTexts(server, "GET", path).last(), QStringLiteral("page=3&limit=15&type=All"));
        // The kind goes back to page 1.
        clickAt(s->typeBox());
        // Longer than the double-click interval, so the opening click stands by itself before the
        // popup gets its keys. Down then moves from All to Purchase and Return picks it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        uiinput::keyClick(s->typeBox(), Qt::Key_Down);
        uiinput::keyClick(s->typeBox(), Qt::Key_Return);
        QTRY_COMPARE(queryTexts(server, "GET", path).last(), QStringLiteral("page=1&limit=15&type=Purchase"));
        QTRY_COMPARE(s->total(), 16);
        QTRY_VERIFY(!s->isLoading());
        // Next keeps the kind.
        clickAt(s->pager()->nextButton());
        QTRY_COMPARE(queryTexts(server, "GET", path).last(), QStringLiteral("page=2&limit=15&type=Purchase"));
        QTRY_VERIFY(!s->isLoading());
        // A from date: the picker opens on today (the fake clock's 14 December 2026); the day
        // before is picked with the keyboard; back to page 1.
        clickAt(s->fromChip());
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = topLevel<DatePickerDialog>()) != nullptr);
        QCOMPARE(picker->calendar()->selectedDate(), QDate(2026, 12, 14));
        QCOMPARE(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
        // Left moves the calendar's selection back one day, from the 14th to the 13th. The request
        // carries the date as 2026-12-13 while the chip shows 13 Dec 2026, and the chosen kind is
        // kept.
        uiinput::keyClick(picker->calendar(), Qt::Key_Left);
        clickAt(picker->okButton());
        QTRY_COMPARE(queryTexts(server, "GET", path).last(), QStringLiteral("page=1&limit=15&type=Purchase&dateFrom=2026-12-13"));
        QCOMPARE(s->fromChip()->text(), QStringLiteral("13 Dec 2026"));
        QTRY_VERIFY(!s->isLoading());
        // The clear button appears only beside a chip that has a date.
        QVERIFY(s->fromClear()->isVisible());
        QVERIFY(!s->toClear()->isVisible());
        // Clearing it loads without it.
        clickAt(s->fromClear());
        QTRY_COMPARE(queryTexts(server, "GET", path).last(), QStringLiteral("page=1&limit=15&type=Purchase"));
        QCOMPARE(s->fromChip()->text(), trKey("from_date"));
        QTRY_VERIFY(!s->isLoading());
        // A delayed older page does not replace a newer one: page 2 answers late, the refresh
        // (page 1) first.
        QVERIFY(server.fault(QStringLiteral("GET"), path, 0, 800, false, 1));
        clickAt(s->pager()->nextButton());
        QTRY_COMPARE(s->page(), 2);
        clickAt(s->findChild<QToolButton*>(QStringLiteral("refreshLedgerButton")));
        // The refresh's answer alone must end the loading state, although the request for page 2
        // is still on its way.
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->page(), 1);
        const QString firstRow = json::text(s->rows()[0], "id");
        QTest::qWait(1200);
        QCOMPARE(json::text(s->rows()[0], "id"), firstRow);
        // Page 2 of the purchases has a single row, so 15 rows after the wait also show that the
        // late page was not taken.
        QCOMPARE(int(s->rows().size()), 15);
    }

    void entryDialogAndDetails() {
        const QString v = addVendor(QStringLiteral("Lab"));
        addEntry(v, "Purchase", 1200.5, "0042");
        auto* s = openLedger(v);
        QVERIFY(s);
        // The role gives a list whose first element is the tag's text. value(0) on an empty list
        // yields an empty value, so a missing tag fails the comparison instead of reading past the
        // end.
        QCOMPARE(s->model()->index(0, 2).data(RecordTableModelBase::TagRole).toList().value(0).toString(), trKey("linked_order"));
        LedgerEntryDialog* d = openEntryDialog(s, true);
        QVERIFY(d);
        // The amount keeps digits, one point and two decimals.
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("12.345")));
        // The third decimal is refused as it is typed, not rounded: 12.345 leaves 12.34.
        QCOMPARE(d->amountField()->text(), QStringLiteral("12.34"));
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("abc"), true));
        QCOMPARE(d->amountField()->text(), QString());
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral(".5"), true));
        QCOMPARE(d->amountField()->text(), QStringLiteral("5")); // the leading point was refused
        // A click beside the card does not close it.
        clickAt(d->parentWidget(), QPoint(5, 5)); // the dimmed window beside the card
        // A closing dialog might need a moment to go, so it gets 50 ms before it is checked to be
        // still there.
        QTest::qWait(50);
        QVERIFY(d->isVisible());
        clickAt(d->cancelButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);
        QVERIFY(bodies(server, "POST", QStringLiteral("/api/vendors/ledger")).size() == 1); // the seeded one
        // The details of an order's bill.
        clickAction(s->table(), 0, QStringLiteral("view"));
        LedgerEntryDetailsDialog* details = nullptr;
        QTRY_VERIFY((details = topLevel<LedgerEntryDetailsDialog>()) != nullptr);
        // A bill carries a plus sign and two decimals here, where the vendor list would round to
        // whole rupees. The serial keeps its leading zeros because it is text.
        QCOMPARE(details->findChild<QLabel*>(QStringLiteral("detailsAmount"))->text(), QStringLiteral("+ 1200.50 Rs"));
        QCOMPARE(details->findChild<QLabel*>(QStringLiteral("detailsTracking"))->text(), QStringLiteral("TRK-10001"));
        QCOMPARE(details->findChild<QLabel*>(QStringLiteral("linkedOrderText"))->text(),
                 trKey("linked_to_order_serial", {{QStringLiteral("serial"), QStringLiteral("0042")}}));
        // It closes with a click beside it.
        clickAt(details->parentWidget(), QPoint(5, 5));
        QTRY_VERIFY(topLevel<LedgerEntryDetailsDialog>() == nullptr);
    }

    // An amount too large to be held exactly is refused in the dialog with that reason; nothing
    // is sent and the dialog stays as typed.
    void entryTooLargeIsNamed() {
        const QString v = addVendor(QStringLiteral("Lab"));
        auto* s = openLedger(v);
        QVERIFY(s);
        LedgerEntryDialog* d = openEntryDialog(s, true);
        QVERIFY(d);
        // Seventeen nines are beyond what a double holds exactly: the nearest double is
        // 100000000000000000. The field itself takes the digits, and the refusal comes only on
        // saving.
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("99999999999999999")));
        QVERIFY(uiinput::click(d->saveButton()));
        // The expected limit is built from the app's own constant and the current currency, so the
        // test follows if either changes.
        QTRY_COMPARE(snackText(d), trKey("amount_too_large", {{QStringLiteral("max"),
                                                               pos::money(CurrencyProvider::instance().currency(),
                                                                          pos::kLargestAmount)}}));
        QVERIFY(d->isVisible());
        QCOMPARE(d->amountField()->text(), QStringLiteral("99999999999999999"));
        QVERIFY(bodies(server, "POST", QStringLiteral("/api/vendors/ledger")).empty());
    }

    void vendorFormAdds() {
        auto* list = show(new VendorListScreen);
        QVERIFY(list);
        QVERIFY(list->emptyState()->isVisible());
        // The empty state has an add button of its own, separate from the "addVendorButton" that
        // the other form test uses.
        clickAt(list->findChild<QPushButton*>(QStringLiteral("addFirstVendorButton")));
        AddVendorScreen* form = nullptr;
        QTRY_VERIFY((form = qobject_cast<AddVendorScreen*>(nav->topScreen())) != nullptr);
        QCOMPARE(form->openingField()->text(), QStringLiteral("0"));
        // A name of blanks is refused and nothing is sent.
        QVERIFY(uiinput::typeInto(form->nameField(), QStringLiteral("   ")));
        clickAt(form->saveButton());
        // This error belongs to the name field's box and is not a snack message, so it is read
        // from there.
        QTRY_COMPARE(form->nameBox()->error(), trKey("please_enter_vendor_name"));
        QVERIFY(bodies(server, "POST", QStringLiteral("/api/vendors")).empty());
        // Trimmed texts, the empty opening balance as 0; the form closes and the list reloads.
        QVERIFY(uiinput::typeInto(form->nameField(), QStringLiteral("  Vision Lab "), true));
        QVERIFY(uiinput::typeInto(form->phoneField(), QStringLiteral(" 0300 1234567 ")));
        QVERIFY(uiinput::typeInto(form->openingField(), QString(), true));
        uiinput::keyClick(form->openingField(), Qt::Key_Backspace);
        // As in the entry dialog, the third decimal is refused: 1500.759 leaves 1500.75. The field
        // is then emptied once more, so that saving starts from a blank opening balance.
        QVERIFY(uiinput::typeInto(form->openingField(), QStringLiteral("1500.759"), true));
        QCOMPARE(form->openingField()->text(), QStringLiteral("1500.75"));
        uiinput::keyClick(form->openingField(), Qt::Key_A, Qt::ControlModifier);
        uiinput::keyClick(form->openingField(), Qt::Key_Backspace);
        QCOMPARE(form->openingField()->text(), QString());
        clickAt(form->saveButton());
        // The message is read from the list because the form has left the navigator by then.
        QTRY_COMPARE(qobject_cast<VendorListScreen*>(nav->topScreen()), list);
        QCOMPARE(snackText(list), QStringLiteral("✅ Vendor Added Successfully!"));
        QCOMPARE(snackColour(list), kSnackGreen);
        // Compared as text, so the order of the keys and the form of the number count as well. The
        // address left blank is sent as an empty string, not omitted.
        QCOMPARE(json::dump(bodies(server, "POST", QStringLiteral("/api/vendors"))[0]),
                 QStringLiteral(R"({"user_id":"u","name":"Vision Lab","contact_number":"0300 1234567","address":"","opening_balance":0.0})"));
        QTRY_COMPARE(list->total(), 1);
    }

    void vendorFormRefusedQueuedAndEdit() {
        auto* list = show(new VendorListScreen);
        QVERIFY(list);
        // Refused: the red text with the server's message, the form stays as typed.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/vendors"), 400, 0, false, 1));
        clickAt(list->findChild<QPushButton*>(QStringLiteral("addVendorButton")));
        AddVendorScreen* form = nullptr;
        QTRY_VERIFY((form = qobject_cast<AddVendorScreen*>(nav->topScreen())) != nullptr);
        QVERIFY(uiinput::typeInto(form->nameField(), QStringLiteral("Lab")));
        clickAt(form->saveButton());
        QTRY_VERIFY(snackText(form).startsWith(QStringLiteral("❌ Error: ")));
        QCOMPARE(snackColour(form), kSnackRed);
        QCOMPARE(nav->topScreen(), form);
        QVERIFY(form->saveButton()->isEnabled());
        // Kept in the write queue: orange, and the form closes with true.
        offline();
        // The same form is saved a second time without typing anything, which relies on the
        // refusal having kept the name "Lab".
        clickAt(form->saveButton());
        QTRY_COMPARE(qobject_cast<VendorListScreen*>(nav->topScreen()), list);
        QCOMPARE(snackText(list), trKey("saved_offline_queue"));
        QCOMPARE(snackColour(list), kSnackOrange);
        // Only the offline attempt is queued; the one the server refused with 400 is not.
        QCOMPARE(SyncService::getQueueLength(), 1);
        fx->setBackend(server.baseUrl());

        // Edit mode: the stored values, the opening balance read-only, nothing sent on save.
        const QString v = addVendor(QStringLiteral("Edit Lab"), 1500.5, QStringLiteral("0311"), QStringLiteral("Saddar"));
        // The vendor was added past the screen, so the list has to be refreshed to see it. The
        // total becomes 1 and not 2 because the queued "Lab" has not reached the server.
        clickAt(list->findChild<QPushButton*>(QStringLiteral("refreshButton")));
        QTRY_COMPARE(list->total(), 1);
        QTRY_VERIFY(!list->isLoading());
        // Both counts are taken after the seeding and the refresh, so any later difference comes
        // from the edit form.
        const int posts = int(bodies(server, "POST", QStringLiteral("/api/vendors")).size());
        const int gets = int(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size());
        clickAction(list->table(), 0, QStringLiteral("edit"));
        QTRY_VERIFY((form = qobject_cast<AddVendorScreen*>(nav->topScreen())) != nullptr);
        QVERIFY(form->isEditing());
        QCOMPARE(form->nameField()->text(), QStringLiteral("Edit Lab"));
        QCOMPARE(form->addressField()->toPlainText(), QStringLiteral("Saddar"));
        // Shown as stored, without being filled up to two decimals.
        QCOMPARE(form->openingField()->text(), QStringLiteral("1500.5"));
        QVERIFY(form->openingField()->isReadOnly());
        clickAt(form->saveButton());
        QTRY_COMPARE(snackText(form), QStringLiteral("Update functionality requires backend route (coming soon)!"));
        QCOMPARE(nav->topScreen(), form);
        QCOMPARE(int(bodies(server, "POST", QStringLiteral("/api/vendors")).size()), posts);
        // Leaving the form reloads nothing.
        clickAt(form->cancelButton());
        QTRY_COMPARE(qobject_cast<VendorListScreen*>(nav->topScreen()), list);
        // Gives an unwanted reload time to be logged. After an added vendor the list does reload;
        // after a cancelled form it must not.
        QTest::qWait(100);
        QCOMPARE(int(queryTexts(server, "GET", QStringLiteral("/api/vendors")).size()), gets);
        Q_UNUSED(v);
    }

    // Every screen in English and Arabic: no key shown as its own text; with QRD_SCREENSHOT_DIR
    // set, each is saved as a picture to look at.
    void screensInEnglishAndArabic_data() {
        // Each row is a full run of the test below with its own init() and cleanup(), so both
        // languages start from an empty server.
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    // Walks through list, vendor details, ledger, bill dialog, entry details and form in one go.
    // Each dialog must be gone before the next step, since dialogs are looked up by type.
    void screensInEnglishAndArabic() {
        QFETCH(QString, language);
        // Replaces the English that init() loaded, and does so before any screen is built.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), language));
        const QString v = addVendor(QStringLiteral("Clear Vision Lab"), 1250.5, QStringLiteral("0300 1234567"),
                                    QStringLiteral("12 Mall Road, Lahore"));
        // Added last, so it is row 0 of the list and "Clear Vision Lab" with its entries is row 1.
        // In the ledger the payment is likewise row 0 and the bill with the order serial row 1.
        addVendor(QStringLiteral("Optic Works"), -300, QStringLiteral("0311 7654321"));
        addEntry(v, "Purchase", 1200.5, "0042");
        addEntry(v, "Payment", 500);
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        auto grab = [&](QWidget* w, const QString& name) {
            QCoreApplication::processEvents();
            // Matches a text made up wholly of lower-case words joined by underscores:
            // "please_enter_vendor_name" is caught, "Page 1 of 2" is not. A key of one word
            // without an underscore would not be noticed.
            const QString key = QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+)+$")).pattern();
            // Hidden labels are passed over, as their text may not be filled in yet. A failed
            // check in this lambda marks the test as failed but returns from the lambda only.
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible()) QVERIFY2(!QRegularExpression(key).match(l->text()).hasMatch(), qPrintable(l->text()));
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->isVisible()) QVERIFY2(!QRegularExpression(key).match(b->text()).hasMatch(), qPrintable(b->text()));
            // The language becomes part of the name, as in vendor_list_ar.png, so the two runs do
            // not overwrite each other. Saving does not create the folder: a path that does not
            // exist fails the test.
            if (!dir.isEmpty()) QVERIFY(w->grab().save(QDir(dir).filePath(name + QLatin1Char('_') + language + QStringLiteral(".png"))));
        };
        auto* list = show(new VendorListScreen);
        QVERIFY(list);
        grab(nav, QStringLiteral("vendor_list"));
        clickAction(list->table(), 0, QStringLiteral("view"));
        QDialog* details = nullptr;
        QTRY_VERIFY((details = topLevel<QDialog>()) != nullptr);
        grab(details, QStringLiteral("vendor_details"));
        clickAt(details->findChild<QPushButton*>(QStringLiteral("closeButton")));
        QTRY_VERIFY(topLevel<QDialog>() == nullptr);
        clickAction(list->table(), 1, QStringLiteral("ledger"));
        VendorLedgerScreen* ledger = nullptr;
        QTRY_VERIFY((ledger = qobject_cast<VendorLedgerScreen*>(nav->topScreen())) != nullptr);
        QTRY_VERIFY(!ledger->isLoading());
        grab(nav, QStringLiteral("vendor_ledger"));
        LedgerEntryDialog* entry = openEntryDialog(ledger, true);
        QVERIFY(entry);
        grab(entry, QStringLiteral("ledger_entry_bill"));
        clickAt(entry->cancelButton());
        QTRY_VERIFY(topLevel<LedgerEntryDialog>() == nullptr);
        clickAction(ledger->table(), 1, QStringLiteral("view"));
        LedgerEntryDetailsDialog* entryDetails = nullptr;
        QTRY_VERIFY((entryDetails = topLevel<LedgerEntryDetailsDialog>()) != nullptr);
        grab(entryDetails, QStringLiteral("ledger_entry_details"));
        clickAt(entryDetails->parentWidget(), QPoint(5, 5)); // the dimmed window beside the card
        QTRY_VERIFY(topLevel<LedgerEntryDetailsDialog>() == nullptr);
        clickAt(ledger->findChild<QToolButton*>(QStringLiteral("backButton")));
        QTRY_COMPARE(qobject_cast<VendorListScreen*>(nav->topScreen()), list);
        clickAt(list->findChild<QPushButton*>(QStringLiteral("addVendorButton")));
        AddVendorScreen* form = nullptr;
        QTRY_VERIFY((form = qobject_cast<AddVendorScreen*>(nav->topScreen())) != nullptr);
        grab(nav, QStringLiteral("vendor_form"));
        // Localization is shared by the whole process, so English is put back. When a check above
        // ends the test early this line is skipped, and init() loads English before the next test.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
};

QRD_TEST_MAIN(TestVendorScreens)
#include "test_vendor_screens.moc"
