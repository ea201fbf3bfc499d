// The sales screen driven as a person drives it, offscreen, against the local backend: the two
// faces, the list's queries, the debounced search, paging without page information, overlapping
// loads, deletions (one, several with a refusal, without a connection), the expense and the two
// exports.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "support/app_fixture.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/pdf_readback.h"
#include "support/recording_seams.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "services/currency_provider.h"
#include "support/xlsx_rows.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/expense_dialog.h"
#include "ui/sales/export_sales_dialog.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_stats_cards.h"
#include "ui/sales/sales_table.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A backend database holding `count` sales of 1 of the shop "u", a minute apart from 1 December
// 2026, in the records table of today's layout, written before the backend opens it (which builds
// its lists from them). False, with a warning, when it cannot be written.
bool writeSalesFile(const QString& file, int count) {
    // A named connection of its own leaves Qt's default connection alone, and the name is what
    // removeDatabase() takes at the end.
    const QString connection = QStringLiteral("sales-file");
    bool ok = false;
    {
        // The inner block ends the lives of db and q before removeDatabase() runs; Qt warns that a
        // connection is still in use when a handle or query outlives that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        QSqlQuery q(db);
        // The chain stops at the first step that fails, so the insert is prepared only on an open
        // database with the table made. One transaction around the inserts spares SQLite a commit
        // to disk for each row.
        ok = db.open() && db.transaction() &&
             q.exec(QStringLiteral("CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
                                   " id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '',"
                                   " data TEXT NOT NULL, readable INTEGER NOT NULL DEFAULT 1, UNIQUE (collection, user_id, id))")) &&
             q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('sales', ?, 'u', ?, ?)"));
        const QDateTime first(QDate(2026, 12, 1), QTime(0, 0), QTimeZone::utc());
        // A failed insert clears ok and ends the loop, so q still holds the error that the warning
        // prints.
        for (int i = 0; ok && i < count; ++i) {
            const std::string id = "s" + std::to_string(i);
            // Sale 0 is stamped 2026-12-01T00:00:00.000Z, and sale 10000, 10,000 minutes later,
            // 2026-12-07T22:40:00.000Z. No two sales share a time.
            const std::string at = first.addSecs(60 * i).toString(Qt::ISODateWithMs).toStdString();
            // The values fill the placeholders by position: id, created_at, then data. The same id
            // and time go into the JSON too, so the columns and the record agree.
            q.addBindValue(QString::fromStdString(id));
            q.addBindValue(QString::fromStdString(at));
            q.addBindValue(json::dump(Json{{"id", id}, {"user_id", "u"}, {"name", "C" + std::to_string(i)}, {"type", "product"},
                                           {"amount", 1}, {"products_json", "[]"}, {"created_at", at}}));
            ok = q.exec();
        }
        // Only a full set is committed. After a failure the transaction stays open and closing the
        // database discards it, leaving no half-filled table.
        ok = ok && db.commit();
        if (!ok) qWarning("writeSalesFile: %s %s", qPrintable(db.lastError().text()), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Counts requests by method and by the start of the path, so "/api/sales" also takes in
// "/api/sales/stats" and "/api/sales/<id>". The callers keep to POST and DELETE, which the list
// and the figures do not use to load.
int count(TestServer& s, const QString& method, const QString& pathPrefix) {
    int n = 0;
    for (const Json& e : received(s))
        if (json::text(e, "method") == method && json::text(e, "path").startsWith(pathPrefix)) ++n;
    return n;
}

} // namespace

class TestSalesScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Lives from init() to cleanup(), so no test starts with the fixture of the one before.
    std::unique_ptr<AppFixture> fx;
    ManualTimers* timers = nullptr;
    // Plain pointers to objects whose ownership went to the seams. They are set anew by init(), so
    // they mean nothing outside a running test.
    FakeClock* clock = nullptr;
    FakeDialogs* dialogs = nullptr;
    RecordingLauncher* launcher = nullptr;

    // Posts through the same client the screen uses, so it needs init() to have set the backend
    // and signed in, and must come before goOffline(). The new record's id is returned for tests
    // that aim a fault at one sale. Each call is itself a POST to the backend, which matters to a
    // test that counts them.
    QString addSale(const std::string& name, const std::string& type, const Json& amount, const std::string& createdAt) {
        Json r{{"user_id", "u"}, {"name", name}, {"contact_number", "03001234567"}, {"serial", "S-" + name},
               {"remarks", ""}, {"type", type}, {"amount", amount}, {"date", "x"}, {"products_json", "[]"},
               {"created_at", createdAt}};
        const ApiResponse resp =
            QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, r));
        return json::text(resp.data["data"], "id");
    }
    // Gives each sale a two-digit name and an amount that tells it apart: i = 24 becomes C24,
    // amount 124, on 2026-12-25. The remainder by 28 keeps the day between 01 and 28, so i = 28
    // starts again at 01.
    void seed(int n) {
        for (int i = 0; i < n; ++i)
            addSale(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(), "product", 100 + i,
                    QStringLiteral("2026-12-%1T10:00:00.000Z").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toStdString());
    }
    // Returns a screen whose opening loads have ended, or null when the window is not exposed or
    // still loads after 10 seconds. The check macros return without a value and cannot be used
    // here, so each caller verifies the pointer itself.
    std::unique_ptr<SalesScreen> open(QSize size = QSize(1280, 800)) {
        auto screen = std::make_unique<SalesScreen>();
        screen->resize(size);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        // The wait's lambda takes a plain pointer because the unique_ptr cannot be copied;
        // ownership stays here until the return.
        SalesScreen* raw = screen.get();
        if (!QTest::qWaitFor([raw] { return !raw->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QLatin1String(name)); }
    // Waits for the question to open and accepts it. A failed check leaves only this helper, not
    // the test that called it; the test is still marked as failed.
    void confirm() {
        QTRY_VERIFY(topLevel<ConfirmDialog>());
        ConfirmDialog* d = topLevel<ConfirmDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(uiinput::click(d->confirmButton()));
    }
    // Points the client at a port nobody listens on. It comes after open() in the tests, so the
    // screen already has rows when the connection goes.
    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        // Tests compare exact numbers of requests and rows, which holds only when each one begins
        // with nothing left from the last.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u"));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        // Owner is the starting point; the staff tests overwrite this before they build the
        // screen.
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("owner"));
        // Under these timers a debounce never runs out by itself: a test reads the wait that was
        // armed and fires it by hand, without sleeping.
        timers = ManualTimers::install();
        auto c = std::make_unique<FakeClock>();
        // The plain pointer is taken before the move, since c is null afterwards. The dialogs and
        // the launcher follow the same order.
        clock = c.get();
        // The fixed time makes file names, serials and suggested names predictable: 09:05:07 on 14
        // December 2026 ends up as 2026_12_14_09_05_07.
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7));
        seams::setClock(std::move(c));
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        auto l = std::make_unique<RecordingLauncher>();
        launcher = l.get();
        seams::setLauncher(std::move(l));
    }
    void cleanup() {
        // A test that stops at a failed check can leave its dialog open, where topLevel() in the
        // next test might find it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        // Deferred deletions need a running event loop; this short wait carries them out while the
        // fixture still exists.
        QTest::qWait(20);
        signOutCredentials();
        fx.reset();
    }

    void staffSeeThePointOfSaleAlone() {
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("staff"));
        // The backend refuses staff the list: the opening load says nothing about it.
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales"), 403));
        // The account type and the fault are both in place before this, because the screen sends
        // its first list request while opening.
        auto s = open();
        QVERIFY(s);
        QVERIFY(s->findChild<AddSaleForm*>());
        QVERIFY(button(s.get(), "staffAddExpense")->isVisible());
        QVERIFY(!s->table());
        QVERIFY(!s->findChild<QWidget*>(QStringLiteral("filtersPanel")));
        QVERIFY(!button(s.get(), "exportExcelButton"));
        // That a message does not appear cannot be polled for, so a late one is given 100 ms to
        // show itself.
        QTest::qWait(100);
        QCOMPARE(snackText(s.get()), QString());
        // Staff make the opening request alone; an owner's screen makes two.
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 1);
        QCOMPARE(count(server, QStringLiteral("DELETE"), QStringLiteral("/api/sales")), 0);
    }

    // Follows the query text from the opening load through a search to a sort, checking each time
    // the exact parameters sent.
    void listQueriesAndTheDebouncedSearch() {
        addSale("Ali", "product", 10, "2026-12-10T10:00:00.000Z");
        addSale("Sara", "expense", 20, "2026-12-11T10:00:00.000Z");
        auto s = open();
        QVERIFY(s);
        QCOMPARE(int(s->rows().size()), 2);
        const QString opening = "user_id=u&search=&type=all&from=&to=&page=1&limit=20&sortBy=created_at&sortDir=DESC";
        // The opening load, then once more for the owner.
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")), (QStringList{opening, opening}));

        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("al")));
        // Two letters arm no timer, so "al" leads to no request. The third letter starts the wait
        // of 600 ms.
        QCOMPARE(timers->activeCount(), 0);
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("i")));
        QCOMPARE(timers->activeWait(), 600ms);
        // Exactly one timer is pending, so the typing leads to one search: the third request after
        // the two opening ones.
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 3);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).last(),
                 QStringLiteral("user_id=u&search=ali&type=all&from=&to=&page=1&limit=20&sortBy=created_at&sortDir=DESC"));
        // The applied text is "ali" and the sale is "Ali", so the match ignores case.
        QTRY_COMPARE(int(s->rows().size()), 1);
        QCOMPARE(s->state().appliedSearch, QStringLiteral("ali"));

        // A sort from the table: the amount caption, twice.
        const int amountColumn = s->table()->columnOf(QStringLiteral("amount"));
        QHeaderView* header = s->table()->view()->horizontalHeader();
        // Clicks the middle of the amount caption. The position is relative to the viewport: a
        // section starting at 300 and 120 wide would be clicked at x = 360.
        const auto clickHeader = [&] {
            QVERIFY(uiinput::click(header->viewport(),
                                   QPoint(header->sectionViewportPosition(amountColumn) + header->sectionSize(amountColumn) / 2,
                                          header->height() / 2)));
        };
        clickHeader();
        QTRY_VERIFY(queryTexts(server, "GET", QStringLiteral("/api/sales")).last().endsWith("sortBy=amount&sortDir=ASC"));
        // The ascending load is allowed to finish first, so that the second click acts on a
        // settled table and turns the order round.
        QTRY_VERIFY(!s->isLoading());
        clickHeader();
        QTRY_VERIFY(queryTexts(server, "GET", QStringLiteral("/api/sales")).last().endsWith("sortBy=amount&sortDir=DESC"));
    }

    // Offline with nothing kept: the page turn keeps the rows shown and says it did not load; a
    // load from the first page empties the list, which says it is not loaded (not "No Sales
    // Found").
    void anOfflinePageKeepsItsRowsAndSaysSo() {
        // With 20 rows to a page, 25 sales leave five for a second page, which keeps the next
        // button usable.
        seed(25);
        auto s = open();
        QVERIFY(s);
        QCOMPARE(int(s->rows().size()), 20);
        QCOMPARE(s->total(), qint64(25));
        // The first page is already shown, so what follows tests only how a later load fails.
        goOffline();
        QVERIFY(uiinput::click(s->table()->pager()->nextButton()));
        QTRY_VERIFY(!s->isLoading());
        QTRY_COMPARE(snackText(s.get()), trKey("not_loaded_offline"));
        QCOMPARE(int(s->rows().size()), 20);
        QVERIFY(uiinput::click(button(s.get(), "refreshButton")));
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(int(s->rows().size()), 0);
        QCOMPARE(s->table()->view()->emptyLabel()->text(), trKey("not_loaded_offline"));
    }

    // Two loads overlap: an unfiltered one that is held back and a search sent after it. The later
    // question must win although the earlier one is answered last.
    void anOlderAnswerIsDropped() {
        addSale("Ali", "product", 10, "2026-12-10T10:00:00.000Z");
        addSale("Omar", "product", 20, "2026-12-11T10:00:00.000Z");
        auto s = open();
        QVERIFY(s);
        // The sales list answers the REST client receives from here on, the late one included.
        int answered = 0;
        const QMetaObject::Connection watch = connect(
            ApiService::instance().findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished, this,
            [&answered](QNetworkReply* reply) {
                // The exact path leaves out the answers for the figures, which come from
                // "/api/sales/stats".
                if (reply->url().path() == QLatin1String("/api/sales")) ++answered;
            });
        // The number of answers to wait for is the number of requests from here on: with two
        // before and four in the end, that is the refresh and the search.
        const int askedBefore = int(queryTexts(server, "GET", QStringLiteral("/api/sales")).size());
        // The next unfiltered load answers late.
        const QByteArray fault = R"({"method":"GET","path":"/api/sales","delay_ms":1200,"times":1,"query":{"search":""}})";
        int status = 0;
        // The delay fits only a request with an empty search and is used up once, so the refresh
        // waits 1.2 seconds while the search for Omar is answered at once.
        server.control("POST", QStringLiteral("faults"), fault, &status);
        QCOMPARE(status, 200);
        // Refresh goes first because it has to be the older request; in the other order the late
        // answer would be the newest and rightly shown.
        QVERIFY(uiinput::click(button(s.get(), "refreshButton")));
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("Omar")));
        QCOMPARE(timers->fireAll(), 1);
        // Two opening loads, the refresh and the search.
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 4);
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(int(s->rows().size()), 1);
        // The late answer arrives, and is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(answered, int(queryTexts(server, "GET", QStringLiteral("/api/sales")).size()) - askedBefore, 10000);
        // The lambda refers to the local counter, so the connection is cut before that goes out of
        // scope.
        disconnect(watch);
        // Lets the screen handle whatever the late answer queued; without it the row check could
        // pass before the answer had any effect.
        QCoreApplication::processEvents();
        QCOMPARE(int(s->rows().size()), 1);
        QCOMPARE(json::text(s->rows()[0], "name"), QStringLiteral("Omar"));
    }

    void deletingSelectedSalesNamesTheRefusal() {
        addSale("A", "product", 1, "2026-12-10T10:00:00.000Z");
        // Only this id is kept, since the fault is aimed at the path of this one sale.
        const QString refused = addSale("B", "product", 2, "2026-12-11T10:00:00.000Z");
        addSale("C", "product", 3, "2026-12-12T10:00:00.000Z");
        auto s = open();
        QVERIFY(s);
        QVERIFY(server.fault(QStringLiteral("DELETE"), QStringLiteral("/api/sales/") + refused, 409));
        QVERIFY(uiinput::click(s->table()->view()->headerTick()));
        QTRY_COMPARE(s->selectedIds().size(), 3);
        QPushButton* del = button(s.get(), "deleteSelectedButton");
        QTRY_VERIFY(del->isVisible());
        QCOMPARE(del->text(), trKey("delete_selected") + QStringLiteral(" (3)"));
        // The spy is set up before the click so that the signal cannot be missed; the other tests
        // of actions do the same.
        QSignalSpy done(s.get(), &SalesScreen::actionFinished);
        QVERIFY(uiinput::click(del));
        confirm();
        QTRY_COMPARE(done.count(), 1);
        // All three deletions are sent: the refusal of one does not stop the rest.
        QCOMPARE(count(server, QStringLiteral("DELETE"), QStringLiteral("/api/sales/")), 3);
        // A and C are gone and the refused B remains, so the message has to speak of 1 of 3.
        QCOMPARE(int(s->rows().size()), 1);
        const QString text = snackText(s.get());
        QVERIFY2(text.contains(QStringLiteral("1 of 3 not deleted.")) && text.contains(QStringLiteral("Simulated failure")),
                 qPrintable(text));
        // The selection is cleared even though the refused sale is still listed.
        QVERIFY(s->selectedIds().isEmpty());
    }

    // A deletion is not kept for later: without a server the row stays and the message says a
    // connection is needed.
    void aDeletionWithoutTheServerKeepsTheRow() {
        addSale("A", "product", 1, "2026-12-10T10:00:00.000Z");
        auto s = open();
        QVERIFY(s);
        goOffline();
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        confirm();
        QTRY_COMPARE(snackText(s.get()), trKey("delete_needs_connection"));
        QCOMPARE(int(s->rows().size()), 1);
    }

    // For a single sale the backend's own message is shown as it stands, without the count used
    // for several.
    void aRefusedDeletionIsReported() {
        const QString id = addSale("A", "product", 1, "2026-12-10T10:00:00.000Z");
        auto s = open();
        QVERIFY(s);
        QVERIFY(server.fault(QStringLiteral("DELETE"), QStringLiteral("/api/sales/") + id, 409));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        confirm();
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("Simulated failure"));
        QCOMPARE(int(s->rows().size()), 1);
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 2); // no reload
    }

    // Covers the dialog's check of the amount, the guard against a double save, the body that is
    // sent and the reload afterwards.
    void anExpensePostsOnceAndReloads() {
        auto s = open();
        QVERIFY(s);
        QVERIFY(uiinput::click(button(s.get(), "addExpenseButton")));
        QTRY_VERIFY(topLevel<ExpenseDialog>());
        ExpenseDialog* d = topLevel<ExpenseDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(uiinput::typeInto(d->descriptionField(), QStringLiteral("   ")));
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("0")));
        // The messages come on lines kept for them: neither the amount nor Save moves.
        const QPoint amountAt = d->amountField()->mapTo(d, QPoint(0, 0));
        const QPoint saveAt = d->saveButton()->mapTo(d, QPoint(0, 0));
        QVERIFY(uiinput::click(d->saveButton()));
        QTRY_COMPARE(d->amountError()->text(), trKey("enter_valid_amount"));
        QVERIFY(d->descriptionError()->text().isEmpty()); // blanks pass
        // Lets any layout change caused by the messages take place before the positions are
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(d->amountField()->mapTo(d, QPoint(0, 0)), amountAt);
        QCOMPARE(d->saveButton()->mapTo(d, QPoint(0, 0)), saveAt);
        // The amount of 0 is refused in the dialog itself, so nothing has reached the backend.
        QCOMPARE(count(server, QStringLiteral("POST"), QStringLiteral("/api/sales")), 0);

        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("0.5"), true));
        // The dialog may be deleted once it closes. The guard then turns null, where the plain
        // pointer would dangle.
        QPointer<ExpenseDialog> guard(d);
        QVERIFY(uiinput::click(d->saveButton()));
        // The second press finds the button disabled until the answer.
        QVERIFY(!d->saveButton()->isEnabled());
        // Return tries to save a second time while the first is under way; the count of one POST
        // below shows that it had no effect.
        uiinput::keyClick(d, Qt::Key_Return);
        QTRY_VERIFY(!guard || !guard->isVisible());
        QTRY_COMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 3); // the owner's list loads again
        QCOMPARE(count(server, QStringLiteral("POST"), QStringLiteral("/api/sales")), 1);
        for (const Json& e : received(server)) {
            if (json::text(e, "method") != QLatin1String("POST")) continue;
            // The amount must travel as a JSON number, not as the text typed into the field.
            QVERIFY(e["body"]["amount"].is_number());
            QCOMPARE(e["body"]["amount"].get<double>(), 0.5);
            QCOMPARE(json::text(e["body"], "remarks"), QString());
            // The serial ends with the clock's milliseconds from the ninth digit on. Taken as UTC
            // the fixed time is 1797239107000, which leaves 07000 and gives EXP-07000.
            QCOMPARE(json::text(e["body"], "serial"), QStringLiteral("EXP-") + QString::number(clock->current.toMSecsSinceEpoch()).mid(8));
        }
    }

    void aRefusedExpenseStaysOpen() {
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("staff"));
        auto s = open();
        QVERIFY(s);
        // The refusal is spent on the first POST, so the second press of Save below goes through.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 422, 0, false, 1));
        QVERIFY(uiinput::click(button(s.get(), "staffAddExpense")));
        QTRY_VERIFY(topLevel<ExpenseDialog>());
        ExpenseDialog* d = topLevel<ExpenseDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(uiinput::typeInto(d->descriptionField(), QStringLiteral("Tea")));
        QVERIFY(uiinput::typeInto(d->amountField(), QStringLiteral("1200")));
        QSignalSpy finished(d, &ExpenseDialog::saveFinished);
        QVERIFY(uiinput::click(d->saveButton()));
        QTRY_COMPARE(finished.count(), 1);
        // The open dialog still holds what was typed, so the same expense can be sent again
        // without typing it anew.
        QVERIFY(d->isVisible());
        QCOMPARE(d->formError()->text(), QStringLiteral("Simulated failure"));
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("Tea"));
        // Sent again: staff are told in green, and no list is loaded.
        QVERIFY(uiinput::click(d->saveButton()));
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("✅ Expense logged successfully!"));
        QCOMPARE(queryTexts(server, "GET", QStringLiteral("/api/sales")).size(), 1);
    }

    void spreadsheetExport() {
        addSale("Ali", "product", 10, "2026-12-10T10:00:00.000Z");
        addSale("Tea", "expense", 20, "2026-12-11T10:00:00.000Z");
        QTemporaryDir dir;
        // The folder the fake dialog hands back, so no real picker opens; the temporary directory
        // takes the file away with it.
        dialogs->folder = dir.path();
        auto s = open();
        QVERIFY(s);
        QSignalSpy done(s.get(), &SalesScreen::actionFinished);
        QVERIFY(uiinput::click(button(s.get(), "exportExcelButton")));
        QTRY_VERIFY(topLevel<ExportSalesDialog>());
        ExportSalesDialog* d = topLevel<ExportSalesDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(!d->toBox()->isEnabled());
        QVERIFY(uiinput::click(d->exportButton()));
        QTRY_COMPARE(done.count(), 1);
        const QString path = dir.filePath(QStringLiteral("sales_export_2026_12_14_09_05_07.xlsx"));
        QCOMPARE(snackText(s.get()), QStringLiteral("Excel exported: ") + path);
        QVERIFY(!s->isLoading());
        const Json rows = readXlsxRows(path);
        QVERIFY(rows.is_array());
        // The header row and the two sales.
        QCOMPARE(rows.size(), std::size_t(3));
        QStringList header;
        for (const Json& c : rows[0]) header << json::valueText(c);
        // The identifiers, the raw product JSON and the stored date have no column; created_at and
        // a readable products column are there instead.
        for (const char* gone : {"id", "user_id", "products_json", "date"}) QVERIFY2(!header.contains(gone), gone);
        QVERIFY(header.contains("created_at") && header.contains("name") && header.contains("products"));
        // The export asks for its own rows with a limit of 1,000,000 instead of using the 20 on
        // screen. Two sales fit on page 1, so no page 2 is asked for.
        QVERIFY(queryTexts(server, "GET", QStringLiteral("/api/sales")).last().contains("&page=1&limit=1000000&"));
    }

    void statementExport() {
        addSale("Ali", "product", 10, "2026-12-10T10:00:00.000Z");
        QTemporaryDir dir;
        // The path the fake save dialog answers with, as if the user had chosen it.
        dialogs->answer = dir.filePath(QStringLiteral("statement.pdf"));
        auto s = open();
        QVERIFY(s);
        QSignalSpy done(s.get(), &SalesScreen::actionFinished);
        QVERIFY(uiinput::click(button(s.get(), "exportPdfButton")));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(snackText(s.get()), QStringLiteral("PDF saved and opened successfully!"));
        QCOMPARE(dialogs->caption, QStringLiteral("Save Sales Report"));
        // The suggested name carries the fixed clock in milliseconds, so it can be compared
        // exactly.
        QCOMPARE(dialogs->suggested, QStringLiteral("Sales_Report_%1.pdf").arg(clock->current.toMSecsSinceEpoch()));
        QFile f(dialogs->answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("%PDF"));
        // The launcher only records the address, so the test sees what would be opened without
        // starting a viewer.
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(dialogs->answer)});
        QCOMPARE(snackText(s.get()), QStringLiteral("PDF saved and opened successfully!"));
        QVERIFY(!s->isLoading());
    }

    // More sales than the backend answers on one page (10,000): the spreadsheet and the statement
    // hold every one of them, asked for page after page.
    void exportsHoldEverySalePastTheLargestPage() {
        // One more than the largest page: page 1 brings 10,000 sales and page 2 the last one.
        const int sales = 10001;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("backend.sqlite"));
        // Written straight into the database, since posting this many sales one at a time would be
        // far slower.
        QVERIFY(writeSalesFile(file, sales));
        TestServer many;
        QVERIFY(many.start({QStringLiteral("--db"), file}));
        // init() set up the shared backend, so the address and the sign-in are done again for this
        // one before the screen opens.
        fx->setBackend(many.baseUrl());
        signInAsOwner(many, QStringLiteral("u"));
        dialogs->folder = dir.path();
        auto s = open();
        QVERIFY(s);
        QSignalSpy done(s.get(), &SalesScreen::actionFinished);
        QVERIFY(uiinput::click(button(s.get(), "exportExcelButton")));
        QTRY_VERIFY(topLevel<ExportSalesDialog>());
        ExportSalesDialog* d = topLevel<ExportSalesDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(uiinput::click(d->exportButton()));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 120000);
        const QString path = dir.filePath(QStringLiteral("sales_export_2026_12_14_09_05_07.xlsx"));
        QCOMPARE(snackText(s.get()), QStringLiteral("Excel exported: ") + path);
        const Json rows = readXlsxRows(path);
        QVERIFY(rows.is_array() && !rows.empty());
        // Finds a column by its caption, so the test does not depend on the order of columns; -1
        // means it is absent.
        const auto column = [&](const char* title) {
            for (std::size_t c = 0; c < rows[0].size(); ++c)
                if (json::valueText(rows[0][c]) == QLatin1String(title)) return int(c);
            return -1;
        };
        const int name = column("name");
        QVERIFY(name >= 0);
        // The names differ for every sale, so the set shows that none is missing or doubled. The
        // row count alone would accept one sale twice in place of another.
        QSet<QString> names;
        for (std::size_t r = 1; r < rows.size(); ++r) names.insert(json::valueText(rows[r][name]));
        QCOMPARE(rows.size(), std::size_t(sales + 1));
        QCOMPARE(names.size(), sales);
        // The last two list requests must be pages 1 and 2 with the same limit: the export goes on
        // although the first answer held fewer rows than it asked for.
        const QStringList asked = queryTexts(many, "GET", QStringLiteral("/api/sales"));
        QVERIFY2(asked.size() >= 2 && asked[asked.size() - 2].contains("&page=1&limit=1000000&") &&
                     asked.last().contains("&page=2&limit=1000000&"),
                 qPrintable(asked.join(QLatin1Char('\n'))));

        // The statement's total takes in every sale.
        dialogs->answer = dir.filePath(QStringLiteral("statement.pdf"));
        QVERIFY(uiinput::click(button(s.get(), "exportPdfButton")));
        // The spy already holds the spreadsheet's signal, so the statement's is the second.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 300000);
        QCOMPARE(snackText(s.get()), QStringLiteral("PDF saved and opened successfully!"));
        const QString text = pdfcheck::readBack(dialogs->answer).text;
        // Each sale is 1, so the full total is 10,001.00; a statement made from the first page
        // alone would read 10,000.00.
        QVERIFY2(text.contains(QStringLiteral("10,001.00")), qPrintable(text.left(2000)));
        QVERIFY(!text.contains(QStringLiteral("10,000.00")));
        // The backend is stopped while the directory with its database still exists.
        many.stop();
    }

    // The figures arrive as a mix of strings and fractions and some are left out, yet each card
    // still shows a proper number.
    void figuresReadTheirAnswerLeniently() {
        const QByteArray fault = R"({"method":"GET","path":"/api/sales/stats","status":200,)"
                                 R"("body":{"netCashInHand":"-250.5","totalSalesCount":12.9,"prescriptions":"3"}})";
        int status = 0;
        // This fault answers with status 200 and a body of its own, so the figures come from it
        // and not from the empty database.
        server.control("POST", QStringLiteral("faults"), fault, &status);
        QCOMPARE(status, 200);
        auto s = open();
        QVERIFY(s);
        // The fraction is cut off, not rounded: 12.9 becomes 12.
        QTRY_COMPARE(s->figures()->figures().totalSalesCount, qint64(12));
        const QString symbol = CurrencyProvider::instance().currency();
        // The text "-250.5" is read as a number and shown with two decimals.
        QCOMPARE(s->figures()->cardValue(3)->text(), symbol + QStringLiteral(" -250.50"));
        QCOMPARE(s->figures()->card(3)->property("shownAccent").toString(), QStringLiteral("#ff6f00"));
        // This card's amount is not among the three fields sent and counts as zero.
        QCOMPARE(s->figures()->cardValue(2)->text(), symbol + QStringLiteral(" 0.00"));
        // The 12 sales less the 3 prescriptions, which came as text, leave 9.
        QCOMPARE(s->figures()->countLine(2)->property("plainText").toString(), QStringLiteral("Product Sales & Repairs: 9"));
        // The figures ask for every kind, whatever the list shows.
        for (const QString& q : queryTexts(server, "GET", QStringLiteral("/api/sales/stats")))
            QCOMPARE(q, QStringLiteral("user_id=u&type=all&from=&to="));
    }

    // The same button opens the form in one of two places, depending on the room there is: inside
    // the screen when narrow, in a dialog when wide.
    void thePointOfSaleStandsInlineInANarrowWindow() {
        auto s = open(QSize(760, 900));
        QVERIFY(s);
        QVERIFY(uiinput::click(button(s.get(), "addSaleButton")));
        QTRY_VERIFY(s->inlineForm() && s->inlineForm()->isVisible());
        QVERIFY(s->isAddSaleShown());
        QVERIFY(!s->findChild<QDialog*>(QStringLiteral("saleFormDialog")));
        // While the form stands inline, a second press closes it.
        QVERIFY(uiinput::click(button(s.get(), "addSaleButton")));
        QTRY_VERIFY(!s->inlineForm());
        // Wide, the filters panel is 280 across: the form opens in its own window.
        s->resize(1280, 800);
        // The resize has to reach the filters panel before the button is pressed, or the form
        // could still be placed for the narrow layout.
        QTRY_VERIFY(s->findChild<QWidget*>(QStringLiteral("filtersPanel")) &&
                    s->findChild<QWidget*>(QStringLiteral("filtersPanel"))->width() < 650);
        QVERIFY(uiinput::click(button(s.get(), "addSaleButton")));
        QTRY_VERIFY(s->window()->findChild<QDialog*>(QStringLiteral("saleFormDialog")));
        // This tells of the inline form only, so it stays false while the dialog is open.
        QVERIFY(!s->isAddSaleShown());
    }

    // With no sales the statement ends early with a message, but it still signals that it finished
    // and leaves the loading state.
    void emptyExports() {
        auto s = open();
        QVERIFY(s);
        QSignalSpy done(s.get(), &SalesScreen::actionFinished);
        QVERIFY(uiinput::click(button(s.get(), "exportPdfButton")));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(snackText(s.get()), QStringLiteral("No transaction logs available to render PDF for current filters."));
        QVERIFY(!s->isLoading());
    }
};

// The test class is declared in a source file, so the code moc generates for it has to be included
// here, after the class.
QRD_TEST_MAIN(TestSalesScreen)
#include "test_sales_screen.moc"
