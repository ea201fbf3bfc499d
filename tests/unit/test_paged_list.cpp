// The non-widget parts of the paged lists: pager numbers, load sequencing, the sequential bulk
// runner and the keyed debouncer on the timer seam.
#include "core/debouncer.h"
#include "core/paged_list.h"
#include "support/app_fixture.h"
#include "support/manual_timers.h"
#include "support/test_main.h"

#include <QCoroTimer>
#include <QtTest>

using namespace std::chrono_literals;

// Exercises paging arithmetic, load tokens, a sequential coroutine runner and a keyed debouncer.
// Qt Test calls init and cleanup around each test function and each data row, so a case starts
// with a fresh AppFixture. The coroutine case blocks in waitFor until its task ends; the debouncer
// cases either install ManualTimers and fire them by hand or let the event loop run a real timer.
class TestPagedList : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void pageWindow_data() {
        // Pages count from 0 and rows from 1: page 1 with 10 rows a page starts at 1 * 10 + 1 =
        // 11.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("rowsPerPage");
        QTest::addColumn<int>("rowsOnPage");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        QTest::newRow("first of 23") << 0 << 10 << 10 << qint64(23) << qint64(1) << qint64(10) << false << true;
        QTest::newRow("middle of 23") << 1 << 10 << 10 << qint64(23) << qint64(11) << qint64(20) << true << true;
        QTest::newRow("last of 23") << 2 << 10 << 3 << qint64(23) << qint64(21) << qint64(23) << true << false;
        // With no rows both ends are 0; the plain sum would give a first row of 1.
        QTest::newRow("nothing matches") << 0 << 10 << 0 << qint64(0) << qint64(0) << qint64(0) << false << false;
        QTest::newRow("exactly one page") << 0 << 20 << 20 << qint64(20) << qint64(1) << qint64(20) << false << false;
        // Rows deleted from a page after its load: the numbers stay inside the total.
        QTest::newRow("past the end") << 3 << 10 << 0 << qint64(23) << qint64(23) << qint64(23) << true << false;
        // A total of 4 caps the last row, which would otherwise read 10.
        QTest::newRow("more rows than total") << 0 << 10 << 10 << qint64(4) << qint64(1) << qint64(4) << false << false;
    }
    void pageWindow() {
        QFETCH(int, page);
        QFETCH(int, rowsPerPage);
        QFETCH(int, rowsOnPage);
        QFETCH(qint64, total);
        const PageWindow w = PageWindow::of(page, rowsPerPage, rowsOnPage, total);
        QTEST(w.firstRow, "first");
        QTEST(w.lastRow, "last");
        QTEST(w.hasPrev, "prev");
        QTEST(w.hasNext, "next");
    }

    void newestLoadWins() {
        LoadSequencer seq;
        const auto first = seq.begin();
        const auto second = seq.begin();
        // Beginning the second load outdates the first token; invalidate then outdates the second
        // without starting a third.
        QVERIFY(!seq.isCurrent(first));
        QVERIFY(seq.isCurrent(second));
        seq.invalidate();
        QVERIFY(!seq.isCurrent(second));
    }

    void bulkRunnerStopsAtTheFirstFailure() {
        QStringList seen;
        // The closure must outlive the run: a coroutine lambda reads its captures from the closure
        // object, and item, a reference, is read again after the wait.
        std::function<QCoro::Task<StepError>(const QString&)> step = [&seen](const QString& item) -> QCoro::Task<StepError> {
            co_await QCoro::sleepFor(1ms); // every step really waits
            seen << item;
            co_return item == QLatin1String("b") ? QStringLiteral("HTTP 500") : QString();
        };
        const BulkOutcome out = QCoro::waitFor(runSequentially<QString>({"a", "b", "c"}, step));
        QCOMPARE(seen, (QStringList{"a", "b"}));
        QCOMPARE(out.done, 1);
        QCOMPARE(out.attempted, 2);
        // Of three items only "a" succeeded, so notDone is 3 - 1 = 2: the failed "b" and "c",
        // which was never started.
        QCOMPARE(out.notDone(), 2);
        QCOMPARE(out.error, QStringLiteral("HTTP 500"));
        QVERIFY(!out.ok());

        seen.clear();
        const BulkOutcome all = QCoro::waitFor(runSequentially<QString>({"x", "y"}, step));
        QVERIFY(all.ok());
        QCOMPARE(seen, (QStringList{"x", "y"}));
    }

    void debouncerRunsTheLastActionOnce() {
        ManualTimers* timers = ManualTimers::install();
        KeyedDebouncer d;
        QStringList ran;
        d.schedule(QStringLiteral("search"), 600ms, [&] { ran << "first"; });
        d.schedule(QStringLiteral("search"), 600ms, [&] { ran << "second"; });
        d.schedule(QStringLiteral("other"), 100ms, [&] { ran << "other"; });
        QVERIFY(d.isPending(QStringLiteral("search")));
        // Three schedules leave two timers, because the second "search" call replaced the first.
        QCOMPARE(timers->activeCount(), 2);
        QCOMPARE(timers->fireAll(), 2);
        // Firing by hand does not go by the delays: the 600 ms action runs before the 100 ms one.
        QCOMPARE(ran, (QStringList{"second", "other"}));
        QVERIFY(!d.isPending(QStringLiteral("search")));
        QCOMPARE(timers->fireAll(), 0);
    }

    void nothingRunsAfterTheOwnerIsGone() {
        ManualTimers* timers = ManualTimers::install();
        bool ran = false;
        {
            KeyedDebouncer d;
            d.schedule(QStringLiteral("search"), 600ms, [&] { ran = true; });
            QCOMPARE(timers->activeCount(), 1);
        }
        // The debouncer took its timer with it when the inner scope closed; ran is declared
        // outside that scope so it can still be checked.
        QCOMPARE(timers->fireAll(), 0);
        QVERIFY(!ran);
    }

    void realTimerFires() {
        // The default seam is a real one-shot timer.
        KeyedDebouncer d;
        int runs = 0;
        d.schedule(QStringLiteral("t"), 1ms, [&] { ++runs; });
        // QTRY_COMPARE keeps the event loop turning until the count matches or its time runs out;
        // without the loop the timer could not fire.
        QTRY_COMPARE(runs, 1);
    }
};

QRD_TEST_GUILESS_MAIN(TestPagedList)
#include "test_paged_list.moc"
