// The customer list screen driven as a person drives it, offscreen, against the local backend:
// the first load, the debounced search, paging numbers, sorting, bulk deletion limited to the page
// and refused for staff, and a deletion without a connection that keeps its row.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/app_fixture.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "support/test_server.h"
#include "support/ui_steps.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customer_screen_hooks.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/filters_bar.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "services/customer_form_state.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QCoroTask>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// GETs of a path, each as its query text ("k=v&k=v"). The due-today reads that follow every
// page load (150 pending orders a page) are left out.
QStringList gets(TestServer& s, const QString& path) {
    // Results keep the order in which received() lists the requests. The tests depend on that:
    // size() counts the loads so far and last() is read as the most recent one.
    QStringList out;
    for (const Json& e : received(s)) {
        if (json::text(e, "method") != QLatin1String("GET") || json::text(e, "path") != path) continue;
        if (json::text(e["query"], "limit") == QLatin1String("150") && json::text(e["query"], "status") == QLatin1String("pending"))
            continue;
        // Pairs are joined in the order the query object yields them, and some tests compare the
        // whole string, so a parameter that moves or is added shows up as a failure even when its
        // value is right.
        QStringList pairs;
        for (const auto& [k, v] : e["query"].items())
            pairs << QString::fromStdString(k) + QLatin1Char('=') + json::valueText(v);
        out << pairs.join(QLatin1Char('&'));
    }
    return out;
}

// Paths of the DELETE requests, in log order and without their query. A record's id is the last
// part of its path, so the list tells which records were asked to go.
QStringList deletes(TestServer& s) {
    QStringList out;
    for (const Json& e : received(s))
        if (json::text(e, "method") == QLatin1String("DELETE")) out << json::text(e, "path");
    return out;
}

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test slot. The server
// process state therefore spans the class, while the fixture, the sign-in, the preferences and the
// timers are set up again per test.
class TestSearchCustomers : public QObject {
    Q_OBJECT
    TestServer server;
    // Made first in init() and released last in cleanup(), so it outlives the widgets a test
    // leaves behind.
    std::unique_ptr<AppFixture> fx;
    // Set again by each init(). The pointer is only borrowed here; nothing in this class deletes
    // it.
    ManualTimers* timers = nullptr;

    // Stores a record through the application's own ApiService, so it needs the backend address
    // and the sign-in from init(). The record is taken by value because the owner's id is written
    // into it. A failed QVERIFY2 leaves only this helper: the test is marked as failed, but its
    // body goes on.
    void add(const QString& collection, Json record) {
        record["user_id"] = "u1";
        // waitFor runs an event loop until the coroutine is done, so the record is stored before
        // the next line and a screen opened afterwards finds it.
        const ApiResponse r = QCoro::waitFor(
            ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/") + collection, std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // The index becomes the minute of created_at, so a higher index is newer, and the glasses,
    // dated January 2026, are newer than the repairs of December 2025. seed(3, 2) gives, newest
    // first, p02, p01, p00, r1, r0. Keep both counts at 60 or less, or the minute is no longer
    // valid.
    void seed(int glasses, int repairs) {
        for (int i = 0; i < glasses; ++i)
            add("prescriptions", Json{{"id", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                                      {"name", QStringLiteral("Glasses %1").arg(i).toStdString()},
                                      {"balance", i * 10},
                                      {"created_at", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
        for (int i = 0; i < repairs; ++i)
            add("repairing", Json{{"id", QStringLiteral("r%1").arg(i).toStdString()},
                                  {"name", QStringLiteral("Repair %1").arg(i).toStdString()},
                                  {"created_at", QStringLiteral("2025-12-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    }
    // Returns a shown screen whose first load has ended, or null when either wait runs out. The
    // QVERIFY family returns without a value and can't be used in a function that returns one, so
    // callers check the pointer themselves.
    std::unique_ptr<SearchCustomerScreen> open() {
        auto screen = std::make_unique<SearchCustomerScreen>();
        screen->resize(1280, 800);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        SearchCustomerScreen* raw = screen.get();
        // The lambda holds a plain pointer because the unique_ptr stays here until it is returned.
        // Waiting for the load to end lets a test take the request log and the row count as
        // settled.
        if (!QTest::qWaitFor([raw] { return !raw->isLoading(); }, 10000)) return nullptr;
        return screen;
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    // The order counts: the fixture comes first, then the backend address, and the server is
    // emptied before the sign-in, so that what the sign-in sets up is not wiped again.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        // The server is shared by the tests, so without this the records and requests of an
        // earlier one would upset the exact totals and request counts.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u1"));
        // The same id that add() writes into records and that the list sends as user_id; if the
        // two differed, the seeded rows would not belong to the signed-in user.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("owner"));
        // From here on a debounce wait ends when the test calls fireAll(), not when real time has
        // passed.
        timers = ManualTimers::install();
    }
    // A screen held by a test's unique_ptr is already gone at this point. What this catches are
    // top-level widgets still alive, such as a dialog left open by a failed check.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        // deleteLater() only posts an event. Sending the posted deletions now destroys the widgets
        // before the sign-out and the fixture reset, instead of at some later turn of the event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        customerscreens::resetAll();
        signOutCredentials();
        fx.reset();
    }

    void aFreshScreenAsksForTheNewestTen() {
        seed(3, 2);
        auto s = open();
        QVERIFY(s);
        const QString first = QStringLiteral("user_id=u1&q=&page=1&limit=10&sortBy=date&sortDir=DESC");
        // Comparing with a one-element list checks the count as well as the text: one page load
        // per collection, with no second request during start-up.
        QCOMPARE(gets(server, QStringLiteral("/api/prescriptions")), QStringList{first});
        QCOMPARE(gets(server, QStringLiteral("/api/repairing")), QStringList{first});
        QCOMPARE(s->total(), 5);
        // p02 has the latest created_at of the five, ahead of the other glasses and both repairs.
        QCOMPARE(s->customers().front().id, QStringLiteral("p02"));
        QCOMPARE(s->table()->model()->rowCount(), 5);
        QVERIFY(s->table()->columnOf(QStringLiteral("type")) > 0); // the kind column with "All Customers"
        QVERIFY(s->table()->view()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(s->table()->view()->horizontalHeader()->sortIndicatorSection(), s->table()->columnOf(QStringLiteral("date")));
        QCOMPARE(s->table()->view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void searchWaitsForThePauseAndThreeLetters() {
        seed(2, 0);
        auto s = open();
        QVERIFY(s);
        DebouncedSearchField* field = s->filtersBar()->searchField();
        clickAt(field);
        // The keys below go to the window, which passes them to whichever widget has the focus, so
        // typing before the field has it would lose letters.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(s->windowHandle(), 'a');
        QCOMPARE(timers->activeCount(), 0); // one letter asks for nothing
        QTest::keyClick(s->windowHandle(), 'b');
        QTest::keyClick(s->windowHandle(), 'c');
        QCOMPARE(timers->activeWait(), 600ms);
        // Still just the first load: the wait is pending, and typing alone has sent nothing.
        QCOMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 1);
        // A result of 1 after three letters shows that further typing restarts a single wait and
        // does not queue one search per key.
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 2);
        QVERIFY(gets(server, QStringLiteral("/api/prescriptions")).last().contains(QStringLiteral("&q=abc&page=1&")));
        // Let the search finish before typing again, so the next request is counted apart from
        // this one.
        QTRY_VERIFY(!s->isLoading());
        // Clearing the field searches again, for everything.
        QTest::keyClick(s->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A selected the text, so one Backspace empties the field. Empty text is searched
        // although it is shorter than three letters.
        QTest::keyClick(s->windowHandle(), Qt::Key_Backspace);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 3);
        QVERIFY(gets(server, QStringLiteral("/api/prescriptions")).last().contains(QStringLiteral("&q=&page=1&")));
    }

    void pagingNumbers() {
        seed(23, 0);
        auto s = open();
        QVERIFY(s);
        PagerBar* pager = s->table()->pager();
        // Packs the first row, the last row and a next-page flag (1 or 0) into one list, so a
        // single comparison covers all three and a failure prints them together.
        auto numbers = [&] {
            const PageWindow w = s->pageWindow();
            return QList<qint64>{w.firstRow, w.lastRow, s->hasNextPage() ? 1 : 0};
        };
        // 23 records at ten a page: rows 1 to 10 are shown and a next page exists.
        QCOMPARE(numbers(), (QList<qint64>{1, 10, 1}));
        QCOMPARE(pager->showingLabel()->text(), trKey("showing_customers", {{"first", "1"}, {"last", "10"}, {"total", "23"}}));
        clickAt(pager->prevButton()); // the first page has nothing before it
        QCOMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 1);
        clickAt(pager->nextButton());
        // currentPage counts from zero, so 1 is the second page, while the page parameter in the
        // requests starts at 1.
        QTRY_COMPARE(s->state().currentPage, 1);
        QTRY_VERIFY(!s->isLoading());
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().currentPage, 2);
        QTRY_VERIFY(!s->isLoading());
        // On the third page the first row is 2 * 10 + 1 = 21 and the last is cut at the total, 23,
        // which leaves three rows and no next page.
        QCOMPARE(numbers(), (QList<qint64>{21, 23, 0}));
        QCOMPARE(s->table()->model()->rowCount(), 3);
        // The list mixes two collections, so a row's place depends on both. The third page is
        // therefore asked for as page 1 with limit 3 * 10 = 30, which covers all rows up to its
        // end, and not as page 3 with limit 10.
        QCOMPARE(gets(server, QStringLiteral("/api/repairing")).last(),
                 QStringLiteral("user_id=u1&q=&page=1&limit=30&sortBy=date&sortDir=DESC"));
        clickAt(s->table()->pager()->nextButton()); // the last page has nothing after it
        // Three loads for three pages; the press on the last page added none.
        QCOMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 3);
    }

    void headersSortOnTheBackend() {
        seed(3, 0);
        auto s = open();
        QVERIFY(s);
        const int name = s->table()->columnOf(QStringLiteral("name"));
        // The list starts sorted by date, so the first press on another column begins ascending;
        // the second press, below, turns it to descending.
        pressHeader(s->table()->view(), name);
        QTRY_COMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 2);
        QVERIFY(gets(server, QStringLiteral("/api/prescriptions")).last().endsWith(QStringLiteral("sortBy=name&sortDir=ASC")));
        QTRY_VERIFY(!s->isLoading());
        pressHeader(s->table()->view(), s->table()->columnOf(QStringLiteral("name")));
        QTRY_COMPARE(gets(server, QStringLiteral("/api/prescriptions")).size(), 3);
        QVERIFY(gets(server, QStringLiteral("/api/prescriptions")).last().endsWith(QStringLiteral("sortBy=name&sortDir=DESC")));
        QTRY_VERIFY(!s->isLoading());
        // The names differ in one digit only, so text order matches number order and "Glasses 2"
        // comes first when descending.
        QCOMPARE(s->customers().front().name, QStringLiteral("Glasses 2"));
    }

    void bulkDeleteTakesOnlyThePageShown() {
        seed(12, 0);
        auto s = open();
        QVERIFY(s);
        // These two ticks are on page one, and they must survive the change of page without being
        // deleted later.
        tick(s->table()->view(), 0);
        tick(s->table()->view(), 1);
        QCOMPARE(s->selectedIds().size(), 2);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().currentPage, 1);
        QTRY_VERIFY(!s->isLoading());
        // Read before the deletion, as the row is gone afterwards. Page one holds p11 down to p02,
        // so the front of page two is p01.
        const QString last = s->customers().front().id;
        tick(s->table()->view(), 0);
        QCOMPARE(s->selectedIds().size(), 3);
        QPushButton* bulk = s->filtersBar()->deleteSelectedButton();
        QVERIFY(bulk->isVisible());
        // The button counts the whole selection, 2 + 1 = 3, whereas the dialog below speaks of 1,
        // the only ticked row on the page shown.
        QCOMPARE(bulk->text(), QStringLiteral("Delete Selected (3)"));
        clickAt(bulk);
        ConfirmDialog* dialog = nullptr;
        // The assignment sits inside the retried condition, so the pointer is looked up again on
        // each try until the dialog exists. The inner parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(),
                 QStringLiteral("Are you sure you want to delete 1 selected customers?\n\nThis action cannot be undone."));
        clickAt(dialog->confirmButton());
        // The whole selection is cleared, including the two ids from page one whose records stay.
        // One DELETE was sent, so the total goes from 12 to 11.
        QTRY_VERIFY(s->selectedIds().isEmpty());
        QCOMPARE(deletes(server), QStringList{QStringLiteral("/api/prescriptions/") + last});
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->total(), 11);
        QVERIFY(!s->filtersBar()->deleteSelectedButton()->isVisible());
    }

    void staffCannotDelete() {
        // Must come before open(), replacing the "owner" that init() stored. Only the preference
        // changes; the sign-in made in init() stays, and seed() still uses it.
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("staff"));
        seed(2, 0);
        auto s = open();
        QVERIFY(s);
        const int actionsColumn = s->table()->columnOf(QStringLiteral("actions"));
        // The row's buttons are data: the model hands them out as a list of CellAction under
        // ActionsRole, so they can be checked without painting the cell.
        const auto actions = s->table()->model()->index(0, actionsColumn).data(RecordTableModelBase::ActionsRole)
                                 .value<std::vector<CellAction>>();
        for (const CellAction& a : actions)
            QVERIFY(a.id != QLatin1String("delete"));
        tick(s->table()->view(), 0);
        // For staff the bulk button can still be pressed; the refusal comes on the press, before a
        // dialog opens or a request is sent.
        clickAt(s->filtersBar()->deleteSelectedButton());
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("Access Denied: Staff cannot delete customers."));
        QVERIFY(!topLevel<ConfirmDialog>());
        QVERIFY(deletes(server).isEmpty());
    }

    void anOfflineDeletionKeepsTheRow() {
        seed(2, 0);
        auto s = open();
        QVERIFY(s);
        // A copy, not a reference, so the id and name stay usable whatever the screen does to its
        // list.
        const CustomerItem row = s->customers().front();
        // The fault is tied to DELETE on this one record's path, so the list's own GETs are not
        // affected.
        QVERIFY(server.fault(QStringLiteral("DELETE"), QStringLiteral("/api/prescriptions/") + row.id, 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), QStringLiteral("Are you sure to delete ") + row.name + QStringLiteral("?"));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s.get()), trKey("delete_needs_connection"));
        QCOMPARE(s->customers().size(), std::size_t(2));
        QCOMPARE(s->table()->model()->rowCount(), 2);
        // With the connection back, the same press deletes it.
        server.control("DELETE", QStringLiteral("faults"));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        clickAt(dialog->confirmButton());
        // The row is taken out of the loaded page, so the model drops from 2 to 1 while total()
        // keeps the 2 of the last load. Bulk deletion differs: there the total does go down.
        QTRY_COMPARE(s->table()->model()->rowCount(), 1);
        QCOMPARE(s->total(), 2); // the page is not reloaded
    }

    // The edit action opens the order form in edit mode; back reloads nothing, leaving after a
    // save reloads the page.
    void editingReloadsAfterASave() {
        // The row actions below open other screens through the navigator, so the screens are
        // registered before the first click.
        registerAppScreens();
        add("prescriptions", Json{{"id", "o1"}, {"name", "Ali"}, {"whatsapp_number", "03001234567"}, {"total_amount", 5000}});
        QWidget window;
        window.resize(1400, 2300);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(&window);
        auto* s = new SearchCustomerScreen;
        nav->push(s, QStringLiteral("/customers"));
        col->addWidget(nav);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!s->isLoading() && s->customers().size() == 1);
        // The list's page loads only (the order form reads names of its own).
        const auto pageLoads = [this] {
            // The search text is left out of the match, but page, limit and sort column are fixed,
            // so this counts loads of the first page by date only.
            return int(gets(server, QStringLiteral("/api/prescriptions")).filter(QStringLiteral("&page=1&limit=10&sortBy=date&")).size());
        };
        // The baseline is taken after the first load has ended; the checks below compare against
        // it and not against a fixed number.
        const int loads = pageLoads();

        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        EditCustomerScreen* edit = nullptr;
        QTRY_VERIFY((edit = qobject_cast<EditCustomerScreen*>(nav->topScreen())));
        QTRY_COMPARE(edit->form()->state()->nameController.text(), QStringLiteral("Ali"));
        clickAt(edit->backButton());
        QTRY_COMPARE(nav->topScreen(), static_cast<QWidget*>(s));
        // That something does not happen can't be waited for, so a short fixed pause gives an
        // unwanted reload time to reach the server before the count is compared.
        QTest::qWait(50);
        QCOMPARE(pageLoads(), loads);

        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        QTRY_VERIFY((edit = qobject_cast<EditCustomerScreen*>(nav->topScreen())));
        // What the edit screen does once its save went through: it leaves with the result true.
        QVERIFY(nav->popScreen(edit, QVariant(true)));
        // Exactly one more load: the result true triggers it, while the earlier return by the back
        // button left the count alone.
        QTRY_COMPARE(pageLoads(), loads + 1);
    }

    // The view action of a glasses order opens its receipt preview with the stored record.
    void viewingAGlassesOrderOpensItsDetailView() {
        registerAppScreens();
        add("prescriptions", Json{{"id", "o1"}, {"name", "Ali"}, {"contact_number", "0300-7654321"}, {"total_amount", 5000}});
        QWidget window;
        window.resize(1400, 1200);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(&window);
        auto* s = new SearchCustomerScreen;
        nav->push(s, QStringLiteral("/customers"));
        col->addWidget(nav);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!s->isLoading() && s->customers().size() == 1);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        CustomerDetailScreen* detail = nullptr;
        QTRY_VERIFY((detail = qobject_cast<CustomerDetailScreen*>(nav->topScreen())));
        // The id is there as soon as the screen is on top; the fields further down are read only
        // once isLoaded() reports true.
        QCOMPARE(json::text(detail->order(), "id"), QStringLiteral("o1"));
        QTRY_VERIFY(detail->isLoaded());
        auto* contact = detail->findChild<QWidget*>(QStringLiteral("detail_table_contact"));
        QVERIFY(contact);
        // The number is expected just as it was stored, dash included.
        QCOMPARE(contact->findChild<QLabel*>(QStringLiteral("value"))->text(), QStringLiteral("0300-7654321"));
        clickAt(detail->findChild<QWidget*>(QStringLiteral("backButton")));
        QTRY_COMPARE(nav->topScreen(), static_cast<QWidget*>(s));
    }

    // A repair row's view action opens its receipt, which reads the stored job itself; its edit
    // action opens the repair form with the job.
    void repairRowsOpenTheirReceiptAndForm() {
        registerAppScreens();
        add("repairing", Json{{"name", "Omar"}, {"serial", "7"}, {"whatsapp_number", "0311"}, {"total_amount", "900"}});
        QWidget window;
        window.resize(1400, 1200);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(&window);
        auto* s = new SearchCustomerScreen;
        nav->push(s, QStringLiteral("/customers"));
        col->addWidget(nav);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!s->isLoading() && s->customers().size() == 1);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        RepairingCustomerReceiptScreen* receipt = nullptr;
        QTRY_VERIFY((receipt = qobject_cast<RepairingCustomerReceiptScreen*>(nav->topScreen())));
        // job() is an optional, so wait for the load first. The has_value() check returns from the
        // test on failure, which keeps the dereference after it from touching an empty value.
        QTRY_VERIFY(!receipt->isLoading());
        QVERIFY(receipt->job().has_value());
        QCOMPARE(json::text(*receipt->job(), "serial"), QStringLiteral("7"));
        clickAt(receipt->backControl());
        QTRY_COMPARE(nav->topScreen(), static_cast<QWidget*>(s));

        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        EditRepairingCustomerScreen* edit = nullptr;
        QTRY_VERIFY((edit = qobject_cast<EditRepairingCustomerScreen*>(nav->topScreen())));
        // Compared without a retry: the form must already hold the job when the edit screen comes
        // to the top.
        QCOMPARE(edit->form()->field(QStringLiteral("name"))->edit()->text(), QStringLiteral("Omar"));
        clickAt(edit->backButton());
        QTRY_COMPARE(nav->topScreen(), static_cast<QWidget*>(s));
    }

    void viewingAnEmptyRecordOpensNothing() {
        auto s = open();
        QVERIFY(s);
        // A record without a single field can't come from a seeded row, so it is built by hand and
        // passed straight to the handler.
        CustomerItem empty = CustomerItem::fromJson(Json::object(), QStringLiteral("prescriptions"));
        // Blocks until the coroutine has ended, so the message can be compared at once without a
        // retry.
        QCoro::waitFor(s->_viewCustomer(empty));
        QCOMPARE(snackText(s.get()), QStringLiteral("Customer data is incomplete"));
    }

    // Pictures of the list for a person to look at (QRD_SCREENSHOT_DIR), in the width the home
    // frame leaves beside its menu in a 1280-wide window.
    void screenshots() {
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("QRD_SCREENSHOT_DIR not set");
        // 6 + 3 = 9 rows, which fit on one page of ten with both kinds in view.
        seed(6, 3);
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            Localization::instance().setLanguage(language);
            // Opened after the language is set, so each picture shows a screen built in that
            // language; the previous one is destroyed at the end of its pass.
            auto s = open();
            QVERIFY(s);
            // 1280 - 260 leaves a width of 1020. The pause after it lets the new layout settle
            // before the grab.
            s->resize(1280 - 260, 800);
            QTest::qWait(100);
            // save() returns false when the file can't be written, so a folder that does not exist
            // fails the test; it is not created here.
            QVERIFY(s->grab().save(QDir(dir).filePath(QStringLiteral("customer_list_%1.png").arg(language))));
        }
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file, so its
// generated code has to be compiled here, after the class.
QRD_TEST_MAIN(TestSearchCustomers)
#include "test_search_customers.moc"
