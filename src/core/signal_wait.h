#pragma once

// Waiting in a coroutine for whichever comes first: a signal, the end of a time limit, or the end
// of the signal's sender. The waiter is resumed exactly once, from the event loop, however many of
// these happen and in whatever order (also all in one turn of the loop): the first one ends the
// wait and drops the others at once.
//
//     SignalWait finished(reply, &Reply::finished, 30s);
//     const auto got = co_await finished; // empty when the limit ended or the sender went first
//
// The wait is a local variable of the coroutine and is awaited by name (a temporary cannot be
// awaited), so it lives exactly as long as the coroutine frame: destroying a suspended coroutine
// drops the wait and nothing resumes it afterwards. The time limit is a seam timer
// (core/seam_timers.h), so a test can end it at will.
#include "core/seam_timers.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace signal_wait_detail {
// What a signal carries: nothing (an empty tuple), its one argument, or a tuple of them.
template <typename... Args>
struct Carried {
    using type = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename Arg>
struct Carried<Arg> {
    using type = std::remove_cvref_t<Arg>;
};
template <typename Signal>
struct SignalOf;
template <typename C, typename... Args>
struct SignalOf<void (C::*)(Args...)> {
    using Value = typename Carried<Args...>::type;
};
} // namespace signal_wait_detail

template <typename Sender, typename Signal>
class SignalWait {
public:
    using Value = typename signal_wait_detail::SignalOf<Signal>::Value;

    // Without a limit the wait ends only with the signal or the sender's end.
    SignalWait(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        if (!sender) {
            m_ended = true;
            return;
        }
        m_signal = QObject::connect(sender, signal, &m_context, [this](auto&&... args) {
            if (m_ended) return;
            m_value.emplace(std::forward<decltype(args)>(args)...);
            end();
        });
        m_gone = QObject::connect(sender, &QObject::destroyed, &m_context, [this] { end(); });
        if (limit) {
            m_limit = seams::timers().create();
            m_limit->onTimeout = [this] { end(); };
            m_limit->start(*limit);
        }
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait() = default;

    struct Awaiter {
        SignalWait& wait;
        bool await_ready() const noexcept { return wait.m_ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wait.m_waiter = waiter; }
        std::optional<Value> await_resume() { return std::move(wait.m_value); }
    };
    Awaiter operator co_await() & { return Awaiter{*this}; }
    void operator co_await() && = delete;

private:
    void end() {
        if (m_ended) return;
        m_ended = true;
        QObject::disconnect(m_signal);
        QObject::disconnect(m_gone);
        // Stopped, not destroyed: this may run inside the timer's own callback.
        if (m_limit) m_limit->stop();
        // From the event loop, not inside the sender's signal: the waiter may well delete it. The
        // one resume is dropped if the wait (with its coroutine) is destroyed before it runs.
        if (m_waiter) {
            std::weak_ptr<const bool> alive = m_alive;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, waiter = m_waiter] {
                    if (!alive.expired()) waiter.resume();
                },
                Qt::QueuedConnection);
        }
    }

    // Receives the signals, so the connections end with the wait.
    QObject m_context;
    QMetaObject::Connection m_signal;
    QMetaObject::Connection m_gone;
    std::unique_ptr<seams::Timer> m_limit;
    std::optional<Value> m_value;
    std::coroutine_handle<> m_waiter;
    bool m_ended = false;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
