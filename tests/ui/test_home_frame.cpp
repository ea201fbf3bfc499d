// The application shell against real widgets: routes, the home frame's menu by role and
// permissions, switching entries, logout, the global zoom and the language choice.
#include "core/localization.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/app_root.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/inventory/stock_management_screen.h"
#include "ui/shell/placeholder_screen.h"
#include "ui/repairs/repair_screens.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/shell/screen_registry.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/language_selector_dropdown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The order is that of menu(), and a place in this list is what selectedPosition() counts. For a
// staff menu of {0, 4}, entry 4 has id 4 but position 1, so the two numbers must not be mixed.
QList<int> ids(const HomeScreen& home) {
    QList<int> out;
    for (const auto& e : home.menu())
        out << e.id;
    return out;
}

// Reads the titles from the side bar's labels rather than from menu(). A missing row or title adds
// an empty string, so the result keeps the menu's length and a failed comparison points at the row
// concerned.
QStringList shownTitles(const HomeScreen& home) {
    flushDeletes(); // the side bar of an earlier build
    QStringList out;
    for (int id : ids(home)) {
        auto* row = home.sidebar()->findChild<QWidget*>(QStringLiteral("menuItem_%1").arg(id));
        auto* title = row ? row->findChild<QLabel*>(QStringLiteral("menuTitle")) : nullptr;
        out << (title ? title->text() : QString());
    }
    return out;
}

// The side bar's row of a menu entry (of the current build).
QWidget* menuRow(const HomeScreen& home, int id) {
    // Without this, findChild could return the row of a side bar that waits for deletion. The
    // returned pointer holds until the next build, so callers look the row up again for each
    // click.
    flushDeletes();
    return home.sidebar()->findChild<QWidget*>(QStringLiteral("menuItem_%1").arg(id));
}

// A dialog that is hidden but not yet deleted does not count, so callers can wait for closing with
// QTRY_VERIFY(!dialogNamed(...)). The result is also null when the widget of that name is not a
// QDialog.
QDialog* dialogNamed(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
}

// {"subscription": "<JSON text of {"permissions": {"POS": true}}>"}
QString subscriptionAsText() {
    // The inner object is dumped first and stored as a string value, so its quotes are escaped in
    // the outer text and a reader has to parse twice to reach the map.
    return json::dump(
        Json{{"subscription", json::dump(Json{{"permissions", {{"POS", true}}}}).toStdString()}});
}

// A null variant leaves its key unset, which is how a data row says that nothing is stored.
// Callers run this before they build a HomeScreen, because the menu is made from what the store
// holds at that time.
void storePermissions(const QVariant& role, const QVariant& perms) {
    if (!role.isNull())
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), role.toString());
    if (!perms.isNull())
        Preferences::instance().setString(QLatin1String(prefkeys::staffPermissions), perms.toString());
}

// The entry's own screen where one is built, else the placeholder page with the entry's title.
bool showsEntry(const HomeScreen& home, int id) {
    // qobject_cast of a null content screen gives null, so an empty frame counts as not showing
    // the entry. Entries 2 and 4 are told by object name instead of type and therefore test the
    // pointer before they use it.
    if (id == 0) return qobject_cast<DashboardScreen*>(home.contentScreen()) != nullptr;
    if (id == 1) return qobject_cast<AddCustomerScreen*>(home.contentScreen()) != nullptr;
    if (id == 2) return home.contentScreen() && home.contentScreen()->objectName() == QLatin1String("searchCustomerScreen");
    if (id == 3) return qobject_cast<AddRepairingCustomerScreen*>(home.contentScreen()) != nullptr;
    if (id == 4) return home.contentScreen() && home.contentScreen()->objectName() == QLatin1String("salesScreen");
    if (id == 5) return qobject_cast<StockManagementScreen*>(home.contentScreen()) != nullptr;
    if (id == 6) return qobject_cast<MyShopScreen*>(home.contentScreen()) != nullptr;
    if (id == 7) return qobject_cast<StaffManagementScreen*>(home.contentScreen()) != nullptr;
    // The title key is compared as well as the type, so the placeholder of another entry does not
    // pass for this one.
    auto* page = qobject_cast<PlaceholderScreen*>(home.contentScreen());
    return page && page->titleKey() == screens::menuTitleKey(id);
}

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around every test function and every
// data row. A slot ending in _data fills the table for the slot of the same name, which then runs
// once per row and reads its values with QFETCH.
class TestHomeFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // The registration lasts for the whole run, not for one test. A test that swaps a menu
        // screen has to put the usual one back, as dashboardNavigatesThroughItsCallback does.
        registerAppScreens();
    }

    void init() {
        // Made anew for every test function and data row. Tests such as emptyStoreStartsOnSignIn
        // count on nothing being stored at this point.
        fx = std::make_unique<AppFixture>();
        // Nothing answers the update check here; it only logs.
        Settings::instance().set(
            QStringLiteral("update_manifest_url"),
            QStringLiteral("http://127.0.0.1:%1/updates/version.json").arg(closedPort()));
        QString error;
        // When this check fails, Qt Test does not run the test function that was to follow, and
        // the loader's own message is printed. English is passed as the system language so that
        // the literal titles in the tests match.
        QVERIFY2(
            Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error),
            qPrintable(error));
    }

    void cleanup() {
        // A failed check returns from the test early and can leave top-level widgets behind; they
        // are collected here. deleteLater() only marks them, so the list is not disturbed while it
        // is walked.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        // The marked widgets have to be destroyed before the fixture goes, so that their
        // destructors still run with it in place.
        flushDeletes();
        fx.reset();
    }

    // ---- Routes and start-up ------------------------------------------------------------

    void emptyStoreStartsOnSignIn() {
        QuorvelRidazuApp root;
        root.show();
        Navigator* nav = navigatorKey();
        QCOMPARE(nav, root.navigator());
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/")});
        QVERIFY(nav->topScreen()->findChild<QWidget*>(QStringLiteral("signInScreen")));
        QVERIFY(!nav->topScreen()->findChild<HomeScreen*>());
        // A single route is the floor of the stack: canPop() is false at depth 1, so the start
        // screen cannot be taken away by going back.
        QVERIFY(!nav->canPop());
    }

    // "/home" is pushed without any shop name, so what the frame shows comes from the store or,
    // with nothing stored, from the built-in default in the first row.
    void homeRouteHasAnEmptyShopName_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << QVariant() << QStringLiteral("Quorvel Ridadi");
        QTest::newRow("stored shop_name")
            << QVariant(QStringLiteral("Vision Hub")) << QStringLiteral("Vision Hub");
    }
    void homeRouteHasAnEmptyShopName() {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        if (!stored.isNull())
            Preferences::instance().setString(QStringLiteral("shop_name"), stored.toString());
        QuorvelRidazuApp root;
        auto* home = qobject_cast<HomeScreen*>(root.navigator()->pushNamed(QStringLiteral("/home")));
        QVERIFY(home);
        QCOMPARE(home->shopName(), shown);
        // The home route lies above "/" and does not replace it. Logout therefore has two routes
        // to remove, which its own test relies on.
        QCOMPARE(root.navigator()->routeNames(), (QStringList{QStringLiteral("/"), QStringLiteral("/home")}));
    }

    void shopNameFallsBackToTheArgument() {
        HomeScreen named(QStringLiteral("Given Name"));
        QCOMPARE(named.shopName(), QStringLiteral("Given Name"));
        Preferences::instance().setString(QStringLiteral("shop_name"), QStringLiteral("Stored Name"));
        // Same argument as above, but now a name is stored and wins. Together with the route test
        // this gives the order: stored name, then argument, then default.
        HomeScreen stored(QStringLiteral("Given Name"));
        QCOMPARE(stored.shopName(), QStringLiteral("Stored Name"));
    }

    void navigatorPopsAndReturnsResults() {
        Navigator nav;
        QWidget* first = nav.push(new QWidget, QStringLiteral("/"));
        // Popping the last route is refused with false and leaves it in place, so "first" can
        // still be the current widget at the end.
        QVERIFY(!nav.pop());
        QPointer<QWidget> page = new QWidget;
        QVariant result;
        bool done = false;
        // A QCoro task starts at once and runs up to its co_await, so the page is already pushed
        // when the call returns. The lambda object dies at the end of this statement while the
        // coroutine is still suspended, so everything it needs comes in as parameters; captures
        // would dangle.
        [](Navigator& n, QWidget* p, QVariant& r, bool& d) -> QCoro::Task<> {
            r = co_await n.pushForResult(p);
            d = true;
        }(nav, page, result, done);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentWidget(), page.data());
        QVERIFY(nav.popScreen(page, QStringLiteral("saved")));
        // The waiting coroutine may go on only when the event loop runs, so the result is polled
        // for instead of being read straight after the pop.
        QTRY_VERIFY(done);
        QCOMPARE(result.toString(), QStringLiteral("saved"));
        QCOMPARE(nav.currentWidget(), first);
        flushDeletes();
        // The navigator disposes of a popped page itself, by deferred deletion. The QPointer turns
        // null once that has run, hence the flush before this check.
        QVERIFY(!page);
    }

    // Routes that end together, before the event loop runs again (two pops in a row; every route
    // at once when the stack is replaced): each waiting screen's opener hears of its own route
    // once, with its result, and of nothing else.
    void navigatorAnswersEachWaiterOnceWhenRoutesEndTogether() {
        Navigator nav;
        nav.push(new QWidget, QStringLiteral("/"));
        QPointer<QWidget> list = new QWidget, form = new QWidget;
        QList<QVariant> heardByList, heardByForm;
        // Captures nothing: each coroutine keeps its own navigator and list references as
        // parameters, so two waiters can be suspended at the same time and still write to separate
        // lists.
        const auto waitFor = [](Navigator& n, QWidget* screen, QList<QVariant>& heard) -> QCoro::Task<> {
            heard << co_await n.pushForResult(screen);
        };
        waitFor(nav, list, heardByList);
        waitFor(nav, form, heardByForm);
        QCOMPARE(nav.depth(), 3);
        // The form is on top, so this pop answers it with "saved" and the next one answers the
        // list with "closed"; depth goes from 3 to 1. No event loop runs in between, so both
        // answers are outstanding together.
        QVERIFY(nav.pop(QStringLiteral("saved")));
        QVERIFY(nav.pop(QStringLiteral("closed")));
        QTRY_VERIFY(!heardByList.isEmpty() && !heardByForm.isEmpty());
        flushDeletes();
        // The wait above ends as soon as both lists have something in them. This extra round lets
        // a repeated or misdirected answer arrive before the lists are compared whole.
        QCoreApplication::processEvents();
        QCOMPARE(heardByForm, QList<QVariant>{QStringLiteral("saved")});
        QCOMPARE(heardByList, QList<QVariant>{QStringLiteral("closed")});
        QVERIFY(!list && !form);
    }

    // A screen that answers while it is being pushed (it pops itself, or goes, as it shows): its
    // opener hears that answer and goes on.
    void navigatorHearsAScreenThatAnswersAsItIsPushed_data() {
        // The second row expects an invalid variant: a screen that is destroyed without popping
        // has no result to give, yet its opener must still go on.
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<QVariant>("heard");
        QTest::newRow("pops itself") << false << QVariant(QStringLiteral("nothing to ask"));
        QTest::newRow("goes") << true << QVariant();
    }
    void navigatorHearsAScreenThatAnswersAsItIsPushed() {
        QFETCH(bool, destroyed);
        QFETCH(QVariant, heard);
        Navigator nav;
        nav.push(new QWidget, QStringLiteral("/"));
        QPointer<QWidget> screen = new QWidget;
        QMetaObject::Connection once;
        // Connected after the root route is in place, so the first signal comes from the push
        // inside pushForResult. The slot thus acts before the opener has begun to wait, which is
        // the case under test.
        once = connect(&nav, &Navigator::routesChanged, this, [&] {
            // Disconnects before acting, so that a routesChanged caused by the pop or the deletion
            // does not enter this slot again. "once" is captured by reference because it gets its
            // value only after the lambda is made.
            QObject::disconnect(once);
            if (destroyed) delete screen.data();
            else nav.popScreen(screen, QStringLiteral("nothing to ask"));
        });
        // The optional tells "not answered yet" from "answered with an invalid variant", which a
        // plain QVariant could not do in the row where the screen is destroyed.
        std::optional<QVariant> answer;
        [](Navigator& n, QWidget* s, std::optional<QVariant>& a) -> QCoro::Task<> {
            a = co_await n.pushForResult(s);
        }(nav, screen, answer);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
        QCOMPARE(*answer, heard);
        if (!destroyed) QCOMPARE(nav.depth(), 1);
    }

    // The window closes while a screen's opener waits for it (the form left open): the navigator
    // goes with its screens, and the opener hears no answer and goes on.
    void openersHearNothingWhenTheNavigatorGoes() {
        // On the heap so that the test can destroy it while the coroutine is still suspended.
        auto* nav = new Navigator;
        nav->push(new QWidget, QStringLiteral("/"));
        std::optional<QVariant> answer;
        [](Navigator& n, QWidget* s, std::optional<QVariant>& a) -> QCoro::Task<> {
            a = co_await n.pushForResult(s, QStringLiteral("/form"));
        }(*nav, new QWidget, answer);
        QCOMPARE(nav->depth(), 2);
        // From here on the coroutine's reference "n" refers to a deleted object. That does no
        // harm, as after the co_await it only assigns to "a", which belongs to this function.
        delete nav;
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->isValid());
    }

    // ---- Menu by role and permissions ---------------------------------------------------

    void menuByRoleAndPermissions_data() {
        // A null variant means the key is not stored, and an empty logPrefix means the log is not
        // checked. The log texts are prefixes because what follows them, the map or the parser's
        // message, differs from row to row.
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<QVariant>("permissions");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("logPrefix");
        const QVariant none;
        const QString parsed = QStringLiteral("🔥 SYSTEM PERMISSIONS ARRAY PARSED SUCCESSFULLY: ");
        const QString failed = QStringLiteral("Error decoding permission string nodes: ");
        QTest::newRow("admin") << QVariant(QStringLiteral("admin")) << none
                               << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QString();
        QTest::newRow("owner") << QVariant(QStringLiteral("owner")) << none
                               << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QString();
        QTest::newRow("no account_type") << none << none << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QString();
        // The map is still parsed and logged for an owner, but the role decides the menu:
        // "Dashboard": false does not remove entry 0.
        QTest::newRow("owner ignores a staff map")
            << QVariant(QStringLiteral("owner")) << QVariant(QStringLiteral(R"({"Dashboard":false})"))
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << parsed;
        // Shows which values permit an entry: true, the text "TRUE" and the number 1 do, "yes" and
        // false do not. Dashboard (0), Repairing (3) and POS (4) remain, in menu order and not in
        // the order of the map.
        QTest::newRow("true, TRUE, 1, yes, false")
            << QVariant(QStringLiteral("staff"))
            << QVariant(QStringLiteral(
                   R"({"Dashboard":true,"POS":"TRUE","Repairing":1,"Stock Control":"yes","Add Customer":false})"))
            << QList<int>{0, 3, 4} << parsed;
        // 1.0 counts like 1, and the text "True" counts whatever its case, but the text "1" does
        // not. The dashboard is refused with 0, so the menu is {2, 5} and the frame has to open on
        // entry 2.
        QTest::newRow("1.0, 0 and other texts")
            << QVariant(QStringLiteral("staff"))
            << QVariant(QStringLiteral(
                   R"({"Search Customer":1.0,"Dashboard":0,"POS":"1","Stock Control":"True"})"))
            << QList<int>{2, 5} << parsed;
        // A text that cannot be read as a map is logged as a failure and leaves the dashboard
        // alone, so a staff member never faces an empty menu in these rows.
        QTest::newRow("[] is not a map")
            << QVariant(QStringLiteral("staff")) << QVariant(QStringLiteral("[]")) << QList<int>{0} << failed;
        QTest::newRow("not JSON") << QVariant(QStringLiteral("staff")) << QVariant(QStringLiteral("{oops"))
                                  << QList<int>{0} << failed;
        QTest::newRow("subscription as text")
            << QVariant(QStringLiteral("staff")) << QVariant(subscriptionAsText()) << QList<int>{4} << parsed;
        QTest::newRow("subscription as object")
            << QVariant(QStringLiteral("staff"))
            << QVariant(QStringLiteral(
                   R"({"subscription":{"permissions":{"Stock Control":"true","Add Customer":1}}})"))
            << QList<int>{1, 5} << parsed;
        // A "permissions" member takes the place of the whole outer map: the "Dashboard": true
        // beside it is not looked at, and only Repairing (3) is left.
        QTest::newRow("permissions member")
            << QVariant(QStringLiteral("staff"))
            << QVariant(QStringLiteral(R"({"permissions":{"Repairing":true},"Dashboard":true})"))
            << QList<int>{3} << parsed;
        // A null member is not an error, so the log shows the success line, yet it permits nothing
        // and the menu falls back to the dashboard. The next row has a list in its place, which is
        // logged as a failure.
        QTest::newRow("permissions null gives the dashboard alone")
            << QVariant(QStringLiteral("staff")) << QVariant(QStringLiteral(R"({"permissions":null})"))
            << QList<int>{0} << parsed;
        QTest::newRow("permissions of another kind")
            << QVariant(QStringLiteral("staff")) << QVariant(QStringLiteral(R"({"permissions":["POS"]})"))
            << QList<int>{0} << failed;
        QTest::newRow("subscription text that is not JSON")
            << QVariant(QStringLiteral("staff")) << QVariant(QStringLiteral(R"({"subscription":"nope"})"))
            << QList<int>{0} << failed;
        // With nothing stored there is nothing to parse, so no log line is expected here, only the
        // dashboard fallback.
        QTest::newRow("staff without a map")
            << QVariant(QStringLiteral("staff")) << none << QList<int>{0} << QString();
        QTest::newRow("empty stored map text")
            << QVariant(QStringLiteral("staff")) << QVariant(QString()) << QList<int>{0} << QString();
    }
    void menuByRoleAndPermissions() {
        QFETCH(QVariant, role);
        QFETCH(QVariant, permissions);
        QFETCH(QList<int>, expected);
        QFETCH(QString, logPrefix);
        storePermissions(role, permissions);
        // Starts before the frame is built, because the permissions are parsed and logged while
        // HomeScreen is constructed.
        LogCapture log;
        // Braces are needed: HomeScreen home(QString()) would declare a function instead of an
        // object.
        HomeScreen home{QString()};
        QCOMPARE(ids(home), expected);
        if (!logPrefix.isEmpty()) QVERIFY2(log.containsPrefix(logPrefix), qPrintable(log.lines().join('\n')));
        // The frame opens on the first entry.
        QCOMPARE(home.selectedPosition(), 0);
        // Position and number part ways when the first entry is not the dashboard: for {2, 5} the
        // position is 0 while the number is 2.
        QCOMPARE(home.shownNumber(), expected.first());
        QVERIFY(showsEntry(home, expected.first()));
        // Rows show the translated titles in menu order.
        QStringList titles;
        for (int id : expected)
            titles << trKey(screens::menuTitleKey(id));
        QCOMPARE(shownTitles(home), titles);
    }

    void permissionMapIsLoggedWhenParsed() {
        storePermissions(QStringLiteral("staff"), subscriptionAsText());
        LogCapture log;
        HomeScreen home{QString()};
        // What is logged is the inner map after both layers are unwrapped, without the
        // "subscription" and "permissions" around it.
        QVERIFY(
            log.contains(QStringLiteral(R"(🔥 SYSTEM PERMISSIONS ARRAY PARSED SUCCESSFULLY: {"POS":true})")));
        QCOMPARE(shownTitles(home), QStringList{QStringLiteral("Terminal Sales (POS)")});
    }

    void unknownScreenNumberShowsPageNotFound() {
        HomeScreenContext ctx;
        // 8 lies just past the last menu entry, 7. The page is built without a parent, so the
        // unique_ptr is what deletes it.
        std::unique_ptr<QWidget> page(screens::buildMenuScreen(8, ctx));
        auto* label = qobject_cast<QLabel*>(page.get());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Page not found"));
    }

    // ---- Switching entries and onNavigate -----------------------------------------------

    void switchingShowsTheIndicatorFor150ms() {
        HomeScreen home{QString()};
        home.resize(1200, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        // Taken once the window is up, so that the checks below count only the builds caused by
        // the clicks.
        const int builds = home.screenBuilds();
        QPointer<QWidget> dashboard = home.contentScreen();

        QVERIFY(uiinput::click(menuRow(home, 0))); // the selected entry: nothing happens
        QVERIFY(!home.isSwitching());
        QCOMPARE(home.screenBuilds(), builds);
        QCOMPARE(home.contentScreen(), dashboard.data());

        // From here on the switch's timer waits for fireAll(), so the indicator can be inspected
        // without racing the real 150 ms.
        ManualTimers* timers = ManualTimers::install();
        QVERIFY(uiinput::click(menuRow(home, 2)));
        QVERIFY(home.isSwitching());
        QCOMPARE(home.contentScreen()->objectName(), QStringLiteral("switchingIndicator"));
        // The switch shows its indicator for 150 ms.
        QCOMPARE(timers->activeWait(), std::chrono::milliseconds(150));
        QVERIFY(timers->fireAll() >= 1);
        QVERIFY(!home.isSwitching());
        QCOMPARE(home.selectedPosition(), 2);
        QCOMPARE(home.shownNumber(), 2);
        // One more build for the whole switch: showing the indicator does not count as building a
        // screen.
        QCOMPARE(home.screenBuilds(), builds + 1);
        QCOMPARE(home.contentScreen()->objectName(), QStringLiteral("searchCustomerScreen"));
        flushDeletes();
        QVERIFY(!dashboard);
    }

    // Each row opens its entry by a mouse click through the window and the zoom view, expanded
    // or collapsed, at more than one zoom factor.
    void everyMenuRowOpensItsEntryByMouse_data() {
        // A zoom step is 0.05, so ten steps in lead from 0.75 to 1.25 and five steps out lead to
        // 0.5.
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("steps"); // zoom steps from 0.75
        QTest::newRow("expanded at 0.75") << false << 0;
        QTest::newRow("collapsed at 0.75") << true << 0;
        QTest::newRow("expanded at 1.25") << false << 10;
        QTest::newRow("collapsed at 0.5") << true << -5;
    }
    void everyMenuRowOpensItsEntryByMouse() {
        QFETCH(bool, collapsed);
        QFETCH(int, steps);
        HomeScreen home{QString()};
        home.resize(1200, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        for (int i = 0; i < qAbs(steps); ++i)
            steps > 0 ? home.zoom()->_zoomIn() : home.zoom()->_zoomOut();
        if (collapsed) {
            flushDeletes();
            QVERIFY(uiinput::click(home.sidebar()->findChild<QToolButton*>(QStringLiteral("collapseButton"))));
            QVERIFY(home.isCollapsed());
            // The side bar narrows in an animation; rows clicked while it runs move under the
            // pointer between press and release, as they would under a hand.
            QTRY_COMPARE(home.sidebar()->width(), HomeScreen::kCollapsedWidth);
        }
        // Starts with 3 because entry 0 is already selected and a click on it would do nothing.
        // Each of the eight ids appears once, so every click is a real change, and 0 is reached
        // from another entry.
        const QList<int> order{3, 1, 7, 0, 6, 2, 5, 4};
        ManualTimers* timers = ManualTimers::install();
        for (int id : order) {
            QVERIFY2(uiinput::click(menuRow(home, id)), qPrintable(QString::number(id)));
            QVERIFY(home.isSwitching());
            // The pending switch has to end before the next row is looked up and clicked, since
            // the test expects isSwitching() to be false between clicks.
            QVERIFY(timers->fireAll() >= 1);
            QVERIFY(!home.isSwitching());
            QCOMPARE(home.shownNumber(), id);
            QVERIFY2(showsEntry(home, id), qPrintable(QString::number(id)));
        }
        // Eight switches in a row must not have folded or unfolded the side bar.
        QCOMPARE(home.isCollapsed(), collapsed);
    }

    // The update check starts once the frame has first appeared, and only then: showing it again
    // or building it again starts no second check.
    void updateCheckStartsOnceAfterTheFrameFirstAppears() {
        // init() points the update address at a closed port, so a check that is started ends in
        // this line. Counting the line counts the checks.
        const QString failed = QStringLiteral("❌ Update check failed: Connection refused");
        LogCapture log;
        HomeScreen home{QString()};
        home.resize(1200, 800);
        // Gives a check that was started by the constructor alone a chance to show up before the
        // frame is visible; the count must still be 0.
        QCoreApplication::processEvents();
        QCOMPARE(log.count(failed), 0);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QTRY_COMPARE(log.count(failed), 1);
        home.hide();
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        flushDeletes();
        // Collapsing builds the frame again, the second of the two events after which no further
        // check may start. The hide and show above is the first.
        QVERIFY(uiinput::click(home.sidebar()->findChild<QToolButton*>(QStringLiteral("collapseButton"))));
        QTest::qWait(300); // time for a second check to fail, were one started
        QCOMPARE(log.count(failed), 1);
    }

    void dashboardNavigatesThroughItsCallback() {
        storePermissions(QStringLiteral("staff"), QStringLiteral(R"({"Dashboard":true,"POS":true})"));
        std::function<void(int)> onNavigate;
        int dashboards = 0;
        // Replaces the builder of entry 0 to get hold of the callback that the frame hands to its
        // screens. The std::function is copied out, so the test can call it after the builder has
        // returned.
        screens::setMenuScreen(0, [&](const HomeScreenContext& c) {
            onNavigate = c.onNavigate;
            ++dashboards;
            return new QLabel(QStringLiteral("dashboard"));
        });
        // The replaced builder refers to this test's local variables, so it must not outlive them.
        // The guard also runs when a check returns early, and since "home" is declared after it,
        // the frame is destroyed before the builder is swapped back.
        auto restore = qScopeGuard([] {
            screens::setMenuScreen(0, [](const HomeScreenContext& c) { return new DashboardScreen(c.onNavigate); });
        });
        HomeScreen home{QString()};
        QCOMPARE(dashboards, 1);
        QVERIFY(onNavigate);

        // 6 is not in a staff menu; 5 is not permitted: nothing happens.
        onNavigate(6);
        onNavigate(5);
        QVERIFY(!home.isSwitching());
        QCOMPARE(home.shownNumber(), 0);

        onNavigate(4);
        QVERIFY(home.isSwitching());
        QTRY_VERIFY_WITH_TIMEOUT(!home.isSwitching(), 2000);
        // The callback takes an entry's id, not its place in the menu. With {0, 4} permitted, 4
        // becomes the shown number while the selected position is 1. Real timers run here, hence
        // the polling above with a limit well over 150 ms.
        QCOMPARE(home.shownNumber(), 4);
        QCOMPARE(home.selectedPosition(), 1);
    }

    void everyBuildMakesANewScreen() {
        HomeScreen home{QString()};
        home.resize(1200, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QPointer<QWidget> first = home.contentScreen();
        const int builds = home.screenBuilds();
        // The button is looked up anew for every click, because each toggle builds the side bar
        // again and the earlier button goes with it.
        const auto chevron = [&home] {
            flushDeletes();
            return home.sidebar()->findChild<QToolButton*>(QStringLiteral("collapseButton"));
        };

        QVERIFY(uiinput::click(chevron()));
        QVERIFY(home.isCollapsed());
        // Folding the side bar rebuilds the content screen too, so anything a screen holds only in
        // its widgets does not survive a toggle.
        QCOMPARE(home.screenBuilds(), builds + 1);
        QTRY_COMPARE_WITH_TIMEOUT(home.sidebar()->width(), HomeScreen::kCollapsedWidth, 2000);
        // Collapsed: icons only, no titles, no language choice.
        QVERIFY(!home.sidebar()->findChild<QLabel*>(QStringLiteral("menuTitle")));
        QVERIFY(!home.sidebar()->findChild<LanguageSelectorDropdown*>());

        QVERIFY(uiinput::click(chevron()));
        QVERIFY(!home.isCollapsed());
        QCOMPARE(home.screenBuilds(), builds + 2);
        QTRY_COMPARE_WITH_TIMEOUT(home.sidebar()->width(), HomeScreen::kExpandedWidth, 2000);
        flushDeletes();
        // The screen from before the first toggle must really be destroyed, not just hidden behind
        // its successors.
        QVERIFY(!first);
    }

    void supportRowOpensTheChat_data() {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("expected"); // the link, or the log line
        // The number loses its plus sign, space and hyphen: "+92 300-1234567" becomes 923001234567
        // in the path of the link.
        QTest::newRow("contact set")
            << QStringLiteral("+92 300-1234567") << true
            << QStringLiteral("https://wa.me/923001234567?text=Hello!%20I%20need%20help%20with%20"
                              "Quorvel%20Ridadi%20Desktop%20App.");
        QTest::newRow("launcher fails")
            << QStringLiteral("923001234567") << false
            << QStringLiteral("WhatsApp execution block exception: could not open ");
        // The launcher would accept here, yet a log line is expected: with no contact set, the row
        // reports that instead of opening a link.
        QTest::newRow("no contact") << QString() << true
                                    << QStringLiteral(
                                           "WhatsApp execution block exception: no support contact is set");
    }
    void supportRowOpensTheChat() {
        QFETCH(QString, contact);
        QFETCH(bool, opens);
        QFETCH(QString, expected);
        struct Launcher : seams::Launcher {
            bool answer = true;
            QList<QUrl> opened;
            bool openUrl(const QUrl& url) override {
                opened << url;
                return answer;
            }
        };
        auto launcher = std::make_unique<Launcher>();
        // Ownership moves to the seam two lines below, so this plain pointer is kept to read what
        // was opened. It is usable as long as this launcher stays installed.
        Launcher* l = launcher.get();
        l->answer = opens;
        seams::setLauncher(std::move(launcher));
        Settings::instance().set(QStringLiteral("support_whatsapp"), contact);
        Settings::instance().set(QStringLiteral("whatsapp_chat_url"), QStringLiteral("https://wa.me"));
        HomeScreen home{QString()};
        home.resize(1200, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        LogCapture log;
        auto* row = home.sidebar()->findChild<QWidget*>(QStringLiteral("supportRow"));
        QVERIFY(row);
        QVERIFY(uiinput::click(row));
        if (expected.startsWith(QLatin1String("https://"))) {
            QCOMPARE(l->opened.size(), 1);
            // FullyEncoded keeps the escapes such as %20 in the text; the default form of
            // toString() would decode some of them and the comparison would fail.
            QCOMPARE(l->opened.first().toString(QUrl::FullyEncoded), expected);
        } else {
            QVERIFY2(log.containsPrefix(expected), qPrintable(log.lines().join('\n')));
        }
    }

    // ---- Logout -------------------------------------------------------------------------

    void logoutWipesEverythingAndLeavesNoWayBack_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("warning");
        QTest::newRow("nothing waiting") << 0 << 0 << QString();
        QTest::newRow("unsynced records")
            << 2 << 0
            << QStringLiteral("2 record(s) have not been uploaded yet.\nLogging out discards them for good.");
        // Each kind has its own line, present only when its count is not zero, and the closing
        // sentence follows. With 3 waiting and 1 refused that makes three lines; with 0 and 2 the
        // first line is absent.
        QTest::newRow("unsynced and refused records")
            << 3 << 1
            << QStringLiteral(
                   "3 record(s) have not been uploaded yet.\n1 record(s) were refused by the server.\n"
                   "Logging out discards them for good.");
        QTest::newRow("refused records only")
            << 0 << 2
            << QStringLiteral("2 record(s) were refused by the server.\nLogging out discards them for good.");
    }
    void logoutWipesEverythingAndLeavesNoWayBack() {
        QFETCH(int, pending);
        QFETCH(int, refused);
        QFETCH(QString, warning);
        // The gate opens on sign-in (empty store); the session then comes in and "/home" is pushed
        // above it, as sign-in does: logout must take both routes away.
        QuorvelRidazuApp root;
        root.resize(1200, 800);
        root.show();
        Navigator* nav = root.navigator();
        Preferences& prefs = Preferences::instance();
        // The keys are of different kinds: session, shop, device, a cached reply and a toggle.
        // Logout has to remove all of them, not just the sign-in data.
        prefs.setString(QStringLiteral("uid"), QStringLiteral("owner-1"));
        prefs.setString(QStringLiteral("user_id"), QStringLiteral("owner-1"));
        prefs.setString(QStringLiteral("account_type"), QStringLiteral("owner"));
        prefs.setString(QStringLiteral("shop_name"), QStringLiteral("Vision Hub"));
        prefs.setString(QStringLiteral("device_id"), QStringLiteral("dev-1"));
        prefs.setString(QStringLiteral("http_cache_/api/sales_"), QStringLiteral(R"({"data":[]})"));
        prefs.setBool(QStringLiteral("wa_toggle_auto_receipt"), true);
        // The warning depends on how many entries the two lists hold, so an empty object is enough
        // for each.
        for (int i = 0; i < pending; ++i)
            prefs.appendToStringList(QStringLiteral("offline_sync_queue"), QStringLiteral("{}"));
        for (int i = 0; i < refused; ++i)
            prefs.appendToStringList(QStringLiteral("offline_sync_rejected"), QStringLiteral("{}"));
        QPointer<HomeScreen> home = qobject_cast<HomeScreen*>(nav->pushNamed(QStringLiteral("/home")));
        QVERIFY(home);
        QCOMPARE(nav->routeNames(), (QStringList{QStringLiteral("/"), QStringLiteral("/home")}));
        // A snapshot of the key names, compared after the two dismissed dialogs to show that
        // neither removed or added a key.
        const QStringList before = prefs.keys();
        auto* power = home->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton"));
        QVERIFY(power);
        QCOMPARE(power->toolTip(), QStringLiteral("Wipe Session"));

        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Cancel, and a close without an answer, change nothing.
        QVERIFY(uiinput::click(power));
        QDialog* dialog = dialogNamed(QStringLiteral("logoutDialog"));
        QVERIFY(dialog);
        auto* shownWarning = dialog->findChild<QLabel*>(QStringLiteral("logoutUnsyncedWarning"));
        if (warning.isEmpty())
            QVERIFY(!shownWarning);
        else {
            QVERIFY(shownWarning);
            QCOMPARE(shownWarning->text(), warning);
        }
        // A click sent through the window needs that window on screen first, so every dialog in
        // this test is waited for before it is used.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(uiinput::click(dialog->findChild<QPushButton*>(QStringLiteral("logoutCancel"))));
        QTRY_VERIFY(!dialogNamed(QStringLiteral("logoutDialog")));
        flushDeletes();
        // The same button pointer is used again: dismissing the dialog does not build the frame
        // anew, so the side bar is still the one found above.
        QVERIFY(uiinput::click(power));
        dialog = dialogNamed(QStringLiteral("logoutDialog"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Escape stands for closing without an answer; QDialog treats it as a rejection, so it has
        // to behave like the Cancel button.
        uiinput::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialogNamed(QStringLiteral("logoutDialog")));
        flushDeletes();
        QCOMPARE(prefs.keys(), before);
        QCOMPARE(nav->depth(), 2);

        // Started after the two dismissals, so the wipe line found below can only come from the
        // confirmed logout.
        LogCapture log;
        QVERIFY(uiinput::click(power));
        dialog = dialogNamed(QStringLiteral("logoutDialog"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(uiinput::click(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))));

        // The wipe may finish after the click has returned, so it is polled for; on failure the
        // message lists the keys that are left. The route checks follow because they need a
        // finished logout.
        QTRY_VERIFY2(prefs.keys().isEmpty(), qPrintable(prefs.keys().join(',')));
        QVERIFY(log.contains(QStringLiteral("✅ Local cache completely wiped. No leak remains.")));
        // Both "/" and "/home" are gone and one new route stands in their place. Its name differs
        // from the start route, although both show the sign-in screen.
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
        QVERIFY(!nav->canPop());
        QVERIFY(!nav->pop());
        QCOMPARE(nav->topScreen()->objectName(), QStringLiteral("signInScreen"));
        flushDeletes();
        QVERIFY(!home);
    }

    // The logout button's text holds an "&" in English: it shows as written in every language,
    // with no letter underlined and no Alt shortcut that would log out.
    void logoutButtonShowsItsTextAsWritten_data() {
        QTest::addColumn<QString>("language");
        for (const QString& code : Localization::supportedLanguages()) QTest::newRow(qPrintable(code)) << code;
    }
    void logoutButtonShowsItsTextAsWritten() {
        QFETCH(QString, language);
        // Set before the application is built, so that the dialog opened further down carries its
        // texts in this language.
        Localization::instance().setLanguage(language);
        QuorvelRidazuApp root;
        root.resize(1200, 800);
        root.show();
        Preferences& prefs = Preferences::instance();
        prefs.setString(QStringLiteral("uid"), QStringLiteral("owner-1"));
        prefs.setString(QStringLiteral("user_id"), QStringLiteral("owner-1"));
        prefs.setString(QStringLiteral("account_type"), QStringLiteral("owner"));
        QPointer<HomeScreen> home = qobject_cast<HomeScreen*>(root.navigator()->pushNamed(QStringLiteral("/home")));
        QVERIFY(home);
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QVERIFY(uiinput::click(home->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton"))));
        QDialog* dialog = dialogNamed(QStringLiteral("logoutDialog"));
        QVERIFY(dialog);
        for (const char* name : {"logoutConfirm", "logoutCancel"}) {
            auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY(button);
            // mnemonic() returns the Alt shortcut that a single "&" before a letter would create,
            // and an empty sequence for a doubled "&&". Both buttons are checked, since a
            // translation could bring an "&" into either.
            QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
        }
        // The button holds "&&" where one "&" is to be seen, so the pairs are folded before
        // comparing: "A && B" on the button matches "A & B" in the table.
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 trKey("wipe_session_logout"));
        dialog->reject();
        flushDeletes();
        // Localization is one object for the whole process, so the language set for this row is
        // put back.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // ---- Global zoom --------------------------------------------------------------------

    void zoomKeys_data() {
        // Event type, key and modifiers travel as int, so that combinations like ctrl | pad fit
        // plain table columns; the test turns them back into Qt types.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<double>("factor");
        const int ctrl = Qt::ControlModifier;
        const int pad = Qt::KeypadModifier;
        const int press = QEvent::KeyPress;
        QTest::newRow("ctrl =") << press << int(Qt::Key_Equal) << ctrl << false << true << 0.80;
        QTest::newRow("= alone") << press << int(Qt::Key_Equal) << 0 << false << false << 0.75;
        QTest::newRow("ctrl keypad +") << press << int(Qt::Key_Plus) << (ctrl | pad) << false << true << 0.80;
        // A held key must not run the zoom away: the same keypad "+" that works as a single press
        // is neither handled nor changes the factor as an auto-repeat.
        QTest::newRow("ctrl keypad + repeat")
            << press << int(Qt::Key_Plus) << (ctrl | pad) << true << false << 0.75;
        // "+" typed with Shift on the main row carries no keypad flag and is not a zoom key,
        // unlike the keypad "+" two rows up.
        QTest::newRow("ctrl + of the main row")
            << press << int(Qt::Key_Plus) << (ctrl | int(Qt::ShiftModifier)) << false << false << 0.75;
        QTest::newRow("ctrl -") << press << int(Qt::Key_Minus) << ctrl << false << true << 0.70;
        QTest::newRow("ctrl keypad -")
            << press << int(Qt::Key_Minus) << (ctrl | pad) << false << true << 0.70;
        // Ctrl+0 goes to 1.0, not back to the 0.75 the wrapper starts with. The rows below show
        // that neither the keypad flag nor Shift matters for it.
        QTest::newRow("ctrl 0") << press << int(Qt::Key_0) << ctrl << false << true << 1.0;
        QTest::newRow("ctrl keypad 0") << press << int(Qt::Key_0) << (ctrl | pad) << false << true << 1.0;
        QTest::newRow("ctrl shift 0")
            << press << int(Qt::Key_0) << (ctrl | int(Qt::ShiftModifier)) << false << true << 1.0;
        QTest::newRow("ctrl a") << press << int(Qt::Key_A) << ctrl << false << false << 0.75;
        QTest::newRow("release of ctrl =")
            << int(QEvent::KeyRelease) << int(Qt::Key_Equal) << ctrl << false << false << 0.75;
    }
    void zoomKeys() {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, handled);
        QFETCH(double, factor);
        GlobalZoomWrapper zoom(new QWidget);
        QCOMPARE(zoom.factor(), 0.75);
        QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        // Calls the handler directly, with no window or focus involved. The return value tells
        // whether the key was taken, and in the rows where it is false the factor must still be
        // 0.75.
        QCOMPARE(zoom._handleKeyEvent(&event), handled);
        QVERIFY(qFuzzyCompare(zoom.factor(), factor));
    }

    // The factor lands exactly (==, not QCOMPARE's fuzzy compare) on its bounds and on 1.0
    // however it got there: whole steps are counted, not added up. A bound stops the change.
    void zoomStopsAtItsBounds() {
        GlobalZoomWrapper zoom(new QWidget);
        // 15 steps of 0.05 lead from 0.75 to 1.5, the upper bound. The next step in changes
        // nothing, and ten steps out then give 1.0, so the refused step was not remembered.
        for (int i = 0; i < 15; ++i)
            zoom._zoomIn();
        QVERIFY(zoom.factor() == 1.5);
        zoom._zoomIn();
        QVERIFY(zoom.factor() == 1.5);
        for (int i = 0; i < 10; ++i)
            zoom._zoomOut();
        QVERIFY(zoom.factor() == 1.0);

        GlobalZoomWrapper down(new QWidget);
        // The same at the lower end: 5 steps out lead from 0.75 to 0.5, a sixth is refused, and
        // ten steps in give 1.0.
        for (int i = 0; i < 5; ++i)
            down._zoomOut();
        QVERIFY(down.factor() == 0.5);
        down._zoomOut();
        QVERIFY(down.factor() == 0.5);
        for (int i = 0; i < 10; ++i)
            down._zoomIn();
        QVERIFY(down.factor() == 1.0);

        GlobalZoomWrapper reset(new QWidget);
        // After a reset the steps count from 1.0, which lies ten steps from either bound. The
        // second reset starts from the upper bound itself.
        reset._resetZoom();
        for (int i = 0; i < 10; ++i)
            reset._zoomIn();
        QVERIFY(reset.factor() == 1.5);
        reset._resetZoom();
        QVERIFY(reset.factor() == 1.0);
        for (int i = 0; i < 10; ++i)
            reset._zoomOut();
        QVERIFY(reset.factor() == 0.5);
        // A bound stops the change, yet the key still counts as handled.
        QKeyEvent out(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(reset._handleKeyEvent(&out));
        QVERIFY(reset.factor() == 0.5);
    }

    void zoomScalesFromTheTopLeft_data() {
        QTest::addColumn<int>("steps"); // zoom-ins from 0.75
        QTest::newRow("0.75") << 0;
        QTest::newRow("1.0") << 5;
        QTest::newRow("1.5") << 15;
    }
    void zoomScalesFromTheTopLeft() {
        QFETCH(int, steps);
        auto* child = new QWidget;
        GlobalZoomWrapper zoom(child);
        zoom.resize(1200, 900);
        zoom.show();
        for (int i = 0; i < steps; ++i)
            zoom._zoomIn();
        const double z = zoom.factor();
        const QSize area = zoom.viewport()->size();
        // The viewport fills the whole wrapper, with no frame or scroll bar taking space; the size
        // checks below depend on that.
        QCOMPARE(area, QSize(1200, 900));
        QCOMPARE(child->graphicsProxyWidget()->pos(), QPointF(0, 0));
        // The child is laid out at the window size divided by the factor: 1600 x 1200 at 0.75,
        // 1200 x 900 at 1.0 and 800 x 600 at 1.5. One pixel is allowed for rounding to whole
        // sizes.
        QVERIFY(qAbs(child->width() - 1200 / z) <= 1.0);
        QVERIFY(qAbs(child->height() - 900 / z) <= 1.0);
        // The laid-out area, scaled, fills the wrapper exactly, anchored at the top left.
        const QRectF scene = child->graphicsProxyWidget()->sceneBoundingRect();
        QCOMPARE(zoom.mapFromScene(scene.topLeft()), QPoint(0, 0));
        // Maps the far corner back to view pixels: whatever the factor, the scaled child has to
        // end at the wrapper's own edge, give or take one pixel.
        const QPoint bottomRight = zoom.mapFromScene(scene.bottomRight());
        QVERIFY(qAbs(bottomRight.x() - 1200) <= 1);
        QVERIFY(qAbs(bottomRight.y() - 900) <= 1);
    }

    void zoomKeyReachesTheWrapperFromAnyFocusedField() {
        auto* child = new QWidget;
        auto* field = new QLineEdit(child);
        GlobalZoomWrapper zoom(child);
        zoom.resize(600, 400);
        zoom.show();
        QVERIFY(QTest::qWaitForWindowExposed(&zoom));
        // Through the window, the view, the scene and the focused field: one step, and the field
        // sees none.
        QVERIFY(uiinput::typeInto(field, QString()));
        uiinput::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(qAbs(zoom.factor() - 0.80) < 1e-9);
        QVERIFY(field->text().isEmpty());
        // Sent straight to the field, past the window and the view, and the wrapper must still
        // take it. The event carries the text "-", so had the field received it, the later
        // comparison with "a=0" would fail.
        QKeyEvent direct(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("-"));
        QApplication::sendEvent(field, &direct);
        QVERIFY(qAbs(zoom.factor() - 0.75) < 1e-9);
        // Keys that are not the zoom's go through.
        uiinput::typeText(field, QStringLiteral("a=0"));
        QCOMPARE(field->text(), QStringLiteral("a=0"));
        QVERIFY(qAbs(zoom.factor() - 0.75) < 1e-9);
    }

    // A dialog opened from a screen inside the view belongs to the real window (windowOf), so Qt
    // never embeds it in the scene.
    void dialogsFromZoomedScreensStayWindows() {
        auto* child = new QWidget;
        GlobalZoomWrapper zoom(child);
        zoom.resize(600, 400);
        zoom.show();
        QCOMPARE(widgethost::windowOf(child), &zoom);
        QDialog dialog(widgethost::windowOf(child));
        dialog.show();
        QVERIFY(dialog.isWindow());
        // A null proxy shows that the dialog was not placed in the scene. Parented to the child
        // itself, it would be embedded and scaled along with the view.
        QVERIFY(!dialog.graphicsProxyWidget());
    }

    void languageDropDownWorksAtEveryFactor_data() {
        QTest::addColumn<int>("steps");
        QTest::newRow("0.5") << -5;
        QTest::newRow("0.75") << 0;
        QTest::newRow("1.5") << 15;
    }
    void languageDropDownWorksAtEveryFactor() {
        QFETCH(int, steps);
        HomeScreen home{QString()};
        home.resize(1200, 1000); // at 1.5 the side bar needs that height to show its footer
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        for (int i = 0; i < qAbs(steps); ++i)
            steps > 0 ? home.zoom()->_zoomIn() : home.zoom()->_zoomOut();
        auto* selector = home.sidebar()->findChild<LanguageSelectorDropdown*>();
        QVERIFY(selector);
        QComboBox* combo = selector->comboBox();
        QVERIFY(uiinput::click(combo));
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        // The open list lies inside the zoomed area, scaled with it, and takes a choice.
        QVERIFY(list->window()->graphicsProxyWidget());
        const QRectF sceneRect = list->window()->graphicsProxyWidget()->sceneBoundingRect();
        const QRect popup = home.zoom()->mapFromScene(sceneRect).boundingRect();
        // Two pixels of slack on every side take up rounding when scene coordinates are mapped to
        // whole view pixels. On failure the message gives the position and size of the popup.
        QVERIFY2(QRect(0, 0, 1200, 1000).adjusted(-2, -2, 2, 2).contains(popup),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(popup.x())
                                .arg(popup.y())
                                .arg(popup.width())
                                .arg(popup.height())));
        // Scaled with the content: as tall on screen as its rows at this factor.
        const double z = home.zoom()->factor();
        QVERIFY(qAbs(popup.height() - sceneRect.height() * z) <= 2);
        const int builds = home.screenBuilds();
        // The row is taken in the list's own unscaled coordinates; the click helper has to bring
        // that point through the zoom to the screen.
        const QRect spanishRow = list->visualRect(combo->model()->index(1, 0));
        QVERIFY(uiinput::click(list->viewport(), spanishRow.center()));
        QTRY_COMPARE(Localization::instance().currentLanguage(), QStringLiteral("es"));
        // Choosing a language builds the frame once, so that its texts appear in the new language.
        QCOMPARE(home.screenBuilds(), builds + 1);
    }

    // ---- Language -----------------------------------------------------------------------

    void languageSwitchChangesLabelsAndSurvivesRestart() {
        HomeScreen home{QString()};
        home.resize(1200, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QCOMPARE(shownTitles(home).first(), QStringLiteral("Dashboard"));
        const int builds = home.screenBuilds();
        auto* selector = home.sidebar()->findChild<LanguageSelectorDropdown*>();
        QVERIFY(selector);
        QCOMPARE(selector->comboBox()->count(), 8);
        QCOMPARE(selector->comboBox()->itemText(2), QStringLiteral("🇸🇦 العربية"));

        QComboBox* combo = selector->comboBox();
        QVERIFY(uiinput::click(combo));
        QTRY_VERIFY(combo->view()->isVisible());
        // The open list takes no click on the row under the pointer until the double-click time
        // has passed (a press-drag-release would choose it otherwise): a person is that slow.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // Row 2 is the Arabic entry whose text was checked above, so the position and the expected
        // code "ar" belong together.
        const QRect arabicRow = combo->view()->visualRect(combo->model()->index(2, 0));
        QVERIFY(uiinput::click(combo->view()->viewport(), arabicRow.center()));
        QTRY_COMPARE(Localization::instance().currentLanguage(), QStringLiteral("ar"));
        QStringList arabic;
        for (int id : ids(home))
            arabic << Localization::instance().textIn(QStringLiteral("ar"), screens::menuTitleKey(id));
        QCOMPARE(shownTitles(home), arabic);
        // A literal beside the table lookup: it fails if the table itself gives the wrong text,
        // which comparing two lookups would not notice.
        QCOMPARE(shownTitles(home).first(), QStringLiteral("لوحة التحكم"));
        QCOMPARE(home.screenBuilds(), builds + 1);
        // The language change rebuilds the content but keeps the selected entry, so the dashboard
        // is still shown, as a new object.
        QVERIFY(qobject_cast<DashboardScreen*>(home.contentScreen()));

        // The next start (a fresh read of the store) starts in Arabic, whatever the system says.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("fr")));
        QCOMPARE(Localization::instance().currentLanguage(), QStringLiteral("ar"));
    }

    void firstStartFollowsTheSystemLanguage_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("french system") << QStringLiteral("fr") << QStringLiteral("fr");
        QTest::newRow("urdu system") << QStringLiteral("ur") << QStringLiteral("ur");
        // A language without a table falls back to English, and so does the "c" that stands for a
        // system with no language set.
        QTest::newRow("german system") << QStringLiteral("de") << QStringLiteral("en");
        QTest::newRow("C locale") << QStringLiteral("c") << QStringLiteral("en");
    }
    void firstStartFollowsTheSystemLanguage() {
        QFETCH(QString, system);
        QFETCH(QString, expected);
        // init() of this test class has already started once in English. The French and Urdu rows
        // hold only because such a start does not store its language as the user's choice.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), system));
        QCOMPARE(Localization::instance().currentLanguage(), expected);
    }

    void choosingTheCurrentLanguageChangesNothing() {
        int calls = 0;
        LanguageSelectorDropdown selector(false, [&] { ++calls; });
        QVERIFY(!selector.fillsWidth());
        // Row 0 is English, the current language, so the callback must not run; otherwise the
        // frame would be rebuilt for nothing.
        selector.choose(0);
        QCOMPARE(calls, 0);
        selector.choose(3);
        QCOMPARE(calls, 1);
        QCOMPARE(Localization::instance().currentLanguage(), QStringLiteral("fr"));
        // Choosing row 3 in code must move the combo box as well, so that what it displays agrees
        // with the language in use.
        QCOMPARE(selector.comboBox()->currentIndex(), 3);
    }
};

// The test class is declared in a source file, not a header, so the moc output has to be included
// after it; without that line the meta-object code for Q_OBJECT would be missing at link time.
QRD_TEST_MAIN(TestHomeFrame)
#include "test_home_frame.moc"
