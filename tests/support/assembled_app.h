#pragma once

#include "core/json.h"
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/recording_seams.h"
#include "support/test_server.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

class CustomerForm;
class GlobalZoomWrapper;
class HomeScreen;
class MainWindow;
class Navigator;
class QLineEdit;
class QuorvelRidazuApp;

// A test's rows for the three languages a screen is looked at in: English, and Arabic and Urdu,
// read from the right (one QString column, "language").
void addLanguageRows();

// The whole application as start-up assembles it (assembleApplicationWindow: the UI seams, every
// screen, MainWindow with the application root), signed in through its own sign-in screen
// against a local backend of its own, showing the real home frame with its GlobalZoomWrapper.
// The window is shown and exposed at the size asked for. Drive it only through the window
// (support/ui_input): clicks and keys go to the top-level window and travel the same way as a
// person's, through the zoom view into its scene.
//
// The file dialog, print service and URL launcher answer as the test sets them (fileDialogs,
// printer, launcher); nothing else is replaced. The backend keeps its database in a file, so that
// stopBackend() and startBackend() take the application offline and back with the shop intact.
//
//   AssembledApp app;
//   QVERIFY2(app.ready(), qPrintable(app.error()));
//   QWidget* list = app.openMenuEntry(2);
//   QVERIFY(uiinput::click(...));
//   QVERIFY(app.waitFor([&] { return app.find<CustomerDetailScreen>(); }));
class AssembledApp {
public:
    enum class Role { Owner, Staff };
    struct Options {
        QSize size{1280, 800};
        Role role = Role::Owner;
        QString language = QStringLiteral("en");
        // The staff member's screens ("Dashboard", "POS", ...: true); empty gives all six.
        Json staffPermissions;
        QString shopName = QStringLiteral("Vision Optics");
        // False: no account is made and the application stays on its sign-in screen, for the
        // test to sign in itself (a program without its network module, say).
        bool signIn = true;
        // With signIn false: the keys a run before stored in the preferences store (a session:
        // "uid", "user_id", "account_type", "shop_name"...), written before the window is
        // assembled; the program then resumes that session as start-up does, up to its home frame.
        Json storedSession;
    };

    AssembledApp();
    explicit AssembledApp(const Options& options);
    ~AssembledApp();
    AssembledApp(const AssembledApp&) = delete;
    AssembledApp& operator=(const AssembledApp&) = delete;

    // Whether the set-up went through (backend up, signed in, the home frame shown); error()
    // says where it stopped.
    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    TestServer& server() { return m_server; }
    // The shop's owner (the signed-in account, or the staff member's employer).
    const testauth::Owner& owner() const { return m_owner; }
    QString shopId() const { return m_owner.uid; }
    // The machine's connection as the application's probe reports it (online unless set).
    FakeConnectivity* connectivity() const;

    MainWindow* window() const;
    QuorvelRidazuApp* root() const;
    // The root navigator (navigatorKey()).
    Navigator* navigator() const;
    // The home frame on show, and its zoom view; null when none is shown.
    HomeScreen* home() const;
    GlobalZoomWrapper* zoom() const;
    // The screen of the home frame's current entry.
    QWidget* entryScreen() const;
    // The screen on top of the root navigator (the home frame when nothing is pushed over it).
    QWidget* topScreen() const;

    // The fakes behind the seams that leave the application: the answer of the save dialog (a
    // path; empty cancels), prints and shares, opened links.
    FakeDialogs* fileDialogs = nullptr;
    RecordingPrint* printer = nullptr;
    RecordingLauncher* launcher = nullptr;

    // ---- Input -----------------------------------------------------------------------------

    // The side bar's row of a menu entry (screen number 0-7); null when the menu has none.
    QWidget* menuRow(int id) const;
    // Clicks the entry's row through the window and waits for the entry's screen; answers it
    // (null, with a warning that says why, when the row cannot be clicked or nothing came).
    QWidget* openMenuEntry(int id);
    // Scrolls `w` into the view of the scroll areas around it, as a person scrolls to a control
    // before clicking it.
    static void bringIntoView(QWidget* w);
    // The same for the spot `local` of `w` (a row of a list taller than the area it scrolls in).
    static void bringIntoView(QWidget* w, QPoint local);
    // uiinput::click / uiinput::typeInto on a control first brought into view; false (with a
    // warning naming it) when it cannot be clicked.
    static bool click(QWidget* w, QPoint local = QPoint());
    static bool typeInto(QWidget* field, const QString& text, bool replace = false);
    // Logs out through the side bar's power button and its question, then signs the same account
    // in again on the sign-in screen, as a person does; false (with a warning) when the home frame
    // did not come back.
    bool logOutAndSignInAgain();
    // Ctrl+= (steps > 0) or Ctrl+- pressed on the window, steps times.
    void zoomBy(int steps);
    double zoomFactor() const;
    // Resizes the window and waits until the frame has laid itself out anew.
    bool resizeWindow(QSize size);

    // ---- Looking ---------------------------------------------------------------------------

    // Every shown widget of type T in the application (the window's own tree, the zoom view's
    // scene, pushed screens, dialog windows), optionally only those named `name`.
    template <typename T>
    QList<T*> shown(const QString& name = {}) const {
        QList<T*> out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* t = dynamic_cast<T*>(w); t && w->isVisible() && (name.isEmpty() || w->objectName() == name))
                out << t;
        return out;
    }
    template <typename T>
    T* find(const QString& name = {}) const {
        const QList<T*> all = shown<T>(name);
        return all.isEmpty() ? nullptr : all.constFirst();
    }
    // The dialog or card on show over the window: a visible dialog window of the application, or
    // a visible QDialog inside the window; null when none. With several, the newest shown.
    QWidget* openDialog() const;
    // Where `w` lies in the window's coordinates: through the zoom view for a widget inside it,
    // from its place on the screen for a widget of another window (a dialog).
    QRect rectInWindow(QWidget* w) const;
    // The same for the rectangle `local` of w (in w's coordinates).
    QRect rectInWindow(QWidget* w, const QRect& local) const;

    // With QRD_SCREENSHOT_DIR set, writes what the window shows (dialog windows drawn over it
    // where they lie) to <dir>/<name>.png for a person to look at; answers the path, or "".
    // What the window shows now, dialog windows drawn over it where they lie.
    QImage picture() const;
    QString screenshot(const QString& name) const;

    // QTRY-style wait: processes events until `condition` holds or `timeoutMs` passed.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    // ---- The backend -----------------------------------------------------------------------

    // Requests the backend received, in order ({method, path, target, query, body, headers}).
    QList<Json> requests(const QString& method, const QString& pathPrefix);
    // Every write (POST/PUT/PATCH/DELETE) under /api/, in order.
    QList<Json> apiWrites();
    // Posts a record with the owner's credential straight to the backend (set-up of a test).
    Json post(const QString& path, const Json& body);
    // Stops the backend: its port closes (a refused connection). startBackend() brings it back
    // on the same port with the same database and empties its request log.
    bool stopBackend();
    bool startBackend();
    // The backend's database file (written to only while the backend is stopped).
    QString backendDatabase() const;

private:
    bool setUp(const Options& options);
    bool signInThroughTheScreen(const QString& email, const QString& password);

    QTemporaryDir m_backendDir;
    TestServer m_server;
    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<MainWindow> m_window;
    testauth::Owner m_owner;
    QString m_error;
};

// Starts the application in `language` at `size` into `app`, the one before it gone first (two
// never share the seams and the store); false, with a warning that says where it stopped, when it
// is not ready.
bool startAssembled(std::unique_ptr<AssembledApp>& app, const QString& language = QStringLiteral("en"),
                    QSize size = QSize(1280, 800));

// Picks `language` in the side bar's language chooser through the window, as a person does, and
// waits until the home frame shows its screen again in it; false (with a warning) when it could
// not.
bool chooseLanguage(AssembledApp& app, const QString& language);

// The visible widget named `name` inside `in` (the newest build's, when an old one waits for its
// deletion); null when there is none.
template <typename T = QWidget>
T* visibleChild(QWidget* in, const QString& name) {
    if (!in) return nullptr;
    for (T* w : in->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// The screen pushed over the home frame, once it is a T (null when none comes).
template <typename T>
T* pushed(AssembledApp& app) {
    T* screen = nullptr;
    app.waitFor([&] { return (screen = qobject_cast<T*>(app.topScreen())) != nullptr; });
    return screen;
}

// The body of a request in the backend's log (what `requests()` answers).
inline Json bodyOf(const Json& request) { return request.contains("body") ? request["body"] : Json(); }

// "METHOD path" of each record waiting in the write queue, oldest first.
QStringList queuedWrites();
// The bodies of the records waiting in the write queue for `path`, oldest first.
QList<Json> queuedBodies(const QString& path);

// The text field inside the form field widget named `name` (or that widget, when it is one);
// null when there is none.
QLineEdit* fieldIn(QWidget* form, const char* name);

// Opens the stock-control hub from the menu and clicks its card button `name` ("lensesAddButton",
// "vendorsViewButton", ...) through the window; false when either cannot be clicked.
bool openFromHub(AssembledApp& app, const char* name);

// Back to the home frame with the pushed screens' own back arrows (`backButton`); false, with a
// warning naming the screen, when one shows none that takes the click.
bool backToHomeFrame(AssembledApp& app);

// The order form of the "Add Customer" entry, opened from the menu and loaded; null when it did
// not come.
CustomerForm* openOrderForm(AssembledApp& app);

// Sets the backend's WhatsApp gateway of the shop to disconnected (and inactive, without a
// number); fails the test when the backend refuses.
void gatewayDisconnected(AssembledApp& app);

// The dashboard opened from the menu and its sync control pressed; true once the write queue is
// empty (every waiting write sent, or moved to the refused entries).
bool syncFromDashboard(AssembledApp& app);
