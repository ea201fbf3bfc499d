// My Shop Profiles as an owner and as the shop's admin use it, against the local backend (REST
// records, the Firebase and Firestore stand-ins): loading, checks, saving, the logo and the
// password reset.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "platform/firestore_client.h"
#include "services/currency_provider.h"
#include "services/shop_service.h"
#include "services/whatsapp_service.h"
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/log_capture.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/shop/forgot_password_dialog.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/shop/whatsapp_settings_card.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the file chooser, so that a test picks a file without a window: the coroutine
// finishes at once with the path the test has set. It ignores the title, filter and flag it is
// given.
class PickedFile : public seams::FileDialogs {
public:
    // An empty path gives an empty list, which is a choice of nothing.
    QString path;
    QCoro::Task<QStringList> openFiles(const QString&, const QString&, bool) override {
        co_return path.isEmpty() ? QStringList() : QStringList{path};
    }
};

// QVERIFY returns from this helper alone: typing that fails marks the test as failed, yet the
// calling test runs on to its next line. The same holds for the checks in ownerSignedIn, show and
// edit.
void typeOver(QWidget* field, const QString& text) { QVERIFY(uiinput::typeInto(field, text, true)); }

} // namespace

// The server and the home folder live for the whole run, while the fixture, the sign-in and the
// file picker are made anew by init. A typical test calls ownerSignedIn, builds a screen on the
// stack, then goes through show, edit and save in that order.
class TestShopProfile : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    QTemporaryDir home;
    // Not owned: init hands the object to the dialog seam and keeps this pointer to set the path
    // later. It is replaced in the next init.
    PickedFile* picker = nullptr;
    // The account made last by ownerSignedIn. It is not cleared between tests, so after a test
    // that makes no owner, cleanup still sees the earlier uid.
    testauth::Owner owner;

    // Gives the logged requests whose method and path both match exactly, in the order of the log.
    // A path with anything after the uid does not match, and no match gives an empty array.
    Json requests(const QString& method, const QString& path) {
        Json out = Json::array();
        for (const Json& r : Json::parse(server.requestLog().toStdString()))
            if (json::text(r, "method") == method && json::text(r, "path") == path) out.push_back(r);
        return out;
    }
    // The log may hold a body as JSON text or as a value already parsed, and both come back as a
    // value. The request must have a "body" member, since reading a const object does not add a
    // missing one.
    static Json bodyOf(const Json& request) {
        const Json& b = request["body"];
        return b.is_string() ? Json::parse(b.get<std::string>()) : b;
    }
    // Counts each request to a Firestore path that is not a GET. The setup writes there too, so
    // the number means something as a difference between two calls, not by itself.
    int firestoreWrites() {
        int n = 0;
        for (const Json& r : Json::parse(server.requestLog().toStdString()))
            if (json::text(r, "path").contains(QLatin1String("firestore")) && json::text(r, "method") != QLatin1String("GET")) ++n;
        return n;
    }
    // An owner with its document, signed in, and its REST record.
    void ownerSignedIn(const Json& document) {
        // The document becomes the owner's Firestore document. A null Json leaves the account
        // without one, which missingDocumentFailsTheSave depends on.
        owner = testauth::createOwner(server, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"), true, document);
        QVERIFY(!owner.uid.isEmpty());
        QVERIFY(QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password)).ok());
        Json record = Json::object();
        record["id"] = owner.uid.toStdString();
        record["accountType"] = "owner";
        // This name differs from the ones the tests put in the document, so the name on the form
        // tells which source was read: "Doc Name" is the document, "Record Name" the REST record.
        record["shopName"] = "Record Name";
        record["email"] = owner.email.toStdString();
        auto t = ApiService::instance().post(QStringLiteral("/api/users"), record);
        QVERIFY(QCoro::waitFor(std::move(t)).ok());
        shortcuts::prefs().setString(QLatin1String(prefkeys::accountType), QStringLiteral("owner"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::userId), owner.uid);
        // The admin test later changes the account type and leaves this id as it is, so that the
        // admin's screen works on the owner's record.
        shortcuts::prefs().setString(QLatin1String(prefkeys::ownerId), owner.uid);
    }
    // Brings the screen to a state where clicks land: exposed, loaded, and with its layout at
    // rest. A click aimed while the settings below are still arriving could miss a button that
    // moves.
    void show(MyShopScreen& screen) {
        screen.resize(1200, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(!screen.isLoading());
        // The messaging settings below the form load on their own; a person starts once the page
        // has stopped moving.
        if (auto* card = screen.findChild<WhatsAppSettingsCard*>()) QTRY_VERIFY(!card->isLoading());
        // Stopped: the edit button is where it was at the last look.
        QWidget* anchor = screen.findChild<QPushButton*>(QStringLiteral("editProfileButton"));
        QVERIFY(anchor);
        // Starts as a null rectangle, which a button with a size never equals, so the first look
        // cannot pass. The wait ends when two looks in a row find the same place, for example y =
        // 40, then 64, then 64.
        QRect last;
        QTRY_VERIFY([&] {
            const QRect now(anchor->mapTo(&screen, QPoint(0, 0)), anchor->size());
            const bool same = now == last;
            last = now;
            return same;
        }());
    }
    // Editing starts within the click itself, hence a plain check with no waiting. The fields are
    // disabled until then, so this comes before any typing.
    void edit(MyShopScreen& screen) {
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("editProfileButton")));
        QVERIFY(screen.isEditing());
    }
    // Clicks and returns without waiting for the result. The caller waits for what it expects: the
    // end of editing, an error on a field, or a message of a certain tone.
    void save(MyShopScreen& screen) { clickAt(screen.findChild<QPushButton*>(QStringLiteral("saveProfileButton"))); }

private slots:
    void initTestCase() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // The client keeps its session file where the data folder is when it is made: made
        // here, that is inside this run's home, not in the first test's folder, which a later
        // sign-out would make again after that test had removed it.
        FirebaseAuth::instance();
        QVERIFY(server.start());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // Qt Test runs this before each test function, and again for each row of a data-driven one.
    // The addresses are set before the sign-out, and the wait lets the client report its first
    // state before a test signs in.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        testauth::pointFirebaseAt(server.baseUrl());
        installFirebaseCredentials(FirebaseAuth::instance());
        FirebaseAuth::instance().signOut();
        Credentials::instance().clearStaffToken();
        QTRY_VERIFY(FirebaseAuth::instance().initialStateSent());
        auto p = std::make_unique<PickedFile>();
        // Taken before the move, after which p is empty.
        picker = p.get();
        seams::setDialogs(std::move(p));
        CurrencyProvider::instance().reset();
    }
    // Runs after a failed test as well. A check that fails returns from the test at once, which
    // can leave a dialog open or a user signed in for the next test to meet.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        // deleteLater waits for an event loop, and none runs here. Sending the deferred deletes by
        // hand destroys the dialogs now, while the fixture still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FirebaseAuth::instance().signOut();
        Credentials::instance().clearStaffToken();
        // Removing a file that is not there merely returns false, so tests that stored no logo
        // need no case of their own.
        if (!owner.uid.isEmpty()) QFile::remove(ShopService::logoPath(owner.uid));
        fx.reset();
    }

    void loadsDocumentThenPreferences() {
        ownerSignedIn(Json::parse(R"({"shop_name":"Doc Name","email":"","shopContactNumber":"0300","currency":"AED"})"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::shopEmail), QStringLiteral("pref@shop.test"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::shopAddress), QStringLiteral("Pref Street"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::countryCode), QStringLiteral("971"));
        MyShopScreen screen;
        show(screen);
        QCOMPARE(screen.field(MyShopScreen::ShopName)->text(), QStringLiteral("Doc Name"));
        QCOMPARE(screen.field(MyShopScreen::Email)->text(), QString()); // an empty member is used
        QCOMPARE(screen.field(MyShopScreen::ContactNumber)->text(), QStringLiteral("0300"));
        QCOMPARE(screen.field(MyShopScreen::Address)->text(), QStringLiteral("Pref Street"));
        QCOMPARE(screen.field(MyShopScreen::Currency)->text(), QStringLiteral("AED"));
        QCOMPARE(screen.field(MyShopScreen::CountryCode)->text(), QStringLiteral("971"));
        QCOMPARE(screen.field(MyShopScreen::Template)->text(), WhatsAppService::instance().getOrderReceiptTemplate());
        QVERIFY(!screen.field(MyShopScreen::ShopName)->input()->isEnabled());
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("shopNameHeading"))->text(), QStringLiteral("Doc Name"));
    }

    // One save has to reach five places: the REST record, the Firestore document, the preferences,
    // the currency provider and the receipt template. Each is read back separately, because one
    // could be right while another is stale.
    void saveWritesEveryPlace() {
        ownerSignedIn(Json::parse(R"({"shopName":"Old","email":"owner@shop.test","shopContactNumber":"1","shopAddress":"A","currency":"Rs","countryCode":"92"})"));
        MyShopScreen screen;
        show(screen);
        edit(screen);
        // The spaces at both ends are there to be trimmed: every place below must hold "Vision
        // Care". The template typed further down has them too and must keep them, as they are part
        // of the message.
        typeOver(screen.field(MyShopScreen::ShopName)->input(), QStringLiteral("  Vision Care  "));
        typeOver(screen.field(MyShopScreen::Currency)->input(), QStringLiteral("AED"));
        typeOver(screen.field(MyShopScreen::CountryCode)->input(), QStringLiteral("971"));
        typeOver(screen.field(MyShopScreen::Template)->input(), QStringLiteral("  Hi {customer_name}  "));
        save(screen);
        // Editing ends when the save has gone through, so the reads below need no waiting of their
        // own.
        QTRY_VERIFY(!screen.isEditing());
        QCOMPARE(snackTone(&screen), QStringLiteral("green"));
        QCOMPARE(snack(&screen)->text(), trKey("profile_saved_success"));

        const Json puts = requests(QStringLiteral("PUT"), QStringLiteral("/api/users/") + owner.uid);
        QVERIFY(!puts.empty());
        const Json body = bodyOf(puts[0]);
        QStringList names;
        for (const auto& [k, v] : body.items()) names << QString::fromStdString(k);
        // The order counts as well as the names, since the list follows the order of the members
        // in the body. Several values go out under two or three spellings, so adding, dropping or
        // moving a member in the request means changing this list.
        QCOMPARE(names, (QStringList{"id", "shopName", "shop_name", "email", "shopContactNumber", "shop_contact_number",
                                     "shop_contact", "shopAddress", "shop_address", "currency", "countryCode"}));
        QCOMPARE(json::text(body, "shopName"), QStringLiteral("Vision Care"));
        auto read = FirestoreClient::instance().getDocument(QStringLiteral("users"), owner.uid);
        const FirestoreDocument doc = QCoro::waitFor(std::move(read));
        QCOMPARE(json::text(doc.data, "shop_name"), QStringLiteral("Vision Care"));
        QCOMPARE(shortcuts::prefs().stringOr(QLatin1String(prefkeys::shopName)), QStringLiteral("Vision Care"));
        // The contact number was never typed over: "1" came from the document, which shows that a
        // save stores untouched fields too.
        QCOMPARE(shortcuts::prefs().stringOr(QLatin1String(prefkeys::shopContact)), QStringLiteral("1"));
        QCOMPARE(CurrencyProvider::instance().currency(), QStringLiteral("AED"));
        QCOMPARE(WhatsAppService::instance().getOrderReceiptTemplate(), QStringLiteral("  Hi {customer_name}  "));
        // The request sent countryCode, while the record is read back as country_code.
        auto record = ApiService::instance().get(QStringLiteral("/api/users/") + owner.uid);
        QCOMPARE(json::text(QCoro::waitFor(std::move(record)).data, "country_code"), QStringLiteral("971"));
    }

    void checksStopTheSaveBeforeAnythingIsWritten_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Six letters are one more than the five that the error key names. The errors here are
        // translation keys, not translated text, so the rows do not depend on the language.
        QTest::newRow("currency of 6") << int(MyShopScreen::Currency) << "ABCDEF" << "max_5_chars";
        QTest::newRow("country code of 6") << int(MyShopScreen::CountryCode) << "+97100" << "too_long";
        QTest::newRow("e-mail without @") << int(MyShopScreen::Email) << "owner.shop" << "invalid_email";
        QTest::newRow("empty name") << int(MyShopScreen::ShopName) << "" << "required";
    }
    void checksStopTheSaveBeforeAnythingIsWritten() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Every field starts with a value that passes, so the one typed over below is the sole
        // reason for the save to stop.
        ownerSignedIn(Json::parse(R"({"shopName":"Old","email":"o@x","shopContactNumber":"1","shopAddress":"A","currency":"Rs","countryCode":"92"})"));
        MyShopScreen screen;
        show(screen);
        edit(screen);
        ProfileField* f = screen.field(MyShopScreen::Field(field));
        // Typing an empty text presses no character key, so a Delete follows to clear the old name
        // out of the field.
        if (text.isEmpty()) {
            QVERIFY(uiinput::typeInto(f->input(), QString(), true));
            uiinput::keyClick(f->input(), Qt::Key_Delete);
        } else {
            typeOver(f->input(), text);
        }
        save(screen);
        QCOMPARE(f->error(), error);
        // The error is there right after the click, but a request would go out later. This pause
        // gives a save that started in spite of the error time to show up in the log.
        QTest::qWait(50);
        QVERIFY(screen.isEditing());
        QCOMPARE(requests(QStringLiteral("PUT"), QStringLiteral("/api/users/") + owner.uid).size(), std::size_t(0));
        // The setup never stores a currency preference, so any text found here would have been
        // written by the save.
        QCOMPARE(shortcuts::prefs().stringOr(QLatin1String(prefkeys::currency)), QString());
    }

    // With no document the form falls back to the preferences, here for the shop name. The other
    // fields are filled in so that the checks pass and the save gets as far as the missing
    // document.
    void missingDocumentFailsTheSave() {
        ownerSignedIn(Json());
        shortcuts::prefs().setString(QLatin1String(prefkeys::shopName), QStringLiteral("Pref Shop"));
        MyShopScreen screen;
        show(screen);
        QCOMPARE(screen.field(MyShopScreen::ShopName)->text(), QStringLiteral("Pref Shop"));
        edit(screen);
        typeOver(screen.field(MyShopScreen::Email)->input(), QStringLiteral("o@shop.test"));
        typeOver(screen.field(MyShopScreen::ContactNumber)->input(), QStringLiteral("0300"));
        typeOver(screen.field(MyShopScreen::Address)->input(), QStringLiteral("Main"));
        typeOver(screen.field(MyShopScreen::Currency)->input(), QStringLiteral("Rs"));
        typeOver(screen.field(MyShopScreen::CountryCode)->input(), QStringLiteral("92"));
        save(screen);
        QTRY_COMPARE(snackTone(&screen), QStringLiteral("red"));
        // Translating with an empty error leaves the fixed wording in front of it, so the check
        // does not depend on the details of the failure.
        QVERIFY(snack(&screen)->text().startsWith(trKey("failed_save_profile", {{QStringLiteral("error"), QString()}})));
        QVERIFY(screen.isEditing());
    }

    // A failing REST record is treated more mildly than a missing document: the message is orange
    // instead of red, editing ends, and the new name still reaches the preferences.
    void refusedRecordWriteWarnsAndTheSaveGoesOn() {
        ownerSignedIn(Json::parse(R"({"shopName":"Old","email":"o@x","shopContactNumber":"1","shopAddress":"A","currency":"Rs","countryCode":"92"})"));
        MyShopScreen screen;
        show(screen);
        edit(screen);
        typeOver(screen.field(MyShopScreen::ShopName)->input(), QStringLiteral("New Name"));
        // Set just before the save, so that the requests made while signing in and loading are
        // answered normally.
        QVERIFY(server.fault(QStringLiteral("PUT"), QStringLiteral("/api/users/") + owner.uid, 500, 0, false, 1));
        save(screen);
        QTRY_VERIFY(!screen.isEditing());
        QCOMPARE(snackTone(&screen), QStringLiteral("orange"));
        QCOMPARE(shortcuts::prefs().stringOr(QLatin1String(prefkeys::shopName)), QStringLiteral("New Name"));
    }

    void logoMustBeAPicture() {
        ownerSignedIn(Json::parse(R"({"shopName":"Old"})"));
        QTemporaryDir dir;
        MyShopScreen screen;
        show(screen);
        QVERIFY(!screen.findChild<QPushButton*>(QStringLiteral("pickLogoButton"))->isVisible());
        edit(screen);
        // The name says PNG but the content is plain text, so the refusal has to come from reading
        // the file. The braces around the writer close it before the click, so the text is on disk
        // when the screen opens it.
        picker->path = dir.filePath(QStringLiteral("notes.png"));
        { QFile f(picker->path); QVERIFY(f.open(QIODevice::WriteOnly)); f.write("not a picture"); }
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("pickLogoButton")));
        QTRY_COMPARE(snackTone(&screen), QStringLiteral("red"));
        QCOMPARE(snack(&screen)->text(), trKey("logo_not_an_image"));
        QVERIFY(!QFile::exists(ShopService::logoPath(owner.uid)));

        // A new QImage has undefined pixels, hence the fill before it is saved.
        QImage logo(64, 64, QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        picker->path = dir.filePath(QStringLiteral("logo.jpg"));
        QVERIFY(logo.save(picker->path));
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("pickLogoButton")));
        QTRY_COMPARE(snackTone(&screen), QStringLiteral("green"));
        QVERIFY(QFile::exists(ShopService::logoPath(owner.uid)));
        // The logo is stored as soon as it is picked, before any save of the profile. That is why
        // the discard below leaves the file in place.
        QCOMPARE(screen.logoFile(), ShopService::logoPath(owner.uid));
        // Discard does not bring the old logo back.
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("discardButton")));
        QTRY_VERIFY(!screen.isLoading());
        QVERIFY(QFile::exists(ShopService::logoPath(owner.uid)));
    }

    // An admin has no Firebase sign-in here but a token from the REST service, so the form has to
    // load from the record and save to it, leaving the Firestore document alone.
    void adminSavesTheOwnersRecord() {
        // The owner makes the shop's admin, who signs in at the REST service.
        ownerSignedIn(Json::parse(R"({"shopName":"Doc"})"));
        Json admin = Json::object();
        admin["accountType"] = "admin";
        admin["parentId"] = nullptr;
        // Ties the admin to the shop by the owner's uid.
        admin["branchId"] = owner.uid.toStdString();
        admin["shopName"] = "Ada";
        admin["email"] = "ada@shop.test";
        admin["password"] = "admin-pass";
        auto made = ApiService::instance().post(QStringLiteral("/api/users"), admin, OfflineFallback::Skip);
        QVERIFY(QCoro::waitFor(std::move(made)).ok());
        // Done while the owner is still signed in. It sends two members and leaves the rest of the
        // record alone: the form later shows this street together with the earlier "Record Name".
        auto put = ApiService::instance().put(QStringLiteral("/api/users/") + owner.uid,
                                              Json::parse(R"({"shopAddress":"Record Street","countryCode":"44"})"));
        QVERIFY(QCoro::waitFor(std::move(put)).ok());
        FirebaseAuth::instance().signOut();
        auto login = ApiService::instance().post(QStringLiteral("/api/users/login"),
                                                 Json::parse(R"({"email":"ada@shop.test","password":"admin-pass"})"),
                                                 OfflineFallback::Skip);
        const ApiResponse in = QCoro::waitFor(std::move(login));
        QVERIFY(in.ok());
        useBearer(json::text(in.data, "token"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::accountType), QStringLiteral("admin"));

        MyShopScreen screen;
        show(screen);
        // The document says "Doc", so this name can have come from the REST record alone.
        QCOMPARE(screen.field(MyShopScreen::ShopName)->text(), QStringLiteral("Record Name"));
        QCOMPARE(screen.field(MyShopScreen::Address)->text(), QStringLiteral("Record Street"));
        QCOMPARE(screen.field(MyShopScreen::CountryCode)->text(), QStringLiteral("44"));
        // Counted after loading and before the save, so that the owner's own setup writes cancel
        // out.
        const int writesBefore = firestoreWrites();
        edit(screen);
        typeOver(screen.field(MyShopScreen::ShopName)->input(), QStringLiteral("Admin Named"));
        typeOver(screen.field(MyShopScreen::ContactNumber)->input(), QStringLiteral("0300"));
        typeOver(screen.field(MyShopScreen::Currency)->input(), QStringLiteral("GBP"));
        save(screen);
        QTRY_VERIFY(!screen.isEditing());
        QCOMPARE(snackTone(&screen), QStringLiteral("green"));
        auto read = ApiService::instance().get(QStringLiteral("/api/users/") + owner.uid);
        const Json record = QCoro::waitFor(std::move(read)).data;
        QCOMPARE(json::text(record, "shop_name"), QStringLiteral("Admin Named"));
        QCOMPARE(json::text(record, "currency"), QStringLiteral("GBP"));
        // The save must not turn the owner's record into an admin's, though an admin made it.
        QCOMPARE(json::text(record, "account_type"), QStringLiteral("owner"));
        // The owner's document is the owner's: the admin's save writes none.
        QCOMPARE(firestoreWrites(), writesBefore);
    }

    // The dialog confirms as soon as the link is asked for, before any answer. The outcome arrives
    // later: an unknown address shows nothing on the screen, while a service that cannot be
    // reached gives a red message.
    void passwordResetReportsOnlyRealFailures() {
        ownerSignedIn(Json::parse(R"({"shopName":"Old"})"));
        MyShopScreen screen;
        show(screen);
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("resetPasswordButton")));
        QTRY_VERIFY(topLevel<profileui::ForgotPasswordDialog>());
        profileui::ForgotPasswordDialog* d = topLevel<profileui::ForgotPasswordDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // An unknown address counts as sent: nothing tells that it has no account.
        typeOver(d->findChild<QLineEdit*>(QStringLiteral("resetEmailField")), QStringLiteral(" nobody@shop.test "));
        // Capturing starts before the click, so the line written when the answer arrives cannot be
        // missed.
        LogCapture log;
        clickAt(d->findChild<QPushButton*>(QStringLiteral("sendResetLinkButton")));
        QVERIFY(d->sent());
        // Once the answer is in, the screen says nothing of it.
        QTRY_VERIFY_WITH_TIMEOUT(log.containsPrefix(QStringLiteral("Password reset e-mail sent")), 60000);
        // An empty tone means that no message is showing.
        QCOMPARE(snackTone(&screen), QString());
        clickAt(d->findChild<QPushButton*>(QStringLiteral("resetOkButton")));
        QTRY_VERIFY(!topLevel<profileui::ForgotPasswordDialog>());

        // Without an answer the confirmation still shows, then the screen says it failed.
        Settings::instance().set(QStringLiteral("firebase_auth_url"),
                                 QStringLiteral("http://127.0.0.1:%1/identitytoolkit.googleapis.com/v1").arg(closedPort()));
        clickAt(screen.findChild<QPushButton*>(QStringLiteral("resetPasswordButton")));
        QTRY_VERIFY(topLevel<profileui::ForgotPasswordDialog>());
        // Looked up again because the first dialog is gone, and the old pointer with it.
        d = topLevel<profileui::ForgotPasswordDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        typeOver(d->findChild<QLineEdit*>(QStringLiteral("resetEmailField")), owner.email);
        clickAt(d->findChild<QPushButton*>(QStringLiteral("sendResetLinkButton")));
        QVERIFY(d->sent());
        QTRY_COMPARE(snackTone(&screen), QStringLiteral("red"));
    }

    // Tests the dialog by itself. The callback collects what would be sent, so a refused address
    // shows as a list that stays empty.
    void resetDialogChecksTheAddress() {
        QStringList sent;
        profileui::ForgotPasswordDialog d(nullptr, [&sent](const QString& e) { sent << e; });
        d.resize(500, 500);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        clickAt(d.findChild<QPushButton*>(QStringLiteral("sendResetLinkButton")));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("resetEmailError"))->text(), trKey("please_enter_email"));
        typeOver(d.findChild<QLineEdit*>(QStringLiteral("resetEmailField")), QStringLiteral("a@b"));
        clickAt(d.findChild<QPushButton*>(QStringLiteral("sendResetLinkButton")));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("resetEmailError"))->text(), trKey("enter_valid_email"));
        QVERIFY(sent.isEmpty());
        // The check is loose: "a@b" was refused for want of a dot after the @, yet this address
        // passes with two @ signs and a space at each end.
        typeOver(d.findChild<QLineEdit*>(QStringLiteral("resetEmailField")), QStringLiteral(" a@b.c@d "));
        clickAt(d.findChild<QPushButton*>(QStringLiteral("sendResetLinkButton")));
        // The callback gets the text as typed, spaces included, so trimming is not the dialog's
        // task.
        QCOMPARE(sent, QStringList{QStringLiteral(" a@b.c@d ")});
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("resetSentMessage"))->isVisible());
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
// Without it the class's meta-object code is missing and the program does not link.
QRD_TEST_MAIN(TestShopProfile)
#include "test_shop_profile.moc"
