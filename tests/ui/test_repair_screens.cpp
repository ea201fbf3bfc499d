// The repair entry and edit screens against the local backend: typing a job and saving it
// (online, kept offline, refused), the reset and the next serial, the date pickers, the edit
// screen's prefill and result, the arrangement by width and the figures panel.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "services/currency_provider.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/labeled_field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroTask>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Lists the requests the server received as "METHOD path", in the order recorded. The match is on
// the start of the path, so "/api/repairing" also takes in "/api/repairing/stats"; callers narrow
// it with a longer prefix or by method.
QStringList requestsUnder(TestServer& s, const QString& prefix) {
    QStringList out;
    for (const Json& e : received(s))
        if (json::text(e, "path").startsWith(prefix)) out << json::text(e, "method") + " " + json::text(e, "path");
    return out;
}
// A missing label reads as empty, so a comparison with some text fails instead of crashing.
QString textOf(QLabel* l) { return l ? l->text() : QString(); }

} // namespace

// The server lives for the whole run, and init() signs in to it anew for each test. The tests
// drive the forms as a user would and then look at both ends: what the screen shows, and what the
// server stored or was asked.
class TestRepairScreens : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;

    // Reads the jobs back from the server, not from the form, to see what really was stored. The
    // user goes in as a query; there is no body.
    std::vector<Json> storedJobs() {
        auto t = ApiService::instance().send(QStringLiteral("GET"), QStringLiteral("/api/repairing"),
                                             Json{{"user_id", "u"}}, std::nullopt);
        const ApiResponse r = QCoro::waitFor(std::move(t));
        std::vector<Json> out;
        for (const Json& j : r.data["data"]) out.push_back(j);
        return out;
    }
    // Stores a job without using a form and returns the id the server gave it. The copy taken by
    // value receives the user_id.
    QString addJob(Json job) {
        job["user_id"] = "u";
        auto t = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/repairing"), std::nullopt, job);
        return json::text(QCoro::waitFor(std::move(t)).data["data"], "id");
    }
    // Tells the server to answer one method and path with the given status. The body is put in as
    // it is, without quotes, so it must be valid JSON itself.
    void fault(const char* method, const char* path, int status, const char* body) {
        // The body goes in last, so a percent sign followed by a digit in it would not be taken
        // for a placeholder.
        const QByteArray text = QStringLiteral(R"({"method":"%1","path":"%2","status":%3,"body":%4})")
                                    .arg(QLatin1String(method), QLatin1String(path))
                                    .arg(status)
                                    .arg(QLatin1String(body))
                                    .toUtf8();
        int st = 0;
        server.control("POST", QStringLiteral("faults"), text, &st);
        QCOMPARE(st, 200);
    }

    // The entry screen in a window of the given width, its serial and figures read.
    std::unique_ptr<AddRepairingCustomerScreen> openEntry(int width = 1280, int height = 900) {
        auto screen = std::make_unique<AddRepairingCustomerScreen>();
        // The size is set before the screen is shown, so the first layout already has the width
        // the test asks for.
        screen->resize(width, height);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get())) return nullptr;
        AddRepairingCustomerScreen* raw = screen.get();
        // The serial and the figures load separately, so both must have ended. A load that failed
        // counts as ended too, which lets the offline test use this helper. On a timeout the
        // screen is destroyed and the caller gets nullptr.
        if (!QTest::qWaitFor([raw] { return !raw->form()->isLoadingSerial() && !raw->panel()->isLoading(); }, 10000))
            return nullptr;
        return screen;
    }
    // Replaces what the field holds: typing "Sara Khan" over a prefilled "Sara" leaves just "Sara
    // Khan". A failed check in a helper like this marks the test as failed but returns only from
    // the helper.
    void type(RepairingCustomerForm* form, const char* fieldName, const QString& value) {
        QVERIFY(uiinput::typeInto(form->field(QLatin1String(fieldName))->edit(), value, true));
    }
    QString fieldText(RepairingCustomerForm* form, const char* fieldName) {
        return form->field(QLatin1String(fieldName))->edit()->text();
    }
    void submitAndWait(RepairingCustomerForm* form) {
        // The spy must exist before the click. wait() sees only a signal that comes while it is
        // waiting, so this helper relies on the save ending after the click has returned.
        QSignalSpy done(form, &RepairingCustomerForm::saveFinished);
        QVERIFY(uiinput::click(form->submitButton()));
        QVERIFY(done.wait(10000));
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // The tests below count on starting without stored jobs: the first serial is 1, and a
        // single saved job is the whole list.
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        Preferences::instance().setString(QLatin1String(prefkeys::ownerId), QStringLiteral("u"));
        CurrencyProvider::instance().reset();
        auto clock = std::make_unique<FakeClock>();
        // Fixes now, from which the form takes its first dates: 14 December for the job and, 24
        // hours later, 15 December for delivery.
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        seams::setClock(std::move(clock));
    }
    void cleanup() {
        // Takes care of windows that a test left open. deleteLater() only queues the deletion, so
        // the wait is needed to carry it out before the backend goes.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QTest::qWait(10);
        fx.reset();
    }

    void newJobIsSentAndTheFormStartsAfresh() {
        auto s = openEntry();
        QVERIFY(s);
        RepairingCustomerForm* form = s->form();
        // The number is only peeked at here; it is taken when the job is saved.
        QCOMPARE(textOf(form->serialChip()), QStringLiteral("#R-1"));
        QCOMPARE(fieldText(form, "date"), QStringLiteral("14/12/2026"));
        QCOMPARE(fieldText(form, "due_date"), QStringLiteral("15/12/2026"));
        QCOMPARE(fieldText(form, "balance"), QString()); // not worked out at start
        // The blanks around the name are there on purpose: the stored name is expected without
        // them.
        type(form, "name", QStringLiteral("  Ali Raza "));
        type(form, "whatsapp", QStringLiteral("03001234567"));
        QVERIFY(uiinput::typeInto(form->remarksEdit(), QStringLiteral("Loose hinge")));
        type(form, "total", QStringLiteral("1000"));
        // More than the total, to show that the balance is not held at zero: 1000 - 1500 gives
        // -500, in the form and in the stored job.
        type(form, "advance", QStringLiteral("1500"));
        QCOMPARE(fieldText(form, "balance"), QStringLiteral("-500"));
        submitAndWait(form);

        const std::vector<Json> jobs = storedJobs();
        QCOMPARE(int(jobs.size()), 1);
        const Json& job = jobs.front();
        QCOMPARE(json::text(job, "name"), QStringLiteral("Ali Raza"));
        QCOMPARE(json::text(job, "serial"), QStringLiteral("1"));
        QCOMPARE(json::text(job, "remarks"), QStringLiteral("Loose hinge"));
        QCOMPARE(json::text(job, "balance"), QStringLiteral("-500"));
        // The form shows 14/12/2026, but the job is sent with the year first.
        QCOMPARE(json::text(job, "date"), QStringLiteral("2026-12-14"));
        QCOMPARE(json::text(job, "due_date"), QStringLiteral("2026-12-15"));
        QCOMPARE(textOf(snack(form)), trKey("repairing_record_added"));
        // Green is for a job the server has taken; saveColours() has the colours for queued and
        // refused ones.
        QCOMPARE(snackColour(form), QStringLiteral("#1b5e20"));
        // Every field empty, the balance too, and the next serial peeked.
        for (const char* f : {"name", "whatsapp", "total", "advance", "balance"}) QCOMPARE(fieldText(form, f), QString());
        QCOMPARE(form->remarksEdit()->toPlainText(), QString());
        // Polled, because the next number is fetched from the server and may arrive after the save
        // has reported its end.
        QTRY_COMPARE(textOf(form->serialChip()), QStringLiteral("#R-2"));
        // Unlike the other fields, the dates return to their starting values and not to empty.
        QCOMPARE(fieldText(form, "date"), QStringLiteral("14/12/2026"));
        QCOMPARE(fieldText(form, "due_date"), QStringLiteral("15/12/2026"));
        QVERIFY(form->submitButton()->isEnabled());
    }

    void nameAndNumberAreRequired() {
        auto s = openEntry();
        QVERIFY(s);
        RepairingCustomerForm* form = s->form();
        // An amount alone is not enough, so the click below must stop at the two required fields.
        type(form, "total", QStringLiteral("900"));
        QVERIFY(uiinput::click(form->submitButton()));
        QTest::qWait(50);
        QCOMPARE(form->field(QStringLiteral("name"))->field()->error(), trKey("table_name"));
        QCOMPARE(form->field(QStringLiteral("whatsapp"))->field()->error(), trKey("whatsapp"));
        // The number is still missing, so this second click must not save either, but the error at
        // the name has to go.
        type(form, "name", QStringLiteral("Sara"));
        QVERIFY(uiinput::click(form->submitButton()));
        QTest::qWait(50);
        QCOMPARE(form->field(QStringLiteral("name"))->field()->error(), QString());
        // Filtered by method, since the figures beside the form are read from under the same path.
        QVERIFY(requestsUnder(server, QStringLiteral("/api/repairing")).filter(QStringLiteral("POST")).isEmpty());
        // A form that was turned back must not use up a serial. The peek for the chip does not go
        // through this path, or the list would not be empty.
        QVERIFY(requestsUnder(server, QStringLiteral("/api/serial-repairing/next")).isEmpty());
    }

    void saveColours_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("queued");
        // A job that cannot be sent is kept in the queue, so the form may be emptied and the
        // message is orange.
        QTest::newRow("probe offline") << "probe" << "#ef6c00" << true << 1;
        QTest::newRow("stalled server") << "stall" << "#ef6c00" << true << 1;
        // The server has seen this job and said no. Sending it again later would not help, so it
        // is not queued, and the fields stay filled for correction.
        QTest::newRow("refused") << "422" << "#c62828" << false << 0;
    }
    void saveColours() {
        QFETCH(QString, how);
        QFETCH(QString, colour);
        QFETCH(bool, cleared);
        QFETCH(int, queued);
        auto s = openEntry();
        QVERIFY(s);
        RepairingCustomerForm* form = s->form();
        StallServer stall;
        // Cut only after openEntry(), so the serial and the figures were still read online and
        // just the save meets the failure.
        if (how == QLatin1String("probe")) fx->connectivity->kinds = {QStringLiteral("none")};
        if (how == QLatin1String("stall")) {
            // The backend accepts the connection and never answers: the watchdog gives up.
            fx->setBackend(stall.baseUrl());
            // Short limits, so that the test does not have to sit through the usual ones before
            // the save gives up.
            seams::setTimeout(QStringLiteral("api.connect"), 300ms);
            seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        }
        // Only POST is affected; reads under the same path go on working.
        if (how == QLatin1String("422")) fault("POST", "/api/repairing", 422, R"({"message":"Name is too long"})");
        type(form, "name", QStringLiteral("Ali"));
        type(form, "whatsapp", QStringLiteral("0300"));
        submitAndWait(form);
        QCOMPARE(snackColour(form), colour);
        // Exactly one entry for a job that was kept, so it is neither lost nor queued twice.
        QCOMPARE(shortcuts::queueLength(), queued);
        QCOMPARE(fieldText(form, "name").isEmpty(), cleared);
        // The server's own message is passed on to the user after "Error: ".
        if (how == QLatin1String("422")) QCOMPARE(textOf(snack(form)), QStringLiteral("Error: Name is too long"));
        else QCOMPARE(textOf(snack(form)), trKey("saved_offline_queue"));
        QVERIFY(form->submitButton()->isEnabled());
    }

    void datesArePicked() {
        auto s = openEntry();
        QVERIFY(s);
        RepairingCustomerForm* form = s->form();
        // Cancel has to come first: it must leave 15 December in place, so the second round opens
        // on the 15th again and moves to the 16th. The other way round, the check of the opening
        // date would meet the 16th.
        for (bool accept : {false, true}) {
            QVERIFY(uiinput::click(form->field(QStringLiteral("due_date"))->edit()));
            QDialog* dialog = nullptr;
            // The dialog is looked up again on each try, as it may open after the click has
            // returned. Asking for visibility keeps a closed dialog from the first round from
            // being taken for the new one.
            QTRY_VERIFY((dialog = s->findChild<QDialog*>(QStringLiteral("datePickerDialog"))) && dialog->isVisible());
            auto* calendar = dialog->findChild<QCalendarWidget*>();
            QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 15)); // opens on the shown date
            // One day forward, from the 15th to the 16th.
            uiinput::keyClick(calendar, Qt::Key_Right);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(uiinput::click(buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)));
            QTRY_VERIFY(!dialog->isVisible());
            // The form takes over the date after the dialog has closed, so the event loop gets a
            // moment to do that.
            QTest::qWait(20);
            QCOMPARE(form->dueDate(), accept ? QStringLiteral("16/12/2026") : QStringLiteral("15/12/2026"));
        }
        QCOMPARE(fieldText(form, "due_date"), QStringLiteral("16/12/2026"));
        // The name and the number are filled in only because a job is not saved without them.
        type(form, "name", QStringLiteral("Ali"));
        type(form, "whatsapp", QStringLiteral("0300"));
        submitAndWait(form);
        QCOMPARE(json::text(storedJobs().front(), "due_date"), QStringLiteral("2026-12-16"));
    }

    void editIsPrefilledAndPopsTrueWhenStored_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("popped");
        QTest::newRow("sent") << "online" << true;
        // A change kept in the queue counts as stored for the caller, so this row pops true like
        // the one that was sent.
        QTest::newRow("queued") << "probe" << true;
        QTest::newRow("refused") << "422" << false;
    }
    void editIsPrefilledAndPopsTrueWhenStored() {
        QFETCH(QString, how);
        QFETCH(bool, popped);
        // Mixed on purpose: a total given as a number, no advance, a date with a time, a due date
        // that cannot be read, and a status.
        Json record = Json::parse(R"({"name":"Sara","whatsapp_number":"0345","remarks":"screw","total_amount":1500,
            "balance":1500,"date":"2026-12-10T00:00:00.000Z","due_date":"not a date","serial":"9","status":"completed"})");
        const QString id = addJob(record);
        // The screen gets the record as the server returns it, not as it is written above.
        record = storedJobs().front();
        QWidget window;
        window.resize(1280, 900);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(&window);
        col->addWidget(nav);
        auto* home = new QWidget;
        nav->push(home, QStringLiteral("/home"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* edit = new EditRepairingCustomerScreen(id, record);
        std::optional<QVariant> result;
        // The coroutine runs up to its co_await at once, so the edit screen is already pushed when
        // this call returns; the rest runs when the screen is popped. What it needs is passed as
        // arguments and not captured, because the lambda object is gone by then, and its captures
        // with it.
        [](Navigator* n, QWidget* screen, std::optional<QVariant>* out) -> QCoro::Task<> {
            auto t = n->pushForResult(screen);
            *out = co_await std::move(t);
        }(nav, edit, &result);
        RepairingCustomerForm* form = edit->form();
        QTRY_VERIFY(!form->isLoadingSerial());
        QCOMPARE(textOf(form->serialChip()), QStringLiteral("#R-9"));
        QCOMPARE(fieldText(form, "name"), QStringLiteral("Sara"));
        QCOMPARE(fieldText(form, "total"), QStringLiteral("1500"));
        // The record has no advance, and the field stays empty; it is not filled with a zero.
        QCOMPARE(fieldText(form, "advance"), QString());
        QCOMPARE(fieldText(form, "balance"), QStringLiteral("1500"));
        // The time part of the stored date is dropped.
        QCOMPARE(fieldText(form, "date"), QStringLiteral("10/12/2026"));
        QCOMPARE(fieldText(form, "due_date"), QStringLiteral("15/12/2026")); // unreadable: 24 hours from now
        // Form and figures as two thirds and one third.
        QVERIFY(std::abs(form->width() - 2 * edit->panel()->width()) < 40);

        // Set only after the screen is filled in, so the failure meets the save and not the
        // opening.
        if (how == QLatin1String("probe")) fx->connectivity->kinds = {QStringLiteral("none")};
        if (how == QLatin1String("422")) fault("PUT", qPrintable(QStringLiteral("/api/repairing/") + id), 422,
                                               R"({"message":"Locked"})");
        type(form, "name", QStringLiteral("Sara Khan"));
        QVERIFY(uiinput::click(form->submitButton()));
        if (popped) {
            // The optional has a value only once the screen has been popped. That tells "still
            // open" apart from "popped without a result", which is an empty QVariant.
            QTRY_VERIFY(result.has_value());
            QCOMPARE(*result, QVariant(true));
        } else {
            QTRY_VERIFY(snack(form));
            QCOMPARE(textOf(snack(form)), QStringLiteral("Error: Locked"));
            // A refused change leaves the screen open with the typed text, so nothing has to be
            // entered again.
            QCOMPARE(nav->topScreen(), static_cast<QWidget*>(edit));
            QVERIFY(!result.has_value());
            QCOMPARE(fieldText(form, "name"), QStringLiteral("Sara Khan"));
            QVERIFY(uiinput::click(edit->backButton()));
            QTRY_VERIFY(result.has_value());
            // Going back gives an empty result and not true, so the caller can tell that nothing
            // was saved.
            QVERIFY(result->isNull());
        }
        // No serial was asked for, and the stored job kept its serial and status.
        QVERIFY(requestsUnder(server, QStringLiteral("/api/serial-repairing")).isEmpty());
        // Only in this row did the change reach the server, so only here can the stored job be
        // compared.
        if (how == QLatin1String("online")) {
            const Json stored = storedJobs().front();
            QCOMPARE(json::text(stored, "name"), QStringLiteral("Sara Khan"));
            QCOMPARE(json::text(stored, "serial"), QStringLiteral("9"));
            // The test never touches the status, so it has to survive the update.
            QCOMPARE(json::text(stored, "status"), QStringLiteral("completed"));
            QCOMPARE(json::text(stored, "date"), QStringLiteral("2026-12-10"));
        }
    }

    // The widths sit on both sides of each limit. Up to 600 the panel is below the form, from 601
    // beside it. The size class turns Medium at 600 and Large at 1024, while the panel widens from
    // 260 only at 1025, so 1024 is Large with the narrow panel. For stacked rows the panel width
    // of 0 is not compared.
    void arrangementFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("sizeClass");
        QTest::newRow("599") << 599 << true << 0 << int(repair::ScreenSize::Small);
        QTest::newRow("600") << 600 << true << 0 << int(repair::ScreenSize::Medium);
        QTest::newRow("601") << 601 << false << 260 << int(repair::ScreenSize::Medium);
        QTest::newRow("1024") << 1024 << false << 260 << int(repair::ScreenSize::Large);
        QTest::newRow("1025") << 1025 << false << 340 << int(repair::ScreenSize::Large);
    }
    void arrangementFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        QFETCH(int, panelWidth);
        QFETCH(int, sizeClass);
        auto s = openEntry(width);
        QVERIFY(s);
        QCOMPARE(s->isStacked(), stacked);
        QCOMPARE(int(s->form()->sizeClass()), sizeClass);
        // Both corners are turned into the screen's coordinates, as positions within different
        // parents could not be compared.
        const QPoint form = s->form()->mapTo(s.get(), QPoint(0, 0));
        const QPoint panel = s->panel()->mapTo(s.get(), QPoint(0, 0));
        if (stacked) {
            // One pixel of leeway for the edge where the two meet.
            QVERIFY(panel.y() >= form.y() + s->form()->height() - 1);
        } else {
            QCOMPARE(s->panel()->width(), panelWidth);
            QCOMPARE(panel.y(), form.y());
            QVERIFY(panel.x() > form.x());
        }
    }

    void figuresBesideTheForm() {
        // The first job has its total as text and a due date that cannot be read; the second has
        // its total as a number and neither a name nor a due date.
        addJob(Json{{"name", "Ali"}, {"serial", "3"}, {"total_amount", "1234000"}, {"date", "2026-12-13"},
                    {"due_date", "soon"}});
        addJob(Json{{"serial", "4"}, {"total_amount", 567}, {"date", "2026-12-14"}});
        auto s = openEntry();
        QVERIFY(s);
        RepairingStatsPanel* panel = s->panel();
        // Both tiles name their label "statValue", so the tile is looked up first. The job dated
        // 13 December is counted as well, which gives 2.
        QCOMPARE(textOf(panel->findChild<QWidget*>(QStringLiteral("todayCountTile"))->findChild<QLabel*>(QStringLiteral("statValue"))),
                 QStringLiteral("2"));
        // Text and number are added alike: 1234000 + 567 = 1234567, shown with thousands
        // separators and a no-break space before the currency sign.
        QCOMPARE(textOf(panel->findChild<QWidget*>(QStringLiteral("todayAmountTile"))->findChild<QLabel*>(QStringLiteral("statValue"))),
                 QStringLiteral("1,234,567\u00A0₨"));
        const auto names = panel->findChildren<QLabel*>(QStringLiteral("recentName"));
        QCOMPARE(names.size(), 2);
        QCOMPARE(names[0]->text(), QStringLiteral("No Name"));
        QCOMPARE(names[1]->text(), QStringLiteral("Ali"));
        const auto details = panel->findChildren<QLabel*>(QStringLiteral("recentDetails"));
        // A missing due date leaves a gap after "Delivery:", while the unreadable "soon" in the
        // other entry is shown as a date. Amounts in this list have no thousands separators,
        // unlike the tile.
        QCOMPARE(details[0]->text(), QStringLiteral("14/12/26   |   Delivery:    |   Amount: 567\u00A0₨"));
        QCOMPARE(details[1]->text(), QStringLiteral("13/12/26   |   Delivery: 14/12/26   |   Amount: 1234000\u00A0₨"));
        // Saving a job does not read the figures again.
        const int reads = requestsUnder(server, QStringLiteral("/api/repairing/stats")).size();
        type(s->form(), "name", QStringLiteral("Omar"));
        type(s->form(), "whatsapp", QStringLiteral("0311"));
        submitAndWait(s->form());
        QCOMPARE(requestsUnder(server, QStringLiteral("/api/repairing/stats")).size(), reads);
    }

    // Offline with nothing kept: no zeros and no "no recent entries"; the panel says why.
    void figuresOfflineSayNotLoaded() {
        // Set before the screen opens, so neither the serial nor the figures can be read.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto s = openEntry();
        QVERIFY(s);
        QCOMPARE(textOf(s->panel()->findChild<QWidget*>(QStringLiteral("todayAmountTile"))->findChild<QLabel*>(QStringLiteral("statValue"))),
                 QStringLiteral("—"));
        // That label speaks for a list that was read and is empty, which is not known here.
        QVERIFY(!s->panel()->findChild<QLabel*>(QStringLiteral("noRecentEntries")));
        QCOMPARE(textOf(s->panel()->findChild<QLabel*>(QStringLiteral("recentNotLoaded"))), trKey("not_loaded_offline"));
        // Without the counter the job takes a provisional serial, and the chip shows that one.
        QVERIFY2(textOf(s->form()->serialChip()).startsWith(QStringLiteral("#R-OF-")), qPrintable(textOf(s->form()->serialChip())));
    }

    // Not a check: with QRD_SCREENSHOT_DIR set, pictures of the screens for a person to look at.
    void screenshots() {
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("QRD_SCREENSHOT_DIR not set");
        addJob(Json{{"name", "Ali Raza"}, {"serial", "3"}, {"total_amount", "1500"}, {"date", "2026-12-13"},
                    {"due_date", "2026-12-16"}});
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("ar")}) {
            Localization::instance().setLanguage(lang);
            QApplication::setLayoutDirection(lang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
            // One width for each arrangement: 560 is stacked, 900 has the narrow panel beside the
            // form, and 1280 the wide one.
            for (int width : {560, 900, 1280}) {
                auto s = openEntry(width, 900);
                QVERIFY(s);
                type(s->form(), "name", QStringLiteral("Sara"));
                // The number is left out on purpose: the click then shows the error at that field
                // in the picture and saves nothing.
                QVERIFY(uiinput::click(s->form()->submitButton()));
                QTest::qWait(300);
                s->grab().save(QStringLiteral("%1/repair_entry_%2_%3.png").arg(dir, lang).arg(width));
            }
        }
        // Direction and language belong to the whole application, not to a screen, so both are put
        // back.
        QApplication::setLayoutDirection(Qt::LeftToRight);
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

QRD_TEST_MAIN(TestRepairScreens)
#include "test_repair_screens.moc"
