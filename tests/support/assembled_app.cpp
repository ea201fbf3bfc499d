/*
 * Runs the application inside a test against a local test server. Set-up starts the server, lays
 * the fixture, makes the accounts, builds the window and signs in through the screen's own fields.
 * A failed step leaves its reason in m_error and throws nothing, so a test has to ask ready()
 * first. Screens are looked up anew at each call, since a switch replaces them, and are worked
 * with clicks and keys once the layouts have settled. The free functions at the end join these
 * calls into longer steps, such as an order form opened or a queue synchronised.
 */
#include "support/assembled_app.h"

#include "core/api_service.h"
#include "core/credentials.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "services/customer_form_state.h"
#include "support/request_log.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "ui/app_root.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/language_selector_dropdown.h"
#include <QAbstractItemView>
#include <QComboBox>

#include <QCoroTask>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// processEvents() alone does not carry out a deleteLater() made at the same event loop level, so
// those events are sent by hand first. The second call handles whatever the deletions posted.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Whether w is shown by the window `top` or by one of its dialogs.
bool belongsTo(QWidget* w, QWidget* top) {
    // Climbs from window to window: from the widget's own top level to the top level of that
    // window's parent, and so on. A dialog opened from another dialog is therefore found to belong
    // to the main window as well.
    QWidget* t = uiinput::topLevelOf(w);
    for (QWidget* p = t; p; p = p->parentWidget() ? uiinput::topLevelOf(p->parentWidget()) : nullptr)
        if (p == top) return true;
    return false;
}

} // namespace

AssembledApp::AssembledApp() : AssembledApp(Options{}) {}

// Does not throw. A set-up that failed without a reason of its own gets a general one, so an empty
// m_error means that the set-up went through.
AssembledApp::AssembledApp(const Options& options) {
    if (!setUp(options) && m_error.isEmpty()) m_error = QStringLiteral("set-up failed");
    if (!m_error.isEmpty()) qWarning("AssembledApp: %s", qPrintable(m_error));
}

// The window goes first, so no screen is left to react to the sign-out. The fixture goes after the
// credentials are cleared, and the server stops last, when nothing of the application needs it any
// more.
AssembledApp::~AssembledApp() {
    // Windows with a parent are left out because their parent deletes them. The deletions take
    // place in flushDeletes() below, not within this loop.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != m_window.get() && w->isWindow() && !w->parent()) w->deleteLater();
    m_window.reset();
    flushDeletes();
    FirebaseAuth::instance().signOut();
    signOutCredentials();
    Credentials::instance().clearStaffToken();
    flushDeletes();
    m_fixture.reset();
    m_server.stop();
}

// The order matters: the server gives the address that the settings need, the accounts need the
// server, and a stored session must be written before the window is built. Each failure stops the
// set-up with its reason.
bool AssembledApp::setUp(const Options& options) {
    qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
    // The backend keeps its database in a file, so that it can be stopped and started again.
    const QString db = m_backendDir.filePath(QStringLiteral("backend.sqlite"));
    // The comma expression stores the reason and then returns false. The same form is used for the
    // other failures in this function.
    if (!m_server.start({QStringLiteral("--db"), db})) return m_error = QStringLiteral("the backend did not start"), false;

    // The fixture's constructor resets the seams and switches to an empty preferences store, so
    // what is set for this test has to come after it.
    m_fixture = std::make_unique<AppFixture>();
    m_fixture->setBackend(m_server.baseUrl());
    testauth::pointFirebaseAt(m_server.baseUrl());
    // Nothing answers the update check: it only logs.
    Settings::instance().set(QStringLiteral("update_manifest_url"),
                             QStringLiteral("http://127.0.0.1:%1/updates/version.json").arg(closedPort()));
    QString error;
    if (!Localization::instance().init(Localization::defaultTablesDir(), options.language, &error))
        return m_error = QStringLiteral("translations: ") + error, false;
    // What runApplication's initFirebase does: the owner's ID token goes with every request.
    FirebaseAuth::instance().signOut();
    installFirebaseCredentials(FirebaseAuth::instance());

    QString email, password;
    // Without a sign-in no account is made either: making one takes the network module.
    if (options.signIn) {
        // The owner comes before any staff, since the staff account is created in the owner's
        // name. Its email and password are also kept for logOutAndSignInAgain.
        m_owner = testauth::createOwner(m_server, QStringLiteral("owner@shop.test"), QStringLiteral("owner-pass-1"), true,
                                        Json{{"shopName", options.shopName.toStdString()},
                                             {"shopAddress", "12 Mall Road"},
                                             {"shopContactNumber", "03001112223"}});
        if (m_owner.uid.isEmpty()) return m_error = QStringLiteral("the owner account was not created"), false;
        email = m_owner.email;
        password = m_owner.password;
        if (options.role == Role::Staff) {
            // Permissions that are missing or empty are replaced by a set with six entries
            // allowed. To test a member of staff without rights, name the entries and set them to
            // false.
            Json permissions = options.staffPermissions;
            if (!permissions.is_object() || permissions.empty())
                permissions = Json{{"Dashboard", true}, {"Add Customer", true}, {"Search Customer", true},
                                   {"Repairing", true}, {"POS", true}, {"Stock Control", true}};
            email = QStringLiteral("staff@shop.test");
            password = QStringLiteral("staff-pass-1");
            const QString staffId = testauth::createStaff(
                m_owner, Json{{"shopName", "Khalid"},
                              {"email", email.toStdString()},
                              {"shopContactNumber", "0311"},
                              {"subscription", json::dump(Json{{"permissions", permissions}}).toStdString()},
                              {"password", password.toStdString()}});
            if (staffId.isEmpty()) return m_error = QStringLiteral("the staff account was not created"), false;
        }
    }

    // Used only without a sign-in. Each value is stored as text before the window exists, so that
    // start-up finds the session as a later run of the program would.
    if (!options.signIn && options.storedSession.is_object())
        for (const auto& [key, value] : options.storedSession.items())
            if (!Preferences::instance().setString(QString::fromStdString(key), json::valueText(value)))
                return m_error = QStringLiteral("the stored session could not be written"), false;

    // The window as start-up assembles it; then the seams that leave the application.
    m_window = assembleApplicationWindow();
    auto d = std::make_unique<FakeDialogs>();
    // The plain pointers are kept for the tests to read, while the seams own the objects. They are
    // valid only until the seams are reset, at the latest in the fixture's destructor.
    fileDialogs = d.get();
    seams::setDialogs(std::move(d));
    auto p = std::make_unique<RecordingPrint>();
    printer = p.get();
    seams::setPrintService(std::move(p));
    auto l = std::make_unique<RecordingLauncher>();
    launcher = l.get();
    seams::setLauncher(std::move(l));

    m_window->resize(options.size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) return m_error = QStringLiteral("the window was not exposed"), false;
    // An empty object counts as no stored session: the set-up then goes on to wait for the sign-in
    // screen.
    if (!options.signIn && options.storedSession.is_object() && !options.storedSession.empty()) {
        // The frame counts as ready when it is visible, holds a screen and is not in the middle of
        // a switch. The same three conditions are used after a sign-in.
        if (!waitFor([this] { return home() && home()->contentScreen() && !home()->isSwitching(); }, 20000))
            return m_error = QStringLiteral("the stored session did not come to the home frame"), false;
        return true;
    }
    if (!options.signIn) {
        if (!waitFor([this] { return find<SignInScreen>() != nullptr; })) return m_error = QStringLiteral("no sign-in screen"), false;
        return true;
    }
    if (!signInThroughTheScreen(email, password)) return false;
    if (!waitFor([this] { return home() && home()->contentScreen() && !home()->isSwitching(); }, 20000))
        return m_error = QStringLiteral("the home frame did not come after the sign-in"), false;
    return true;
}

// Returns as soon as the button is clicked, not when the sign-in is done. Callers wait for the
// home frame themselves.
bool AssembledApp::signInThroughTheScreen(const QString& email, const QString& password) {
    SignInScreen* screen = nullptr;
    if (!waitFor([&] { return (screen = find<SignInScreen>()) != nullptr; }))
        return m_error = QStringLiteral("no sign-in screen"), false;
    // The steps run from left to right and stop at the first that fails, so the button is not
    // clicked with a field left empty.
    if (!uiinput::typeInto(screen->emailField()->edit(), email) ||
        !uiinput::typeInto(screen->passwordField()->edit(), password) || !uiinput::click(screen->signInButton()))
        return m_error = QStringLiteral("the sign-in screen could not be filled in"), false;
    return true;
}

// Signs in again with the owner's email and password, which exist only if the set-up made the
// accounts. Reasons for a failure go to the log and leave m_error alone.
bool AssembledApp::logOutAndSignInAgain() {
    const auto fail = [](const char* why) {
        qWarning("logOutAndSignInAgain: %s", why);
        return false;
    };
    auto* power = home() ? home()->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton")) : nullptr;
    if (!power || !click(power)) return fail("the power button takes no click");
    QPushButton* confirm = nullptr;
    // The question appears some time after the click, so its button is looked for until it is
    // shown.
    if (!waitFor([&] {
            for (QPushButton* b : shown<QPushButton>(QStringLiteral("logoutConfirm"))) confirm = b;
            return confirm != nullptr;
        }))
        return fail("no logout question");
    if (!uiinput::click(confirm)) return fail("the logout question takes no click");
    // Waits for the old frame to be gone as well as for the sign-in screen. Otherwise the wait
    // after the new sign-in could be met by the frame of the old session.
    if (!waitFor([this] { return find<SignInScreen>() != nullptr && !home(); }, 20000)) return fail("no sign-in screen after logout");
    const QString email = m_owner.email, password = m_owner.password;
    if (!signInThroughTheScreen(email, password)) return fail("the sign-in screen could not be filled in");
    if (!waitFor([this] { return home() && home()->contentScreen() && !home()->isSwitching(); }, 20000))
        return fail("the home frame did not come after the sign-in");
    return true;
}

MainWindow* AssembledApp::window() const { return m_window.get(); }

FakeConnectivity* AssembledApp::connectivity() const { return m_fixture ? m_fixture->connectivity : nullptr; }

QuorvelRidazuApp* AssembledApp::root() const {
    return m_window ? qobject_cast<QuorvelRidazuApp*>(m_window->centralWidget()) : nullptr;
}

Navigator* AssembledApp::navigator() const { return root() ? root()->navigator() : nullptr; }

QWidget* AssembledApp::topScreen() const { return navigator() ? navigator()->topScreen() : nullptr; }

// Searched anew at each call, and only a visible frame counts, since one that is being replaced
// may still be a child of the window. Null while the sign-in screen is up, which the accessors
// built on it pass on.
HomeScreen* AssembledApp::home() const {
    if (!m_window) return nullptr;
    for (HomeScreen* h : m_window->findChildren<HomeScreen*>())
        if (h->isVisible()) return h;
    return nullptr;
}

GlobalZoomWrapper* AssembledApp::zoom() const { return home() ? home()->zoom() : nullptr; }

QWidget* AssembledApp::entryScreen() const { return home() ? home()->contentScreen() : nullptr; }

QWidget* AssembledApp::menuRow(int id) const {
    HomeScreen* h = home();
    if (!h) return nullptr;
    // Rows of an earlier build of the side bar wait for their deletion hidden.
    for (QWidget* row : h->sidebar()->findChildren<QWidget*>(QStringLiteral("menuItem_%1").arg(id)))
        if (row->isVisible()) return row;
    return nullptr;
}

// Gives the entry's screen, or null with a warning. An entry already shown is not clicked again,
// but its screen is still waited for.
QWidget* AssembledApp::openMenuEntry(int id) {
    HomeScreen* h = home();
    if (!h) {
        qWarning("openMenuEntry(%d): no home frame is shown", id);
        return nullptr;
    }
    if (h->shownNumber() != id) {
        QWidget* row = menuRow(id);
        if (!row) {
            qWarning("openMenuEntry(%d): the menu has no such entry", id);
            return nullptr;
        }
        if (!uiinput::click(row)) return nullptr;
    }
    // The comparison comes first on purpose: if the frame is replaced during the wait, h may point
    // to a deleted object, and the later conditions are then not evaluated.
    if (!waitFor([&] { return home() == h && !h->isSwitching() && h->shownNumber() == id && h->contentScreen(); })) {
        qWarning("openMenuEntry(%d): the entry's screen did not come", id);
        return nullptr;
    }
    flushDeletes(); // the screen and side bar of the earlier build
    return h->contentScreen();
}

namespace {

// Lays out what waits for it, so that positions read next are the ones drawn.
void settleLayouts() {
    // Layout changes are only posted as events. Until those are handled, a widget still reports
    // its old position, and a click worked out from it would land elsewhere.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

} // namespace

void AssembledApp::bringIntoView(QWidget* w) {
    // A screen may replace the widget while the layouts settle (figures made anew after a load).
    const QPointer<QWidget> target(w);
    if (!target) return;
    settleLayouts();
    // Settling runs events, which may delete the widget. The QPointer is null then, while the
    // plain pointer would dangle.
    if (!target) return;
    // Goes through every parent from the inside out, because a scroll area may lie within another
    // and each has to move. A margin of 8 pixels is left around the widget.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 8, 8);
    settleLayouts();
}

// Brings one point of the widget into view. A widget larger than the visible area cannot be shown
// whole, and the other form might then leave the wanted point outside.
void AssembledApp::bringIntoView(QWidget* w, QPoint local) {
    const QPointer<QWidget> target(w);
    if (!target) return;
    settleLayouts();
    if (!target) return;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(w)) {
            const QPoint at = w->mapTo(area->widget(), local);
            area->ensureVisible(at.x(), at.y(), 40, 40);
        }
    settleLayouts();
}

// A missing control is a failure with a warning, not a crash, so the result of a search can be
// passed in directly.
bool AssembledApp::click(QWidget* w, QPoint local) {
    if (!w) {
        qWarning("AssembledApp::click: no control");
        return false;
    }
    bringIntoView(w);
    return uiinput::click(w, local);
}

bool AssembledApp::typeInto(QWidget* field, const QString& text, bool replace) {
    if (!field) {
        qWarning("AssembledApp::typeInto: no field");
        return false;
    }
    bringIntoView(field);
    return uiinput::typeInto(field, text, replace);
}

// Presses Ctrl and = once for each step up, Ctrl and - for each step down: -2 presses minus twice,
// and 0 presses nothing.
void AssembledApp::zoomBy(int steps) {
    for (int i = 0; i < qAbs(steps); ++i)
        uiinput::keyClick(m_window.get(), steps > 0 ? Qt::Key_Equal : Qt::Key_Minus, Qt::ControlModifier);
    settleLayouts();
}

double AssembledApp::zoomFactor() const { return zoom() ? zoom()->factor() : 0.0; }

// An unchanged size returns at once. Otherwise the window system has to grant the size, so false
// means that it did not do so within the waiting time.
bool AssembledApp::resizeWindow(QSize size) {
    if (m_window->size() == size) return true;
    m_window->resize(size);
    const bool resized = waitFor([&] { return m_window->size() == size; });
    settleLayouts();
    return resized;
}

QWidget* AssembledApp::openDialog() const {
    QWidget* newest = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible() || w == m_window.get()) continue;
        // A dialog comes in two forms: a window of its own, where Sheet is the macOS kind, or a
        // QDialog embedded in another widget. The embedded kind counts only if it lies in this
        // application's window.
        const bool dialogWindow = w->isWindow() && (w->windowType() == Qt::Dialog || w->windowType() == Qt::Sheet);
        const bool embedded = !w->isWindow() && qobject_cast<QDialog*>(w);
        if (!dialogWindow && !embedded) continue;
        if (!belongsTo(w, m_window.get()) && !w->isWindow()) continue;
        // The one most recently raised is the last in the stacking order of its siblings; the
        // newest window is enough here.
        newest = w;
    }
    return newest;
}

// Gives the widget's place in the main window's coordinates. A top-level widget is measured with
// its frame, any other through the zoom view.
QRect AssembledApp::rectInWindow(QWidget* w) const {
    QWidget* top = uiinput::topLevelOf(w);
    if (top == w) {
        const QRect g = w->frameGeometry();
        return QRect(m_window->mapFromGlobal(g.topLeft()), g.size());
    }
    // Two corners through the zoom view (an embedded widget is drawn scaled).
    const QPoint a = uiinput::positionInWindow(w, QPoint(1, 1)) - QPoint(1, 1);
    const QPoint b = uiinput::positionInWindow(w, QPoint(w->width() - 1, w->height() - 1)) + QPoint(1, 1);
    QRect r = QRect(a, b).normalized();
    // The position so far is relative to the widget's own window, so for a dialog it is shifted by
    // where that dialog stands over the main window.
    if (top != m_window.get()) r.translate(m_window->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))));
    return r;
}

// As above for a part of the widget, given in the widget's own coordinates. bottomRight() is the
// last pixel inside the rectangle, so both corners are again drawn in by one.
QRect AssembledApp::rectInWindow(QWidget* w, const QRect& local) const {
    QWidget* top = uiinput::topLevelOf(w);
    // Two corners through the zoom view (an embedded widget is drawn scaled).
    const QPoint a = uiinput::positionInWindow(w, local.topLeft() + QPoint(1, 1)) - QPoint(1, 1);
    const QPoint b = uiinput::positionInWindow(w, local.bottomRight() - QPoint(1, 1)) + QPoint(1, 1);
    QRect r = QRect(a, b).normalized();
    if (top != m_window.get()) r.translate(m_window->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))));
    return r;
}

// A grab of the main window does not hold other windows, so the visible ones are painted over it
// where they stand. What reaches beyond the main window is cut off.
QImage AssembledApp::picture() const {
    if (!m_window) return {};
    QImage picture = m_window->grab().toImage();
    QPainter painter(&picture);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A widget embedded in a graphics view counts as a top level too, but the grab has already
        // drawn it there, scaled.
        if (w == m_window.get() || !w->isVisible() || !w->isWindow() || w->graphicsProxyWidget()) continue;
        // Where its contents are: a window manager's frame (X11) is not part of the grab.
        painter.drawPixmap(m_window->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->grab());
    }
    painter.end();
    return picture;
}

// Gives the path of the saved picture. Without the environment variable nothing is drawn or
// written and the answer is empty, as it is when saving fails, so tests may call it in every run.
QString AssembledApp::screenshot(const QString& name) const {
    const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
    if (dir.isEmpty() || !m_window) return {};
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return picture().save(path) ? path : QString();
}

// Keeps the event loop running while it waits, so network answers and timers go on. False means
// that the condition was still unmet when the time ran out.
bool AssembledApp::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QList<Json> AssembledApp::requests(const QString& method, const QString& pathPrefix) {
    // The leading :: picks the free function. Without it the name would mean this member.
    return ::requests(m_server, method, pathPrefix);
}

// Leaves out reads and whatever was received outside /api/, so a test can check exactly which
// changes the application sent.
QList<Json> AssembledApp::apiWrites() {
    QList<Json> out;
    for (const Json& e : received(m_server))
        if (json::text(e, "method") != QLatin1String("GET") && json::text(e, "path").startsWith(QLatin1String("/api/")))
            out << e;
    return out;
}

// Adds data directly, past the screens, as the user who is signed in. Another status than 200 or
// 201 is only logged, so the answer has to be checked by a caller that depends on it.
Json AssembledApp::post(const QString& path, const Json& body) {
    const ApiResponse r =
        QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), path, std::nullopt, body));
    if (r.status != 200 && r.status != 201) qWarning("AssembledApp::post %s: %d %s", qPrintable(path), r.status, qPrintable(r.errorText));
    return r.data;
}

// The database file stays in the backend folder, so startBackend() brings the same data back.
bool AssembledApp::stopBackend() {
    m_server.stop();
    return !m_server.isRunning();
}

QString AssembledApp::backendDatabase() const { return m_backendDir.filePath(QStringLiteral("backend.sqlite")); }

bool AssembledApp::startBackend() {
    // The application keeps the address it was given at set-up, so the server has to come back on
    // the same port. Each attempt may take 3 seconds, all of them together 15.
    const quint16 port = m_server.port();
    const QString db = m_backendDir.filePath(QStringLiteral("backend.sqlite"));
    // The port was closed a moment ago: the operating system may hold it for a little while.
    return waitFor([&] {
        return m_server.start({QStringLiteral("--db"), db, QStringLiteral("--port"), QString::number(port)}, 3000) &&
               m_server.port() == port;
    }, 15000);
}

// Lists the offline queue in its stored order as method and path, for example "POST /api/vendors".
// QUrl drops the host, the port and the query, so the random port of a run does not matter.
QStringList queuedWrites() {
    QStringList out;
    for (const QString& entry : Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue))) {
        const Json e = Json::parse(entry.toStdString(), nullptr, false);
        out << json::text(e, "method") + QLatin1Char(' ') + QUrl(json::text(e, "endpoint")).path();
    }
    return out;
}

QList<Json> queuedBodies(const QString& path) {
    QList<Json> out;
    for (const QString& entry : Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue))) {
        const Json e = Json::parse(entry.toStdString(), nullptr, false);
        // The path must match in full, not just at its start. An entry without a body gives a null
        // value, so the list has one item for each matching write.
        if (QUrl(json::text(e, "endpoint")).path() == path) out << (e.contains("body") ? e["body"] : Json());
    }
    return out;
}

// The name may be on the line edit itself or on a widget around it, in which case the first line
// edit inside is taken. Null if there is neither.
QLineEdit* fieldIn(QWidget* form, const char* name) {
    auto* w = form->findChild<QWidget*>(QLatin1String(name));
    if (!w) return nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
    return w->findChild<QLineEdit*>();
}

bool openFromHub(AssembledApp& app, const char* name) {
    QWidget* hub = app.openMenuEntry(5);
    return hub && AssembledApp::click(visibleChild<QPushButton>(hub, QLatin1String(name)));
}

// Goes back one screen at a time with the button a user would press. Each round has to lower the
// depth or the function gives up, so it cannot loop for ever on a screen that stays.
bool backToHomeFrame(AssembledApp& app) {
    while (app.navigator()->depth() > 1) {
        QWidget* top = app.navigator()->topScreen();
        const int depth = app.navigator()->depth();
        QWidget* back = nullptr;
        for (QWidget* w : top->findChildren<QWidget*>(QStringLiteral("backButton")))
            if (w->isVisible()) back = w;
        if (!back || !AssembledApp::click(back) || !app.waitFor([&] { return app.navigator()->depth() < depth; })) {
            qWarning("no way back from %s", top->metaObject()->className());
            return false;
        }
    }
    return app.home() != nullptr;
}

CustomerForm* openOrderForm(AssembledApp& app) {
    auto* screen = qobject_cast<AddCustomerScreen*>(app.openMenuEntry(1));
    if (!screen) return nullptr;
    CustomerForm* form = screen->form();
    // The form is handed over only when its state is initialised and no progress is shown, so a
    // test does not type into one that is still loading.
    if (!app.waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); })) return nullptr;
    return form;
}

// The wait is for an empty queue, so it is met at once if nothing was queued. Check the queue
// beforehand to show that the writes were really sent.
bool syncFromDashboard(AssembledApp& app) {
    if (!app.openMenuEntry(0)) return false;
    DashboardSyncControl* sync = nullptr;
    if (!app.waitFor([&] { return (sync = app.find<DashboardSyncControl>()) != nullptr; })) return false;
    return AssembledApp::click(sync) && app.waitFor([] { return SyncService::getQueueLength() == 0; }, 60000);
}

void gatewayDisconnected(AssembledApp& app) {
    const Json b{{"shop_id", app.shopId().toStdString()}, {"status", "DISCONNECTED"}, {"is_active", false}, {"phone_number", nullptr}};
    // Starts at 0 so that a call that sets no status fails the check. QCOMPARE leaves only this
    // function: the calling test runs on, already marked as failed.
    int st = 0;
    app.server().control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(b), &st);
    QCOMPARE(st, 200);
}

bool chooseLanguage(AssembledApp& app, const QString& language) {
    auto* selector = app.home() ? app.home()->sidebar()->findChild<LanguageSelectorDropdown*>() : nullptr;
    QComboBox* combo = selector ? selector->comboBox() : nullptr;
    // The entry is found by its language code and not by its label, and -1 stands for a missing
    // chooser as well as for a missing language.
    const int at = combo ? combo->findData(language) : -1;
    if (at < 0 || !AssembledApp::click(combo) || !app.waitFor([combo] { return combo->view()->isVisible(); })) {
        qWarning("the language chooser does not open or has no %s", qPrintable(language));
        return false;
    }
    // The open list takes no click on the row under the pointer until the double-click time has
    // passed (a press-drag-release would choose it otherwise).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QAbstractItemView* list = combo->view();
    // visualRect() is relative to the list's viewport, so the click goes there. The language
    // changes first and the frame is rebuilt after it, hence the two waits: a caller gets the new
    // screen, not the old one.
    if (!uiinput::click(list->viewport(), list->visualRect(combo->model()->index(at, 0)).center()) ||
        !app.waitFor([&] { return Localization::instance().currentLanguage() == language; }) ||
        !app.waitFor([&] { return app.home() && !app.home()->isSwitching() && app.entryScreen(); })) {
        qWarning("choosing %s did not take", qPrintable(language));
        return false;
    }
    return true;
}

bool startAssembled(std::unique_ptr<AssembledApp>& app, const QString& language, QSize size) {
    // The earlier application must be gone before the next is built, because both would use the
    // same process-wide settings, seams and credentials, and the old one's destructor would reset
    // those of the new.
    app.reset();
    AssembledApp::Options options;
    options.language = language;
    options.size = size;
    app = std::make_unique<AssembledApp>(options);
    if (!app->ready()) qWarning("%s", qPrintable(app->error()));
    return app->ready();
}

// To be called from a test's _data function. It adds the "language" column itself, so further
// columns have to be declared without data rows of their own. Arabic and Urdu also bring the
// right-to-left layout.
void addLanguageRows() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("Arabic") << QStringLiteral("ar");
    QTest::newRow("Urdu") << QStringLiteral("ur");
}
