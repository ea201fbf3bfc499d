// The dashboard against the local backend: cards by role, the sync control's replay, figures and
// charts, header and links, the card grid by width. Clicks go to the top-level window.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "services/currency_provider.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/shell/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineSeries>
#include <QChart>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QCategoryAxis>
#include <QtTest>

namespace {

// Stands in for the system launcher: addresses are appended to a list the test owns, so nothing
// leaves the process. The pointer is kept, so the list has to outlive the installed launcher.
class LauncherInto : public seams::Launcher {
public:
    QList<QUrl>* opened;
    explicit LauncherInto(QList<QUrl>* o) : opened(o) {}
    // Reports success for any address, so a missing entry in the list means the caller never got
    // as far as launching.
    bool openUrl(const QUrl& url) override {
        opened->append(url);
        return true;
    }
};

// Requests the backend received for method and path.
int receivedCount(TestServer& server, const QString& method, const QString& path) {
    // The last argument turns parse exceptions off, so a malformed log cannot throw out of a test.
    const Json log = Json::parse(server.requestLog().toStdString(), nullptr, false);
    int n = 0;
    // Counts over the whole log rather than since the last call. Tests therefore expect running
    // totals, for example 2 after the first build and 4 after a refresh.
    for (const Json& r : log)
        if (json::text(r, "method") == method && json::text(r, "path") == path) ++n;
    return n;
}

// The control's object name ends in the refresh counter: dashboard_sync_check_0 at first,
// dashboard_sync_check_1 after one run. A pointer taken before a run goes stale, so look the
// control up again through this function. Pending deletions are carried out first.
DashboardSyncControl* syncControl(DashboardScreen& screen) {
    flushDeletes();
    return screen.findChild<DashboardSyncControl*>(
        QStringLiteral("dashboard_sync_check_%1").arg(screen.refreshCounter()));
}

// Gives an empty string when the control or its label is missing, so a comparison fails with a
// readable mismatch instead of a crash on null.
QString syncLower(DashboardScreen& screen) {
    auto* c = syncControl(screen);
    auto* l = c ? c->findChild<QLabel*>(QStringLiteral("syncLower")) : nullptr;
    return l ? l->text() : QString();
}

// Writes straight into the stored queue in the format ApiService itself produces, without any
// request. Each sale is worth 10, which the totals checked after a replay depend on; n keeps the
// names and the last argument distinct.
void enqueueSale(int n) {
    Preferences::instance().appendToStringList(
        QLatin1String(prefkeys::offlineSyncQueue),
        ApiService::queueEntryText(QStringLiteral("/api/sales"), QStringLiteral("POST"),
                                   Json{{"name", "Sale " + std::to_string(n)}, {"type", "product"}, {"amount", 10}},
                                   1000 + n));
}

} // namespace

// One backend serves the whole class, while init() gives each test, and each data row, its own
// fixture, sign-in and launcher. Every test calls storeSession() before it builds the screen,
// because the role and permissions decide what gets built. Checks then read child widgets by
// object name, the screen's own accessors, and the backend's request log.
class TestDashboard : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // Lives as long as the class, not one test, so files written below it must be removed by the
    // test that wrote them.
    QTemporaryDir home;
    // Numbers the screen handed to its navigation callback, in click order.
    QList<int> navigated;
    QList<QUrl> opened;

    // Builds and shows a dashboard outside any Navigator. The caller owns it, and its callback
    // writes into this object. Use it after the session, queue and faults are in place.
    std::unique_ptr<DashboardScreen> open(int width = 1280, int height = 900) {
        auto screen = std::make_unique<DashboardScreen>([this](int n) { navigated << n; });
        screen->resize(width, height);
        screen->show();
        // QVERIFY contains a bare return, which does not compile in a function that returns a
        // value, hence the lambda. A failure is recorded, but open() still carries on and returns
        // the screen.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(screen.get())); }();
        return screen;
    }

    // A null variant leaves its key unset, which is a different case from storing an empty text:
    // the "no account_type" row needs the key to be absent.
    void storeSession(const QVariant& role, const QVariant& perms) {
        Preferences& p = Preferences::instance();
        p.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        p.setString(QLatin1String(prefkeys::uid), QStringLiteral("shop-1"));
        if (!role.isNull()) p.setString(QLatin1String(prefkeys::accountType), role.toString());
        if (!perms.isNull()) p.setString(QLatin1String(prefkeys::staffPermissions), perms.toString());
    }

private slots:
    void initTestCase() {
        // Both variables are set before the first fixture or screen exists. On Linux
        // QStandardPaths derives the Documents folder from HOME, which keeps the logo test out of
        // the real home folder.
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        qputenv("HOME", home.path().toUtf8());
        QVERIFY(server.start());
    }
    // QtTest runs this before each test and each data row, and skips the test body if a check here
    // fails. The backend address is set before the sign-in, which follows the server's reset.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-1"));
        QString error;
        // English is fixed because many checks compare literal texts such as "PENDING SYNC".
        QVERIFY2(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error),
                 qPrintable(error));
        navigated.clear();
        opened.clear();
        seams::setLauncher(std::make_unique<LauncherInto>(&opened));
    }
    // Also runs after a failed test. Widgets waiting for deletion go first, while the fixture they
    // may still use is alive; the fixture goes last.
    void cleanup() {
        flushDeletes();
        signOutCredentials();
        fx.reset();
    }

    // ---- Cards by role -----------------------------------------------------------------------

    void cardsByRole_data() {
        // "cards" is compared as an ordered list, so a row fixes the order on screen as well as
        // the selection. "figures" covers the stats row and the charts together. An empty
        // "logPrefix" means the log is not checked.
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<QVariant>("perms");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<bool>("figures");
        QTest::addColumn<QString>("logPrefix");
        const QStringList all{"new_customer", "search_records", "repair_job",    "sales_data",
                              "inventory",    "vision_tools",   "shop_settings", "how_to_use"};
        // The two cards every row expects, whatever the role or permissions.
        const QStringList fixed{"vision_tools", "how_to_use"};
        QTest::newRow("owner") << QVariant("owner") << QVariant() << all << true << QString();
        // An empty permission map takes nothing away from an admin: the map is parsed and logged,
        // yet all eight cards stay.
        QTest::newRow("admin, empty map") << QVariant("admin") << QVariant("{}") << all << true
                                          << "🔥 DASHBOARD PERMISSIONS MATRIX PARSED: {}";
        // A role that is neither known nor staff gets cards by permission, here "POS" for
        // sales_data and "Stock Control" for inventory. True counts both as a boolean and as the
        // text "true". Unlike the staff rows, this one still expects figures.
        QTest::newRow("unknown role") << QVariant("manager") << QVariant(json::dump(Json{{"POS", true}, {"Stock Control", "true"}}))
                                      << QStringList{"sales_data", "inventory", "vision_tools", "how_to_use"} << true
                                      << QString();
        QTest::newRow("no account_type") << QVariant() << QVariant() << fixed << false << QString();
        // Which values grant a permission: the text "TRUE" in any case and the number 1 do, while
        // false and the text "yes" do not. So the customer and search cards appear, and repair_job
        // and sales_data stay away.
        QTest::newRow("TRUE, 1, false, yes")
            << QVariant("staff")
            << QVariant(json::dump(Json{{"Add Customer", "TRUE"}, {"Search Customer", 1}, {"Repairing", false}, {"POS", "yes"}}))
            << QStringList{"new_customer", "search_records", "vision_tools", "how_to_use"} << false
            << "🔥 DASHBOARD PERMISSIONS MATRIX PARSED: ";
        // The permissions sit inside a JSON text that is itself a value in the outer JSON, so they
        // have to be decoded twice before "POS" yields sales_data.
        QTest::newRow("subscription as text")
            << QVariant("staff") << QVariant(json::dump(Json{{"subscription", json::dump(Json{{"permissions", {{"POS", true}}}}).toStdString()}}))
            << QStringList{"sales_data", "vision_tools", "how_to_use"} << false << QString();
        // Valid JSON of the wrong shape: a list is no permission map, so it is logged as a
        // decoding error and only the fixed cards remain.
        QTest::newRow("a list") << QVariant("staff") << QVariant("[]") << fixed << false
                                << "Error decoding dashboard permission nodes: ";
    }
    void cardsByRole() {
        QFETCH(QVariant, role);
        QFETCH(QVariant, perms);
        QFETCH(QStringList, cards);
        QFETCH(bool, figures);
        QFETCH(QString, logPrefix);
        storeSession(role, perms);
        // Has to exist before open(), since the permission messages are written while the screen
        // is being built.
        LogCapture log;
        auto screen = open();
        QStringList shown;
        for (const auto& c : screen->shownCards()) shown << c.title;
        QCOMPARE(shown, cards);
        // Each card is on screen with its translated title.
        for (const QString& key : cards) {
            auto* card = screen->findChild<QWidget*>(QStringLiteral("menuCard_") + key);
            QVERIFY2(card && card->isVisible(), qPrintable(key));
        }
        // The views must be absent for staff, not merely hidden, so the search is for the widget
        // itself.
        QCOMPARE(screen->findChild<DashboardStatsRow*>() != nullptr, figures);
        QCOMPARE(screen->findChild<DashboardChartsView*>() != nullptr, figures);
        if (!logPrefix.isEmpty()) QVERIFY2(log.containsPrefix(logPrefix), qPrintable(log.lines().join('\n')));
        // Figures load once per view: two requests per build, none for staff.
        if (figures) QTRY_COMPARE(receivedCount(server, "GET", "/api/sales/totals"), 2);
        else QCOMPARE(receivedCount(server, "GET", "/api/sales/totals"), 0);
    }

    // Uses a real Navigator, since two of the cards push a screen rather than call the callback,
    // and only the navigator's stack can show that.
    void cardsNavigateOrPush() {
        storeSession("owner", QVariant());
        Navigator nav;
        nav.resize(1280, 900);
        auto* screen = new DashboardScreen([this](int n) { navigated << n; });
        nav.push(screen);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        const QStringList keys{"new_customer", "search_records", "repair_job", "sales_data", "inventory",
                               "shop_settings"};
        for (const QString& key : keys) clickAt(screen->findChild<QWidget*>(QStringLiteral("menuCard_") + key));
        // Fixes the number behind each card: new_customer is 1, and so on in the order of keys up
        // to shop_settings, which is 6.
        QCOMPARE(navigated, (QList<int>{1, 2, 3, 4, 5, 6}));
        clickAt(screen->findChild<QWidget*>(QStringLiteral("menuCard_vision_tools")));
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.topScreen()->objectName(), QStringLiteral("visionToolsScreen"));
        // Brings the dashboard back to the top; clicks go to the top-level window, so the next
        // card could not be hit underneath the pushed screen.
        nav.pop();
        clickAt(screen->findChild<QWidget*>(QStringLiteral("menuCard_how_to_use")));
        QCOMPARE(nav.topScreen()->objectName(), QStringLiteral("helpCenterScreen"));
    }

    void columnsFollowTheWidth_data() {
        // The width of the card area, not of the window; the test adds the margins itself.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1200") << 1200 << 4;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("800") << 800 << 2;
        QTest::newRow("500") << 500 << 1;
    }
    void columnsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        storeSession("owner", QVariant());
        // Row "1200" therefore opens a window 1256 wide.
        auto screen = open(width + 56); // the screen's side margins
        QCOMPARE(screen->gridColumns(), columns);
        // Cards of one row share a top edge; the next card starts a new row.
        auto* first = screen->findChild<QWidget*>(QStringLiteral("menuCard_new_customer"));
        // The last card of the first row. With 4 columns that is index 3, sales_data; with 1
        // column it is index 0, the first card itself, so the comparison below holds trivially.
        auto* inRow = screen->shownCards().size() > columns - 1
                          ? screen->findChild<QWidget*>(QStringLiteral("menuCard_") + screen->shownCards()[columns - 1].title)
                          : nullptr;
        // The index is at most 4 and an owner has eight cards, so a second row always exists.
        auto* next = screen->findChild<QWidget*>(QStringLiteral("menuCard_") + screen->shownCards()[columns].title);
        QCOMPARE(inRow->y(), first->y());
        QVERIFY(next->y() > first->y());
    }

    // ---- Header and links ------------------------------------------------------------------------

    void headerShowsStoredShopOrDefaults() {
        storeSession("owner", QVariant());
        {
            // The inner scope destroys this screen before the preferences change, so the second
            // half checks a newly built header.
            auto screen = open();
            QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopName"))->toolTip(), QStringLiteral("My Shop"));
            QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopAddress"))->toolTip(),
                     QStringLiteral("No address available"));
            QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopLogo"))->property("hasImage").toBool(), false);
        }
        Preferences::instance().setString(QLatin1String(prefkeys::shopName), QStringLiteral("Noor Optics"));
        Preferences::instance().setString(QLatin1String(prefkeys::shopAddress), QStringLiteral("Mall Road, Lahore"));
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The temporary home starts out empty, so the Documents folder has to be made before the
        // logo can be saved.
        QVERIFY(QDir().mkpath(docs));
        QImage logo(20, 20, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        // The file name ends in the shop id that storeSession() wrote; another id would leave the
        // header without an image.
        QVERIFY(logo.save(QDir(docs).filePath(QStringLiteral("shop_image_shop-1.png"))));
        auto screen = open();
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopName"))->toolTip(), QStringLiteral("Noor Optics"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopAddress"))->toolTip(),
                 QStringLiteral("Mall Road, Lahore"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("shopLogo"))->property("hasImage").toBool(), true);
        // The home folder is shared by the whole class, and later tests use the same shop id, so
        // the logo would show up in their headers.
        QFile::remove(QDir(docs).filePath(QStringLiteral("shop_image_shop-1.png")));
    }

    void linksOpenTheirAddresses() {
        storeSession("owner", QVariant());
        Settings::instance().set(QStringLiteral("mobile_app_url"), QStringLiteral("https://play.example/app"));
        Settings::instance().set(QStringLiteral("website_url"), QStringLiteral("https://maker.example"));
        auto screen = open();
        clickAt(screen->findChild<QWidget*>(QStringLiteral("mobileAppLink")));
        clickAt(screen->findChild<QWidget*>(QStringLiteral("visitWebsite")));
        QCOMPARE(opened, (QList<QUrl>{QUrl("https://play.example/app"), QUrl("https://maker.example")}));
        // An address the system cannot open is left alone.
        Settings::instance().set(QStringLiteral("website_url"), QStringLiteral("not an address"));
        // The setting changed while the screen was open, so this click must use the current
        // address. Had the old one been kept, a third entry would appear in the list.
        clickAt(screen->findChild<QWidget*>(QStringLiteral("visitWebsite")));
        QCOMPARE(opened.size(), 2);
    }

    // ---- Sync control --------------------------------------------------------------------------

    void replayUploadsAndTheControlFollows() {
        storeSession("owner", QVariant());
        for (int i = 0; i < 3; ++i) enqueueSale(i);
        auto screen = open();
        // Waits for both views' first requests, so that the total of 4 expected later can only
        // come from a second load.
        QTRY_COMPARE(receivedCount(server, "GET", "/api/sales/totals"), 2);
        // Good only until the run ends: the refresh puts a new control in its place, which is why
        // syncLower() searches afresh each time.
        auto* control = syncControl(*screen);
        QCOMPARE(control->findChild<QLabel*>(QStringLiteral("syncUpper"))->text(), QStringLiteral("PENDING SYNC"));
        QCOMPARE(syncLower(*screen), QStringLiteral("3 Logs Save"));

        clickAt(control);
        // Read without waiting: the opening message must be there as soon as the click returns,
        // before the event loop lets the uploads finish.
        QCOMPARE(snackText(screen.get()), QStringLiteral("⚡ Synchronizing data log arrays upstream..."));
        QTRY_COMPARE(snackText(screen.get()), QStringLiteral("✅ Successfully uploaded 3 pending records to cloud!"));
        // One finished run raises the counter by one, and the names looked up below end in that
        // number.
        QCOMPARE(screen->refreshCounter(), 1);
        QCOMPARE(syncLower(*screen), QStringLiteral("Cloud Synced"));
        QCOMPARE(receivedCount(server, "POST", "/api/sales"), 3);
        QCOMPARE(shortcuts::queueLength(), 0);
        // Figures and charts are made anew and load again.
        flushDeletes();
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("stats_row_1")));
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("charts_view_1")));
        // Checks that the earlier views are really gone, not left behind beside the new ones.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("stats_row_0")));
        QTRY_COMPARE(receivedCount(server, "GET", "/api/sales/totals"), 4);
        // The uploaded sales now count in the figures.
        auto* stats = screen->findChild<DashboardStatsRow*>(QStringLiteral("stats_row_1"));
        QTRY_VERIFY(!stats->isLoading());
        // Three queued sales of 10 each.
        QCOMPARE(json::number(stats->figures(), "totalCashIn"), 30.0);
    }

    void nothingWaitingSendsNothing() {
        storeSession("owner", QVariant());
        auto screen = open();
        QTRY_COMPARE(receivedCount(server, "GET", "/api/sales/totals"), 2);
        QCOMPARE(syncLower(*screen), QStringLiteral("Cloud Synced"));
        // Taken after the first load has reached the server; a request arriving later would make
        // the logs differ for reasons unrelated to the tap.
        const QByteArray before = server.requestLog();
        clickAt(syncControl(*screen));
        QCOMPARE(snackText(screen.get()), QStringLiteral("✨ Ledger Cloud database is 100% updated."));
        // With nothing to send there is no run, so the counter stays and the views are not
        // rebuilt.
        QCOMPARE(screen->refreshCounter(), 0);
        QCOMPARE(server.requestLog(), before);
    }

    void offlineReplayTimesOut() {
        storeSession("owner", QVariant());
        enqueueSale(1);
        auto screen = open();
        // Changed after the screen is built, so the connection is missing when the replay starts.
        fx->connectivity->kinds = {QStringLiteral("none")};
        clickAt(syncControl(*screen));
        QTRY_COMPARE(snackText(screen.get()),
                     QStringLiteral("❌ Connection timed out. Verify your database server link."));
        // The counter rises after a failed run too, so the control is replaced even though nothing
        // was sent. The entry stays queued and is still counted.
        QCOMPARE(screen->refreshCounter(), 1);
        QCOMPARE(syncLower(*screen), QStringLiteral("1 Logs Save"));
        QCOMPARE(receivedCount(server, "POST", "/api/sales"), 0);
    }

    void refusedRecordsAreNamed() {
        storeSession("owner", QVariant());
        enqueueSale(1);
        enqueueSale(2);
        // The final 1 limits the fault to a single request: the first sale is refused with 400 and
        // the second is accepted.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400, 0, false, 1));
        auto screen = open();
        clickAt(syncControl(*screen));
        const QString refused =
            trKey("sync_records_refused_kept", {{QStringLiteral("count"), QStringLiteral("1")}});
        // The expected text comes from the same lookup the screen uses, so a placeholder left
        // unfilled would match itself. This makes sure that the count is really in it.
        QVERIFY(refused.contains(QLatin1String("1")));
        QTRY_COMPARE(snackText(screen.get()),
                     QStringLiteral("✅ Successfully uploaded 1 pending records to cloud!\n") + refused);
        // Both records leave the queue: one was uploaded, and the refused one moved to the list of
        // rejected entries, where it is kept.
        QCOMPARE(shortcuts::queueLength(), 0);
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), 1);
    }

    // A run in which the server answered says what it answered: refusals are no connection
    // failure. Only a run that went no further after them (no answer for the next record) also
    // says that the connection failed.
    void replayThatSentNothingSaysWhy_data() {
        QTest::addColumn<bool>("thenNoAnswer");
        QTest::newRow("every record refused") << false;
        QTest::newRow("refused, then no answer") << true;
    }
    // Faults apply in the order they are set. First row: 400, then 422, so both records are
    // refused and the queue ends empty. Second row: 400, then a dropped connection, so one record
    // is refused and one stays queued.
    void replayThatSentNothingSaysWhy() {
        QFETCH(bool, thenNoAnswer);
        storeSession("owner", QVariant());
        enqueueSale(1);
        enqueueSale(2);
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400, 0, false, 1));
        // Without an answer for good: the client may send a request again once its connection dropped.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), thenNoAnswer ? 0 : 422, 0, thenNoAnswer,
                             thenNoAnswer ? -1 : 1));
        auto screen = open();
        clickAt(syncControl(*screen));
        const QString refused = trKey("sync_records_refused_kept",
                                      {{QStringLiteral("count"), thenNoAnswer ? QStringLiteral("1") : QStringLiteral("2")}});
        // The refusals come first and the connection failure second, on a line of its own.
        const QString expected =
            thenNoAnswer ? refused + QStringLiteral("\n❌ Connection timed out. Verify your database server link.") : refused;
        QTRY_COMPARE(snackText(screen.get()), expected);
        QCOMPARE(shortcuts::queueLength(), thenNoAnswer ? 1 : 0);
        QCOMPARE(syncLower(*screen), thenNoAnswer ? QStringLiteral("1 Logs Save") : QStringLiteral("Cloud Synced"));
        // The refused ones are offered beside the control.
        flushDeletes();
        auto* offered = screen->findChild<DashboardRefusedControl*>();
        QVERIFY(offered);
        QCOMPARE(offered->refused(), thenNoAnswer ? 1 : 2);
    }

    void secondTapDuringARunDoesNothing() {
        storeSession("owner", QVariant());
        enqueueSale(1);
        // The first entry's answer comes late (within the client's time-outs).
        seams::setTimeout(QStringLiteral("api.receive"), std::chrono::milliseconds(30000));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 3000, false, 1));
        auto screen = open();
        clickAt(syncControl(*screen));
        // The second tap only means something while the first run is under way, and the request's
        // arrival at the server proves that it is.
        QTRY_COMPARE(receivedCount(server, "POST", "/api/sales"), 1); // the first entry is on its way
        QVERIFY(screen->isSyncRunning());
        QVERIFY(syncControl(*screen)->isBusy());
        clickAt(syncControl(*screen));
        // No second run, so no "❌ Connection timed out" while the first one still uploads.
        QVERIFY(!snackText(screen.get()).startsWith(QStringLiteral("❌")));
        QVERIFY(screen->isSyncRunning());
        // The usual wait of five seconds leaves little room beyond the delayed answer, hence the
        // longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(snackText(screen.get()),
                                  QStringLiteral("✅ Successfully uploaded 1 pending records to cloud!"), 15000);
        QCOMPARE(screen->refreshCounter(), 1);
        // One entry, one request: neither the second tap nor a repeat by the client has recorded
        // the sale twice.
        QCOMPARE(receivedCount(server, "POST", "/api/sales"), 1);
    }

    // ---- Figures and charts --------------------------------------------------------------------

    void figuresFromTheBackend() {
        storeSession("owner", QVariant());
        // waitFor() blocks until the coroutine is done, so the backend holds both records before
        // the screen asks for its figures.
        QCoro::waitFor(ApiService::instance().send(
            "POST", "/api/sales", std::nullopt, Json{{"type", "expense"}, {"amount", 1000}}));
        QCoro::waitFor(ApiService::instance().send(
            "POST", "/api/prescriptions", std::nullopt,
            Json{{"contact_number", "1"}, {"total_amount", 148500}, {"balance", 250.5}, {"status", "pending"}}));
        auto screen = open();
        auto* stats = screen->findChild<DashboardStatsRow*>();
        auto* charts = screen->findChild<DashboardChartsView*>();
        QTRY_VERIFY(!stats->isLoading() && !charts->isLoading());
        // Clears out widgets already replaced when loading ended, so that the searches below
        // collect current labels only.
        flushDeletes();
        // Taken from the provider, so the expected texts do not depend on which currency is set.
        const QString symbol = CurrencyProvider::instance().currency();
        QStringList values, badges, subtitles;
        for (QLabel* l : stats->findChildren<QLabel*>(QStringLiteral("statValue"))) values << l->text();
        for (QLabel* l : stats->findChildren<QLabel*>(QStringLiteral("statBadge"))) badges << l->text();
        for (QLabel* l : stats->findChildren<QLabel*>(QStringLiteral("statSubtitle"))) subtitles << l->text();
        // In order: the prescription's total of 148500, the one order, its open balance of 250.5,
        // and the expense of 1000. The list also fixes the grouping and the two decimals.
        QCOMPARE(values, (QStringList{symbol + " 148,500.00", "+1", symbol + " 250.50", symbol + " 1,000.00"}));
        // Comparing the whole list shows that just one of the cards carries a badge.
        QCOMPARE(badges, QStringList{"1 " + trKey("debtors")});
        QCOMPARE(subtitles.at(2), "1 " + trKey("outstanding_debtors"));
        // E = 1000, I = 0: 0 %, 40 %, 60 %.
        QStringList labels;
        for (QPieSlice* s : charts->pieSeries()->slices()) labels << s->label();
        QCOMPARE(labels, (QStringList{"0%", "40%", "60%"}));
        // One point for each week of the chart, with or without sales in it.
        QCOMPARE(charts->lineSeries()->count(), 4);
    }

    // Cash in dwarfs the expenses (99 %, 0 %, 1 %): the two thin sections of the ring carry no
    // label, which would spill over each other, and the legend reads every share.
    void thinSectionsLeaveTheirShareToTheLegend() {
        storeSession("owner", QVariant());
        QCoro::waitFor(ApiService::instance().send(
            "POST", "/api/sales", std::nullopt, Json{{"type", "expense"}, {"amount", 1000}}));
        QCoro::waitFor(ApiService::instance().send(
            "POST", "/api/sales", std::nullopt, Json{{"type", "product"}, {"amount", 99000}}));
        auto screen = open();
        auto* charts = screen->findChild<DashboardChartsView*>();
        QTRY_VERIFY(!charts->isLoading() && charts->pieSeries());
        flushDeletes();
        QPieSeries* pie = charts->pieSeries();
        // Whether a label is shown is read only once the chart has been laid out at a usable size.
        QTRY_VERIFY(pie->chart() && pie->chart()->plotArea().width() > 50);
        QStringList labels, shown, legend;
        // Every slice keeps its label text; visibility alone decides what is drawn on the ring, so
        // the two are collected separately.
        for (QPieSlice* s : pie->slices()) {
            labels << s->label();
            if (s->isLabelVisible()) shown << s->label();
        }
        for (QLabel* l : charts->findChildren<QLabel*>(QStringLiteral("legendShare"))) legend << l->text();
        // The numbers fit expenses split 40 to 60: of 100000 in all, 99000 is 99 %, 400 is 0.4 %
        // and reads 0 %, and 600 is 0.6 % and reads 1 %.
        QCOMPARE(labels, (QStringList{"99%", "0%", "1%"}));
        QCOMPARE(shown, QStringList{"99%"});
        QCOMPARE(legend, (QStringList{"99%", "0%", "1%"}));
    }

    // A month without sales: the weekly chart names every week, "Week 1" first, and its revenue
    // axis reads a different whole number at each tick (it read "1, 1, 1, 0, 0").
    void emptyMonthChartNamesEachWeek() {
        storeSession("owner", QVariant());
        auto screen = open();
        auto* charts = screen->findChild<DashboardChartsView*>();
        QTRY_VERIFY(!charts->isLoading() && charts->lineSeries());
        QStringList weeks;
        // QCategoryAxis derives from QValueAxis, so the cast has to name the derived class:
        // casting to QValueAxis would accept the revenue axis as well.
        for (QAbstractAxis* axis : charts->lineSeries()->attachedAxes())
            if (auto* categories = qobject_cast<QCategoryAxis*>(axis)) weeks = categories->categoriesLabels();
        QStringList expected;
        for (int i = 1; i <= 4; ++i) expected << trKey("week_number", {{QStringLiteral("number"), QString::number(i)}});
        QCOMPARE(weeks, expected);
        // A literal check besides the lookup: a missing translation would give the same wrong text
        // on both sides above.
        QCOMPARE(weeks.first(), QStringLiteral("Week 1"));
        const QValueAxis* revenue = charts->revenueAxis();
        QStringList ticks;
        // QValueAxis has at least two ticks, so the division below never meets zero.
        const int steps = revenue->tickCount() - 1;
        for (int i = 0; i <= steps; ++i)
            ticks << QString::asprintf("%.0f", revenue->min() + i * (revenue->max() - revenue->min()) / steps);
        // A set drops repeats, so equal sizes mean that no label occurs twice. An axis from 0 to 4
        // with five ticks passes; one from 0 to 1 would round to only 0 and 1 and fail.
        QCOMPARE(QSet<QString>(ticks.cbegin(), ticks.cend()).size(), int(ticks.size()));
        QCOMPARE(ticks.first(), QStringLiteral("0"));
        for (const QPointF& p : charts->lineSeries()->points()) QCOMPARE(p.y(), 0.0);
    }

    // Without a shop there is nothing to ask for: the figures are unavailable (no sample figures
    // stand in), and asking again would not help.
    void noShopMeansNoFiguresWithoutARequest() {
        storeSession("owner", QVariant());
        // Only this key is removed; the role stays an owner's, so the stats row is still built and
        // has to explain itself.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        auto screen = open();
        auto* stats = screen->findChild<DashboardStatsRow*>();
        QTRY_VERIFY(!stats->isLoading());
        // Null, as opposed to figures that are all zero, which would read like a month without
        // sales.
        QVERIFY(stats->figures().is_null());
        QVERIFY(stats->notLoaded() && !stats->notLoaded()->isOffline());
        QVERIFY(stats->findChildren<QLabel*>(QStringLiteral("statValue")).isEmpty());
        auto* reason = stats->findChild<QLabel*>(QStringLiteral("figuresUnavailableReason"));
        QVERIFY(reason && reason->text().contains(trKey("no_shop_signed_in")));
        // No retry button here, in contrast to the offline case, where asking again can succeed.
        QVERIFY(!stats->findChild<QPushButton*>(QStringLiteral("figuresRetry")));
        QCOMPARE(receivedCount(server, "GET", "/api/sales/totals"), 0);
    }

    // Offline with nothing kept: no figure, no zeros, no split; the notice says offline and
    // offers to ask again.
    void offlineWithNothingCachedShowsNoFigures() {
        storeSession("owner", QVariant());
        // A local port nobody listens on, so requests fail at the connection. init() sets the real
        // address again for the next test.
        Settings::instance().set(QStringLiteral("backend_url"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto screen = open();
        auto* stats = screen->findChild<DashboardStatsRow*>();
        auto* charts = screen->findChild<DashboardChartsView*>();
        QTRY_VERIFY(!stats->isLoading() && !charts->isLoading());
        flushDeletes();
        QVERIFY(stats->notLoaded() && stats->notLoaded()->isOffline());
        QVERIFY(stats->findChildren<QLabel*>(QStringLiteral("statValue")).isEmpty());
        auto* reason = stats->findChild<QLabel*>(QStringLiteral("figuresUnavailableReason"));
        QVERIFY(reason);
        QCOMPARE(reason->text(), trKey("not_loaded_offline"));
        QVERIFY(stats->findChild<QPushButton*>(QStringLiteral("figuresRetry")));
        QVERIFY(charts->notLoaded());
        // The charts must not be created at all, since an empty ring or a flat line would look
        // like real data.
        QVERIFY(!charts->pieSeries() && !charts->lineSeries());
    }

    void failedShopReadShowsOnlyTheNotice() {
        storeSession("owner", QVariant());
        // Comes after storeSession(), whose writes need a working store; from here on reads of the
        // preferences fail.
        Preferences::useFile(fx->dir()); // a folder is no database
        auto screen = open();
        auto* notice = screen->findChild<QLabel*>(QStringLiteral("shopInfoFailed"));
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("Failed to load shop info"));
        // The notice replaces the header, so no default shop name appears beside it.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("dashboardHeader")));
    }
};

// The test class is declared in a .cpp file, so moc's output has to be included below it. QtTest
// finds the private slots through the meta-object defined there.
QRD_TEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
