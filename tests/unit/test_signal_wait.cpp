// Waiting in a coroutine for a signal, a time limit or the sender's end, whichever comes first:
// the waiter goes on exactly once, whatever of these happen together in one turn of the loop.
#include "core/seams.h"
#include "core/signal_wait.h"
#include "support/manual_timers.h"
#include "support/test_main.h"

#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <coroutine>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

class WaitSender : public QObject {
    Q_OBJECT
public:
    int listeners() const { return receivers(SIGNAL(said(int))) + receivers(SIGNAL(destroyed(QObject*))); }
signals:
    void said(int value);
};

namespace {

struct Heard {
    int resumes = 0;
    std::optional<int> value;
    // Resumes that came after the coroutine was destroyed: each would have run on a freed frame.
    int lateResumes = 0;
};

// A coroutine that the test may destroy while it waits (a suspended QCoro task keeps its frame).
struct Owned {
    struct promise_type {
        Owned get_return_object() { return Owned{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    explicit Owned(std::coroutine_handle<promise_type> h) : handle(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { destroy(); }
    void destroy() {
        if (handle) std::exchange(handle, {}).destroy();
    }
    bool done() const { return handle && handle.done(); }
    std::coroutine_handle<promise_type> handle;
};

// What the wait resumes in the coroutine's place: the coroutine while it lives; a resume that
// comes after its end is counted instead of run.
struct StandIn {
    explicit StandIn(Heard* h) : heard(h) {}
    static Owned relay(StandIn* self) {
        for (;;) {
            co_await std::suspend_always{};
            if (self->coroutine) self->coroutine.resume();
            else ++self->heard->lateResumes;
        }
    }
    Heard* heard;
    std::coroutine_handle<> coroutine;
    Owned relaying = relay(this);
};

Owned listen(WaitSender* sender, Heard* heard, StandIn* standIn) {
    SignalWait said(sender, &WaitSender::said, 5min);
    // The coroutine's end, returned or destroyed, is told to the stand-in (before the wait goes).
    const auto ended = qScopeGuard([standIn] { standIn->coroutine = {}; });
    struct Through {
        decltype(said.operator co_await()) wait;
        StandIn* standIn;
        bool await_ready() const noexcept { return wait.await_ready(); }
        void await_suspend(std::coroutine_handle<> self) noexcept {
            standIn->coroutine = self;
            wait.await_suspend(standIn->relaying.handle);
        }
        std::optional<int> await_resume() { return wait.await_resume(); }
    };
    const std::optional<int> value = co_await Through{said.operator co_await(), standIn};
    ++heard->resumes;
    heard->value = value;
}

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { seams::resetAll(); }

    // "said" emits the signal (with 1, then 2), "limit" ends the time limit, "gone" deletes the
    // sender, "destroyed" destroys the waiting coroutine (and with it the wait, its local); all
    // of them back to back, before the event loop turns.
    void firstEventEndsTheWait_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("value"); // 0: the wait ended without the signal
        QTest::newRow("signal") << QStringList{"said"} << 1;
        QTest::newRow("limit") << QStringList{"limit"} << 0;
        QTest::newRow("sender gone") << QStringList{"gone"} << 0;
        QTest::newRow("signal, limit") << QStringList{"said", "limit"} << 1;
        QTest::newRow("limit, signal") << QStringList{"limit", "said"} << 0;
        QTest::newRow("signal twice") << QStringList{"said", "said"} << 1;
        QTest::newRow("signal, sender gone") << QStringList{"said", "gone"} << 1;
        QTest::newRow("limit, signal, sender gone") << QStringList{"limit", "said", "gone"} << 0;
        // The wait ended and queued its resume; the coroutine went before the resume ran.
        QTest::newRow("signal, coroutine destroyed") << QStringList{"said", "destroyed"} << 0;
        QTest::newRow("coroutine destroyed, signal") << QStringList{"destroyed", "said"} << 0;
    }
    void firstEventEndsTheWait() {
        QFETCH(QStringList, events);
        QFETCH(int, value);
        ManualTimers* timers = ManualTimers::install();
        QPointer<WaitSender> sender = new WaitSender;
        Heard heard;
        StandIn standIn(&heard);
        Owned listening = listen(sender, &heard, &standIn);
        QCOMPARE(timers->activeCount(), 1);
        QCOMPARE(timers->activeWait(), std::chrono::milliseconds(5min));
        QCOMPARE(sender->listeners(), 2);

        int next = 1;
        for (const QString& e : events) {
            if (e == "said") emit sender->said(next++);
            else if (e == "limit") timers->fireAll();
            else if (e == "destroyed") listening.destroy();
            else delete sender.data();
        }
        // The first one ended the wait and dropped the others at once; the waiter goes on from
        // the event loop, not inside a signal.
        QCOMPARE(timers->activeCount(), 0);
        if (sender) QCOMPARE(sender->listeners(), 0);
        QCOMPARE(heard.resumes, 0);
        if (events.contains(QStringLiteral("destroyed"))) {
            // A coroutine that is gone is never resumed, whatever its wait had queued.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(heard.lateResumes, 0);
            QCOMPARE(heard.resumes, 0);
        } else {
            QTRY_COMPARE(heard.resumes, 1);
            QVERIFY(listening.done());
            QCOMPARE(heard.value, value ? std::optional<int>(value) : std::nullopt);
        }

        // Nothing is left to resume it again.
        if (sender) emit sender->said(next++);
        timers->fireAll();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(heard.resumes, events.contains(QStringLiteral("destroyed")) ? 0 : 1);
        QCOMPARE(heard.lateResumes, 0);
        delete sender.data();
    }
};

QRD_TEST_GUILESS_MAIN(TestSignalWait)
#include "test_signal_wait.moc"
