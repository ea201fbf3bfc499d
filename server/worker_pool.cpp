#include "worker_pool.h"

#include <chrono>

WorkerPool::WorkerPool(std::size_t base, std::size_t max) : m_base(base), m_max(max < base ? base : max) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_base; ++i) {
        ++m_workers;
        m_threads.emplace_back([this] { work(false); });
    }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(m_mutex);
    m_jobs.push_back(std::move(fn));
    if (m_idle < m_jobs.size() && m_workers < m_max && !m_shutdown) {
        // Every worker is busy: one more, detached, that ends when work runs out.
        ++m_workers;
        std::thread([this] { work(true); }).detach();
    }
    lock.unlock();
    m_wake.notify_one();
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown && m_threads.empty()) return;
        m_shutdown = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    // The extra workers finish the jobs in hand, then end.
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_workers == 0; });
}

void WorkerPool::work(bool extra) {
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        bool hasJob = true;
        if (extra)
            hasJob = m_wake.wait_for(lock, 10s, [this] { return !m_jobs.empty() || m_shutdown; });
        else
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
        --m_idle;
        if (m_jobs.empty() && (m_shutdown || !hasJob)) break;
        auto fn = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
    --m_workers;
    m_ended.notify_all();
}
