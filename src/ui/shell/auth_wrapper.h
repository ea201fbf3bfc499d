#pragma once

#include "platform/firebase_auth.h"
#include "services/session_setup.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The session gate, the application's first screen: it resumes a stored session at once,
// otherwise follows Firebase's sign-in state, and runs session set-up before the home frame.
class AuthWrapper : public QWidget {
    Q_OBJECT
public:
    enum class View { Waiting, SettingUp, SignIn, Home };

    explicit AuthWrapper(QWidget* parent = nullptr);

    // Ends a staff session whose credential the backend refused (401): the session keys go, the
    // write queue stays, and the sign-in screen is shown. Installed once for the whole run.
    static void installSessionGuard();

    View view() const { return m_view; }
    QWidget* shown() const { return m_shown; }
    bool localSession() const { return m_localSession; }
    QString lastUserId() const { return m_lastUserId; }
    bool setUpRunning() const { return m_setUp && m_setUp->running; }

signals:
    // After each change of what the gate shows.
    void viewChanged(View view);

private:
    struct SetUp {
        quint64 id = 0;
        bool running = true;
        std::optional<SessionResult> result;
    };

    void _checkInitialSessionState();
    void onAuthState(const FirebaseUser& user);
    // afterFirstFrame: the set-up begins once the window that shows this gate has painted its
    // first frame (the set-up view is shown meanwhile).
    void startSetUp(const FirebaseUser& user, bool afterFirstFrame = false);
    void rebuild();
    View setUpView();
    void show(View view);

    bool m_localSession = false;
    bool m_firebaseEventSeen = false;
    FirebaseUser m_firebaseUser;
    QString m_lastUserId;
    std::optional<SetUp> m_setUp;
    quint64 m_setUpCount = 0;

    View m_view = View::Waiting;
    QPointer<QWidget> m_shown;
    QVBoxLayout* m_layout = nullptr;
};
