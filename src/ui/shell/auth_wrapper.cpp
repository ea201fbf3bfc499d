#include "ui/shell/auth_wrapper.h"

#include "core/api_service.h"
#include "core/credentials.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "ui/platform/first_frame_probe.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sign_in_screen.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

QWidget* progressView(const QString& text) {
    auto* view = new QWidget;
    auto* col = new QVBoxLayout(view);
    col->addStretch(1);
    auto* bar = new QProgressBar(view);
    bar->setObjectName(QStringLiteral("gateProgress"));
    bar->setRange(0, 0); // turns without a value
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    col->addWidget(bar, 0, Qt::AlignHCenter);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text, view);
        label->setObjectName(QStringLiteral("gateProgressText"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #475569; font-size: 14px;"));
        col->addSpacing(16);
        col->addWidget(label);
    }
    col->addStretch(1);
    return view;
}

QCoro::Task<void> runSetUp(QPointer<AuthWrapper> gate, std::shared_ptr<SessionSetup> setup, FirebaseUser user,
                           std::function<void(std::optional<SessionResult>)> done) {
    std::optional<SessionResult> result = co_await setup->initializeSession(user);
    if (gate) done(std::move(result));
}

} // namespace

AuthWrapper::AuthWrapper(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sessionGate"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    _checkInitialSessionState();
    // The client loads its persisted user when it is made, before its first event goes out, and
    // that event carries exactly this state: take it now rather than show the waiting view for a
    // turn of the event loop.
    m_firebaseEventSeen = true;
    m_firebaseUser = FirebaseAuth::instance().currentUser();
    FirebaseAuth::instance().subscribe(this, [this](const FirebaseUser& user) { onAuthState(user); });
    rebuild();
}

void AuthWrapper::installSessionGuard() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QObject::connect(&ApiService::instance(), &ApiService::sessionRejected, qApp, [](const QString& url) {
        // Owners are governed by Firebase; only a staff session rests on the backend's word.
        if (Credentials::instance().staffToken().isEmpty()) return;
        SessionSetup::endSession(QStringLiteral("the backend refused the staff session at ") + url);
        if (Navigator* nav = navigatorKey()) nav->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
    });
}

void AuthWrapper::_checkInitialSessionState() {
    const Preferences& prefs = Preferences::instance();
    const std::optional<QString> role = prefs.getString(QLatin1String(prefkeys::accountType));
    const QString id = SessionSetup::storedSessionId();
    if (id.isEmpty()) return;
    logLine(lcAuth, QStringLiteral("🚀 Session Recovery: Local Session Detected (") +
                        role.value_or(QStringLiteral("null")) + QStringLiteral(" / ") + id +
                        QStringLiteral(")."));
    m_localSession = true;
    m_lastUserId = id;
    // Its requests go out once the window's first frame is painted: the first request of the run
    // loads the TLS library and its settings (over 10 ms), and the set-up view does not need them.
    startSetUp(FirebaseAuth::instance().currentUser(), true);
}

void AuthWrapper::onAuthState(const FirebaseUser& user) {
    m_firebaseEventSeen = true;
    m_firebaseUser = user;
    // While a stored session is resumed the gate does not follow Firebase.
    if (!m_localSession && user.isNull()) {
        m_setUp.reset();
        m_lastUserId.clear();
    }
    rebuild();
}

void AuthWrapper::startSetUp(const FirebaseUser& user, bool afterFirstFrame) {
    const quint64 id = ++m_setUpCount;
    m_setUp = SetUp{id, true, std::nullopt};
    QPointer<AuthWrapper> self(this);
    const auto start = [self, id, user] {
        // A set-up replaced or dropped while it waited does not start.
        if (!self || !self->m_setUp || self->m_setUp->id != id) return;
        auto setup = std::make_shared<SessionSetup>();
        // Once the gate is gone (the sign-in screen went on to the home frame itself) the set-up
        // still stores its keys, but the currency is left to whoever is shown now.
        setup->setCurrencyWanted([self] { return !self.isNull(); });
        runSetUp(self, setup, user, [self, id](std::optional<SessionResult> result) {
            // The gate shows the set-up that it holds last; an older one only stored its keys.
            if (!self || !self->m_setUp || self->m_setUp->id != id) return;
            self->m_setUp->running = false;
            self->m_setUp->result = std::move(result);
            self->rebuild();
        });
    };
    if (afterFirstFrame)
        FirstFrame::afterShown(this, start);
    else
        start();
}

AuthWrapper::View AuthWrapper::setUpView() {
    if (m_setUp && m_setUp->running) return View::SettingUp;
    if (m_setUp && m_setUp->result) return View::Home;
    // No session: sign-in, and from the next turn on the gate follows Firebase.
    if (m_localSession || m_setUp) {
        QPointer<AuthWrapper> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || (!self->m_localSession && !self->m_setUp)) return;
            if (self->m_setUp && (self->m_setUp->running || self->m_setUp->result)) return;
            self->m_localSession = false;
            self->m_setUp.reset();
            self->rebuild();
        });
    }
    return View::SignIn;
}

void AuthWrapper::rebuild() {
    if (m_localSession) return show(setUpView());
    if (!m_firebaseEventSeen) return show(View::Waiting);
    if (m_firebaseUser.isNull() || !m_firebaseUser.emailVerified) return show(View::SignIn);
    if (m_firebaseUser.uid != m_lastUserId) {
        m_lastUserId = m_firebaseUser.uid;
        startSetUp(m_firebaseUser);
    }
    show(setUpView());
}

void AuthWrapper::show(View view) {
    // The same view stays as it is: a sign-in screen keeps what was typed into it.
    if (view == m_view && m_shown) return;
    if (m_shown) {
        m_shown->hide();
        m_shown->deleteLater();
    }
    QWidget* next = nullptr;
    switch (view) {
    case View::Waiting:
        next = progressView(QString());
        break;
    case View::SettingUp:
        next = progressView(QStringLiteral("Setting up your shop workspace safely..."));
        break;
    case View::SignIn:
        next = Navigator::buildRoute(QStringLiteral("/sign-in"));
        if (!next) next = new SignInScreen;
        break;
    case View::Home: {
        QString name = m_setUp && m_setUp->result ? m_setUp->result->shopName() : QString();
        if (name.isEmpty()) name = QStringLiteral("Ridadi Shop");
        next = new HomeScreen(name);
        break;
    }
    }
    m_view = view;
    m_shown = next;
    m_layout->addWidget(next);
    next->show();
    emit viewChanged(view);
}
