// The tables behind the sign-in lock, on their own with a clock of plain numbers: what they count
// and when they lock, that checks under way take attempts, that a table anyone can fill stays
// within its size by giving up its oldest counts while accounts' locks hold whatever comes, that a
// client is refused by its own count, and that a table forgets a little at each call rather than
// scanning itself.
#include "server/failure_table.h"
#include "server/sign_in_locks.h"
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

    // A full table never refuses a new key: it gives it the room of the key whose failures run
    // out soonest, passing over keys under check; only asked not to, it takes no room that still
    // counts.
    void aFullTableGivesANewKeyTheRoomOfTheOldest() {
        FailureTable table({kAllowed, kLock, 3});
        for (int i = 0; i < kAllowed; ++i) QVERIFY(failOnce(table, "a", 10));
        QVERIFY(failOnce(table, "b", 20));
        QVERIFY(failOnce(table, "c", 30));
        const FailureTable::Decision checking = table.begin("b", 40);
        QVERIFY(checking.allowed);
        QCOMPARE(table.countFailure("full", 40, false).count, FailureTable::Count::noRoom);
        QVERIFY(table.lockedFor("a", 40) > 0);
        QVERIFY(failOnce(table, "n", 40));
        QCOMPARE(table.lockedFor("a", 40), 0LL);
        QCOMPARE(table.countFailure("m", 41, true).count, FailureTable::Count::counted);
        QCOMPARE(table.size(), std::size_t(3));
        // "b" kept its place and its count through its check: three more failures lock it.
        table.failed("b", checking.ticket, 41);
        for (int i = 0; i < kAllowed - 2; ++i) QCOMPARE(table.countFailure("b", 42, true).count, FailureTable::Count::counted);
        QCOMPARE(table.countFailure("b", 42, true).count, FailureTable::Count::locked);
        QCOMPARE(table.lockedFor("b", 42), 42 + kLock - 42);
        QVERIFY(table.size() <= 3);
        // Failures that ran out make room even for a key that may take none that counts.
        QCOMPARE(table.countFailure("late", 41 + kLock, false).count, FailureTable::Count::counted);
    }

    // A flood of made-up addresses, from clients that each stay below their own count, never
    // wipes an account's lock nor keeps an account out: each guess is answered as a wrong
    // address, the table of addresses without an account stays within its room, and accounts
    // take none of it.
    void aFloodOfNewKeysLiftsNoLock() {
        const std::size_t most = 100;
        SignInLocks locks({kAllowed, kLock, most, 20, 50});
        const auto accountFails = [&](const std::string& address, long long now) {
            const FailureTable::Decision d = locks.beginAccount(address, now);
            if (!d.allowed) return false;
            locks.accountFailed(address, d.ticket, "home", now);
            return true;
        };
        for (int i = 0; i < kAllowed; ++i) QVERIFY(accountFails("victim", 10));
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(accountFails("halfway", 20));
        int answered = 0;
        for (int i = 0; i < 10000; ++i) {
            const long long now = 50 + i / 100;
            if (locks.unknownFailed("guess" + std::to_string(i), "client" + std::to_string(i / 10), now) == 0) ++answered;
            QVERIFY(locks.unknownAddresses() <= most);
            QVERIFY(locks.clients() <= 50);
        }
        QCOMPARE(answered, 10000);
        QVERIFY(locks.unknownQueued() <= kAllowed * most);
        QCOMPARE(locks.accounts(), std::size_t(2));
        // The lock holds, the account on its way to one has one attempt left, and another
        // account's right password goes through.
        QCOMPARE(locks.lockedFor("victim", 200), 10 + kLock - 200);
        QVERIFY(!locks.beginAccount("victim", 200).allowed);
        QVERIFY(locks.unknownFailed("victim", "elsewhere", 200) > 0); // a staff address has no account here
        QVERIFY(accountFails("halfway", 200));
        QVERIFY(!locks.beginAccount("halfway", 200).allowed);
        const FailureTable::Decision owner = locks.beginAccount("owner", 200);
        QVERIFY(owner.allowed);
        locks.accountSucceeded("owner", owner.ticket, 200);
    }

    // A client that fails too often is refused by its own count: its wrong passwords and
    // addresses without an account alike, while a right password still goes through; it is
    // counted as any client would be while there is room, and takes none that still counts.
    void aClientIsRefusedByItsOwnCount() {
        const int clientFailures = 3;
        SignInLocks locks({kAllowed, kLock, 10, clientFailures, 50});
        for (int i = 0; i < clientFailures; ++i) QCOMPARE(locks.unknownFailed("g" + std::to_string(i), "flood", 10), 0LL);
        QCOMPARE(locks.unknownFailed("another", "flood", 11), 10 + kLock - 11);
        FailureTable::Decision d = locks.beginAccount("owner", 11);
        QVERIFY(d.allowed);
        QCOMPARE(locks.accountFailed("owner", d.ticket, "flood", 11), 10 + kLock - 11);
        d = locks.beginAccount("owner", 11);
        QVERIFY(d.allowed);
        locks.accountSucceeded("owner", d.ticket, 11);
        // Others are answered as before.
        QCOMPARE(locks.unknownFailed("g0", "other", 11), 0LL);
        // Its guesses count on the address as anyone's would: five lock it for everyone.
        for (int i = 0; i < kAllowed - 1; ++i) QVERIFY(locks.unknownFailed("ghost", "flood", 12) > 0);
        QCOMPARE(locks.lockedFor("ghost", 12), 0LL);
        QVERIFY(locks.unknownFailed("ghost", "flood", 12) > 0);
        QCOMPARE(locks.lockedFor("ghost", 12), kLock);
        QCOMPARE(locks.unknownFailed("ghost", "other", 13), 12 + kLock - 13);
        // The table full of counts, its new guesses push none out.
        for (int i = 0; locks.unknownAddresses() < 10; ++i)
            QCOMPARE(locks.unknownFailed("k" + std::to_string(i), "k" + std::to_string(i), 14), 0LL);
        for (int i = 0; i < 100; ++i) QVERIFY(locks.unknownFailed("new" + std::to_string(i), "flood", 15) > 0);
        QCOMPARE(locks.lockedFor("ghost", 15), 12 + kLock - 15);
        QVERIFY(locks.unknownAddresses() <= 10);
        // Its refusal ends with its counted failures.
        QCOMPARE(locks.unknownFailed("later", "flood", 10 + kLock), 0LL);
    }

    // An address locked while it had no account stays locked when its account comes: the
    // account's password is not checked until the lock runs out, then it has all its attempts.
    void aLockEarnedWithoutAnAccountHoldsForTheAccount() {
        SignInLocks locks({kAllowed, kLock, 10, 20, 50});
        for (int i = 0; i < kAllowed; ++i) QCOMPARE(locks.unknownFailed("new", "client" + std::to_string(i), 10), 0LL);
        QCOMPARE(locks.lockedFor("new", 20), 10 + kLock - 20);
        const FailureTable::Decision refused = locks.beginAccount("new", 20);
        QVERIFY(!refused.allowed);
        QCOMPARE(refused.waitSeconds, 10 + kLock - 20);
        for (int i = 0; i < kAllowed; ++i) {
            const FailureTable::Decision d = locks.beginAccount("new", 10 + kLock);
            QVERIFY(d.allowed);
            locks.accountReleased("new", d.ticket, 10 + kLock);
        }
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
