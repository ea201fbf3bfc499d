#pragma once

#include <QWidget>
#include <memory>

class MainWindow;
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

// The application's window as start-up assembles it, not yet shown: the real dialogs and print
// service installed in the seams registry, every screen registered, and the window holding the
// application root. runApplication shows it; tests that drive the whole application build theirs
// here too.
std::unique_ptr<MainWindow> assembleApplicationWindow();

// Start-up: prepares the localisation store and the Firebase client, mounts the application in
// its window, starts device registration without waiting for it, and runs the event loop.
// Answers the exit code; start-up stops with 1 when the localisation store cannot be read.
int runApplication(QApplication& app);
