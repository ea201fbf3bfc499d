// The spectacle-lens entry page, driven as a person would against the local backend: one lens
// added or edited, a grid of powers, online, offline and refused.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/lens_entry.h"
#include "support/app_fixture.h"
#include "support/inventory_paths.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_steps.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/widgets/power_dropdown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Brings a control into view as a person scrolls to it, then presses it where it shows on its
// window.
void pressInView(QWidget* target) {
    // A failed check in a helper leaves the helper and not the test: the failure is recorded and
    // the calling test goes on with its next line.
    QVERIFY(target);
    // What a person sees: the screen laid out and drawn.
    QApplication::processEvents();
    // The walk goes through every ancestor, so a control inside nested scroll areas is brought
    // into view in each of them. Without it the click point could lie outside the visible part of
    // the window.
    for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(target);
    QWidget* window = target->window();
    QVERIFY2(target->isVisible(), qPrintable(target->objectName()));
    // The click goes to the native window and not to the widget, so Qt finds the receiver itself
    // as it does for a real mouse. A disabled or covered control therefore does not react, which
    // aSecondPressSavesNothingMore relies on.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
}

// Replaces the whole content by select-all, delete and one key per character. The closing
// comparison catches any character the field did not take. An empty text leaves the field cleared,
// as the "stock empty" row needs. Characters pass through toLatin1(), so the text must stay within
// Latin-1.
void replaceTextByKeys(QLineEdit* edit, const QString& text) {
    pressInView(edit);
    // Keys are sent to the window, which hands them to whichever widget has focus. Typing before
    // the focus has arrived would put the text in another field.
    QTRY_VERIFY(edit->hasFocus());
    QWindow* w = edit->window()->windowHandle();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    for (QChar c : text) QTest::keyClick(w, c.toLatin1());
    QCOMPARE(edit->text(), text);
}

// Opens a picker's menu, scrolls to the entry and clicks it.
void pressEntry(QComboBox* combo, const QString& text) {
    pressInView(combo);
    QWidget* popup = nullptr;
    QTRY_VERIFY((popup = QApplication::activePopupWidget()) != nullptr);
    QAbstractItemView* view = combo->view();
    const int row = combo->findText(text);
    // findText gives -1 when the picker has no such entry, so a power that is not offered fails
    // here with its text instead of clicking at an empty rectangle.
    QVERIFY2(row >= 0, qPrintable(text));
    const QModelIndex index = combo->model()->index(row, 0);
    // The rectangle below is measured in the viewport as it is scrolled now. For an entry further
    // down a long list it would lie outside the popup unless the list is scrolled first.
    view->scrollTo(index);
    const QRect r = view->visualRect(index);
    // The list lives in the popup's own window, so the click has to go there and not to the window
    // that holds the form.
    QWidget* window = view->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, view->viewport()->mapTo(window, r.center()));
    // A popup still open would take the next press for itself, so the helper returns once it has
    // closed.
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// The text must match an entry exactly as the picker writes it: "-1.25" or "+0.00" for sph and
// cyl, but "2.25" without a sign for add. Reading it back through the dropdown shows that the
// click reached the right row.
void pickPower(LensFormPage* page, const QString& power, const QString& text) {
    PowerDropdown* p = page->power(power);
    QVERIFY(p);
    pressEntry(p->combo(), text);
    QCOMPARE(p->text(), text);
}

// Puts a lens on the server ahead of the page and blocks until the answer is in. It is a POST like
// the page's own add, so the tests that seed a row look at the PUTs, the last POST or the snack,
// and not at the number of POSTs.
Json createOnServer(const Json& body) {
    auto t = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens?user_id=u"), std::nullopt, body);
    return QCoro::waitFor(std::move(t)).data;
}

} // namespace

// Runs each test against one server shared by the whole class, while the fixture, clock, window
// and navigator are built anew in init(). A test opens a page through open(), works it with the
// press and pick helpers, then compares three outcomes: what reached the server, what went to the
// offline queue and what the snack said. The slots share result and finished, which the page's
// finished signal fills.
class TestLensForm : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // Borrowed: the seams own the clock once init() has handed it over. Nothing here moves it, so
    // the time stands still within a test.
    FakeClock* clock = nullptr;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    QVariant result;
    // Kept apart from result because leaving by the back button finishes with an empty QVariant,
    // which looks the same as not having finished.
    bool finished = false;

    // A template because the add page and the edit screen are separate types that both offer
    // form(). The signal is connected before the push so that no finish can be missed, and events
    // are processed so the page is laid out before the first press.
    template <class Page> Page* open(Page* page) {
        connect(page->form(), &LensFormPage::finished, this, [this](const QVariant& r) {
            result = r;
            finished = true;
        });
        nav->push(page);
        QApplication::processEvents();
        return page;
    }
    LensFormPage* openAdd() { return open(new AddLensPage)->form(); }
    // A new lens takes this number as its id, and further ones count up from it, so the tests can
    // work out every expected id.
    qint64 nowMs() const { return clock->current.toMSecsSinceEpoch(); }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
        QString error;
        QVERIFY2(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error), qPrintable(error));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // The clock shows the same moment in each test, so each first save uses the same id. A
        // lens left over from the test before would have it refused, and old requests would spoil
        // the counts.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u"));
        auto c = std::make_unique<FakeClock>();
        c->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0), Qt::UTC);
        // The plain pointer has to be taken before the move below empties c.
        clock = c.get();
        seams::setClock(std::move(c));
        // The 100 ms waits in the refusal tests are longer than this 50 ms, so a page that was
        // going to close itself would have done so by the time they check.
        seams::setTimeout(QStringLiteral("lens_form.close"), 50ms);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        Localization::instance().setLanguage(QStringLiteral("en"));
        window = std::make_unique<QWidget>();
        window->resize(1280, 900);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        // A root page lies under the form, so depth 2 means the form is still open and depth 1
        // that it has gone.
        nav->push(new QWidget, QStringLiteral("/root"));
        col->addWidget(nav);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window; without it the focus wait in replaceTextByKeys
        // would run out.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        result = QVariant();
        finished = false;
    }
    void cleanup() {
        // The pages go before the fixture they work with. The zero wait runs the event loop once,
        // so that pending events and deferred deletions are dealt with while the fixture still
        // stands.
        window.reset();
        QTest::qWait(0);
        signOutCredentials();
        fx.reset();
    }

    void newLensSendsTheMinimalBodyAndCloses() {
        LensFormPage* page = openAdd();
        QCOMPARE(page->saveButton()->text(), trKey("save_lens_btn"));
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        QCOMPARE(result, QVariant(true));
        // The depth is waited for separately, since the finished signal may arrive before the
        // navigator has dropped the page.
        QTRY_COMPARE(nav->depth(), 1);

        const QList<Json> posts = requests(server, "POST", kLensPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0]["query"]["user_id"], Json("u"));
        const QString ms = QString::number(nowMs());
        // The body is compared as text, so key order counts too, and so does the kind of
        // emptiness: untouched numbers such as axis, diameter and price go as null, untouched
        // texts such as supplier and va as "". Type, quantity and sold show the defaults "Single
        // Vision", 1 and 0.
        QCOMPARE(QString::fromStdString(posts[0]["body"].dump()),
                 QStringLiteral(R"({"id":"%1","user_id":"u","barcode":"","sph":"-1.25","cyl":"+0.00","axis":null,)"
                                R"("add_power":null,"type":"Single Vision","coatings":[],"quantity":1,"sold":0,"supplier":"",)"
                                R"("brand":"Zeiss","diameter":null,"price":null,"purchase_price":null,"supplier_contact":"",)"
                                R"("va":"","created_at":"2026-12-14T10:30:00.000","updated_at":"2026-12-14T10:30:00.000"})")
                     .arg(ms));
        QCOMPARE(snackText(window.get()), trKey("lens_added_cloud_success"));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#1b5e20"));
    }

    void fieldChecksSendNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Messages are looked up while the table is built, which happens after initTestCase() has
        // loaded the texts but before init() runs for a row.
        QTest::newRow("axis 181") << "axis" << "181" << trKey("axis_range_error");
        QTest::newRow("axis 12.5") << "axis" << "12.5" << trKey("invalid_input");
        // A tenth below the lower end of the 40-90mm range that the grid test reads from the same
        // field.
        QTest::newRow("diameter 39.9") << "diameter" << "39.9" << trKey("diameter_range_error");
        QTest::newRow("price -1") << "sellingPrice" << "-1" << trKey("must_be_positive");
        QTest::newRow("stock empty") << "stockQuantity" << "" << trKey("required_field_error");
        QTest::newRow("stock 2.5") << "stockQuantity" << "2.5" << trKey("invalid_input");
        QTest::newRow("stock -1") << "stockQuantity" << "-1" << trKey("must_be_gte_zero");
    }
    void fieldChecksSendNothing() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        LensFormPage* page = openAdd();
        // The rest of the form is filled validly, so the one bad value is the sole reason for the
        // save to stop.
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        replaceTextByKeys(page->field(field), text);
        pressInView(page->saveButton());
        QTRY_COMPARE(page->fieldError(field), message);
        QVERIFY(page->saveButton()->isEnabled()); // the form is given back
        // A request that must not happen gives nothing to wait for, so a stray one gets a moment
        // to show up before the log is counted.
        QTest::qWait(50);
        QCOMPARE(requests(server, "POST", kLensPath).size(), 0);
        QVERIFY(!finished);
    }

    void hiddenAddKeepsItsTextAndIsSaved() {
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Hoya");
        pickPower(page, "sph", "+2.00");
        pickPower(page, "cyl", "-0.50");
        QVERIFY(!page->power("add")->isVisible());
        // Add power shows for the progressive type and hides again for single vision. Hiding must
        // not clear it: the body below carries type "Single Vision" together with add_power 2.25.
        pressEntry(page->typeCombo(), trKey("type_progressive"));
        QTRY_VERIFY(page->power("add")->isVisible());
        pickPower(page, "add", "2.25");
        replaceTextByKeys(page->field("stockQuantity"), "4");
        pressInView(page->coatingChip("Mirror"));
        QCOMPARE(page->field("stockQuantity")->text(), QStringLiteral("4")); // typed text survives a pick
        pressEntry(page->typeCombo(), trKey("type_single_vision"));
        QTRY_VERIFY(!page->power("add")->isVisible());
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        const Json body = requests(server, "POST", kLensPath).value(0)["body"];
        QCOMPARE(body["type"], Json("Single Vision"));
        // The add power is sent as a number, whereas sph and cyl go as signed text.
        QCOMPARE(body["add_power"], Json(2.25));
        QCOMPARE(body["quantity"], Json(4));
        QCOMPARE(body["coatings"], Json::parse(R"(["Mirror"])"));
    }

    void editKeepsTheLensAndPuts() {
        // Holds values the page has no entry for, the type "Custom" and the coating "Own Tint",
        // and a power written "1.5". The first two must come back unchanged, while the power is
        // shown and saved as "+1.50".
        Json stored = Json::parse(R"({"id":"L-7","user_id":"u","barcode":"B1","sph":"1.5","cyl":"-0.75","axis":90,)"
                                  R"("add_power":null,"type":"Custom","coatings":["Own Tint"],"quantity":3,"sold":8,)"
                                  R"("supplier":"","brand":"Hoya","diameter":65.0,"price":1200.0,"purchase_price":null,)"
                                  R"("supplier_contact":"","va":"","created_at":"2025-05-01T08:00:00.000Z",)"
                                  R"("updated_at":"2025-05-01T08:00:00.000Z"})");
        // The lens must exist on the server before the page tries to update it.
        createOnServer(stored);
        auto* screen = open(new EditLensScreen(LensModel::fromJson(stored)));
        LensFormPage* page = screen->form();
        QVERIFY(!page->singleModeButton()->isVisible());
        QCOMPARE(page->saveButton()->text(), trKey("edit_lens"));
        QCOMPARE(page->power("sph")->combo()->currentText(), QStringLiteral("+1.50"));
        QCOMPARE(page->power("cyl")->combo()->currentText(), QStringLiteral("-0.75"));
        QCOMPARE(page->field("axis")->text(), QStringLiteral("90"));
        QCOMPARE(page->typeCombo()->currentIndex(), -1); // an unknown type shows no selection
        replaceTextByKeys(page->field("stockQuantity"), "5");
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        const QList<Json> puts = requests(server, "PUT", kLensPath);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0]["path"], Json("/api/inventory/lens/L-7"));
        QCOMPARE(puts[0]["query"]["user_id"], Json("u"));
        const Json body = puts[0]["body"];
        // Barcode, sold and created_at are not touched by this test, so they show that an edit
        // carries over the stored lens and does not build a new one with defaults.
        QCOMPARE(body["id"], Json("L-7"));
        QCOMPARE(body["barcode"], Json("B1"));
        QCOMPARE(body["sold"], Json(8));
        QCOMPARE(body["sph"], Json("+1.50"));
        QCOMPARE(body["type"], Json("Custom"));
        QCOMPARE(body["coatings"], Json::parse(R"(["Own Tint"])"));
        QCOMPARE(body["quantity"], Json(5));
        QCOMPARE(body["axis"], Json(90.0));
        QCOMPARE(body["diameter"], Json(65.0));
        QCOMPARE(body["created_at"], Json("2025-05-01T08:00:00.000Z"));
        QCOMPARE(body["updated_at"], Json("2026-12-14T10:30:00.000")); // local time, as the clock gives it
        QCOMPARE(snackText(window.get()), trKey("lens_updated_cloud_success"));
    }

    void editWithAnUnlistedPowerMustPickOne() {
        // A stored "1.5" is shown as "+1.50", but "-1.5" matches no entry and leaves the picker
        // without a selection. The lens is not created on the server, because no request is meant
        // to leave.
        LensModel lens = LensModel::fromJson(Json::parse(R"({"id":"L-8","user_id":"u","sph":"-1.5","cyl":"+0.25","brand":"B","quantity":1})"));
        LensFormPage* page = open(new EditLensScreen(lens))->form();
        QCOMPARE(page->power("sph")->combo()->currentIndex(), -1);
        pressInView(page->saveButton());
        QTRY_COMPARE(page->fieldError("sph"), trKey("required_field_error"));
        QTest::qWait(50);
        QCOMPARE(requests(server, "PUT", kLensPath).size(), 0);
    }

    void refusedSaveKeepsTheForm() {
        // The id this save will be given is already held by the shop.
        createOnServer(Json{{"id", QString::number(nowMs()).toStdString()}, {"user_id", "u"}, {"sph", "+1.00"}});
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_VERIFY(snackText(window.get()).startsWith(trKey("lens_save_failed", {{"error", ""}})));
        // With an empty error the text is just the fixed opening, so a longer snack proves that a
        // reason was added behind it.
        QVERIFY(snackText(window.get()).size() > trKey("lens_save_failed", {{"error", ""}}).size()); // the server's message
        QCOMPARE(snackColour(window.get()), QStringLiteral("#c62828"));
        QVERIFY(page->saveButton()->isEnabled());
        QVERIFY(!page->isSuccessShown());
        QCOMPARE(page->field("brand")->text(), QStringLiteral("Zeiss"));
        // A refusal is an answer, so the lens stays in the form and is not queued for later,
        // unlike the offline saves below.
        QCOMPARE(shortcuts::offlineQueue().size(), 0);
        QTest::qWait(100);
        QVERIFY(!finished);
        // Saved again, it takes the next id and goes through.
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        // The clock has not moved, yet the id is one higher, so the page counts on from the id it
        // used before. The last POST is read because the seeded lens and the refused try are in
        // the log as well.
        QCOMPARE(requests(server, "POST", kLensPath).last()["body"]["id"], Json(QString::number(nowMs() + 1).toStdString()));
    }

    void offlineSaveIsKeptAndReportedOrange() {
        // With no network reported, the save goes straight to the queue and no request is tried.
        fx->connectivity->kinds = {QStringLiteral("none")};
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("saved_offline_lens"));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#ef6c00"));
        // Read before waiting for the finish, because the page closes shortly afterwards and must
        // not be used then.
        QVERIFY(page->isSuccessShown());
        QTRY_VERIFY(finished);
        QCOMPARE(result, QVariant(true));
        QCOMPARE(shortcuts::offlineQueue().size(), 1);
        QCOMPARE(requests(server, "POST", kLensPath).size(), 0);
    }

    void noAnswerIsReportedOrange() {
        // The network still counts as present here, but the address does not answer. The attempt
        // fails on the way instead of being skipped, and must end like an offline save: one queued
        // entry and a closed page.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("saved_offline_lens"));
        QTRY_VERIFY(finished);
        QCOMPARE(shortcuts::offlineQueue().size(), 1);
    }

    void aSecondPressSavesNothingMore() {
        QVERIFY(server.fault("POST", "/api/inventory/lens", 0, 300, false, 1)); // a slow answer
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        // Checked without waiting, so the button has to be disabled within the handling of the
        // first press. The slow answer keeps that save pending while the second press lands.
        QVERIFY(!page->saveButton()->isEnabled());
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        QCOMPARE(requests(server, "POST", kLensPath).size(), 1);
    }

    void noShopSendsNothing() {
        // Without a user id the lens belongs to no shop, so it may be neither sent nor queued, and
        // the form stays usable.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Zeiss");
        pickPower(page, "sph", "-1.25");
        pickPower(page, "cyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("user_id_missing_error"));
        QVERIFY(page->saveButton()->isEnabled());
        QCOMPARE(requests(server, "POST", kLensPath).size(), 0);
        QCOMPARE(shortcuts::offlineQueue().size(), 0);
    }

    void gridSavesEveryCell() {
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Essilor");
        pressInView(page->gridModeButton());
        QVERIFY(page->isGridMode());
        QCOMPARE(page->field("brand")->text(), QStringLiteral("Essilor")); // switching keeps what was typed
        QCOMPARE(page->saveButton()->text(), trKey("save_bulk_lenses"));
        QVERIFY(!page->countBox()->isVisible());
        // The count box stays hidden until all four ends are set. Sph from -2.00 to -1.00 in
        // quarter steps gives 5 values and cyl from -0.50 to +0.00 gives 3, so 5 x 3 = 15 lenses.
        pickPower(page, "startSph", "-2.00");
        pickPower(page, "endSph", "-1.00");
        pickPower(page, "startCyl", "-0.50");
        pickPower(page, "endCyl", "+0.00");
        QVERIFY(page->countBox()->isVisible());
        QCOMPARE(page->countLabel()->text(),
                 QStringLiteral("📊 Live Count: 15 unique lens variations will be inserted dynamically."));
        pressInView(page->saveButton());
        QVERIFY(!page->saveButton()->isEnabled());
        QTRY_VERIFY(finished);
        QCOMPARE(result, QVariant(true));
        QCOMPARE(snackText(window.get()), trKey("bulk_queued_success", {{"count", "15"}}));
        QStringList ids;
        for (const Json& e : requests(server, "POST", kLensPath)) ids << json::text(e["body"], "id");
        // Sorted so that the order of arrival does not matter. Sorting as text is enough, since
        // all these ids have the same number of digits.
        ids.sort();
        QStringList expected;
        for (int n = 0; n < 15; ++n) expected << QString::number(nowMs() + n);
        QCOMPARE(ids, expected);
    }

    void gridRangeChecksSendNothing() {
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Essilor");
        pressInView(page->gridModeButton());
        // The start lies above the end, so there is no count to show and the save stops with a
        // snack.
        pickPower(page, "startSph", "+1.00");
        pickPower(page, "endSph", "-1.00");
        pickPower(page, "startCyl", "+0.00");
        pickPower(page, "endCyl", "+0.00");
        QVERIFY(!page->countBox()->isVisible());
        pressInView(page->saveButton());
        QTRY_COMPARE(snackText(window.get()), trKey("start_sph_greater_than_end"));
        QVERIFY(page->saveButton()->isEnabled());
        // The sph range is still reversed on this second press, and the diameter's own error shows
        // all the same.
        replaceTextByKeys(page->field("diameter"), "39");
        pressInView(page->saveButton());
        QTRY_COMPARE(page->fieldError("diameter"), QStringLiteral("40-90mm"));
        QCOMPARE(requests(server, "POST", kLensPath).size(), 0);
    }

    void gridWithAHeldIdReportsTheCounts() {
        // One sph and three cyl values make three cells with ids nowMs(), +1 and +2. The last is
        // taken, hence 2 sent, 0 queued and 1 refused in the report.
        createOnServer(Json{{"id", QString::number(nowMs() + 2).toStdString()}, {"user_id", "u"}, {"sph", "+1.00"}});
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Essilor");
        pressInView(page->gridModeButton());
        pickPower(page, "startSph", "-1.00");
        pickPower(page, "endSph", "-1.00");
        pickPower(page, "startCyl", "-0.50");
        pickPower(page, "endCyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_VERIFY(snackText(window.get()).startsWith(trKey("bulk_save_report", {{"sent", "2"}, {"queued", "0"}, {"refused", "1"}, {"error", ""}})));
        QCOMPARE(snackColour(window.get()), QStringLiteral("#c62828"));
        QVERIFY(!page->isSuccessShown());
        QVERIFY(!page->saveButton()->isEnabled()); // a second grid would save the two cells again
        QTest::qWait(100);
        QVERIFY(!finished);
        QCOMPARE(nav->depth(), 2);
    }

    void gridOfflineQueuesEachCell() {
        fx->connectivity->kinds = {QStringLiteral("none")};
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Essilor");
        pressInView(page->gridModeButton());
        pickPower(page, "startSph", "-2.00");
        pickPower(page, "endSph", "-1.00");
        pickPower(page, "startCyl", "-0.50");
        pickPower(page, "endCyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_VERIFY(finished);
        // Each cell becomes an entry of its own, 15 for the same 5 x 3 grid, and not one entry for
        // the whole grid.
        QCOMPARE(shortcuts::offlineQueue().size(), 15);
        QCOMPARE(requests(server, "POST", kLensPath).size(), 0);
    }

    void closingMidSaveLosesNoCell() {
        // Slow answers keep the grid running long enough to press back in the middle of it.
        QVERIFY(server.fault("POST", "/api/inventory/lens", 0, 150));
        LensFormPage* page = openAdd();
        replaceTextByKeys(page->field("brand"), "Essilor");
        pressInView(page->gridModeButton());
        pickPower(page, "startSph", "-2.00");
        pickPower(page, "endSph", "-1.00");
        pickPower(page, "startCyl", "-0.50");
        pickPower(page, "endCyl", "+0.00");
        pressInView(page->saveButton());
        QTRY_VERIFY(page->progressBar()->isVisible());
        // Taken while the page is still there, since the runner has to outlive it. The guarded
        // pointer turns null when the runner is deleted, which marks the end of the run.
        QPointer<BulkSaveRunner> runner(page->gridRunner());
        QVERIFY(runner);
        pressInView(page->backButton());
        QTRY_VERIFY(finished);
        QCOMPARE(result, QVariant());
        QTRY_VERIFY(runner.isNull()); // it ran to its end and went away
        // Counted after the runner has gone, so all 15 cells were sent although the page closed
        // early, and none had to be queued.
        QCOMPARE(requests(server, "POST", kLensPath).size(), 15);
        QCOMPARE(shortcuts::offlineQueue().size(), 0);
    }

    void stockEntryOffersTheLensPage() {
        // The screens are registered first, so that the add button has a lens page to open. This
        // page comes through the menu and not through open(), so the test looks at the navigator's
        // top screen and not at finished.
        registerAppScreens();
        QWidget* screen = screens::buildMenuScreen(5, HomeScreenContext{});
        nav->push(screen);
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("lensesAddButton"));
        QVERIFY(button);
        QCOMPARE(button->text(), trKey("add"));
        pressInView(button);
        QTRY_VERIFY(qobject_cast<AddLensPage*>(nav->topScreen()));
    }
};

QRD_TEST_MAIN(TestLensForm)
#include "test_lens_form.moc"
