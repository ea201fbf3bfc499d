// Staff & Branches as an owner uses it, against the local backend: the list, the add and edit
// form, the details dialog and removals, with what reached the backend.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/shell/auth_widgets.h"
#include "ui/staff/staff_details_dialog.h"
#include "ui/staff/staff_form_dialog.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/confirm_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Answers the first visible top-level widget that is a T, or null when there is none. The
// visibility test matters because a closed dialog can still be in the list until it is deleted.
// Keep the pointer no longer than the dialog stays open; after a step that closes or replaces a
// dialog, ask again.
template <class T>
T* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// A tick box is ticked by its box, not by the space beside its label.
void tickBox(QCheckBox* box) { QVERIFY(box); QVERIFY(uiinput::click(box, QPoint(9, box->height() / 2))); }
// Replaces whatever the field holds, through key and mouse input rather than setText, so the
// form's own handling of typing runs. A failing QVERIFY in here ends this helper alone; the
// calling test carries on with its next line.
void typeOverOrEmpty(QWidget* field, const QString& text) {
    QVERIFY(uiinput::typeInto(field, text, true));
    // Typing nothing over the selection leaves it: a person empties the field with Delete.
    if (text.isEmpty()) uiinput::keyClick(field, Qt::Key_Delete);
}

} // namespace

// The backend is shared by all the tests, while the app fixture is built anew around each one. A
// test usually seeds accounts through ApiService, shows the screen, works the dialogs by clicks
// and keys, and then checks two sides: what the dialogs and cards say, and what the server's
// request log holds.
class TestStaffScreen : public QObject {
    Q_OBJECT
    TestServer server;
    // Built in init() and dropped last in cleanup(), after the remaining dialogs are gone, so they
    // are destroyed while the app around them still exists.
    std::unique_ptr<AppFixture> fx;

    // Picks the logged requests whose method and path both match exactly, in log order. A PUT to
    // `/api/users/<id>` is therefore not mixed up with one to `/api/users/<id>/password`. Seeding
    // is itself a POST to `/api/users`, so the tests that count those POSTs do not seed.
    Json requests(const QString& method, const QString& path) {
        Json out = Json::array();
        for (const Json& r : Json::parse(server.requestLog().toStdString()))
            if (json::text(r, "method") == method && json::text(r, "path") == path) out.push_back(r);
        return out;
    }
    // The log may hold a body as JSON text or as a JSON value; both come out as a value, so the
    // tests can look up members without caring which it was.
    static Json bodyOf(const Json& request) {
        const Json& b = request["body"];
        return b.is_string() ? Json::parse(b.get<std::string>()) : b;
    }
    // A staff account of shop-a as the form would make it; answers its id, empty when the backend
    // did not make it (the callers stop there rather than go on without the account).
    QString seedStaff(const QString& name, const QString& email, const std::string& subscription) {
        Json body = Json::object();
        body["accountType"] = "staff";
        body["parentId"] = nullptr;
        body["branchId"] = "shop-a";
        body["shopName"] = name.toStdString();
        body["email"] = email.toStdString();
        body["shopContactNumber"] = "0300";
        // The subscription goes in as text inside the JSON, not as a nested object. That is what
        // lets a test store something that does not parse, such as `{not json`.
        body["subscription"] = subscription;
        body["password"] = "secret-1";
        auto t = ApiService::instance().post(QStringLiteral("/api/users"), body, OfflineFallback::Skip);
        // waitFor runs an event loop until the task ends, so this ordinary function can hand back
        // the finished reply and the account exists before the screen is opened.
        const ApiResponse r = QCoro::waitFor(std::move(t));
        // value() below throws on anything but an object, so a reply of another shape has to be
        // turned away here.
        if (!r.ok() || !r.data.is_object()) {
            qWarning("seed failed: %s", qPrintable(r.errorText));
            return {};
        }
        return json::text(r.data.value("data", Json::object()), "id");
    }
    // Waits for the window to be on screen, as real clicks need it, and then for loading to end,
    // so a test does not judge a list that is still being fetched. Only the width is variable,
    // because the column test depends on it.
    void show(StaffManagementScreen& screen, int width = 1000) {
        screen.resize(width, 760);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(!screen.isLoading());
    }
    // Points the app at a local port from closedPort(). The test server keeps running with its
    // accounts; the app just no longer talks to it.
    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }
    // Joins title and message so that one comparison checks both. With no message open it is
    // empty, which makes the comparison fail with readable text instead of crashing on a null
    // dialog.
    QString messageText() {
        MessageDialog* d = shownDialog<MessageDialog>();
        return d ? d->title() + QStringLiteral(" | ") + d->message() : QString();
    }
    // Returns once no message is visible, so a later search for a MessageDialog cannot find this
    // one again.
    void closeMessage() {
        MessageDialog* d = shownDialog<MessageDialog>();
        QVERIFY(d);
        clickAt(d->findChild<QPushButton*>(QStringLiteral("messageButton")));
        QTRY_VERIFY(!shownDialog<MessageDialog>());
    }
    // Fills the four text fields and leaves the saving to the test. The name has a space at both
    // ends on purpose: newAccountSendsItsEightMembers expects `Sara Khan` in the request, so the
    // form must trim it.
    void fillNewAccount(StaffFormDialog* form, const QString& email, const QString& password) {
        QVERIFY(QTest::qWaitForWindowExposed(form));
        typeOverOrEmpty(form->nameField()->edit(), QStringLiteral(" Sara Khan "));
        typeOverOrEmpty(form->phoneField()->edit(), QStringLiteral("0300 1234567"));
        typeOverOrEmpty(form->emailField()->edit(), email);
        typeOverOrEmpty(form->passwordField()->edit(), password);
    }

private slots:
    // Runs once before the tests. The server has to be up first because init() asks it for its
    // address, and the English tables must be loaded because the expected texts are looked up with
    // trKey.
    void initTestCase() {
        QVERIFY(server.start());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-a"));
        // Both ids name the shop that seedStaff writes into `branchId`, so a seeded account
        // belongs to the owner who is signed in. noOwnerIdSendsNothing takes both away again.
        shortcuts::prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::ownerId), QStringLiteral("shop-a"));
    }
    void cleanup() {
        // Runs after a failed test as well, when dialogs may still be open; left alone,
        // shownDialog would find them in the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        // deleteLater only posts an event. Sending the deferred deletes here makes the dialogs go
        // now, before the sign-out and the end of the fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        signOutCredentials();
        fx.reset();
    }

    void noOwnerIdSendsNothing() {
        // The ids are removed before the screen is built, so its first load already finds no
        // owner.
        shortcuts::prefs().remove(QLatin1String(prefkeys::userId));
        shortcuts::prefs().remove(QLatin1String(prefkeys::ownerId));
        StaffManagementScreen screen;
        show(screen);
        // Not "no staff": the screen says why it shows nobody.
        QVERIFY(!screen.findChild<QLabel*>(QStringLiteral("noStaffFound"))->isVisible());
        QVERIFY(screen.findChild<QLabel*>(QStringLiteral("staffNotLoaded"))->isVisible());
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("staffNotLoaded"))->text(), NotLoaded::failed(trKey("no_shop_signed_in")).text());
        // An empty answer from the server would also show nobody. Zero GETs prove that the screen
        // stopped before asking.
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/api/users")).size(), std::size_t(0));
        // The form sends nothing either: a staff account without its shop would belong to nobody.
        clickAt(screen.addButton());
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        fillNewAccount(shownDialog<StaffFormDialog>(), QStringLiteral("sara@shop.pk"), QStringLiteral("secret-1"));
        clickAt(shownDialog<StaffFormDialog>()->saveButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QVERIFY(shownDialog<MessageDialog>()->isError());
        QCOMPARE(shownDialog<MessageDialog>()->message(), trKey("staff_owner_missing"));
        QCOMPARE(requests(QStringLiteral("POST"), QStringLiteral("/api/users")).size(), std::size_t(0));
    }

    void newAccountSendsItsEightMembers() {
        StaffManagementScreen screen;
        show(screen);
        QVERIFY(screen.findChild<QLabel*>(QStringLiteral("noStaffFound"))->isVisible());
        clickAt(screen.addButton());
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        StaffFormDialog* form = shownDialog<StaffFormDialog>();
        QVERIFY(form->permissionBox(QStringLiteral("POS"))->isChecked());
        QVERIFY(!form->permissionBox(QStringLiteral("Repairing"))->isChecked());
        // Nine characters are typed but five are left after trimming. The length error below shows
        // that the form counts the trimmed text, since the eight characters of `secret-1` are
        // accepted afterwards.
        fillNewAccount(form, QStringLiteral("sara@shop.pk"), QStringLiteral("  abcde  "));
        clickAt(form->saveButton());
        QCOMPARE(form->passwordField()->error(), trKey("password_length_error"));
        typeOverOrEmpty(form->passwordField()->edit(), QStringLiteral("secret-1"));
        tickBox(form->permissionBox(QStringLiteral("Repairing")));
        clickAt(form->saveButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QCOMPARE(messageText(), trKey("success") + QStringLiteral(" | ") + trKey("staff_account_created_success"));
        // The form is looked up afresh here: after a successful save it has closed, and the `form`
        // pointer must not be used any more.
        QVERIFY(!shownDialog<StaffFormDialog>());

        const Json posts = requests(QStringLiteral("POST"), QStringLiteral("/api/users"));
        // One POST after two presses of the save button: the refused password sent nothing.
        QCOMPARE(posts.size(), std::size_t(1));
        const Json body = bodyOf(posts[0]);
        QStringList names;
        for (const auto& [k, v] : body.items()) names << QString::fromStdString(k);
        // QStringList compares in order, so this fixes the order of the members as well as their
        // names. It relies on Json keeping members in the order they arrived.
        QCOMPARE(names, (QStringList{"accountType", "parentId", "branchId", "shopName", "email", "shopContactNumber",
                                     "subscription", "password"}));
        QVERIFY(body["parentId"].is_null());
        QCOMPARE(json::text(body, "branchId"), QStringLiteral("shop-a"));
        QCOMPARE(json::text(body, "shopName"), QStringLiteral("Sara Khan"));
        // The subscription travels as JSON text within the JSON body, so it takes a second parse
        // after bodyOf.
        const Json sub = Json::parse(body["subscription"].get<std::string>());
        // All six permissions are sent, also the ones that are not granted, and as real booleans:
        // the text `"true"` would fail the check below.
        QCOMPARE(sub["permissions"].size(), std::size_t(6));
        for (const auto& [k, v] : sub["permissions"].items()) QVERIFY(v.is_boolean());
        QCOMPARE(sub["permissions"]["Repairing"], Json(true));
        // The form is date, time and exactly six decimals with no zone after them:
        // `2025-03-05T10:20:30.123456` matches, the same with a closing `Z` does not.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$)"))
                    .match(QString::fromStdString(sub["joiningDate"].get<std::string>())).hasMatch());
        closeMessage();
        // The list may be refreshed only some time after the save, so the new card is waited for
        // instead of expected at once.
        QTRY_VERIFY(screen.card(0));
        QCOMPARE(screen.card(0)->findChild<QLabel*>(QStringLiteral("staffName"))->text(), QStringLiteral("Sara Khan"));
        QCOMPARE(screen.card(0)->findChild<QLabel*>(QStringLiteral("staffRole"))->text(), QStringLiteral("STAFF"));
    }

    void registeredAddressIsNamed() {
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"), "{}").isEmpty());
        StaffManagementScreen screen;
        show(screen);
        clickAt(screen.addButton());
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        // The address differs from the seeded one in letter case alone and must still count as
        // taken. The field keeps the capitals as typed.
        fillNewAccount(shownDialog<StaffFormDialog>(), QStringLiteral("ALI@shop.pk"), QStringLiteral("secret-1"));
        clickAt(shownDialog<StaffFormDialog>()->saveButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QCOMPARE(messageText(), trKey("action_failed") + QStringLiteral(" | ") + trKey("email_already_registered"));
        // The form stays open with everything typed.
        QVERIFY(shownDialog<StaffFormDialog>());
        QCOMPARE(shownDialog<StaffFormDialog>()->emailField()->text(), QStringLiteral("ALI@shop.pk"));
    }

    void editSendsDetailsThenPassword_data() {
        // `puts` is the total of PUT requests: one for the details, and a second for the password
        // when one was typed.
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("puts");
        QTest::newRow("no password") << QString() << 1;
        QTest::newRow("new password") << QStringLiteral("fresh-pass") << 2;
    }
    void editSendsDetailsThenPassword() {
        QFETCH(QString, password);
        QFETCH(int, puts);
        // The permissions are stored in three shapes: the text `"true"`, the number 1 and a real
        // true. The first two belong to boxes of the form; `Reports` has no box there.
        const QString id = seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"),
                                     R"({"permissions":{"Repairing":"true","Stock Control":1,"Reports":true},"joiningDate":"2025-03-05T10:20:30.123456"})");
        // An empty id would lead to a wrong request path further down, so a failed seed ends the
        // test here.
        QVERIFY(!id.isEmpty());
        StaffManagementScreen screen;
        show(screen);
        QTRY_VERIFY(screen.card(0));
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("editStaffButton")));
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        StaffFormDialog* form = shownDialog<StaffFormDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Granted as the menu reads it: shown ticked and written back as true.
        QVERIFY(form->permissionBox(QStringLiteral("Repairing"))->isChecked());
        QVERIFY(form->permissionBox(QStringLiteral("Stock Control"))->isChecked());
        QVERIFY(form->emailField()->edit()->isReadOnly());
        // In an edit the password may be left empty, as the first row shows, but three characters
        // are too short and are refused.
        typeOverOrEmpty(form->passwordField()->edit(), QStringLiteral("abc"));
        clickAt(form->saveButton());
        QCOMPARE(form->passwordField()->error(), trKey("password_length_error"));
        // For the row without a password this has to clear the `abc` from above, which
        // typeOverOrEmpty does with the Delete key.
        typeOverOrEmpty(form->passwordField()->edit(), password);
        clickAt(form->saveButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QCOMPARE(messageText(), trKey("success") + QStringLiteral(" | ") + trKey("staff_details_updated_success"));

        const Json details = requests(QStringLiteral("PUT"), QStringLiteral("/api/users/") + id);
        const Json pw = requests(QStringLiteral("PUT"), QStringLiteral("/api/users/") + id + QStringLiteral("/password"));
        // Together with the next line this settles the split: one request for the details, and
        // `puts` minus one for the password.
        QCOMPARE(int(details.size() + pw.size()), puts);
        QCOMPARE(details.size(), std::size_t(1));
        const Json body = bodyOf(details[0]);
        // Holds for both rows: a new password goes to its own path and is not repeated among the
        // details.
        QVERIFY(!body.contains("password"));
        const Json sub = Json::parse(body["subscription"].get<std::string>());
        QCOMPARE(sub["permissions"]["Repairing"], Json(true));
        QCOMPARE(sub["permissions"]["Stock Control"], Json(true));
        // The edit writes the permissions the form has boxes for, so `Reports`, true in the seed,
        // is gone afterwards.
        QVERIFY(!sub["permissions"].contains("Reports"));
        // An edit keeps the account's joining date: the row's `created_at`.
        QCOMPARE(json::text(sub, "joiningDate"), json::text(screen.staffList()[0], "created_at"));
        // In the row without a password `pw` is an empty array, so its first entry may be read
        // only when a second PUT was expected.
        if (puts == 2) QCOMPARE(bodyOf(pw[0]), Json::parse(R"({"password":"fresh-pass"})"));
    }

    void unreadablePermissionsShowTheDefaults() {
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"), "{not json").isEmpty());
        StaffManagementScreen screen;
        show(screen);
        QTRY_VERIFY(screen.card(0));
        // Created before the click, because the permissions are parsed while the form opens and
        // the log line would otherwise be missed.
        LogCapture log;
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("editStaffButton")));
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        QVERIFY(log.contains(QStringLiteral("Error parsing existing permissions")));
        StaffFormDialog* form = shownDialog<StaffFormDialog>();
        // These are the defaults of a new account: four granted, with `Repairing` and `Stock
        // Control` off. The broken text grants nothing beyond them.
        QCOMPARE(form->permissions(), Json::parse(R"({"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":false,"POS":true,"Stock Control":false})"));
    }

    void detailsListTheStoredMap() {
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"),
                      R"({"permissions":{"Repairing":true,"POS":"true","Reports":false}})").isEmpty());
        StaffManagementScreen screen;
        show(screen);
        QTRY_VERIFY(screen.card(0));
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("viewDetailsButton")));
        QTRY_VERIFY(shownDialog<StaffDetailsDialog>());
        StaffDetailsDialog* d = shownDialog<StaffDetailsDialog>();
        const QList<QPair<QString, bool>> expected{{QStringLiteral("Repairing"), true},
                                                   {QStringLiteral("POS"), true},
                                                   {QStringLiteral("Reports"), false}};
        // The details follow the stored map, not the form's six boxes: its order is kept,
        // `Reports` is listed though the form has no box for it, and the text `"true"` reads as
        // granted.
        QCOMPARE(d->shownPermissions(), expected);
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsAvatar"))->text(), QStringLiteral("A"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("detailsRole"))->text(), QStringLiteral("STAFF"));
    }

    void detailsWithoutSubscriptionOrName() {
        // Built directly from a row, without server or screen, and not shown. The checks therefore
        // look for the labels and their texts and do not ask whether they are visible.
        StaffDetailsDialog d(nullptr, Json::parse(R"({"id":"1","created_at":"2025-03-05T10:20:00"})"));
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("noPermissions")));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("detailsAvatar"))->text(), QStringLiteral("S"));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("detailsName"))->text(), trKey("unknown_staff"));
        // The time is dropped and the day keeps its leading zero; a `created_at` without decimals
        // is read as well.
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("detailsJoined"))->text(), QStringLiteral("05 Mar, 2025"));
    }

    void removingAsksThenDeletes() {
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"), "{}").isEmpty());
        StaffManagementScreen screen;
        show(screen);
        QTRY_VERIFY(screen.card(0));
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("removeStaffButton")));
        QTRY_VERIFY(shownDialog<ConfirmDialog>());
        QVERIFY(shownDialog<ConfirmDialog>()->messageText().contains(QStringLiteral("Ali")));
        clickAt(shownDialog<ConfirmDialog>()->cancelButton());
        QTRY_VERIFY(!shownDialog<ConfirmDialog>());
        // Cancelling must not leave the screen busy, as if a removal had begun.
        QVERIFY(!screen.isLoading());
        // Reading the first row for its id also needs the account to be still in the list.
        QCOMPARE(requests(QStringLiteral("DELETE"), QStringLiteral("/api/users/") + json::text(screen.staffList()[0], "id")).size(),
                 std::size_t(0));
        // The card is fetched again rather than kept from the first round, as the screen owns its
        // cards and may rebuild them.
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("removeStaffButton")));
        QTRY_VERIFY(shownDialog<ConfirmDialog>());
        clickAt(shownDialog<ConfirmDialog>()->confirmButton());
        QTRY_COMPARE(screen.staffList().size(), std::size_t(0));
        QTRY_VERIFY(screen.findChild<QLabel*>(QStringLiteral("noStaffFound"))->isVisible());
    }

    void withoutTheServerNothingIsQueuedOrRemoved() {
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"), "{}").isEmpty());
        StaffManagementScreen screen;
        show(screen);
        QTRY_VERIFY(screen.card(0));
        // Comes after the card is there: the screen needs the server once to have an account that
        // can be removed.
        goOffline();
        // The whole queue is remembered and compared later, so entries already in it do not
        // disturb the check.
        const QStringList queueBefore = shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue));

        // A new account carries its password: it fails to the form and is never queued.
        clickAt(screen.addButton());
        QTRY_VERIFY(shownDialog<StaffFormDialog>());
        fillNewAccount(shownDialog<StaffFormDialog>(), QStringLiteral("sara@shop.pk"), QStringLiteral("secret-1"));
        clickAt(shownDialog<StaffFormDialog>()->saveButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QVERIFY(shownDialog<MessageDialog>()->isError());
        QCOMPARE(shownDialog<MessageDialog>()->title(), trKey("action_failed"));
        closeMessage();
        // The failed save left the form open beneath the message, so it is closed by its own
        // button before the card behind it can be clicked.
        clickAt(shownDialog<StaffFormDialog>()->findChild<QPushButton*>(QStringLiteral("staffFormCancel")));
        QTRY_VERIFY(!shownDialog<StaffFormDialog>());
        QCOMPARE(shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)), queueBefore);

        // A removal that did not reach the server keeps the card and says why.
        clickAt(screen.card(0)->findChild<QPushButton*>(QStringLiteral("removeStaffButton")));
        QTRY_VERIFY(shownDialog<ConfirmDialog>());
        clickAt(shownDialog<ConfirmDialog>()->confirmButton());
        QTRY_VERIFY(shownDialog<MessageDialog>());
        QCOMPARE(messageText(), trKey("delete_error") + QStringLiteral(" | ") + trKey("delete_needs_connection"));
        QVERIFY(!screen.isLoading());
        // The row must survive in the data as well as on the screen, or the list would claim a
        // removal that did not happen.
        QCOMPARE(screen.staffList().size(), std::size_t(1));
        QVERIFY(screen.card(0));
    }

    void columnsFollowTheWidth_data() {
        // One width is tried for each number of columns; the exact widths at which the count
        // changes are not fixed here.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 560 << 1;
        QTest::newRow("two") << 800 << 2;
        QTest::newRow("three") << 1150 << 3;
        QTest::newRow("four") << 1500 << 4;
    }
    void columnsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        // A single account is enough, because columnCount() tells how many columns the layout has,
        // not how many are filled: at 1500 it is 4 with one card.
        QVERIFY(!seedStaff(QStringLiteral("Ali"), QStringLiteral("ali@shop.pk"), "{}").isEmpty());
        StaffManagementScreen screen;
        show(screen, width);
        QTRY_VERIFY(screen.card(0));
        QCOMPARE(screen.columnCount(), columns);
        const QSize size = screen.card(0)->size();
        // The height is the width divided by 1.1, give or take one pixel for rounding, or else
        // exactly 220. A card 264 wide may be 239 to 241 high.
        QVERIFY(qAbs(size.width() / 1.1 - size.height()) <= 1 || size.height() == 220);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output is included below it, where
// the class is known.
QRD_TEST_MAIN(TestStaffScreen)
#include "test_staff_screen.moc"
