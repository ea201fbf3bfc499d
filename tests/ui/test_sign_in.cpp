// The sign-in screen (staff on the REST service, owners through Firebase), password reset and
// owner sign-up, driven as a person would against the local backend and its Firebase stand-in.
#include "core/api_service.h"
#include "support/recording_seams.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "core/credentials.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "platform/firestore_client.h"
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/log_capture.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/shell/sign_up_screen.h"
#include "ui/shell/terms_and_conditions_screen.h"
#include "ui/widgets/error_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The requests of one method and path that reached the backend.
QList<Json> receivedRequests(TestServer& server, const QString& method, const QString& path) {
    QList<Json> out;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "method") == method && json::text(e, "path") == path) out << e;
    return out;
}

int firebaseSignIns(TestServer& server) {
    return receivedRequests(server, QStringLiteral("POST"),
                    QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"))
        .size();
}

bool fault(TestServer& server, const QString& method, const QString& path, int status, const Json& body,
           bool drop = false) {
    Json f{
        {"method", method.toStdString()}, {"path", path.toStdString()}, {"status", status}, {"drop", drop}};
    if (!body.is_null()) f["body"] = body;
    int st = 0;
    server.control("POST", QStringLiteral("faults"), json::dumpBytes(f), &st);
    return st == 200;
}

// The stand-in's e-mail enumeration protection (on after every reset).
bool setEnumerationProtection(TestServer& server, bool on) {
    int st = 0;
    server.control("POST", QStringLiteral("firebase/settings"), json::dumpBytes(Json{{"email_enumeration_protection", on}}),
                   &st);
    return st == 200;
}

int mailsTo(TestServer& server, const QString& to, const QString& type) {
    int n = 0;
    for (const Json& m : Json::parse(server.control("GET", QStringLiteral("outbox")).toStdString()))
        if (json::text(m, "to") == to && json::text(m, "type") == type) ++n;
    return n;
}

// Every text in the preferences store (keys, values, list items).
QString everythingStored() {
    QStringList all;
    for (const QString& key : shortcuts::prefs().keys()) {
        all << key;
        if (shortcuts::prefs().kindOf(key) == QLatin1String("list"))
            all << shortcuts::prefs().getStringList(key);
        else
            all << shortcuts::prefs().stringOr(key);
    }
    return all.join(QLatin1Char('\n'));
}

// A colour of the background picture (or its red stand-in), not the window's light grey.
bool reddish(const QColor& c) {
    return c.red() > c.green() + 40 && c.red() > c.blue() + 40;
}

// The screen as drawn, and the colour at a point of one of its widgets.
QColor colourAt(const QImage& shot, QWidget* screen, QWidget* w, QPoint p) {
    return shot.pixelColor(w->mapTo(screen, p));
}

const QString kOwnerPassword = QStringLiteral("owner-secret-1");
const QString kStaffPassword = QStringLiteral("Kh4lid-pass");

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    FakeClock* clock = nullptr;

    SignInScreen* openSignIn() {
        auto* screen = qobject_cast<SignInScreen*>(nav->pushNamedAndRemoveAll(QStringLiteral("/sign-in")));
        flushDeletes();
        return screen;
    }

    // Types into the fields and presses the sign-in button.
    void submit(SignInScreen* screen, const QString& email, const QString& password) {
        screen->emailField()->setText(email);
        screen->passwordField()->setText(password);
        QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    }

    // Types into the fields and presses the sign-in button through the window, as a person does.
    bool signInThroughTheWindow(SignInScreen* screen, const QString& email, const QString& password) {
        return uiinput::typeInto(screen->emailField()->edit(), email, true) &&
               uiinput::typeInto(screen->passwordField()->edit(), password, true) &&
               uiinput::click(screen->signInButton());
    }

    // Opens the forgot-password dialog, types the address and presses reset, through the windows.
    ForgotPasswordDialog* askForReset(SignInScreen* screen, const QString& email) {
        if (!uiinput::click(screen->forgotPasswordButton())) return nullptr;
        ForgotPasswordDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = topLevel<ForgotPasswordDialog>(QStringLiteral("forgotPasswordDialog"))); }))
            return nullptr;
        if (!uiinput::typeInto(dialog->emailField(), email, true) || !uiinput::click(dialog->resetButton())) return nullptr;
        return dialog;
    }

    // The error dialog that the attempt shows: its title and message; closes it.
    std::pair<QString, QString> takeDialog() {
        ErrorDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = topLevel<ErrorDialog>(QStringLiteral("errorDialog"))); },
                15000))
            return {};
        const std::pair<QString, QString> out{dialog->title(), dialog->message()};
        QTest::mouseClick(dialog->button(), Qt::LeftButton);
        return out;
    }

    bool waitForHome() {
        return QTest::qWaitFor([&] { return nav->routeNames() == QStringList{QStringLiteral("/home")}; },
                               15000);
    }

    // An owner with a document and, after a first sign-in through the screen, a REST record.
    testauth::Owner ownerWithRecord() {
        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword, true,
                                  Json{{"email", "owner@shop.test"},
                                       {"role", "user"},
                                       {"shopName", "Vision Optics"},
                                       {"shopContactNumber", "0300-7654321"},
                                       {"shopAddress", "Shop 404, Liberty Market"}});
        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        if (!waitForHome()) qWarning("the owner's first sign-in did not reach the home frame");
        FirebaseAuth::instance().signOut();
        shortcuts::prefs().clear();
        return owner;
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
        fx = std::make_unique<AppFixture>();
        installFirebaseCredentials(FirebaseAuth::instance());
        registerAppScreens();
        QString error;
        QVERIFY2(
            Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error),
            qPrintable(error));
    }
    void init() {
        QVERIFY(server.reset());
        FirebaseAuth::instance().signOut();
        Credentials::instance().clearStaffToken();
        shortcuts::prefs().clear();
        // A loaded machine may take the backend seconds to answer (password hashing): the answer
        // is waited for, never taken for a lost connection by a time limit meant for the road.
        AppFixture::resetTimeouts();
        auto fake = std::make_unique<FakeClock>();
        clock = fake.get();
        seams::setClock(std::move(fake));
        fx->setBackend(server.baseUrl());
        testauth::pointFirebaseAt(server.baseUrl());
        Settings::instance().set(
            QStringLiteral("update_manifest_url"),
            QStringLiteral("http://127.0.0.1:%1/updates/version.json").arg(closedPort()));
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        auto* lay = new QVBoxLayout(window.get());
        nav = new Navigator(window.get());
        lay->addWidget(nav);
        window->show();
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && qobject_cast<QDialog*>(w)) w->deleteLater();
        window.reset();
        flushDeletes();
    }
    void cleanupTestCase() {
        FirebaseAuth::instance().signOut();
        fx.reset();
    }

    // ---- the view ------------------------------------------------------------------------------

    // The picture fills the whole screen, behind the card and the footer too, in every language.
    void backgroundCoversTheWholeScreen_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("language");
        for (const char* route : {"/sign-in", "/sign-up"})
            for (const char* language : {"en", "ar"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(route, language)))
                    << QString::fromLatin1(route) << QString::fromLatin1(language);
    }
    void backgroundCoversTheWholeScreen() {
        QFETCH(QString, route);
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        QWidget* screen = nav->pushNamedAndRemoveAll(route);
        flushDeletes();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage shot = screen->grab().toImage();
        const int w = shot.width(), h = shot.height();
        for (const QPoint p : {QPoint(12, h / 2), QPoint(w - 12, h / 2), QPoint(12, h - 12), QPoint(w - 12, h - 12),
                               QPoint(w / 2, h - 6), QPoint(60, 120)})
            QVERIFY2(reddish(shot.pixelColor(p)),
                     qPrintable(QStringLiteral("(%1,%2) is %3").arg(p.x()).arg(p.y()).arg(shot.pixelColor(p).name())));
        // White footer texts stand on the picture, not on grey.
        if (auto* footer = screen->findChild<QWidget*>(QStringLiteral("signInFooter"))) {
            for (QLabel* l : footer->findChildren<QLabel*>()) {
                const QColor behind = colourAt(shot, screen, l, QPoint(1, 1));
                QVERIFY2(behind.lightnessF() < 0.6, qPrintable(l->text() + QLatin1Char(' ') + behind.name()));
            }
        }
        QVERIFY2(clippedLabels(screen).isEmpty(), qPrintable(clippedLabels(screen).join(QStringLiteral(", "))));
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // The shipped settings name no support number: the box says so, and there is no button that
    // could only fail. With a number, its button shows it whole and opens the chat.
    void supportBoxFollowsTheSetting() {
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher* opened = launcher.get();
        seams::setLauncher(std::move(launcher));
        Settings::instance().set(QStringLiteral("whatsapp_chat_url"), QStringLiteral("https://wa.me/"));

        Settings::instance().set(QStringLiteral("support_whatsapp"), QString());
        SignInScreen* screen = openSignIn();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!screen->whatsAppButton());
        auto* none = screen->findChild<QLabel*>(QStringLiteral("supportNotConfigured"));
        QVERIFY(none);
        QVERIFY(none->isVisible());
        QCOMPARE(none->text(), trKey("support_contact_not_configured"));

        Settings::instance().set(QStringLiteral("support_whatsapp"), QStringLiteral("+92 300 1234567"));
        screen = openSignIn();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPushButton* button = screen->whatsAppButton();
        QVERIFY(button);
        QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("supportNotConfigured")));
        QCOMPARE(QString(button->text()).remove(QChar(0x2066)).remove(QChar(0x2069)), QStringLiteral("+92 300 1234567"));
        auto* box = screen->findChild<QWidget*>(QStringLiteral("supportBox"));
        QTRY_VERIFY(box->rect().contains(QRect(button->mapTo(box, QPoint(0, 0)), button->size())));
        QVERIFY(button->width() >= button->sizeHint().width());
        QVERIFY(button->height() >= button->sizeHint().height());
        QVERIFY(uiinput::click(button));
        QTRY_COMPARE(opened->opened.size(), 1);
        QCOMPARE(opened->opened.front(), QUrl(QStringLiteral("https://wa.me/923001234567")));
        QVERIFY(!topLevel<ErrorDialog>(QStringLiteral("errorDialog")));
        Settings::instance().set(QStringLiteral("support_whatsapp"), QString());
        seams::setLauncher(nullptr);
    }

    // Field names stay visible over filled fields; a wrapped message under one field of a row
    // neither narrows nor shortens its box; a ticked terms box shows its tick.
    void signUpFormKeepsItsShape_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void signUpFormKeepsItsShape() {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamedAndRemoveAll(QStringLiteral("/sign-up")));
        flushDeletes();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QList<std::pair<authui::FormField*, const char*>> fields{
            {screen->shopNameField(), "shop_name"}, {screen->contactField(), "contact_number"},
            {screen->addressField(), "shop_address"}, {screen->emailField(), "email"},
            {screen->passwordField(), "password"},   {screen->confirmField(), "confirm_password"}};
        for (const auto& [field, key] : fields) {
            QVERIFY(uiinput::typeInto(field->edit(), QStringLiteral("x"), true));
            QVERIFY2(field->nameLabel()->isVisible(), key);
            QCOMPARE(field->nameLabel()->text(), trKey(key));
        }
        QVERIFY2(clippedLabels(screen).isEmpty(), qPrintable(clippedLabels(screen).join(QStringLiteral(", "))));

        for (const auto& [field, key] : fields) field->setText(QString());
        auto* contact = screen->contactField();
        const QSize contactBox = contact->box()->size();
        const QSize shopBox = screen->shopNameField()->box()->size();
        QCOMPARE(contactBox.width(), shopBox.width());
        QVERIFY(uiinput::click(screen->signUpButton()));
        QVERIFY(!contact->error().isEmpty());
        QLabel* error = contact->errorLabel();
        // Laid out with the message's full height.
        QTRY_VERIFY(error->isVisible() && error->height() > 0 && error->height() >= error->heightForWidth(error->width()));
        QCOMPARE(contact->box()->size(), contactBox);
        QCOMPARE(screen->shopNameField()->box()->size(), shopBox);
        QVERIFY2(clippedLabels(screen).isEmpty(), qPrintable(clippedLabels(screen).join(QStringLiteral(", "))));

        // The tick: white strokes on the red box once ticked, none before.
        auto whitePixels = [](const QImage& img) {
            int n = 0;
            for (int y = 6; y < img.height() - 6; ++y)
                for (int x = 6; x < img.width() - 6; ++x)
                    if (img.pixelColor(x, y).lightnessF() > 0.9) ++n;
            return n;
        };
        QCheckBox* terms = screen->termsBox();
        const QImage unticked = terms->grab().toImage();
        QVERIFY(uiinput::click(terms));
        QVERIFY(terms->isChecked());
        const QImage ticked = terms->grab().toImage();
        QVERIFY(reddish(ticked.pixelColor(4, ticked.height() / 2)));
        QVERIFY(whitePixels(ticked) > 3);
        QVERIFY(!reddish(unticked.pixelColor(ticked.width() / 2, ticked.height() / 2)));
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // ---- the form ------------------------------------------------------------------------------

    void emptyFieldsShowTheirMessages_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << ""
                                    << "" << trKey("enter_your_email") << trKey("enter_your_password");
        QTest::newRow("no password") << "a@shop.test"
                                     << "" << QString() << trKey("enter_your_password");
        QTest::newRow("no e-mail") << ""
                                   << "secret" << trKey("enter_your_email") << QString();
    }
    void emptyFieldsShowTheirMessages() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        SignInScreen* screen = openSignIn();
        submit(screen, email, password);
        QCOMPARE(screen->emailField()->error(), emailError);
        QCOMPARE(screen->passwordField()->error(), passwordError);
        QVERIFY(!screen->isLoading());
        QTest::qWait(100);
        QVERIFY(receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users/login")).isEmpty());
    }

    // Blanks are text: the check passes and the trimmed (empty) texts are sent.
    void blanksPassTheCheckAndAreSentTrimmed() {
        SignInScreen* screen = openSignIn();
        QSignalSpy finished(screen, &SignInScreen::signInFinished);
        submit(screen, QStringLiteral("   "), QStringLiteral("  "));
        QVERIFY(screen->isLoading());
        QVERIFY(!screen->signInButton()->isEnabled());
        const auto [title, message] = takeDialog();
        QCOMPARE(title, QStringLiteral("Invalid Credentials")); // Firebase refuses an empty address
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!screen->isLoading());
        const auto logins = receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users/login"));
        QCOMPARE(logins.size(), 1);
        QCOMPARE(json::dump(logins.first()["body"]), QStringLiteral(R"({"email":"","password":""})"));
    }

    // ---- staff login refused by the backend -------------------------------------------------

    void staffLoginRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        const QString mismatch =
            QStringLiteral("❌ Password Mismatch!\nThe password you entered is incorrect. Please try again.");
        const QString notFound =
            QStringLiteral("🔍 Account Not Found!\nThis email is not registered in our system.");
        QTest::newRow("401 password") << 401 << R"({"message":"Wrong PASSWORD given"})" << mismatch;
        QTest::newRow("400 exist") << 400 << R"({"message":"User does not exist"})" << notFound;
        QTest::newRow("401 not found") << 401 << R"({"message":"Account NOT FOUND"})" << notFound;
        QTest::newRow("401 without message") << 401 << R"({})"
                                             << "Authentication rejected.";
        QTest::newRow("400 other text") << 400 << R"({"message":"Exception: Blocked by the shop owner"})"
                                        << "Blocked by the shop owner";
    }
    void staffLoginRefused() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QVERIFY(fault(server, QStringLiteral("POST"), QStringLiteral("/api/users/login"), status,
                      Json::parse(body.toStdString())));
        SignInScreen* screen = openSignIn();
        submit(screen, QStringLiteral("khalid@shop.test"), QStringLiteral("whatever"));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("sign_in_blocked"));
        QCOMPARE(message, shown);
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(firebaseSignIns(server), 0);
        QVERIFY(shortcuts::prefs().keys().isEmpty());
    }

    // Anything but a 401/400 refusal goes on to the owner's Firebase sign-in; nothing is queued.
    void staffLoginWithoutVerdictFallsThroughToFirebase_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("no answer") << 0 << true;
    }
    void staffLoginWithoutVerdictFallsThroughToFirebase() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QVERIFY(
            fault(server, QStringLiteral("POST"), QStringLiteral("/api/users/login"), status, Json(), drop));
        LogCapture logs;
        SignInScreen* screen = openSignIn();
        submit(screen, QStringLiteral("nobody@shop.test"), QStringLiteral("whatever"));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, QStringLiteral("Invalid Credentials"));
        QCOMPARE(firebaseSignIns(server), 1);
        QVERIFY(
            logs.contains(QStringLiteral("⚠️ SQL Login endpoint fallback redirection mode activated.")));
        QVERIFY(
            logs.contains(QStringLiteral("🔗 Fallback triggered: Processing Firebase Auth loop context...")));
        QVERIFY(shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).isEmpty());
        for (const QString& line : logs.lines())
            QVERIFY2(!line.contains(QLatin1String("whatever")), qPrintable(line));
    }

    // Any other failure on the way (here the owner document cannot be read) shows its own text
    // under `sign_in_blocked`, with every "Exception: " taken out, or the plain message of an
    // unknown account or a wrong password; no session is stored.
    void otherFailuresShowTheirTextUnderSignInBlocked_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Exception: removed")
            << "Exception: Datastore Exception: overloaded" << "unavailable: Datastore overloaded";
        QTest::newRow("user-not-found")
            << "Exception: user-not-found in the registry"
            << "🔍 Account Not Found!\nThere is no registered account matching this email address.";
        QTest::newRow("wrong-password")
            << "wrong-password on the record" << "❌ Password Mismatch!\nThe password you entered is incorrect.";
    }
    void otherFailuresShowTheirTextUnderSignInBlocked() {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        const auto owner = testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword, true,
                                                 Json{{"shopName", "Vision Optics"}});
        QVERIFY(!owner.uid.isEmpty());
        QVERIFY(fault(server, QStringLiteral("GET"),
                      QStringLiteral("/firestore.googleapis.com/v1/projects/qrd-test/databases/(default)/documents/users/") +
                          owner.uid,
                      503, Json{{"error", {{"code", 503}, {"status", "UNAVAILABLE"}, {"message", failure.toStdString()}}}}));
        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("sign_in_blocked"));
        QCOMPARE(message, shown);
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
        for (const char* key : {prefkeys::userId, prefkeys::uid, prefkeys::accountType, prefkeys::ownerId})
            QVERIFY2(!shortcuts::prefs().contains(QLatin1String(key)), key);
    }

    void unknownAddressIsTriedAtFirebase() {
        SignInScreen* screen = openSignIn();
        submit(screen, QStringLiteral("nobody@shop.test"), QStringLiteral("whatever"));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, QStringLiteral("Invalid Credentials"));
        QCOMPARE(receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users/login")).size(), 1);
        QCOMPARE(firebaseSignIns(server), 1);
    }

    // ---- staff sign-in -----------------------------------------------------------------------

    void staffSignsInToTheOwnersShop() {
        const auto owner = ownerWithRecord();
        Json perms{{"Dashboard", true},  {"Add Customer", true}, {"Search Customer", false},
                   {"Repairing", false}, {"POS", true},          {"Stock Control", false}};
        const QString staffId = testauth::createStaff(
            owner, Json{{"shopName", "Khalid"},
                        {"email", "khalid@shop.test"},
                        {"shopContactNumber", "0311"},
                        {"subscription",
                         json::dump(Json{{"permissions", perms}, {"joiningDate", "2026-12-01T09:00:00.000"}})
                             .toStdString()},
                        {"password", kStaffPassword.toStdString()}});
        QVERIFY(!staffId.isEmpty());
        // Someone's unverified Firebase account is still signed in on this machine.
        QVERIFY(testauth::createOwner(server, QStringLiteral("other@shop.test"), QStringLiteral("other-pass"),
                                      false)
                    .uid.size());
        QVERIFY(QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(
                                   QStringLiteral("other@shop.test"), QStringLiteral("other-pass")))
                    .ok());
        LogCapture logs;

        SignInScreen* screen = openSignIn();
        submit(screen, QStringLiteral(" khalid@shop.test "),
               QStringLiteral(" ") + kStaffPassword + QStringLiteral(" "));
        QVERIFY(waitForHome());
        QVERIFY(qobject_cast<HomeScreen*>(nav->topScreen()));
        auto* snack = window->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        QCOMPARE(snack->text(), trKey("staff_authenticated_success"));

        QCOMPARE(shortcuts::storedPref(prefkeys::userId), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::ownerId), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::uid), staffId);
        QCOMPARE(shortcuts::storedPref(prefkeys::accountType), QStringLiteral("staff"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopEmail), QStringLiteral("khalid@shop.test"));
        // The owner's record gives the shop's details; "404" in an address is just an address.
        QCOMPARE(shortcuts::storedPref(prefkeys::shopNameSnake), QStringLiteral("Vision Optics"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopAddressSnake), QStringLiteral("Shop 404, Liberty Market"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopContact), QStringLiteral("0300-7654321"));
        QCOMPARE(shortcuts::storedPref(prefkeys::staffPermissions), json::dump(perms));
        QVERIFY(logs.contains(QStringLiteral(
            "✅ Native SQL Staff Authorized successfully! Mapping environment permissions...")));

        // The staff token: kept in a file only the user can read, sent with the owner-record read.
        const QString token = Credentials::instance().staffToken();
        QVERIFY(token.startsWith(QLatin1String("qrds1.")));
        struct stat st {};
        QCOMPARE(::stat(Credentials::staffTokenPath().toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const auto ownerReads =
            receivedRequests(server, QStringLiteral("GET"), QStringLiteral("/api/users/") + owner.uid);
        QVERIFY(!ownerReads.isEmpty());
        QCOMPARE(json::text(ownerReads.last()["headers"], "Authorization"),
                 QStringLiteral("Bearer ") + token);
        // A staff session has no Firebase user.
        QVERIFY(FirebaseAuth::instance().currentUser().isNull());

        // Neither the password nor the token reaches a log line or the preferences store.
        for (const QString& line : logs.lines()) {
            QVERIFY2(!line.contains(kStaffPassword), qPrintable(line));
            QVERIFY2(!line.contains(token), qPrintable(line));
        }
        QVERIFY(!everythingStored().contains(kStaffPassword));
        QVERIFY(!everythingStored().contains(token));
        QVERIFY(shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).isEmpty());
    }

    void staffWithAWrongPassword() {
        const auto owner = ownerWithRecord();
        QVERIFY(!testauth::createStaff(owner, Json{{"shopName", "Khalid"},
                                                   {"email", "khalid@shop.test"},
                                                   {"password", kStaffPassword.toStdString()}})
                     .isEmpty());
        const int signInsBefore = firebaseSignIns(server);
        SignInScreen* screen = openSignIn();
        submit(screen, QStringLiteral("khalid@shop.test"), QStringLiteral("not-it"));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("sign_in_blocked"));
        QCOMPARE(
            message,
            QStringLiteral("❌ Password Mismatch!\nThe password you entered is incorrect. Please try again."));
        QCOMPARE(firebaseSignIns(server), signInsBefore);
        QVERIFY(Credentials::instance().staffToken().isEmpty());
    }

    // ---- owner sign-in -----------------------------------------------------------------------

    void ownerRecordIsCreatedThenUpdated() {
        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword, true,
                                  Json{{"email", "desk@vision.test"},
                                       {"role", "user"},
                                       {"shopName", "Vision Optics"},
                                       {"shopContactNumber", "0300-7654321"},
                                       {"shopAddress", "Liberty Market"}});
        shortcuts::prefs().setString(QLatin1String(prefkeys::staffPermissions), QStringLiteral("[]"));
        QVERIFY(Credentials::instance().setStaffToken(QStringLiteral("qrds1.left-behind")));

        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        QVERIFY(waitForHome());
        const auto created = receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users"));
        QCOMPARE(created.size(), 1);
        QCOMPARE(json::dump(created.first()["body"]),
                 QStringLiteral(R"({"id":"%1","email":"owner@shop.test","shopName":"Vision Optics",)"
                                R"("shopContactNumber":"0300-7654321","shopAddress":"Liberty Market",)"
                                R"("lastSignedIn":"2026-12-14T10:30:00.000","accountType":"owner"})")
                     .arg(owner.uid));
        // The owner's ID token is the credential, not a staff token left behind.
        QVERIFY(
            json::text(created.first()["headers"], "Authorization").startsWith(QLatin1String("Bearer ey")));
        QVERIFY(Credentials::instance().staffToken().isEmpty());
        QCOMPARE(shortcuts::storedPref(prefkeys::uid), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::userId), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::ownerId), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::accountType), QStringLiteral("owner"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopEmail), QStringLiteral("desk@vision.test"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopNameSnake), QStringLiteral("Vision Optics"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopAddressSnake), QStringLiteral("Liberty Market"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopContact), QStringLiteral("0300-7654321"));
        QVERIFY(!shortcuts::prefs().contains(QLatin1String(prefkeys::staffPermissions)));
        // The document got the sign-in's merge; the rest of it stays.
        const FirestoreDocument doc =
            QCoro::waitFor(FirestoreClient::instance().getDocument(QStringLiteral("users"), owner.uid));
        QVERIFY(doc.exists);
        QCOMPARE(json::dump(doc.data["version"]), QStringLiteral("1.1"));
        QVERIFY(!json::text(doc.data, "lastSignedIn").isEmpty());
        QCOMPARE(json::text(doc.data, "role"), QStringLiteral("user"));

        // The next sign-in updates the record: no id, no role.
        FirebaseAuth::instance().signOut();
        clock->current = clock->current.addDays(1);
        screen = openSignIn();
        submit(screen, owner.email, owner.password);
        QVERIFY(waitForHome());
        QCOMPARE(receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users")).size(), 1);
        const auto updated =
            receivedRequests(server, QStringLiteral("PUT"), QStringLiteral("/api/users/") + owner.uid);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(json::dump(updated.first()["body"]),
                 QStringLiteral(R"({"email":"desk@vision.test","shopName":"Vision Optics",)"
                                R"("shopContactNumber":"0300-7654321","shopAddress":"Liberty Market",)"
                                R"("lastSignedIn":"2026-12-15T10:30:00.000"})"));
        QCOMPARE(shortcuts::storedPref(prefkeys::accountType), QStringLiteral("owner"));
    }

    // What the owner's record read answers decides: only a fresh answer leads to a write.
    void ownerRecordReadWithoutAFreshAnswer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("answered 404") << "404";
        QTest::newRow("no answer") << "drop";
        QTest::newRow("cached answer without a record") << "cache";
    }
    void ownerRecordReadWithoutAFreshAnswer() {
        QFETCH(QString, kind);
        const auto owner = testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword,
                                                 true, Json{{"shopName", "Vision Optics"}});
        const QString path = QStringLiteral("/api/users/") + owner.uid;
        if (kind == QLatin1String("404")) {
            QVERIFY(fault(server, QStringLiteral("GET"), path, 404, Json{{"message", "Not found"}}));
        } else {
            QVERIFY(fault(server, QStringLiteral("GET"), path, 0, Json(), true));
            if (kind == QLatin1String("cache")) {
                ApiService& api = ApiService::instance();
                api._saveToDiskCache(api._getCacheKey(path, std::nullopt),
                                     Json{{"success", false}, {"message", "User not found"}});
            }
        }
        shortcuts::prefs().setString(QLatin1String(prefkeys::accountType), QStringLiteral("earlier"));
        LogCapture logs;
        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        QVERIFY(waitForHome());
        QVERIFY(logs.containsPrefix(QStringLiteral("⚠️ Non-blocking database registry warning: ")));
        QVERIFY(receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users")).isEmpty());
        QVERIFY(receivedRequests(server, QStringLiteral("PUT"), path).isEmpty());
        QVERIFY(shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).isEmpty());
        QCOMPARE(shortcuts::storedPref(prefkeys::userId), owner.uid);
        QCOMPARE(shortcuts::storedPref(prefkeys::shopNameSnake), QStringLiteral("Vision Optics"));
        QCOMPARE(shortcuts::storedPref(prefkeys::accountType), QStringLiteral("earlier"));
    }

    void ownerDocumentDefaults() {
        const auto owner = testauth::createOwner(server, QStringLiteral("bare@shop.test"), kOwnerPassword);
        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        QVERIFY(waitForHome());
        QCOMPARE(shortcuts::storedPref(prefkeys::shopNameSnake), QStringLiteral("Ridadi Shop"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopAddressSnake), QStringLiteral("Address not found"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopContact), QStringLiteral("N/A"));
        QCOMPARE(shortcuts::storedPref(prefkeys::shopEmail), owner.email);
        auto* snack = window->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        QCOMPARE(snack->text(), trKey("owner_logged_in_success"));
    }

    void unverifiedOwnerGetsANewLinkAndIsSignedOut() {
        const auto owner =
            testauth::createOwner(server, QStringLiteral("late@shop.test"), kOwnerPassword, false);
        QVERIFY(!owner.uid.isEmpty());
        QCOMPARE(mailsTo(server, owner.email, QStringLiteral("VERIFY_EMAIL")), 0);
        SignInScreen* screen = openSignIn();
        submit(screen, owner.email, owner.password);
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("email_not_verified"));
        QVERIFY2(message.contains(owner.email), qPrintable(message));
        QCOMPARE(mailsTo(server, owner.email, QStringLiteral("VERIFY_EMAIL")), 1);
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(FirebaseAuth::instance().currentUser().isNull());
        QVERIFY(shortcuts::prefs().keys().isEmpty());
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
    }

    // With or without enumeration protection, a wrong password and an unknown address read the same.
    // A project id or base URL that names no database is a configuration error, not an owner
    // without a document: sign-in stops with it and stores nothing.
    void missingDatabaseBlocksOwnerSignIn() {
        const auto owner = testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword);
        const QString project = Settings::instance().value(QStringLiteral("firebase_project_id"));
        const QString message = QStringLiteral("The database (default) does not exist for project %1 Please visit "
                                               "https://console.cloud.google.com/datastore/setup?project=%1 to add a "
                                               "Cloud Datastore or Cloud Firestore database.")
                                    .arg(project);
        QVERIFY(fault(server, QStringLiteral("GET"),
                      QStringLiteral("/firestore.googleapis.com/v1/projects/%1/databases/(default)/documents/users/%2")
                          .arg(project, owner.uid),
                      404,
                      Json{{"error", Json{{"code", 404}, {"message", message.toStdString()}, {"status", "NOT_FOUND"}}}}));
        LogCapture logs;
        SignInScreen* screen = openSignIn();
        QVERIFY(signInThroughTheWindow(screen, owner.email, owner.password));
        const auto [title, shown] = takeDialog();
        QCOMPARE(title, trKey("sign_in_blocked"));
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(logs.contains(
            QStringLiteral("Cloud Firestore configuration error (check the project id and base URL): ") + message));
        QVERIFY(receivedRequests(server, QStringLiteral("POST"),
                         QStringLiteral("/firestore.googleapis.com/v1/projects/%1/databases/(default)/documents:commit")
                             .arg(project))
                    .isEmpty());
        QVERIFY(shortcuts::prefs().keys().isEmpty());
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
    }

    void wrongOwnerPasswordShowsTheMappedError_data() {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("email");
        for (const bool protection : {true, false}) {
            const char* way = protection ? "protected" : "unprotected";
            QTest::addRow("%s, wrong password", way) << protection << "owner@shop.test";
            QTest::addRow("%s, unknown address", way) << protection << "nobody@shop.test";
        }
    }
    void wrongOwnerPasswordShowsTheMappedError() {
        QFETCH(bool, protection);
        QFETCH(QString, email);
        QVERIFY(setEnumerationProtection(server, protection));
        testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword);
        SignInScreen* screen = openSignIn();
        QVERIFY(signInThroughTheWindow(screen, email, QStringLiteral("not-the-password")));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, QStringLiteral("Invalid Credentials"));
        QVERIFY(message.startsWith(QLatin1String("The email or password you entered is incorrect.")));
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(shortcuts::prefs().keys().isEmpty());
    }

    // ---- password reset ----------------------------------------------------------------------

    void passwordReset() {
        const auto owner = testauth::createOwner(server, QStringLiteral("owner@shop.test"), kOwnerPassword);
        SignInScreen* screen = openSignIn();
        QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
        ForgotPasswordDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ForgotPasswordDialog>(QStringLiteral("forgotPasswordDialog"))));
        QVERIFY(dialog->emailField()->text().isEmpty());

        // An empty (or blank) field does nothing.
        dialog->emailField()->setText(QStringLiteral("   "));
        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        QTest::qWait(200);
        QVERIFY(dialog->isVisible());
        QCOMPARE(mailsTo(server, owner.email, QStringLiteral("PASSWORD_RESET")), 0);

        dialog->emailField()->setText(QStringLiteral(" owner@shop.test "));
        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("reset_sent"));
        QVERIFY(message.contains(owner.email));
        QVERIFY(!topLevel<ForgotPasswordDialog>(QStringLiteral("forgotPasswordDialog")));
        QCOMPARE(mailsTo(server, owner.email, QStringLiteral("PASSWORD_RESET")), 1);
    }

    // Protected, Firebase does not say whether an address has an account: the notice shows, and
    // nothing is sent.
    void passwordResetOfAnUnknownAddressLooksSent() {
        SignInScreen* screen = openSignIn();
        QVERIFY(askForReset(screen, QStringLiteral("nobody@shop.test")));
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("reset_sent"));
        QVERIFY(message.contains(QLatin1String("nobody@shop.test")));
        QVERIFY(!topLevel<ForgotPasswordDialog>(QStringLiteral("forgotPasswordDialog")));
        QCOMPARE(mailsTo(server, QStringLiteral("nobody@shop.test"), QStringLiteral("PASSWORD_RESET")), 0);
    }

    void passwordResetFailureKeepsTheDialog_data() {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("email");
        QTest::newRow("unprotected, unknown address") << false << "nobody@shop.test";
        QTest::newRow("protected, not an address") << true << "no-at-sign";
        QTest::newRow("unprotected, not an address") << false << "no-at-sign";
    }
    void passwordResetFailureKeepsTheDialog() {
        QFETCH(bool, protection);
        QFETCH(QString, email);
        QVERIFY(setEnumerationProtection(server, protection));
        SignInScreen* screen = openSignIn();
        ForgotPasswordDialog* dialog = askForReset(screen, email);
        QVERIFY(dialog);
        const auto [title, message] = takeDialog();
        QCOMPARE(title, trKey("error"));
        QVERIFY(!message.isEmpty());
        QVERIFY(dialog->isVisible());
        QVERIFY(uiinput::click(dialog->cancelButton()));
        QTRY_VERIFY(!topLevel<ForgotPasswordDialog>(QStringLiteral("forgotPasswordDialog")));
    }

    // ---- sign-up -------------------------------------------------------------------------------

    void signUpChecks_data() {
        QTest::addColumn<QStringList>("texts"); // shop, contact, address, e-mail, password, confirmation
        QTest::addColumn<bool>("terms");
        QTest::addColumn<QStringList>("errors"); // the same six, then the terms line
        const QString none;
        QTest::newRow("all empty") << QStringList{none, none, none, none, none, none} << false
                                   << QStringList{trKey("please_enter_shop_name"),
                                                  trKey("please_enter_contact_number"),
                                                  trKey("please_enter_shop_address"),
                                                  trKey("please_enter_email"),
                                                  trKey("please_enter_password"),
                                                  none,
                                                  trKey("must_accept_terms")};
        QTest::newRow("five characters")
            << QStringList{"Shop", "0300", "Road", "a@b.c", "abcde", "abcde"} << true
            << QStringList{none, none, none, none, trKey("password_min_length"), none, none};
        QTest::newRow("confirmation with a trailing blank")
            << QStringList{"Shop", "0300", "Road", "a@b.c", "abcdef", "abcdef "} << true
            << QStringList{none, none, none, none, none, trKey("passwords_do_not_match"), none};
        QTest::newRow("terms not accepted")
            << QStringList{"Shop", "0300", "Road", "a@b.c", "abcdef", "abcdef"} << false
            << QStringList{none, none, none, none, none, none, trKey("must_accept_terms")};
    }
    void signUpChecks() {
        QFETCH(QStringList, texts);
        QFETCH(bool, terms);
        QFETCH(QStringList, errors);
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamed(QStringLiteral("/sign-up")));
        QVERIFY(screen);
        const QList<authui::FormField*> fields{screen->shopNameField(), screen->contactField(),
                                               screen->addressField(),  screen->emailField(),
                                               screen->passwordField(), screen->confirmField()};
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->setText(texts[i]);
        screen->termsBox()->setChecked(terms);
        QTest::mouseClick(screen->signUpButton(), Qt::LeftButton);
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(fields[i]->error(), errors[i]);
        QCOMPARE(screen->termsError()->isVisible() ? screen->termsError()->text() : QString(), errors[6]);
        QTest::qWait(100);
        QVERIFY(receivedRequests(server, QStringLiteral("POST"),
                         QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp"))
                    .isEmpty());
    }

    void signUpWritesTheWholeDocumentAndReturnsToTheGate() {
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamed(QStringLiteral("/sign-up")));
        screen->shopNameField()->setText(QStringLiteral("   "));
        screen->contactField()->setText(QStringLiteral(" 0300-1112223 "));
        screen->addressField()->setText(QStringLiteral(" Mall Road "));
        screen->emailField()->setText(QStringLiteral(" new@shop.test "));
        screen->passwordField()->setText(QStringLiteral(" pass12 "));
        screen->confirmField()->setText(QStringLiteral(" pass12 "));
        screen->termsBox()->setChecked(true);
        QTest::mouseClick(screen->signUpButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(nav->routeNames() == QStringList{QStringLiteral("/")}, 15000);
        QVERIFY(!nav->canPop());
        // The new address is not verified: the gate shows the sign-in screen.
        QTRY_VERIFY(nav->topScreen()->findChild<SignInScreen*>());
        QCOMPARE(mailsTo(server, QStringLiteral("new@shop.test"), QStringLiteral("VERIFY_EMAIL")), 1);

        // Signed up with the trimmed password (measured with its blanks).
        const AuthResult again = QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(
            QStringLiteral("new@shop.test"), QStringLiteral("pass12")));
        QVERIFY(again.ok());
        const FirestoreDocument doc =
            QCoro::waitFor(FirestoreClient::instance().getDocument(QStringLiteral("users"), again.user.uid));
        QVERIFY(doc.exists);
        // Read back by name (Firestore keeps no field order); sent in the order of the owner document.
        const Json expected = Json::parse(R"({"email":"new@shop.test","role":"user","shopName":"",)"
                                          R"("shopContactNumber":"0300-1112223","shopAddress":"Mall Road"})");
        QCOMPARE(doc.data.size(), expected.size() + 1);
        for (const auto& [key, value] : expected.items())
            QCOMPARE(json::text(doc.data, key.c_str()), QString::fromStdString(value.get<std::string>()));
        QVERIFY(!json::text(doc.data, "createdAt").isEmpty());
        const QList<Json> commits = receivedRequests(
            server, QStringLiteral("POST"),
            QStringLiteral("/firestore.googleapis.com/v1/projects/%1/databases/(default)/documents:commit")
                .arg(Settings::instance().value(QStringLiteral("firebase_project_id"))));
        QCOMPARE(commits.size(), 1);
        QStringList sentOrder;
        for (const auto& item : commits.first()["body"]["writes"][0]["update"]["fields"].items())
            sentOrder << QString::fromStdString(item.key());
        QCOMPARE(sentOrder, (QStringList{"email", "role", "shopName", "shopContactNumber", "shopAddress"}));
        QVERIFY(receivedRequests(server, QStringLiteral("POST"), QStringLiteral("/api/users")).isEmpty());
        QVERIFY(shortcuts::prefs().keys().isEmpty());
    }

    void signUpWithAnAddressInUse() {
        testauth::createOwner(server, QStringLiteral("taken@shop.test"), kOwnerPassword);
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamed(QStringLiteral("/sign-up")));
        screen->shopNameField()->setText(QStringLiteral("Shop"));
        screen->contactField()->setText(QStringLiteral("0300"));
        screen->addressField()->setText(QStringLiteral("Road"));
        screen->emailField()->setText(QStringLiteral("taken@shop.test"));
        screen->passwordField()->setText(QStringLiteral("abcdef"));
        screen->confirmField()->setText(QStringLiteral("abcdef"));
        screen->termsBox()->setChecked(true);
        QSignalSpy finished(screen, &SignUpScreen::signUpFinished);
        QTest::mouseClick(screen->signUpButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        auto* snack = window->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        QVERIFY2(snack->text().contains(QLatin1String("already in use")), qPrintable(snack->text()));
        QCOMPARE(screen->emailField()->text(), QStringLiteral("taken@shop.test"));
        QCOMPARE(screen->passwordField()->text(), QStringLiteral("abcdef"));
        QVERIFY(!screen->isLoading());
        QCOMPARE(nav->topScreen(), screen);
    }

    // Firebase's own words reach the snack bar, detail included.
    void signUpRefusedWithFirebasesDetail_data() {
        QTest::addColumn<QString>("serverMessage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("weak password") << "WEAK_PASSWORD : Password should be at least 8 characters"
                                       << "Password should be at least 8 characters";
        QTest::newRow("password policy")
            << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS : Missing password requirements: [Password must contain a numeric "
               "character]"
            << "Missing password requirements: [Password must contain a numeric character]";
        QTest::newRow("password policy without detail") << "PASSWORD_DOES_NOT_MEET_REQUIREMENTS"
                                                        << "The password does not meet the requirements.";
    }
    void signUpRefusedWithFirebasesDetail() {
        QFETCH(QString, serverMessage);
        QFETCH(QString, shown);
        QVERIFY(fault(server, QStringLiteral("POST"), QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp"),
                      400,
                      Json{{"error", Json{{"code", 400}, {"message", serverMessage.toStdString()},
                                          {"status", "INVALID_ARGUMENT"}}}}));
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamed(QStringLiteral("/sign-up")));
        flushDeletes();
        const std::pair<authui::FormField*, QString> typed[] = {
            {screen->shopNameField(), QStringLiteral("Shop")},
            {screen->contactField(), QStringLiteral("0300")},
            {screen->addressField(), QStringLiteral("Road")},
            {screen->emailField(), QStringLiteral("policy@shop.test")},
            {screen->passwordField(), QStringLiteral("abcdefg")},
            {screen->confirmField(), QStringLiteral("abcdefg")},
        };
        for (const auto& [field, text] : typed) QVERIFY(uiinput::typeInto(field->edit(), text));
        QVERIFY(uiinput::click(screen->termsBox(), QPoint(6, screen->termsBox()->height() / 2)));
        QVERIFY(screen->termsBox()->isChecked());
        QSignalSpy finished(screen, &SignUpScreen::signUpFinished);
        QVERIFY(uiinput::click(screen->signUpButton()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        auto* snack = window->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        QCOMPARE(snack->text(), shown);
        QCOMPARE(nav->topScreen(), screen);
    }

    void termsAndBackKeepTheForm() {
        auto* screen = qobject_cast<SignUpScreen*>(nav->pushNamed(QStringLiteral("/sign-up")));
        screen->shopNameField()->setText(QStringLiteral("Vision"));
        screen->passwordField()->setText(QStringLiteral("abcdef"));
        screen->termsBox()->setChecked(true);
        QTest::mouseClick(screen->termsLink(), Qt::LeftButton);
        auto* terms = qobject_cast<TermsAndConditionsScreen*>(nav->topScreen());
        QVERIFY(terms);
        terms->goBack();
        QCOMPARE(nav->topScreen(), screen);
        QCOMPARE(screen->shopNameField()->text(), QStringLiteral("Vision"));
        QCOMPARE(screen->passwordField()->text(), QStringLiteral("abcdef"));
        QVERIFY(screen->termsBox()->isChecked());
        QVERIFY(screen->termsAccepted());
    }

    void signInAndSignUpLeadToEachOther() {
        SignInScreen* screen = openSignIn();
        QTest::mouseClick(screen->openNewAccountButton(), Qt::LeftButton);
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-up")});
        auto* signUp = qobject_cast<SignUpScreen*>(nav->topScreen());
        QVERIFY(signUp);
        QTest::mouseClick(signUp->signInLink(), Qt::LeftButton);
        QCOMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
    }
};

QRD_TEST_MAIN(TestSignIn)
#include "test_sign_in.moc"
