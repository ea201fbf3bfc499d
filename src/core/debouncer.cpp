#include "core/debouncer.h"

KeyedDebouncer::~KeyedDebouncer() { cancelAll(); }

void KeyedDebouncer::schedule(const QString& tag, std::chrono::milliseconds wait, std::function<void()> action) {
    std::shared_ptr<Entry>& entry = m_entries[tag];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->timer = seams::timers().create();
        std::weak_ptr<Entry> weak = entry;
        entry->timer->onTimeout = [weak] {
            auto e = weak.lock();
            if (!e || !e->action) return;
            // The action may schedule again or destroy the debouncer: take it out first.
            auto run = std::move(e->action);
            e->action = nullptr;
            run();
        };
    }
    entry->action = std::move(action);
    entry->timer->start(wait);
}

void KeyedDebouncer::cancel(const QString& tag) {
    const auto it = m_entries.find(tag);
    if (it == m_entries.end()) return;
    (*it)->timer->stop();
    (*it)->action = nullptr;
}

void KeyedDebouncer::cancelAll() {
    for (auto& entry : m_entries) {
        entry->timer->stop();
        entry->action = nullptr;
    }
    m_entries.clear();
}

bool KeyedDebouncer::isPending(const QString& tag) const {
    const auto it = m_entries.constFind(tag);
    return it != m_entries.cend() && (*it)->action && (*it)->timer->isActive();
}
