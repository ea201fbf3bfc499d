#include "support/manual_timers.h"

namespace {
class ManualTimer : public seams::Timer {
public:
    explicit ManualTimer(std::shared_ptr<ManualTimers::State> state) : m_state(std::move(state)) {
        m_state->onTimeout = &onTimeout;
    }
    ~ManualTimer() override {
        m_state->active = false;
        m_state->onTimeout = nullptr;
    }
    void start(std::chrono::milliseconds wait) override {
        m_state->active = true;
        m_state->wait = wait;
        ++m_state->starts;
    }
    void stop() override { m_state->active = false; }
    bool isActive() const override { return m_state->active; }

private:
    std::shared_ptr<ManualTimers::State> m_state;
};
} // namespace

ManualTimers* ManualTimers::install() {
    auto timers = std::make_unique<ManualTimers>();
    ManualTimers* raw = timers.get();
    seams::setTimers(std::move(timers));
    return raw;
}

std::unique_ptr<seams::Timer> ManualTimers::create() {
    auto state = std::make_shared<State>();
    m_states.push_back(state);
    return std::make_unique<ManualTimer>(state);
}

int ManualTimers::activeCount() const {
    int n = 0;
    for (const auto& s : m_states)
        n += s->active && s->onTimeout ? 1 : 0;
    return n;
}

std::chrono::milliseconds ManualTimers::activeWait() const {
    std::chrono::milliseconds w{0};
    for (const auto& s : m_states)
        if (s->active && s->onTimeout) w = std::max(w, s->wait);
    return w;
}

int ManualTimers::fireAll() {
    int fired = 0;
    // A copy: a firing timer may create or destroy others.
    const auto states = m_states;
    for (const auto& s : states) {
        if (!s->active || !s->onTimeout) continue;
        s->active = false;
        ++fired;
        if (*s->onTimeout) (*s->onTimeout)();
    }
    return fired;
}

int ManualTimers::starts() const {
    int n = 0;
    for (const auto& s : m_states)
        n += s->starts;
    return n;
}
