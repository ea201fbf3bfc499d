#pragma once

#include "services/save_outcome.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The one guard of a form's save: taken at the first press (before any question the save asks),
// the form's save controls disabled until the save ends, whichever way it ends. A second press,
// or Enter in a field, finds the guard taken and starts nothing.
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
};

// Tells the user what became of a save: a snack bar at the foot of `screen`'s window in the
// outcome's colour (green sent, orange queued, red refused or failed).
void showSaveFeedback(QWidget* screen, const SaveFeedback& feedback, int durationMs = 3000);
