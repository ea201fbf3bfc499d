// The session gate in the application root: a stored session resumes at once, otherwise the
// Firebase sign-in state decides; a refused staff session ends wherever the user is.
#include "core/api_service.h"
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
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/log_capture.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "services/currency_provider.h"
#include "ui/app_root.h"
#include "ui/platform/first_frame_probe.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/auth_wrapper.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/sign_in_screen.h"

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

void put(const char* key, const QString& value) {
    shortcuts::prefs().setString(QLatin1String(key), value);
}

void storeStaffSession() {
    put(prefkeys::uid, QStringLiteral("staff-1"));
    put(prefkeys::userId, QStringLiteral("owner-1"));
    put(prefkeys::ownerId, QStringLiteral("owner-1"));
    put(prefkeys::accountType, QStringLiteral("staff"));
    put(prefkeys::staffPermissions, QStringLiteral(R"({"POS":true})"));
    put(prefkeys::shopName, QStringLiteral("Vision Hub"));
}

int requestsTo(TestServer& server, const QString& prefix) {
    int n = 0;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path").startsWith(prefix)) ++n;
    return n;
}

AuthWrapper* gateOf(QuorvelRidazuApp& root) {
    return qobject_cast<AuthWrapper*>(root.navigator()->topScreen());
}

} // namespace

class TestSessionGate : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }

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
        AppFixture::resetTimeouts();
        fx->setBackend(server.baseUrl());
        testauth::pointFirebaseAt(server.baseUrl());
        Settings::instance().set(
            QStringLiteral("update_manifest_url"),
            QStringLiteral("http://127.0.0.1:%1/updates/version.json").arg(closedPort()));
        QTRY_VERIFY(FirebaseAuth::instance().initialStateSent());
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        flushDeletes();
    }
    void cleanupTestCase() {
        FirebaseAuth::instance().signOut();
        fx.reset();
    }

    void firstRunShowsSignInWithoutSetUp() {
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        QVERIFY(gate);
        QTRY_COMPARE(gate->view(), AuthWrapper::View::SignIn);
        QVERIFY(qobject_cast<SignInScreen*>(gate->shown()));
        QVERIFY(!gate->setUpRunning());
        QTest::qWait(100);
        QCOMPARE(requestsTo(server, QStringLiteral("/api/users")), 0);
    }

    void storedStaffSessionResumesAtOnceOffline() {
        storeStaffSession();
        ApiService& api = ApiService::instance();
        api._saveToDiskCache(api._getCacheKey(QStringLiteral("/api/users/staff-1"), std::nullopt),
                             Json{{"id", "staff-1"}, {"account_type", "staff"}, {"branch_id", "owner-1"}});
        goOffline();
        LogCapture logs;
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        // Without waiting for Firebase: the set-up view right away.
        QCOMPARE(gate->view(), AuthWrapper::View::SettingUp);
        QVERIFY(gate->localSession());
        auto* text = gate->shown()->findChild<QLabel*>(QStringLiteral("gateProgressText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Setting up your shop workspace safely..."));
        QVERIFY(
            logs.contains(QStringLiteral("🚀 Session Recovery: Local Session Detected (staff / staff-1).")));

        QTRY_COMPARE_WITH_TIMEOUT(gate->view(), AuthWrapper::View::Home, 10000);
        auto* home = qobject_cast<HomeScreen*>(gate->shown());
        QVERIFY(home);
        QCOMPARE(home->role(), QStringLiteral("staff"));
        QCOMPARE(shortcuts::storedPref(prefkeys::userId), QStringLiteral("owner-1"));
        QCOMPARE(shortcuts::storedPref(prefkeys::ownerId), QStringLiteral("owner-1"));
    }

    // A shown gate's set-up sends nothing before the window's first frame (the set-up view), and
    // goes on right after it.
    void storedSessionWaitsForTheFirstFrame() {
        storeStaffSession();
        const int before = requestsTo(server, QStringLiteral("/"));
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        QCOMPARE(gate->view(), AuthWrapper::View::SettingUp);
        root.resize(900, 600);
        root.winId();
        int inFlight = -1;
        int reached = -1;
        FirstFrame::after(
            &root,
            [&] {
                inFlight = int(ApiService::instance().findChildren<QNetworkReply*>().size());
                reached = requestsTo(server, QStringLiteral("/")) - before;
            },
            true);
        root.show();
        QTRY_VERIFY(inFlight >= 0);
        QCOMPARE(inFlight, 0);
        QCOMPARE(reached, 0);
        // This backend knows no staff-1: the set-up asks for it, is refused, and ends the session.
        QTRY_VERIFY(requestsTo(server, QStringLiteral("/api/users/staff-1")) >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(gate->view(), AuthWrapper::View::SignIn, 10000);
    }

    void unverifiedUserSeesSignIn() {
        testauth::createOwner(server, QStringLiteral("late@shop.test"), QStringLiteral("secret-1"), false);
        QVERIFY(QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(
                                   QStringLiteral("late@shop.test"), QStringLiteral("secret-1")))
                    .ok());
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        QTRY_COMPARE(gate->view(), AuthWrapper::View::SignIn);
        QVERIFY(!gate->setUpRunning());
        QTest::qWait(100);
        QCOMPARE(requestsTo(server, QStringLiteral("/api/users")), 0);
    }

    // A verified user gets set-up once per user id; the same user signing in again starts none.
    void verifiedOwnerIsSetUpOncePerUser() {
        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"), true,
                                  Json{{"shopName", "Vision Optics"}});
        QVERIFY(
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password))
                .ok());
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        QTRY_COMPARE_WITH_TIMEOUT(gate->view(), AuthWrapper::View::Home, 10000);
        QCOMPARE(gate->lastUserId(), owner.uid);
        QCOMPARE(qobject_cast<HomeScreen*>(gate->shown())->shopName(), QStringLiteral("Vision Optics"));
        QCOMPARE(shortcuts::storedPref(prefkeys::uid), owner.uid);
        const int reads = requestsTo(server, QStringLiteral("/api/users/"));
        QVERIFY(
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password))
                .ok());
        QTest::qWait(300);
        QCOMPARE(gate->view(), AuthWrapper::View::Home);
        QCOMPARE(requestsTo(server, QStringLiteral("/api/users/")), reads);

        // Signing out drops the set-up: the sign-in screen.
        FirebaseAuth::instance().signOut();
        QTRY_COMPARE(gate->view(), AuthWrapper::View::SignIn);
        QVERIFY(gate->lastUserId().isEmpty());
    }

    // A stored staff session whose account is gone ends; from then on the gate follows Firebase.
    void goneStaffAccountShowsSignIn() {
        storeStaffSession();
        QVERIFY(Credentials::instance().setStaffToken(QStringLiteral("qrds1.stale")));
        int st = 0;
        server.control(
            "POST", QStringLiteral("faults"),
            R"({"method":"GET","path":"/api/users/staff-1","status":200,"body":{"success":false,"message":"User not found"}})",
            &st);
        QCOMPARE(st, 200);
        QuorvelRidazuApp root;
        AuthWrapper* gate = gateOf(root);
        QCOMPARE(gate->view(), AuthWrapper::View::SettingUp);
        QTRY_COMPARE_WITH_TIMEOUT(gate->view(), AuthWrapper::View::SignIn, 10000);
        QTRY_VERIFY(!gate->localSession());
        QVERIFY(!shortcuts::prefs().contains(QLatin1String(prefkeys::uid)));
        QVERIFY(!shortcuts::prefs().contains(QLatin1String(prefkeys::userId)));
        QVERIFY(Credentials::instance().staffToken().isEmpty());
    }

    // The backend refuses the staff credential later on: sign-in, with the write queue kept.
    void refusedStaffSessionEndsWhereverTheUserIs() {
        storeStaffSession();
        QVERIFY(Credentials::instance().setStaffToken(QStringLiteral("qrds1.expired")));
        const QString entry =
            ApiService::queueEntryText(QStringLiteral("/api/sales"), QStringLiteral("POST"),
                                       Json{{"user_id", "owner-1"}}, 1, QStringLiteral("k-1"));
        QVERIFY(shortcuts::prefs().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue), entry) == 1);
        goOffline();
        QuorvelRidazuApp root;
        root.navigator()->pushNamed(QStringLiteral("/home"));
        emit ApiService::instance().sessionRejected(QStringLiteral("/api/sales"));
        QCOMPARE(root.navigator()->routeNames(), QStringList{QStringLiteral("/sign-in")});
        for (const char* key : {prefkeys::uid, prefkeys::userId, prefkeys::ownerId, prefkeys::accountType,
                                prefkeys::staffPermissions, prefkeys::shopName})
            QVERIFY2(!shortcuts::prefs().contains(QLatin1String(key)), key);
        QVERIFY(Credentials::instance().staffToken().isEmpty());
        QCOMPARE(shortcuts::prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList{entry});
    }

    void refusalOfAnOwnerIsLeftToFirebase() {
        put(prefkeys::uid, QStringLiteral("owner-1"));
        put(prefkeys::accountType, QStringLiteral("owner"));
        goOffline();
        QuorvelRidazuApp root;
        emit ApiService::instance().sessionRejected(QStringLiteral("/api/sales"));
        QCOMPARE(root.navigator()->routeNames(), QStringList{QStringLiteral("/")});
        QCOMPARE(shortcuts::storedPref(prefkeys::uid), QStringLiteral("owner-1"));
    }

    // The whole way through: the owner signs in (its record is made), sets the shop's currency and
    // creates a staff account; the staff member signs in on the gate's sign-in screen and sees
    // that currency, and logs out; a second owner with another currency signs in in the same run.
    void ownerThenStaffThroughTheGate() {
        // A second shop, with a currency of its own on its record.
        const auto second =
            testauth::createOwner(server, QStringLiteral("gulf@shop.test"), QStringLiteral("secret-2"), true,
                                  Json{{"shopName", "Gulf Optics"}});
        QVERIFY(QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(second.email, second.password))
                    .ok());
        QVERIFY(QCoro::waitFor(ApiService::instance().post(QStringLiteral("/api/users"),
                                                           Json{{"id", second.uid.toStdString()},
                                                                {"accountType", "owner"},
                                                                {"shopName", "Gulf Optics"},
                                                                {"currency", "SAR"}}))
                    .ok());
        FirebaseAuth::instance().signOut();
        shortcuts::prefs().clear();

        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"), true,
                                  Json{{"shopName", "Vision Optics"}, {"shopAddress", "Mall Road"}});
        QuorvelRidazuApp root;
        root.resize(1200, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        Navigator* nav = root.navigator();
        AuthWrapper* gate = gateOf(root);
        QTRY_COMPARE(gate->view(), AuthWrapper::View::SignIn);
        const auto signInThroughTheScreen = [&](SignInScreen* screen, const QString& email, const QString& password) {
            QVERIFY(uiinput::typeInto(screen->emailField()->edit(), email));
            QVERIFY(uiinput::typeInto(screen->passwordField()->edit(), password));
            QVERIFY(uiinput::click(screen->signInButton()));
        };
        signInThroughTheScreen(qobject_cast<SignInScreen*>(gate->shown()), owner.email, owner.password);
        // The verified user's sign-in event makes the gate set the session up itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            nav->topScreen()->findChild<HomeScreen*>() || qobject_cast<HomeScreen*>(nav->topScreen()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(shortcuts::storedPref(prefkeys::accountType), QStringLiteral("owner"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server, QStringLiteral("/api/users")) > 0, 5000);
        QVERIFY(QCoro::waitFor(CurrencyService::saveCurrency(QStringLiteral("971"), QStringLiteral("AED"), owner.uid))
                    .ok());

        const QString staffId = testauth::createStaff(
            owner, Json{{"shopName", "Khalid"},
                        {"email", "khalid@shop.test"},
                        {"shopContactNumber", "0311"},
                        {"subscription", R"({"permissions":{"POS":true,"Dashboard":true}})"},
                        {"password", "Kh4lid-pass"}});
        QVERIFY(!staffId.isEmpty());

        // The owner logs out; the staff member signs in on the same machine.
        shortcuts::prefs().clear();
        FirebaseAuth::instance().signOut();
        nav->pushNamedAndRemoveAll(QStringLiteral("/"));
        flushDeletes();
        gate = qobject_cast<AuthWrapper*>(nav->topScreen());
        QVERIFY(gate);
        QTRY_COMPARE(gate->view(), AuthWrapper::View::SignIn);
        signInThroughTheScreen(qobject_cast<SignInScreen*>(gate->shown()), QStringLiteral("khalid@shop.test"),
                               QStringLiteral("Kh4lid-pass"));
        QTRY_COMPARE_WITH_TIMEOUT(nav->routeNames(), QStringList{QStringLiteral("/home")}, 15000);
        auto* home = qobject_cast<HomeScreen*>(nav->topScreen());
        QVERIFY(home);
        QCOMPARE(home->role(), QStringLiteral("staff"));
        QList<int> menu;
        for (const auto& e : home->menu())
            menu << e.id;
        QCOMPARE(menu, (QList<int>{0, 4}));
        QCOMPARE(shortcuts::storedPref(prefkeys::userId), owner.uid);
        QVERIFY(!Credentials::instance().staffToken().isEmpty());
        // The staff member works with the shop's money.
        QCOMPARE(CurrencyProvider::instance().currency(), QStringLiteral("AED"));
        QCOMPARE(shortcuts::storedPref(prefkeys::currency), QStringLiteral("AED"));

        // Logout ends the staff session's credential too, and the shop's currency with it.
        const auto logOut = [&](HomeScreen* frame) {
            QVERIFY(QTest::qWaitForWindowExposed(&root));
            QVERIFY(uiinput::click(frame->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton"))));
            QDialog* dialog = nullptr;
            QTRY_VERIFY([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("logoutDialog") && w->isVisible())
                        dialog = qobject_cast<QDialog*>(w);
                return dialog != nullptr;
            }());
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(uiinput::click(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))));
            QTRY_COMPARE(nav->routeNames(), QStringList{QStringLiteral("/sign-in")});
        };
        logOut(home);
        QVERIFY(Credentials::instance().staffToken().isEmpty());
        QVERIFY(shortcuts::prefs().keys().isEmpty());
        QCOMPARE(CurrencyProvider::instance().currency(), CurrencyProvider::defaultSymbol());

        // The next shop signed in during this run shows its own symbol.
        flushDeletes();
        auto* signIn = qobject_cast<SignInScreen*>(nav->topScreen());
        QVERIFY(signIn);
        signInThroughTheScreen(signIn, second.email, second.password);
        QTRY_COMPARE_WITH_TIMEOUT(nav->routeNames(), QStringList{QStringLiteral("/home")}, 15000);
        QCOMPARE(shortcuts::storedPref(prefkeys::userId), second.uid);
        QCOMPARE(CurrencyProvider::instance().currency(), QStringLiteral("SAR"));
    }
};

QRD_TEST_MAIN(TestSessionGate)
#include "test_session_gate.moc"
