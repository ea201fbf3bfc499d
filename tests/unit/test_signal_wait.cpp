// Waiting in a coroutine for a signal, a time limit or the sender's end, whichever comes first:
// the waiter goes on exactly once, whatever of these happen together in one turn of the loop.
#include "core/seams.h"
#include "core/signal_wait.h"
#include "support/manual_timers.h"
#include "support/test_main.h"

#include <QCoroTask>
#include <QPointer>
#include <QtTest>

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
};

QCoro::Task<> listen(WaitSender* sender, Heard* heard) {
    SignalWait said(sender, &WaitSender::said, 5min);
    const std::optional<int> value = co_await said;
    ++heard->resumes;
    heard->value = value;
}

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { seams::resetAll(); }

    // "said" emits the signal (with 1, then 2), "limit" ends the time limit, "gone" deletes the
    // sender; all of them back to back, before the event loop turns.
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
    }
    void firstEventEndsTheWait() {
        QFETCH(QStringList, events);
        QFETCH(int, value);
        ManualTimers* timers = ManualTimers::install();
        QPointer<WaitSender> sender = new WaitSender;
        Heard heard;
        QCoro::Task<> task = listen(sender, &heard);
        QCOMPARE(timers->activeCount(), 1);
        QCOMPARE(timers->activeWait(), std::chrono::milliseconds(5min));
        QCOMPARE(sender->listeners(), 2);

        int next = 1;
        for (const QString& e : events) {
            if (e == "said") emit sender->said(next++);
            else if (e == "limit") timers->fireAll();
            else delete sender.data();
        }
        // The first one ended the wait and dropped the others at once; the waiter goes on from
        // the event loop, not inside a signal.
        QCOMPARE(timers->activeCount(), 0);
        if (sender) QCOMPARE(sender->listeners(), 0);
        QCOMPARE(heard.resumes, 0);
        QTRY_COMPARE(heard.resumes, 1);
        QVERIFY(task.isReady());
        QCOMPARE(heard.value, value ? std::optional<int>(value) : std::nullopt);

        // Nothing is left to resume it again.
        if (sender) emit sender->said(next++);
        timers->fireAll();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(heard.resumes, 1);
        delete sender.data();
    }
};

QRD_TEST_GUILESS_MAIN(TestSignalWait)
#include "test_signal_wait.moc"
