#pragma once

// The timer seam of the seams registry (core/seams.h): one-shot timers that tests end at will.
// seams::resetAll() puts the real factory back.
#include <chrono>
#include <functional>
#include <memory>

namespace seams {

// A one-shot timer: debounced searches and other waits that a test must be able to end at
// will. Destroying it cancels the wait, so nothing fires after its owner is gone.
class Timer {
public:
    virtual ~Timer() = default;
    // Starts the wait, dropping one that is running.
    virtual void start(std::chrono::milliseconds wait) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Runs when the wait ends.
    std::function<void()> onTimeout;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    // The default is a QTimer of the calling thread.
    virtual std::unique_ptr<Timer> create();
};

TimerFactory& timers();
void setTimers(std::unique_ptr<TimerFactory> t);
// Called by resetAll().
void resetTimers();

} // namespace seams
