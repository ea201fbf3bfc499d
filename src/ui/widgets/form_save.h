#pragma once

#include "services/save_outcome.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The one guard of a form's save: taken at the first press (before any question the save asks),
// the form's save controls disabled until the save ends, whichever way it ends. A second press,
// or Enter in a field, finds the guard taken and starts nothing. A control that held the keyboard
// leaves it on the form meanwhile (never in a field) and takes it back at the end.
//
//   auto hold = m_saveGuard->take();
//   if (!hold) co_return;
//   ... co_await ...   // the hold is released when the coroutine ends, also on an early return
//
// When the form is destroyed while a save waits, the guard goes with it and the hold releases
// nothing.
class SaveGuard : public QObject {
    Q_OBJECT
public:
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : m_guard(std::move(other.m_guard)), m_taken(other.m_taken) {
            other.m_guard.clear();
            other.m_taken = false;
        }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        explicit operator bool() const { return m_taken; }
        // Ends the save early (before the hold goes out of scope).
        void release();

    private:
        friend class SaveGuard;
        explicit Hold(SaveGuard* guard) : m_guard(guard), m_taken(true) {}
        QPointer<SaveGuard> m_guard;
        bool m_taken = false;
    };

    explicit SaveGuard(QObject* parent = nullptr);

    // Disabled while a save runs, and given back the enabled state it had before.
    void addControl(QWidget* control);
    bool isBusy() const { return m_busy; }
    // An empty hold when a save already runs.
    [[nodiscard]] Hold take();

signals:
    void busyChanged(bool busy);

private:
    void release();

    bool m_busy = false;
    QList<QPointer<QWidget>> m_controls;
    QList<bool> m_wasEnabled;
    // While a save runs: the control that held the keyboard, and the widget keeping it meanwhile.
    QPointer<QWidget> m_focusOwner;
    QPointer<QWidget> m_focusKeeper;
};

// Where a form tells what became of a save after which it closes. A snack bar lies at the foot of
// its screen's window: a form in a dialog window that closes after a kept record would take its
// message with it, unseen, so the host that opens the dialog names the screen that stays, on the
// form or on any widget around it. A page pushed on the application's navigator needs none: its
// window is the application's, which stays when the page is popped. A form that nobody named a
// screen for tells it on itself.
void setMessageScreen(QWidget* closing, QWidget* screen);
// The screen named for w or for the nearest widget around it (across zoom views); w when none.
QWidget* messageScreenFor(QWidget* w);

// Tells the user what became of a save: a snack bar in the outcome's colour (green sent, orange
// queued, red refused or failed) at the foot of a window. A kept record is told on the screen
// named for `form` (see setMessageScreen); a refused or failed one on the form, which stays open
// with what was typed.
void showSaveFeedback(QWidget* form, const SaveFeedback& feedback, int durationMs = 3000);
