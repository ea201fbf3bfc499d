#pragma once

#include <QWidget>

class QApplication;
class Navigator;

// The application root: holds the navigator (the global `navigatorKey`) with the session gate as
// its first screen, and the state that lives above every screen for the whole run (the currency
// state, CurrencyProvider::instance()).
class QuorvelRidazuApp : public QWidget {
    Q_OBJECT
public:
    explicit QuorvelRidazuApp(QWidget* parent = nullptr);
    Navigator* navigator() const { return m_navigator; }

private:
    Navigator* m_navigator = nullptr;
};

// Start-up: prepares the localisation store and the Firebase client, mounts the application in
// its window, starts device registration without waiting for it, and runs the event loop.
// Answers the exit code; start-up stops with 1 when the localisation store cannot be read.
int runApplication(QApplication& app);
