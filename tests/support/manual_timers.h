#pragma once

#include "core/seam_timers.h"

#include <chrono>
#include <memory>
#include <vector>

// Timers that never fire by themselves: a test ends their waits with fireDue(), after checking
// what waits and for how long. Install with install(); seams::resetAll() takes them out again.
class ManualTimers : public seams::TimerFactory {
public:
    struct State {
        bool active = false;
        std::chrono::milliseconds wait{0};
        int starts = 0;
        std::function<void()>* onTimeout = nullptr;
    };

    // Installs a factory into the seams registry and answers it (owned by the registry).
    static ManualTimers* install();

    std::unique_ptr<seams::Timer> create() override;

    // Timers that wait now.
    int activeCount() const;
    // The longest wait among the active timers (0 when none is active).
    std::chrono::milliseconds activeWait() const;
    // Ends every active wait (each fires once); answers how many fired.
    int fireAll();
    // How many times any timer was started.
    int starts() const;

private:
    std::vector<std::shared_ptr<State>> m_states;
};
