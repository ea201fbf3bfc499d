// Row actions of the customer list against the local backend and its simulated messaging
// gateway: status changes with the balance-clearance sale and the completion message, the pickup
// reminder's fallbacks, the due-today bell and dialog, and the export's empty case.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "support/xlsx_rows.h"
#include "support/test_server.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/due_today_dialog.h"
#include "ui/customers/export_customer_helper.h"
#include "ui/customers/filters_bar.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QUrlQuery>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Stands in for the system's link opener: no browser or phone program starts, and each link counts
// as opened, so the app does not go down a path for a failed launch.
class FakeLauncher : public seams::Launcher {
public:
    // In the order of opening. Tests that expect several links take each one out, so the next
    // check starts from an empty list.
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
};

// Answers at once with a preset folder, so no native dialog, which a test could not operate,
// appears.
class FakeFolder : public seams::FileDialogs {
public:
    QString folder;
    QCoro::Task<QString> pickFolder(const QString&) override { co_return folder; }
};

// The logged requests as "METHOD path", in order.
QStringList calls(TestServer& s) {
    // The query is left out, so a request matches whatever its parameters are. Requests made by
    // the test's own helpers are in the log as well and count along.
    QStringList out;
    for (const Json& e : received(s))
        out << json::text(e, "method") + QLatin1Char(' ') + json::text(e, "path");
    return out;
}

// A text as read, without the marks and isolates that set its direction.
QString readWithoutMarks(QString text) {
    // U+200E and U+200F are the marks, U+2066 to U+2068 open an isolate and U+2069 closes it. The
    // text is a copy, so the caller's string keeps them and its positions stay valid.
    for (const char16_t mark : {u'\u200E', u'\u200F', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) text.remove(QChar(mark));
    return text;
}

// The leftmost place where text[at] is shown, laid out on one line as `label` shows it (in the
// label's direction); -1 when it is not shown.
qreal placeInLabel(const QString& text, int at, const QLabel* label) {
    QTextLayout layout(text, label->font());
    QTextOption option;
    // The paragraph direction decides where neutral characters such as "+" end up, so it must be
    // the label's and must be set before the layout begins.
    option.setTextDirection(label->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    // The line is given no width, so the text is not wrapped and all its positions share one x
    // axis.
    QTextLine line = layout.createLine();
    layout.endLayout();
    // Walks from the left in half-pixel steps and asks which character lies under each point, so
    // the first hit is the leftmost place. CursorOnCharacter names the character that covers the
    // point, not the nearest gap between two.
    for (qreal x = 0.5; x < line.naturalTextWidth(); x += 0.5)
        if (line.xToCursor(x, QTextLine::CursorOnCharacter) == at) return x;
    return -1;
}

// Later matches overwrite earlier ones, so the newest body is returned; when nothing matches, the
// result is a null Json.
Json lastBody(TestServer& s, const QString& method, const QString& path) {
    Json found;
    for (const Json& e : received(s))
        if (json::text(e, "method") == method && json::text(e, "path") == path) found = e["body"];
    return found;
}

} // namespace

// Each test stores rows, opens the list as a window of its own, clicks in it as a user would and
// then judges by three witnesses: the backend's request log, the stored sales and what the screen
// or the launcher shows.
class TestCustomerStatus : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // The seams own it once init() has handed it over; this pointer is kept only to read what was
    // opened.
    FakeLauncher* launcher = nullptr;

    // Puts the record under the signed-in shop, u1, without which the list would not ask for it.
    // The post ends up in the request log too, so a stored sale already counts as one "POST
    // /api/sales".
    void add(const QString& collection, Json record) {
        record["user_id"] = "u1";
        const ApiResponse r = QCoro::waitFor(
            ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/") + collection, std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // The amounts of the shop's stored sales, in whole units.
    QList<qint64> storedSales() {
        // The order is the backend's own, with the newest sale first. Amounts are rounded to whole
        // numbers, 700.0 to 700, so that lists can be compared exactly.
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/sales"), Json{{"user_id", "u1"}, {"limit", 100}}, std::nullopt));
        QList<qint64> out;
        if (r.status == 200 && r.data.contains("data"))
            for (const Json& row : r.data["data"]) out << qRound64(json::number(row, "amount"));
        return out;
    }
    // Sets the simulated gateway's status and its active flag together, so the two do not
    // contradict each other. Call it before the action under test, because the app looks the
    // status up while that action runs.
    void gateway(bool connected) {
        const QByteArray body = connected ? R"({"shop_id":"u1","status":"CONNECTED","is_active":true})"
                                          : R"({"shop_id":"u1","status":"DISCONNECTED","is_active":false})";
        server.control("POST", QStringLiteral("whatsapp/state"), body);
    }
    // Returns null on failure instead of using QVERIFY, whose bare return does not compile in a
    // function with a result; the callers check the pointer. The caller owns the screen, so it is
    // gone before cleanup() runs.
    std::unique_ptr<SearchCustomerScreen> open() {
        auto screen = std::make_unique<SearchCustomerScreen>();
        screen->resize(1280, 800);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        SearchCustomerScreen* raw = screen.get();
        if (!QTest::qWaitFor([raw] { return !raw->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Opens the row's status menu and picks a value, as a person does.
    void pickStatus(SearchCustomerScreen& s, int row, const QString& value) {
        // The status is painted by the table's delegate and is not a widget, so the place to click
        // has to be calculated from the cell.
        PagedTableView* view = s.table()->view();
        const QModelIndex index = s.table()->model()->index(row, s.table()->columnOf(QStringLiteral("status")));
        const CellChoice c = index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>();
        // The chip is as wide as its label in bold, so the same font and the label of the current
        // value are needed to find it. The layout direction puts it at the proper end of the cell
        // in right-to-left languages.
        QFont f = view->font();
        f.setBold(true);
        const QString label = c.labels.value(int(c.options.indexOf(c.value)));
        const QRect chip = RecordTableDelegate::choiceRect(view->visualRect(index), QFontMetrics(f), label, view->layoutDirection());
        clickAt(view->viewport(), chip.center());
        QMenu* menu = nullptr;
        // The menu opens only after the click has been handled, so the assignment is repeated
        // until a menu is found.
        QTRY_VERIFY((menu = topLevel<QMenu>(QStringLiteral("choiceMenu"))));
        QAction* action = nullptr;
        // Compared by the stored value and not by the visible text, which changes with the
        // language; the Arabic and Urdu rows use this helper too.
        for (QAction* a : menu->actions())
            if (a->data().toString() == value) action = a;
        QVERIFY(action);
        clickAt(menu, menu->actionGeometry(action).center());
    }
    // The buttons in the cell are painted as well. The wanted action's place in the row's own list
    // selects its rectangle, and the length of that list goes into the calculation, so a row that
    // offers fewer actions is still hit correctly.
    void clickRowAction(SearchCustomerScreen& s, int row, const QString& id) {
        PagedTableView* view = s.table()->view();
        const QModelIndex index = s.table()->model()->index(row, s.table()->columnOf(QStringLiteral("actions")));
        const auto actions = index.data(RecordTableModelBase::ActionsRole).value<std::vector<CellAction>>();
        int at = -1;
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].id == id) at = int(i);
        // An id the row does not offer leaves -1 and stops here, before it can be used as an
        // index.
        QVERIFY(at >= 0);
        clickAt(view->viewport(),
                RecordTableDelegate::actionRects(view->visualRect(index), int(actions.size()), view->layoutDirection()).at(at).center());
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u1"));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("owner"));
        ManualTimers::install();
        auto l = std::make_unique<FakeLauncher>();
        // The plain pointer is taken before the move, since afterwards the unique_ptr is empty.
        launcher = l.get();
        seams::setLauncher(std::move(l));
        // The expected values rest on this moment: the sale's date 2026-12-14, which orders are
        // due today, and the export's file name with 2026_12_14_10_30.
        auto clock = std::make_unique<FakeClock>();
        seams::setClock(std::move(clock)); // 14 Dec 2026, 10:30
    }
    void cleanup() {
        // The Arabic and Urdu rows turn the whole application right to left, and that would carry
        // over into the next test. The language itself is set back by init().
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        // Menus and dialogs can still be open when a test stops early. deleteLater() only queues
        // the deletion, and sending the queued events by hand carries it out now, while the
        // fixture still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        signOutCredentials();
        fx.reset();
    }

    // Each row changes one thing from the first: the balance, the switch, the gateway or the
    // language. The last column is read only where a message is expected, so the other rows leave
    // it empty.
    void completingSendsStatusThenSaleThenMessage_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("owed"); // the balance is recorded at completion
        QTest::addColumn<bool>("message");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said"); // the snack bar as a person reads it
        const QString sent = QStringLiteral("✅ Order completion message sent to +923001234567!");
        QTest::newRow("balance, on, connected") << 1500.0 << true << true << true << true << QStringLiteral("en") << sent;
        QTest::newRow("switch off") << 1500.0 << false << true << true << false << QStringLiteral("en") << QString();
        QTest::newRow("gateway not connected") << 1500.0 << true << false << true << false << QStringLiteral("en") << QString();
        // The message goes out, but the list's word that nothing was owed is not covered by it.
        QTest::newRow("balance 0: nothing recorded, still a message")
            << 0.0 << true << true << false << true << QStringLiteral("en")
            << QStringLiteral("No payment recorded: this order's payments already come to what it costs.");
        QTest::newRow("Arabic") << 1500.0 << true << true << true << true << QStringLiteral("ar")
                                << QStringLiteral("✅ تم إرسال رسالة اكتمال الطلب إلى +923001234567!");
        QTest::newRow("Urdu") << 1500.0 << true << true << true << true << QStringLiteral("ur")
                              << QStringLiteral("✅ آرڈر مکمل ہونے کا پیغام +923001234567 پر بھیج دیا گیا!");
    }
    // Follows one completion through the request log: the order's change, then the sale for what
    // is still owed, then the message if the switch is on and the gateway connected. The sale does
    // not depend on the message, so it is checked in every row.
    void completingSendsStatusThenSaleThenMessage() {
        QFETCH(double, balance);
        QFETCH(bool, switchOn);
        QFETCH(bool, connected);
        QFETCH(bool, owed);
        QFETCH(bool, message);
        QFETCH(QString, language);
        QFETCH(QString, said);
        // The tables and the direction are changed before open(), so the screen is built in the
        // row's language from the start.
        if (language != QLatin1String("en")) {
            QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), language));
            QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        }
        Json order = Json::parse(R"({"id":"o1","name":"Ali","whatsapp_number":"0300 1234567","serial":"1024",
            "status":"pending","advance_amount":500,"total_amount":2000,"frame_details":"RB","lens_details":"Blue",
            "date":"2026-12-01 15:00:00"})");
        // The order costs 2000, so the balance and the sale stored before must add up to that:
        // with 1500 owed 500 has been paid, with 0 owed the full 2000.
        order["balance"] = balance;
        add("prescriptions", order);
        // What the customer paid before, as recorded.
        add("sales", Json{{"name", "Ali"}, {"serial", "1024"}, {"type", "prescription"}, {"amount", 2000 - balance}});
        gateway(connected);
        // Only "off" is written. The other rows rely on the switch being on when the preference
        // has never been set.
        if (!switchOn) Preferences::instance().setBool(QLatin1String(prefkeys::waToggleAutoCompletion), false);
        auto s = open();
        QVERIFY(s);
        pickStatus(*s, 0, QStringLiteral("completed"));
        QCOMPARE(s->customers().front().status, QStringLiteral("completed")); // shown at once
        QTRY_VERIFY(calls(server).contains(QStringLiteral("PUT /api/prescriptions/o1")));
        // The last request the row should cause: the send where a message is due, otherwise the
        // question for the gateway's status. Waiting for it means that the sale is already in the
        // log when the log is copied.
        const QString after = message ? QStringLiteral("POST /api/whatsapp/send") : QStringLiteral("GET /api/whatsapp/status/u1");
        if (connected || message) QTRY_VERIFY(calls(server).contains(after));
        else QTRY_VERIFY(calls(server).contains(QStringLiteral("GET /api/whatsapp/status/u1")));
        // One copy serves all the order checks. The sale is looked up from the end of it, because
        // the payment stored beforehand is an earlier "POST /api/sales" and would come before the
        // change.
        const QStringList c = calls(server);
        const Json put = lastBody(server, "PUT", "/api/prescriptions/o1");
        QCOMPARE(json::text(put, "status"), QStringLiteral("completed"));
        // Completing clears the order's balance in the same request, whatever was owed before.
        QCOMPARE(json::valueText(put["balance"]), QStringLiteral("0"));
        // The completion's sale follows the change and asks for what is still owed; the backend
        // records it, or nothing.
        QVERIFY(c.indexOf(QStringLiteral("PUT /api/prescriptions/o1")) < c.lastIndexOf(QStringLiteral("POST /api/sales")));
        // The remarks carry what the sale itself has no fields for: frame, lens and the advance
        // with its date, where "2026-12-01 15:00:00" turns into "01/12/2026 03:00 PM". The sale's
        // own date is the clock's day, not the order's.
        Json expected = Json::parse(R"({"user_id":"u1","name":"Ali","contact_number":"0300 1234567","date":"2026-12-14",
            "serial":"1024","type":"prescription","status":"completed",
            "remarks":"Frame: RB Lens: Blue | ADV_AMT: 500 | ADV_DATE: 01/12/2026 03:00 PM","amount":0,"products_json":"",
            "settles_balance":true})");
        expected["amount"] = balance;
        // The products are JSON text inside a string field, so the amount must be written just as
        // the app writes it: 1500 appears as "1500.0".
        expected["products_json"] = QStringLiteral(R"j([{"product":"Prescription Glasses (Balance Clearance)","amount":"%1"}])j")
                                        .arg(json::dump(Json(balance)))
                                        .toStdString();
        // Comparing the whole body as text also catches a field too many or one missing.
        QCOMPARE(json::dump(lastBody(server, "POST", "/api/sales")), json::dump(expected));
        // Where 1500 was owed, the new sale stands before the earlier 500. Where nothing was owed,
        // the request still went out with amount 0, but only the earlier 2000 is stored.
        QCOMPARE(storedSales(), owed ? (QList<qint64>{1500, 500}) : QList<qint64>{2000});
        QCOMPARE(c.contains(QStringLiteral("POST /api/whatsapp/send")), message);
        if (message) {
            QVERIFY(c.indexOf(QStringLiteral("PUT /api/prescriptions/o1")) < c.indexOf(QStringLiteral("POST /api/whatsapp/send")));
            const Json sent = lastBody(server, "POST", "/api/whatsapp/send");
            // The gateway wants the international form: "0300 1234567" loses its blank, and the
            // leading 0 gives way to 92.
            QCOMPARE(json::text(sent, "phone_number"), QStringLiteral("923001234567"));
            // Once the change has run to its end, the last word is still the one expected.
            QTRY_VERIFY(s->table()->model()->index(0, s->table()->columnOf(QStringLiteral("status")))
                            .data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled);
            // The snack bar may show an earlier text first, so the final one is waited for.
            // Direction marks are left out of the comparison because they are not visible.
            QTRY_COMPARE(readWithoutMarks(snackText(s.get())), said);
            // The text about nothing being recorded holds no number, so there is no digit order to
            // check.
            if (!said.contains(QLatin1String("+923"))) return;
            // Read from the right or not, the number reads sign first, then its digits in order.
            QLabel* bar = snack(s.get());
            QVERIFY(bar);
            const QString text = bar->text();
            // Searched in the label's raw text, marks included, because placeInLabel() counts
            // positions in that same text.
            const int plus = text.indexOf(QLatin1String("+923"));
            QVERIFY2(plus >= 0, qPrintable(text));
            const qreal sign = placeInLabel(text, plus, bar);
            const qreal first = placeInLabel(text, plus + 1, bar);
            // The number is a plus sign and twelve digits, so its last digit stands 12 places
            // after the sign.
            const qreal last = placeInLabel(text, plus + 12, bar);
            // In a right-to-left line an unprotected plus sign would move to the right of its
            // digits, and then sign < first would not hold.
            QVERIFY2(sign >= 0 && sign < first && first < last,
                     qPrintable(QStringLiteral("\"%1\": sign at %2, digits at %3 and %4").arg(text).arg(sign).arg(first).arg(last)));
        }
    }

    // Completed, reopened and completed again: the second completion asks again, and the backend
    // records nothing more.
    void completeReopenCompleteRecordsOneSale() {
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali","contact_number":"0300 1234567","balance":700,"status":"pending"})"));
        // Without a connection no message is sent, so the status question is the last request of a
        // completion and serves as the signal that it has run through.
        gateway(false);
        auto s = open();
        QVERIFY(s);
        // Reads the log anew on each call, so it can be used inside a waiting check.
        auto count = [&] { return int(calls(server).count(QStringLiteral("POST /api/sales"))); };
        pickStatus(*s, 0, QStringLiteral("completed"));
        QTRY_COMPARE(count(), 1);
        QTRY_COMPARE(calls(server).count(QStringLiteral("GET /api/whatsapp/status/u1")), 1);
        pickStatus(*s, 0, QStringLiteral("pending"));
        QTRY_COMPARE(calls(server).count(QStringLiteral("PUT /api/prescriptions/o1")), 2);
        // Reopening does not bring the 700 back: the order goes out with a balance of 0, since
        // that money has been recorded as paid.
        QCOMPARE(json::valueText(lastBody(server, "PUT", "/api/prescriptions/o1")["balance"]), QStringLiteral("0.0"));
        pickStatus(*s, 0, QStringLiteral("completed"));
        QTRY_COMPARE(calls(server).count(QStringLiteral("PUT /api/prescriptions/o1")), 3);
        // The second status question comes after the second sale request, so the sale count below
        // needs no waiting.
        QTRY_COMPARE(calls(server).count(QStringLiteral("GET /api/whatsapp/status/u1")), 2);
        QCOMPARE(count(), 2);
        // Two requests but one stored sale: the backend decides by what is still owed, and after
        // the first 700 that is nothing.
        QCOMPARE(storedSales(), QList<qint64>{700});
    }

    // While a row's change runs (here: its sale is slow to answer) its status control does not
    // open, so the sale cannot be recorded twice.
    void aRowsStatusWaitsForItsChange() {
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali","balance":700,"status":"pending"})"));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 800, false, 1));
        auto s = open();
        QVERIFY(s);
        pickStatus(*s, 0, QStringLiteral("completed"));
        // The order's change is in the log while its sale is still held back, so the row is now in
        // the middle of its work.
        QTRY_VERIFY(calls(server).contains(QStringLiteral("PUT /api/prescriptions/o1")));
        PagedTableView* view = s->table()->view();
        const QModelIndex index = s->table()->model()->index(0, s->table()->columnOf(QStringLiteral("status")));
        QVERIFY(!index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled);
        clickAt(view->viewport(), view->visualRect(index).center());
        // A menu that must not open cannot be waited for. The short pause gives one the time to
        // appear, while the row is still busy.
        QTest::qWait(50);
        QVERIFY(!topLevel<QMenu>(QStringLiteral("choiceMenu")));
        // Once the sale is answered the control must come back, or the row could not be changed
        // again. The counts after it are then final.
        QTRY_VERIFY(index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled);
        QCOMPARE(calls(server).count(QStringLiteral("PUT /api/prescriptions/o1")), 1);
        QCOMPARE(calls(server).count(QStringLiteral("POST /api/sales")), 1);
    }

    // A repair job that owes nothing records no payment of nothing when it is completed, nor after
    // a reopening.
    void aRepairOwingNothingRecordsNothing() {
        // Repair jobs live in another collection but go through the same status menu, and their
        // sale carries the type "repairing".
        add("repairing", Json::parse(R"({"id":"r1","name":"B","balance":0,"status":"pending"})"));
        auto s = open();
        QVERIFY(s);
        pickStatus(*s, 0, QStringLiteral("completed"));
        // The request is sent even though nothing is owed. Leaving an amount of zero unrecorded is
        // up to the backend, as the empty list of sales shows.
        QTRY_COMPARE(calls(server).count(QStringLiteral("POST /api/sales")), 1);
        const Json sale = lastBody(server, "POST", "/api/sales");
        QCOMPARE(json::text(sale, "type"), QStringLiteral("repairing"));
        QCOMPARE(json::dump(sale["amount"]), QStringLiteral("0.0"));
        QCOMPARE(storedSales(), QList<qint64>{});
        // A busy row opens no menu, so the next pick has to wait until the control is enabled
        // again.
        QTRY_VERIFY(s->table()->model()->index(0, s->table()->columnOf(QStringLiteral("status")))
                        .data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled);
        pickStatus(*s, 0, QStringLiteral("pending"));
        // One change for the completion and one for the reopening.
        QTRY_COMPARE(calls(server).count(QStringLiteral("PUT /api/repairing/r1")), 2);
        QTRY_VERIFY(s->table()->model()->index(0, s->table()->columnOf(QStringLiteral("status")))
                        .data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled);
        pickStatus(*s, 0, QStringLiteral("completed"));
        QTRY_COMPARE(calls(server).count(QStringLiteral("POST /api/sales")), 2);
        QCOMPARE(storedSales(), QList<qint64>{});
    }

    // A send status of 0 means that no failure is set up. The first row expects no snack bar at
    // all: without a gateway the chat link opens straight away.
    void pickupReminderFallsBackToTheChatLink_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("sendStatus");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("chat");
        QTest::newRow("not connected: chat at once") << false << 0 << QString() << true;
        QTest::newRow("send fails") << true << 500 << QStringLiteral("⚠️ Gateway dispatch failed. Opening WhatsApp Web...") << true;
        QTest::newRow("sent by the gateway") << true << 0 << QStringLiteral("✅ Order Ready notification sent to +923001234567!")
                                             << false;
    }
    void pickupReminderFallsBackToTheChatLink() {
        QFETCH(bool, connected);
        QFETCH(int, sendStatus);
        QFETCH(QString, snack);
        QFETCH(bool, chat);
        // The only number is the contact number, so the reminder must make do without a WhatsApp
        // number.
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali","contact_number":"0300 1234567","balance":250})"));
        gateway(connected);
        // Only the send request is made to fail. The gateway still reports itself as connected, so
        // the app tries it first and falls back afterwards.
        if (sendStatus) QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send"), sendStatus));
        auto s = open();
        QVERIFY(s);
        clickRowAction(*s, 0, QStringLiteral("reminder"));
        if (chat) {
            QTRY_COMPARE(launcher->opened.size(), 1);
            QVERIFY(launcher->opened.first().toString().contains(QStringLiteral("923001234567")));
            // Not waited for: the notice must already be up when the link is opened, so that the
            // user knows why another window appears.
            QCOMPARE(snackText(s.get()), snack);
        } else {
            QTRY_COMPARE(snackText(s.get()), snack);
            // Looked at after the snack bar, which marks the end of the action; earlier, an empty
            // list would prove nothing.
            QVERIFY(launcher->opened.isEmpty());
        }
        // The automation switch for order-ready messages is not consulted by this action.
        QCOMPARE(calls(server).contains(QStringLiteral("POST /api/whatsapp/send")), connected);
    }

    // With neither a WhatsApp nor a contact number on the order, the action ends in a notice, and
    // no link without a number is opened.
    void reminderWithoutANumber() {
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali"})"));
        auto s = open();
        QVERIFY(s);
        clickRowAction(*s, 0, QStringLiteral("reminder"));
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("No phone number available for this customer."));
        QVERIFY(launcher->opened.isEmpty());
    }

    // Of five rows three count. The completed order is left out although it is due today, and the
    // repair is due a day later.
    void bellCountsTheOrdersDueToday() {
        // These due dates carry a time, 16:00, which is still ahead of the clock's 10:30; only the
        // day matters for being due today.
        for (const char* id : {"a", "b", "c"})
            add("prescriptions", Json{{"id", id}, {"name", id}, {"serial", id}, {"balance", 250.75}, {"due_date", "2026-12-14 16:00:00"}});
        add("prescriptions", Json{{"id", "ali"}, {"name", "Ali"}, {"serial", "1024"}, {"balance", 1500.9},
                                  {"whatsapp_number", "0300 1234567"}, {"due_date", "2026-12-14"}, {"status", "completed"}});
        add("repairing", Json{{"id", "later"}, {"due_date", "2026-12-15"}});
        auto s = open();
        QVERIFY(s);
        QTRY_COMPARE(s->dueTodayCustomers().size(), std::size_t(3));
        QCOMPARE(s->dueTodayBell()->toolTip(), QStringLiteral("3 Deliveries Due Today!"));
        QVERIFY(s->dueTodayBadge()->isVisible());
        QCOMPARE(s->dueTodayBadge()->text(), QStringLiteral("3"));
        clickAt(s->dueTodayBell());
        DueTodayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<DueTodayDialog>()));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("duePill"))->text(), QStringLiteral("3 Pending"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dueSubtitle"))->text(),
                 QStringLiteral("Deliveries scheduled for 14 December 2026"));
        // The part after the point is cut off and not rounded: 250.75 shows as 250, where rounding
        // would give 251.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dueBalance"))->text(), QStringLiteral("250 PKR"));
        clickAt(dialog->actionButton(0, QStringLiteral("whatsapp")));
        QCOMPARE(launcher->opened.size(), 0); // no number on these rows: the chat link reports it
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("Invalid phone number"));
        clickAt(dialog->closeButton());
        QTRY_VERIFY(!topLevel<DueTodayDialog>());
    }

    // The notice goes as a chat link with the fixed text; the call is a tel: link; viewing
    // closes the dialog. A completed order due today is not listed.
    void dueTodayActions() {
        add("prescriptions", Json{{"id", "ali"}, {"name", "Ali"}, {"serial", "1024"}, {"balance", 1500.9},
                                  {"whatsapp_number", "0300 1234567"}, {"due_date", "2026-12-14"}});
        add("prescriptions", Json{{"id", "done"}, {"name", "Done"}, {"due_date", "2026-12-14"}, {"status", "completed"}});
        auto s = open();
        QVERIFY(s);
        QTRY_COMPARE(s->dueTodayCustomers().size(), std::size_t(1));
        clickAt(s->dueTodayBell());
        DueTodayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<DueTodayDialog>()));
        // Cut off here too: 1500.9 shows as 1500, and the chat text further down gives the same
        // figure.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dueBalance"))->text(), QStringLiteral("1500 PKR"));
        clickAt(dialog->actionButton(0, QStringLiteral("whatsapp")));
        QTRY_COMPARE(launcher->opened.size(), 1);
        // Taken out of the list, so that the call's link is again the only one when it is counted.
        const QUrl chat = launcher->opened.takeFirst();
        QVERIFY(chat.toString().contains(QStringLiteral("923001234567")));
        // The text is compared fully decoded, so that line breaks and blanks read as the customer
        // gets them. The asterisks are WhatsApp's marks for bold.
        QCOMPARE(QUrlQuery(chat).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                 QStringLiteral("Dear *Ali*,\n\nYour order from *Our Shop* is ready for pickup today!\n\n*Serial No:* 1024\n"
                                "*Remaining Balance:* 1500 PKR\n\nPlease visit us to collect your items. Thank you!"));
        QVERIFY(dialog->isVisible()); // the dialog stays open
        clickAt(dialog->actionButton(0, QStringLiteral("call")));
        QTRY_COMPARE(launcher->opened.size(), 1);
        // The call keeps the number as it was stored, blank and leading 0 included, while the chat
        // link needs the international form.
        QCOMPARE(launcher->opened.takeFirst().toString(), QStringLiteral("tel:0300 1234567"));
        clickAt(dialog->actionButton(0, QStringLiteral("view")));
        QTRY_VERIFY(!topLevel<DueTodayDialog>());
    }

    // Pressed at once, the bell's dialog says "All Clear!" once the empty list has come.
    void nothingDueShowsAllClear() {
        auto s = open();
        QVERIFY(s);
        // The click does not wait for the list of due orders, so the dialog may open while that is
        // still loading and must reach its final state by itself.
        clickAt(s->dueTodayBell());
        DueTodayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<DueTodayDialog>()));
        QTRY_VERIFY(dialog->findChild<QLabel*>(QStringLiteral("dueAllClear")));
        QVERIFY(!dialog->isLoading());
        QTRY_COMPARE(s->dueTodayBell()->toolTip(), QStringLiteral("No Deliveries Due Today"));
        // A count of zero hides the badge and does not show "0".
        QVERIFY(!s->dueTodayBadge()->isVisible());
    }

    // The whole way from the export button: the dialog's own range, one read of up to 10000
    // rows without the balance filter, the workbook read back by an independent reader.
    void exportWritesTheFilteredRows() {
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali","serial":"1024","balance":900,"total_amount":1500,
            "lens_details":"R: Blue\n---\nL: Blue","due_date":"someday","created_at":"2026-12-01T10:05:00.000"})"));
        add("repairing", Json::parse(R"({"id":"r1","name":"Bilal","serial":"R-1","balance":0,"created_at":"2026-11-30T09:00:00.000"})"));
        // Declared ahead of the screen, so the folder outlives it; the folder and the workbook in
        // it are deleted when the test ends.
        QTemporaryDir dir;
        auto folder = std::make_unique<FakeFolder>();
        folder->folder = dir.path();
        // Set before the export button is pressed, so that the export finds its folder without
        // asking anyone.
        seams::setDialogs(std::move(folder));
        auto s = open();
        QVERIFY(s);
        QCOMPARE(s->customers().size(), std::size_t(2));
        clickAt(s->filtersBar()->exportButton());
        ExportCustomersDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ExportCustomersDialog>()));
        QCOMPARE(dialog->fromBox()->text(), QStringLiteral("From Date"));
        QCOMPARE(dialog->toBox()->text(), QStringLiteral("To Date"));
        QVERIFY(!dialog->rangeLine()->isVisible());
        clickAt(dialog->exportButton());
        // The name is made from the clock's date and time to the minute, which the fake clock
        // keeps fixed.
        const QString file = dir.filePath(QStringLiteral("customers_export_2026_12_14_10_30.xlsx"));
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("Excel exported successfully: ") + file);
        Json exportRead;
        for (const Json& e : received(server))
            if (json::text(e, "path") == QLatin1String("/api/prescriptions") && json::text(e["query"], "limit") == QLatin1String("10000"))
                exportRead = e["query"];
        QVERIFY(exportRead.is_object());
        QVERIFY(!exportRead.contains("balance"));
        const Json rows = readXlsxRows(file);
        QVERIFY(rows.is_array());
        // One header row and one row for each of the two orders: the export joins both collections
        // in one sheet.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].back(), Json("Type"));
        QCOMPARE(rows[1][1], Json("Ali"));
        // Line breaks in the lens details become " | ", so that an order stays on one line: "R:
        // Blue", "---" and "L: Blue" are joined with bars.
        QCOMPARE(rows[1][17], Json("R: Blue | --- | L: Blue"));
        QCOMPARE(rows[1][20], Json("someday")); // an unreadable due date is written as stored
        QCOMPARE(rows[1].back(), Json("Prescription"));
        QCOMPARE(rows[2][1], Json("Bilal"));
        QCOMPARE(rows[2].back(), Json("Repairing"));
    }

    // With no orders stored, the export must end in a notice and not claim success for a sheet
    // that holds no customers.
    void anEmptyExportSaysSo() {
        auto s = open();
        QVERIFY(s);
        clickAt(s->filtersBar()->exportButton());
        ExportCustomersDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ExportCustomersDialog>()));
        // The end of the range can be chosen only after its beginning. The export itself works
        // without either date.
        QVERIFY(!dialog->toBox()->isEnabled()); // no from date yet
        clickAt(dialog->exportButton());
        QTRY_COMPARE(snackText(s.get()), QStringLiteral("No customer data found to export."));
    }
};

QRD_TEST_MAIN(TestCustomerStatus)
#include "test_customer_status.moc"
