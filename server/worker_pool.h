#pragma once

// Workers: httplib's, which hand each new connection to the arrivals thread, and the ones that
// serve the requests that have arrived (connections.h). The pool keeps `base` workers and starts
// more while every worker is busy, up to `max`; the extra ones end after a while without work.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(std::size_t base, std::size_t max);
    ~WorkerPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work(bool extra);

    const std::size_t m_base;
    const std::size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads; // the base workers
    std::size_t m_workers = 0;          // running workers, base and extra
    std::size_t m_idle = 0;             // workers waiting for a job
    bool m_shutdown = false;
};
