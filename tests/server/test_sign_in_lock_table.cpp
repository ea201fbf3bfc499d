// The table behind the sign-in lock, on its own with a clock of plain numbers: what it counts and
// when it locks, that checks under way take attempts, that it stays within its size whatever
// comes without letting go of a lock, and that it forgets a little at each call rather than
// scanning itself.
#include "server/failure_table.h"
#include "support/test_main.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

constexpr int kAllowed = 5;
constexpr long long kLock = 300;

// One wrong password for `key` at `now`, through the whole attempt; false when it was refused
// before any check.
bool failOnce(FailureTable& table, const std::string& key, long long now) {
    const FailureTable::Decision d = table.begin(key, now);
    if (!d.allowed) return false;
    table.failed(key, d.ticket, now);
    return true;
}

} // namespace

class TestSignInLockTable : public QObject {
    Q_OBJECT

private slots:
    void locksAfterTheAllowedFailuresAndCountsFromZeroWhenTheLockEnds() {
        FailureTable table({kAllowed, kLock, 1000});
        for (int i = 0; i < kAllowed; ++i) QVERIFY(failOnce(table, "a", 100 + i));
        const FailureTable::Decision locked = table.begin("a", 110);
        QVERIFY(!locked.allowed);
        QCOMPARE(locked.waitSeconds, 104 + kLock - 110);
        QCOMPARE(table.lockedFor("a", 110), 104 + kLock - 110);
        // When the lock ends the address has all its attempts again.
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "a", 104 + kLock + i));
        QCOMPARE(table.lockedFor("a", 104 + kLock + 10), 0LL);
        // Failures that lie a lock's length back no longer count; a right password clears them.
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "a", 2000));
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "a", 2000 + kLock));
        const FailureTable::Decision right = table.begin("a", 2000 + kLock);
        QVERIFY(right.allowed);
        table.succeeded("a", right.ticket, 2000 + kLock);
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "a", 2000 + kLock));
        QVERIFY(table.begin("a", 2000 + kLock).allowed);
    }

    void checksUnderWayTakeAttempts() {
        FailureTable table({kAllowed, kLock, 1000});
        std::vector<std::uint64_t> tickets;
        for (int i = 0; i < kAllowed; ++i) {
            const FailureTable::Decision d = table.begin("a", 10);
            QVERIFY(d.allowed);
            tickets.push_back(d.ticket);
        }
        const FailureTable::Decision over = table.begin("a", 10);
        QVERIFY(!over.allowed);
        QCOMPARE(over.waitSeconds, 1LL); // not locked yet: the checks end within moments
        // A check that ends without an answer on the password gives its attempt back.
        table.released("a", tickets.back(), 10);
        tickets.back() = table.begin("a", 10).ticket;
        QVERIFY(tickets.back() != 0);
        for (const std::uint64_t ticket : tickets) table.failed("a", ticket, 11);
        QCOMPARE(table.lockedFor("a", 11), kLock);
        QVERIFY(!table.begin("a", 11).allowed);
        // Other keys are not held up.
        QVERIFY(table.begin("b", 11).allowed);
    }

    // A flood of made-up keys never wipes a key whose failures still count: when every key's
    // failures count, a new key is refused until the oldest run out, and the table stays within
    // its size whatever comes.
    void aFloodOfNewKeysLiftsNoLock() {
        const std::size_t most = 100;
        FailureTable table({kAllowed, kLock, most});
        for (int i = 0; i < kAllowed; ++i) QVERIFY(failOnce(table, "victim", 10));
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "halfway", 20));
        int taken = 0;
        for (int i = 0; i < 10000; ++i) {
            const std::string key = "guess" + std::to_string(i);
            const FailureTable::Decision d = table.begin(key, 50 + i / 100);
            if (d.allowed) {
                table.failed(key, d.ticket, 50 + i / 100);
                ++taken;
            } else {
                // Refused until the oldest failures run out: the victim's.
                QCOMPARE(d.waitSeconds, 10 + kLock - (50 + i / 100));
            }
            QVERIFY(table.size() <= most);
        }
        QCOMPARE(taken, int(most) - 2);
        QVERIFY(table.queued() <= 2 * most);
        // The lock holds, and the key on its way to one has one attempt left.
        QCOMPARE(table.lockedFor("victim", 200), 10 + kLock - 200);
        QVERIFY(!table.begin("victim", 200).allowed);
        QVERIFY(failOnce(table, "halfway", 200));
        QVERIFY(!table.begin("halfway", 200).allowed);
        // Once failures run out their keys make room again.
        QVERIFY(failOnce(table, "newcomer", 10 + kLock));
        QVERIFY(table.size() <= most);
    }

    void forgetsALittleAtEachCallAndKeepsNewerFailures() {
        FailureTable table({kAllowed, kLock, 100000});
        for (int i = 0; i < 1000; ++i) QVERIFY(failOnce(table, "guess" + std::to_string(i), 0));
        // "kept" failed early and again later: its early records must not forget it.
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(failOnce(table, "kept", 0));
        QVERIFY(failOnce(table, "kept", 200));
        QCOMPARE(table.size(), std::size_t(1001));
        // Once their time is over, no call sweeps them all: each forgets a few.
        const FailureTable::Decision first = table.begin("other", kLock);
        table.released("other", first.ticket, kLock);
        QVERIFY(table.size() >= 990);
        for (int i = 0; i < 1000 && table.size() > 1; ++i) {
            const FailureTable::Decision d = table.begin("other", kLock);
            table.released("other", d.ticket, kLock);
        }
        QCOMPARE(table.size(), std::size_t(1));
        QCOMPARE(table.lockedFor("kept", kLock), 200LL);
    }
};

QRD_TEST_APPLESS_MAIN(TestSignInLockTable)
#include "test_sign_in_lock_table.moc"
