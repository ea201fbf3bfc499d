#pragma once

#include "core/seam_timers.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// Runs an action once its wait has passed without a newer action under the same tag (a list's
// search field waits for the typing to pause). The timers come from the seams registry, so tests
// end waits at will. Destroying the debouncer (with its screen) cancels every pending action:
// nothing runs after the owner is gone.
class KeyedDebouncer {
public:
    KeyedDebouncer() = default;
    ~KeyedDebouncer();
    KeyedDebouncer(const KeyedDebouncer&) = delete;
    KeyedDebouncer& operator=(const KeyedDebouncer&) = delete;

    // Schedules action under tag, replacing one that waits under the same tag.
    void schedule(const QString& tag, std::chrono::milliseconds wait, std::function<void()> action);
    void cancel(const QString& tag);
    void cancelAll();
    bool isPending(const QString& tag) const;

private:
    struct Entry {
        std::unique_ptr<seams::Timer> timer;
        std::function<void()> action;
    };
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};
