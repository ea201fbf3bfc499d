// The contact-lens form driven as a person drives it, offscreen, against the local backend: the
// checks, a toric lens with an expiry date and coatings added and edited again (east of UTC, so
// the expiry day must survive the trip through UTC), a refused save, an offline save and a
// session without the shop's id.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "support/inventory_paths.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/multi_choice_dialog.h"
#include "ui/widgets/power_dropdown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QUuid>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Known in advance, so the tests can find the record on the server, in the request log and in the
// offline queue.
const QString kUuid = QStringLiteral("3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a71");

// Hands out the listed ids first, then fresh ones (every write's idempotency key is one too).
class QueuedUuids : public seams::UuidSource {
public:
    // Used up from the front. A test sets it before building a form, and once it is empty v4()
    // falls back to random ids.
    QStringList next;
    QString v4() override { return next.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : next.takeFirst(); }
};

// Scrolls the form to the control, as a person does, then clicks it where it shows.
void clickInView(QWidget* target) {
    // A failed QVERIFY leaves only this helper. The calling test is marked as failed but runs on,
    // so later failures may be mere consequences of the first.
    QVERIFY(target);
    QApplication::processEvents();
    // Goes through all the ancestors, so a control inside nested scroll areas is brought into view
    // in each, with a margin of 40 pixels.
    for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(target, 40, 40);
    // Lets the scrolling and layout settle, because the click is aimed at where the control is
    // now.
    QApplication::processEvents();
    QVERIFY2(uiinput::click(target), qPrintable(target->objectName()));
}

void replaceText(QLineEdit* edit, const QString& text) {
    clickInView(edit);
    // Keys are sent only once the field has focus, as the click may take effect a little later.
    QTRY_VERIFY(edit->hasFocus());
    // Select all and delete, so a prefilled value is replaced and not added to.
    uiinput::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    uiinput::keyClick(edit, Qt::Key_Delete);
    uiinput::typeText(edit, text);
    // Catches a field that drops or reformats typed characters: "1500" has to read "1500" right
    // after typing.
    QCOMPARE(edit->text(), text);
}

// Opens a picker's list, scrolls to the entry and clicks it.
void chooseEntry(QComboBox* combo, const QString& text) {
    clickInView(combo);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QAbstractItemView* view = combo->view();
    // findText gives -1 for a text that is not in the list, and the check then prints the text
    // that was looked for.
    const int row = combo->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    const QModelIndex index = combo->model()->index(row, 0);
    view->scrollTo(index);
    // A person waits a moment after the list opened before choosing.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    // visualRect is relative to the viewport and valid only after the scroll above, so the click
    // goes to the viewport and not to the view.
    QVERIFY(uiinput::click(view->viewport(), view->visualRect(index).center()));
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// Reads the record through the app's own API service, blocking in a local event loop until the
// reply is in. It is a GET, so the counts of POST and PUT requests are not disturbed.
Json storedRecord(const QString& id) {
    auto t = ApiService::instance().send(QStringLiteral("GET"), QStringLiteral("/api/inventory/contact-lenses/") + id, std::nullopt,
                                         std::nullopt);
    return QCoro::waitFor(std::move(t)).data;
}

} // namespace

// The server is started once for the class, while the signed-in backend, clock, id source and
// window are new for each test. Tests open a form through openAdd() or open(), work it with real
// clicks and keys, then compare the snack bar, the logged requests and the offline queue.
class TestContactLensFormScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Reset after the window in cleanup(), so the form is gone before the backend it talks to.
    std::unique_ptr<SignedInBackend> fx;
    std::unique_ptr<QWidget> window;
    // Not owned here: the layout puts it under `window`, so it dies when cleanup() resets that.
    Navigator* nav = nullptr;
    QVariant result;
    bool finished = false;

    // A template because the add and edit pages are separate types that both offer form(). The
    // outcome of the page lands in `result` and `finished`, which the tests poll.
    template <class Page>
    ContactLensForm* open(Page* page) {
        // Connected before the push, so a page that closes at once is still noticed.
        connect(page->form(), &StockEntryPage::closed, this, [this](const QVariant& r) {
            result = r;
            finished = true;
        });
        nav->push(page);
        QApplication::processEvents();
        return page->form();
    }
    // Borrowed from the id source handed over in init(), and replaced there before each test.
    QueuedUuids* uuids = nullptr;
    ContactLensForm* openAdd() {
        // Queued before the page is built, so the new form takes kUuid as its record id and later
        // requests for ids get random ones.
        uuids->next = {kUuid};
        return open(new AddContactLensPage);
    }

    // A person picks the day in the calendar: clicks the day it opened on, moves with the arrow
    // keys and confirms.
    void pickExpiry(ContactLensForm* form, int daysAfterOpening) {
        clickInView(form->expiryButton());
        DatePickerDialog* picker = nullptr;
        // The assignment sits inside the polled condition, so the pointer is set as soon as the
        // dialog appears.
        QTRY_VERIFY((picker = topLevel<DatePickerDialog>()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        // QCalendarWidget has no public access to its day grid, so the grid is found as its table
        // view child.
        auto* days = picker->calendar()->findChild<QTableView*>();
        QVERIFY(days);
        // Clicking the current day gives the grid keyboard focus without changing the date, so the
        // arrow keys below count from the opening day.
        QVERIFY(uiinput::click(days->viewport(), days->visualRect(days->currentIndex()).center()));
        for (int i = 0; i < daysAfterOpening; ++i) uiinput::keyClick(days, Qt::Key_Right);
        QVERIFY(uiinput::click(picker->okButton()));
        QTRY_VERIFY(!topLevel<DatePickerDialog>());
    }

    void chooseCoatings(ContactLensForm* form, const QStringList& ticks) {
        clickInView(form->coatingsButton());
        MultiChoiceDialog* dialog = nullptr;
        // Waits for the dialog as pickExpiry() does, since it opens only after the click has been
        // handled.
        QTRY_VERIFY((dialog = topLevel<MultiChoiceDialog>()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (const QString& t : ticks) QVERIFY(uiinput::click(dialog->box(t)));
        QVERIFY(uiinput::click(dialog->okButton()));
        QTRY_VERIFY(!topLevel<MultiChoiceDialog>());
    }

    // The least a save needs.
    void fillMinimal(ContactLensForm* form, const QString& type) {
        // The type comes first because it decides whether CYL and axis show. For a toric lens this
        // is not enough to save: CYL is required too, and the caller has to choose it.
        chooseEntry(form->lensTypeBox(), trKey(type));
        replaceText(form->field("brand"), QStringLiteral("Acuvue"));
        chooseEntry(form->sphPicker()->combo(), QStringLiteral("-1.25"));
        replaceText(form->field("stockQuantity"), QStringLiteral("5"));
        replaceText(form->field("price"), QStringLiteral("10"));
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // The same owner id goes into the preferences below, and the form is expected to send it
        // as user_id.
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("owner-1"));
        QVERIFY(fx->ready);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        auto c = std::make_unique<FakeClock>();
        // Fixes today as 20 February 2027, the day from which pickExpiry() counts.
        c->current = QDateTime(QDate(2027, 2, 20), QTime(10, 30, 0));
        seams::setClock(std::move(c));
        auto u = std::make_unique<QueuedUuids>();
        // The raw pointer is taken before the move, which leaves `u` empty.
        uuids = u.get();
        seams::setUuid(std::move(u));
        window = std::make_unique<QWidget>();
        window->resize(1366, 900);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        // A plain root page lies under the form, so a depth of 1 means that the form has been
        // popped.
        nav->push(new QWidget, QStringLiteral("/root"));
        col->addWidget(nav);
        window->show();
        // Without an active window no field gets keyboard focus, and replaceText() would time out
        // waiting for it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // These members outlive a single test, so an earlier outcome would otherwise satisfy the
        // next wait for `finished`.
        result = QVariant();
        finished = false;
    }
    void cleanup() {
        window.reset();
        // Runs one turn of the event loop, so events and deletions left by the window are handled
        // while the backend still exists.
        QTest::qWait(0);
        fx.reset();
    }

    // Guards the premise of the expiry checks: the process must run at UTC+5. There, midnight on 1
    // March is 19:00 on 28 February in UTC, so a form that mixed up the two would lose a day.
    void runsEastOfUtc() { QCOMPARE(QDateTime(QDate(2027, 3, 1), QTime(0, 0)).offsetFromUtc(), 5 * 3600); }

    // From an empty form to a toric lens with expiry and coatings; then edited, the day stays.
    void toricLensWithExpiryKeepsItsDayThroughAnEdit() {
        ContactLensForm* form = openAdd();
        QCOMPARE(form->recordId(), kUuid);
        QCOMPARE(form->saveButton()->text(), trKey("save_lens_btn"));
        QCOMPARE(form->expiryButton()->text(), trKey("select_date_hint"));
        // CYL and axis stay hidden until a toric type is chosen.
        QVERIFY(!form->cylPicker()->isVisible());
        QVERIFY(!form->field("axis")->isVisible());

        // Nothing filled in: every required field says so, and nothing goes out.
        clickInView(form->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("fill_required_fields"));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#c62828"));
        QCOMPARE(form->fieldError("lensType"), trKey("lens_type_required"));
        QCOMPARE(form->fieldError("brand"), trKey("brand_required_hint"));
        QCOMPARE(form->fieldError("sph"), trKey("required_field_error"));
        QCOMPARE(form->fieldError("stockQuantity"), trKey("enter_qty_error"));
        QCOMPARE(form->fieldError("price"), trKey("enter_price_error"));
        // A save stopped by the checks must leave the button usable, since the same form is
        // submitted again below.
        QVERIFY(form->saveButton()->isEnabled());

        // Toric: CYL shows and is required; the axis is not.
        chooseEntry(form->lensTypeBox(), trKey("type_toric"));
        QTRY_VERIFY(form->cylPicker()->isVisible());
        QVERIFY(form->field("axis")->isVisible());
        replaceText(form->field("brand"), QStringLiteral("Biofinity"));
        chooseEntry(form->sphPicker()->combo(), QStringLiteral("-2.00"));
        replaceText(form->field("stockQuantity"), QStringLiteral("12"));
        replaceText(form->field("price"), QStringLiteral("1500"));
        // CYL is the only required field still empty, so this attempt shows that it blocks the
        // save while the empty axis raises no error.
        clickInView(form->saveButton());
        QTRY_COMPARE(form->fieldError("cyl"), trKey("required_field_error"));
        QCOMPARE(form->fieldError("axis"), QString());
        // Covers both rejected attempts: neither may have reached the server.
        QCOMPARE(requests(server, "POST", kContactLensesPath).size(), 0);

        chooseEntry(form->cylPicker()->combo(), QStringLiteral("-0.75"));
        chooseEntry(form->eyeSideBox(), trKey("left_eye"));
        chooseEntry(form->segmentBox(), trKey("premium"));
        pickExpiry(form, 9); // 20 February + 9 days: 1 March
        QCOMPARE(form->expiryButton()->text(), QStringLiteral("2027-03-01"));
        chooseCoatings(form, {QStringLiteral("Plasma"), QStringLiteral("UV")});
        QCOMPARE(form->coatingChips().size(), 2);
        QCOMPARE(form->coatingChips().at(0)->text(), QStringLiteral("Plasma"));
        clickInView(form->notesField());
        uiinput::typeText(form->notesField(), QStringLiteral("top shelf"));

        clickInView(form->saveButton());
        // Set by the closed signal, so from here on the add form is done and only its effects are
        // examined.
        QTRY_VERIFY(finished);
        QCOMPARE(result, QVariant(true));
        QTRY_COMPARE(nav->depth(), 1);
        QCOMPARE(snackText(window.get()), trKey("contact_lens_added_cloud"));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#1b5e20"));
        const QList<Json> posts = requests(server, "POST", kContactLensesPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(json::dump(posts[0]["query"]), QStringLiteral("{}"));
        const Json body = posts[0]["body"];
        // Pins the number of fields, so a field added to or dropped from the request fails here
        // even if no line below names it.
        QCOMPARE(body.size(), std::size_t(28));
        QCOMPARE(json::text(body, "id"), kUuid);
        QCOMPARE(json::text(body, "user_id"), QStringLiteral("owner-1"));
        QCOMPARE(json::text(body, "lens_type"), QStringLiteral("Toric"));
        QCOMPARE(json::text(body, "eye_side"), QStringLiteral("Left Eye"));
        QCOMPARE(json::text(body, "brand_segment"), QStringLiteral("Premium"));
        QCOMPARE(json::text(body, "cyl"), QStringLiteral("-0.75"));
        // The picked day is sent as local midnight turned into UTC: 2027-03-01 00:00 less five
        // hours.
        QCOMPARE(json::text(body, "expiry_date"), QStringLiteral("2027-02-28 19:00:00"));
        QCOMPARE(json::dump(body["coatings"]), QStringLiteral(R"(["Plasma","UV"])"));
        QCOMPARE(json::text(body, "internal_notes"), QStringLiteral("top shelf"));

        // Read back as the list would, edited and saved: the expiry day is still 1 March.
        Json stored = storedRecord(kUuid);
        // The server returns the same instant in ISO form with a "Z", so the model has to read
        // another format than the one the form sent.
        QCOMPARE(json::text(stored, "expiry_date"), QStringLiteral("2027-02-28T19:00:00Z"));
        // Still true from the add, and the wait after the edit would pass at once if it were not
        // cleared.
        finished = false;
        ContactLensForm* edit = open(new EditContactLensPage(ContactLensItemCL::fromJson(stored)));
        // The fields are compared only after the form reports its prefill as done, since that may
        // come after the page is shown.
        QTRY_VERIFY(edit->isPrefilled());
        QCOMPARE(edit->saveButton()->text(), trKey("edit_lens"));
        QCOMPARE(edit->expiryButton()->text(), QStringLiteral("2027-03-01"));
        QCOMPARE(edit->lensTypeBox()->currentText(), trKey("type_toric"));
        QCOMPARE(edit->eyeSideBox()->currentText(), trKey("left_eye"));
        // Typed as "1500" and shown with two decimals once it has been through the server and the
        // model.
        QCOMPARE(edit->field("price")->text(), QStringLiteral("1500.00"));
        QCOMPARE(edit->cylPicker()->combo()->currentText(), QStringLiteral("-0.75"));
        QCOMPARE(edit->coatingChips().size(), 2);
        // Only the quantity changes, so the expiry in the PUT below comes from the prefill and
        // proves that loading and saving alone do not shift the day.
        replaceText(edit->field("stockQuantity"), QStringLiteral("11"));
        clickInView(edit->saveButton());
        QTRY_VERIFY(finished);
        QCOMPARE(snackText(window.get()), trKey("contact_lens_updated_cloud"));
        const QList<Json> puts = requests(server, "PUT", kContactLensesPath);
        QCOMPARE(puts.size(), 1);
        // An update goes to the record's own path, with the id at the end, where the add posted to
        // the collection.
        QCOMPARE(json::text(puts[0], "path"), QStringLiteral("/api/inventory/contact-lenses/") + kUuid);
        QCOMPARE(json::text(puts[0]["body"], "expiry_date"), QStringLiteral("2027-02-28 19:00:00"));
        stored = storedRecord(kUuid);
        const ContactLensItemCL again = ContactLensItemCL::fromJson(stored);
        QVERIFY(again.expiryDate);
        // Reading back in local time adds the five hours again: 19:00 on 28 February becomes
        // midnight on 1 March.
        QCOMPARE(again.expiryDate->dateTime.toLocalTime().date(), QDate(2027, 3, 1));
        QCOMPARE(again.quantity, 11);
        QCOMPARE(again.coatings, QStringList({"Plasma", "UV"}));
    }

    void monthlyHidesCylAndAxisButSendsThem() {
        ContactLensForm* form = openAdd();
        // Starts as toric because CYL and axis can be filled in only while they show. The switch
        // to monthly then hides them with their values kept.
        fillMinimal(form, "type_toric");
        chooseEntry(form->cylPicker()->combo(), QStringLiteral("-0.75"));
        replaceText(form->field("axis"), QStringLiteral("90"));
        chooseEntry(form->lensTypeBox(), trKey("monthly"));
        QTRY_VERIFY(!form->cylPicker()->isVisible());
        QVERIFY(!form->field("axis")->isVisible());
        clickInView(form->saveButton());
        QTRY_VERIFY(finished);
        const Json body = requests(server, "POST", kContactLensesPath).value(0)["body"];
        QCOMPARE(json::text(body, "lens_type"), QStringLiteral("Monthly"));
        // Hiding a control does not clear it: what was entered under toric still goes out with the
        // monthly lens.
        QCOMPARE(json::text(body, "cyl"), QStringLiteral("-0.75"));
        QCOMPARE(json::text(body, "axis"), QStringLiteral("90"));
        // An expiry that was never picked is sent as an explicit null.
        QCOMPARE(body["expiry_date"], Json(nullptr));
    }

    // The server refuses the record (its id is taken): red with the server's message, nothing
    // queued, the form open with what was typed.
    void refusedSaveKeepsTheFormOpen() {
        Json taken = Json::parse(R"({"brand":"Other","lens_type":"Daily","user_id":"owner-1"})");
        // Takes the id that openAdd() will hand to the form, so the form's own POST collides with
        // this record.
        taken["id"] = kUuid.toStdString();
        auto t = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/contact-lenses"), std::nullopt, taken);
        QCOMPARE(QCoro::waitFor(std::move(t)).status, 201);
        // The request that set up the collision is in the log too, so the form's POST is counted
        // from here.
        const auto before = requests(server, "POST", kContactLensesPath).size();

        ContactLensForm* form = openAdd();
        fillMinimal(form, "daily");
        clickInView(form->saveButton());
        // The message with an empty error gives the fixed opening of the text. The size check
        // below then proves that something from the server follows it.
        QTRY_VERIFY2(snackText(window.get()).startsWith(trKey("error_saving_contact_lens", {{"error", ""}})),
                     qPrintable(snackText(window.get())));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#c62828"));
        QVERIFY(snackText(window.get()).size() > trKey("error_saving_contact_lens", {{"error", ""}}).size());
        QCOMPARE(requests(server, "POST", kContactLensesPath).size(), before + 1);
        // A refusal is final and must not be queued, since sending the same record again would be
        // refused again.
        QVERIFY(shortcuts::offlineQueue().isEmpty());
        // That a form does not close cannot be polled for, so this gives a late close time to show
        // itself.
        QTest::qWait(50);
        QVERIFY(!finished);
        QVERIFY(!form->isBusy());
        QVERIFY(form->saveButton()->isEnabled());
        QCOMPARE(form->field("brand")->text(), QStringLiteral("Acuvue"));
    }

    // Without a connection the record waits in the write queue, whichever layer kept it.
    void offlineSaveIsQueued_data() {
        QTest::addColumn<bool>("probeOffline");
        QTest::newRow("no connection reported") << true;
        QTest::newRow("connected, server gone") << false;
    }
    void offlineSaveIsQueued() {
        QFETCH(bool, probeOffline);
        // The first row has the device report no network. The second leaves the connection
        // reported as up but points the app at a port where nothing listens, so the request itself
        // fails.
        if (probeOffline) fx->connectivity->kinds = {QStringLiteral("none")};
        else fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        ContactLensForm* form = openAdd();
        fillMinimal(form, "daily");
        clickInView(form->saveButton());
        QTRY_VERIFY(finished);
        // To the caller an offline save looks like a normal one: the form closes with true, and
        // only the snack bar's text and colour differ.
        QCOMPARE(result, QVariant(true));
        QCOMPARE(snackText(window.get()), trKey("saved_offline_contact_lens"));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#ef6c00"));
        const QStringList q = shortcuts::offlineQueue();
        // Exactly one entry: if two layers each queued the failed write, it would be sent twice
        // later.
        QCOMPARE(q.size(), 1);
        const Json entry = Json::parse(q[0].toStdString());
        QCOMPARE(json::text(entry, "method"), QStringLiteral("POST"));
        // Only the end is compared, so the entry may hold a full address or just the path.
        QVERIFY(json::text(entry, "endpoint").endsWith(QLatin1String("/api/inventory/contact-lenses")));
        // The queued body keeps the id the form was opened with, so a later send creates the same
        // record.
        QCOMPARE(json::text(entry["body"], "id"), kUuid);
    }

    // No shop id, or an empty one: nothing goes out under an empty owner.
    void withoutTheShopIdNothingIsSent_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void withoutTheShopIdNothingIsSent() {
        QFETCH(bool, empty);
        // Overrides the id that init() stored. The two rows tell an empty value from an absent
        // key, and both have to be stopped.
        if (empty) Preferences::instance().setString(QLatin1String(prefkeys::userId), QString());
        else Preferences::instance().remove(QLatin1String(prefkeys::userId));
        ContactLensForm* form = openAdd();
        fillMinimal(form, "daily");
        clickInView(form->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("error_saving_contact_lens", {{"error", "User not logged in"}}));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#c62828"));
        // Leaves time for a stray request, queue entry or close to turn up before their absence is
        // checked.
        QTest::qWait(50);
        QCOMPARE(requests(server, "POST", kContactLensesPath).size(), 0);
        QVERIFY(shortcuts::offlineQueue().isEmpty());
        QVERIFY(!finished);
        QVERIFY(form->saveButton()->isEnabled());
    }

    void backArrowClosesWithoutResult() {
        ContactLensForm* form = openAdd();
        clickInView(form->backButton());
        QTRY_VERIFY(finished);
        // An invalid QVariant is how leaving without saving differs from the true that a save
        // delivers.
        QVERIFY(!result.isValid());
        QTRY_COMPARE(nav->depth(), 1);
    }

    // The form as a shop owner sees it, in a left-to-right and a right-to-left language; the
    // pictures go to QRD_SCREENSHOT_DIR when it is set.
    void drawsInEnglishAndArabic_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void drawsInEnglishAndArabic() {
        QFETCH(QString, language);
        // Set before the form is built, so its texts and layout direction are those of the
        // language under test. trKey() below then looks up the entry in that language too.
        Localization::instance().setLanguage(language);
        ContactLensForm* form = openAdd();
        chooseEntry(form->lensTypeBox(), trKey("type_toric"));
        QTRY_VERIFY(form->cylPicker()->isVisible());
        QCOMPARE(form->titleLabel()->text(), trKey("contact_lens_details"));
        // If a lookup fell back to the key itself, the comparison above would hold on both sides,
        // so this rules that out.
        QVERIFY(form->titleLabel()->text() != QLatin1String("contact_lens_details"));
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (!dir.isEmpty()) QVERIFY(window->grab().save(QDir(dir).filePath(QStringLiteral("contact_lens_form_%1.png").arg(language))));
        // Puts English back for whatever runs next. If a check above fails first, init() still
        // loads English before the next test.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

QRD_TEST_MAIN(TestContactLensFormScreen)
#include "test_contact_lens_form.moc"
