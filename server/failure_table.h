#pragma once

// Wrong passwords per key (an e-mail address), for the sign-in throttle: how many in a row, and
// the sign-ins whose password is being checked now. The check and the count are one step: an
// attempt is let through only while the failures counted and the checks under way stay below the
// allowed number, so however many come at once, no more than that are ever checked.
//
// A key's failures last `lockSeconds` after its latest one; then it counts from zero. Once the
// allowed number is reached the key is locked until then. Forgetting costs no scan: every failure
// adds a record to a queue in the order they happen, and each call takes at most a few records
// off its front, dropping the keys whose failures have run out. The table holds at most
// `maxEntries` keys: a new key beyond that takes the place of the key whose failures run out
// soonest and that nothing is checking, even if its failures still count. A table that anyone can
// fill (with keys of their own making) thus loses the oldest counts first and never refuses for
// want of room; keys whose locks must hold whatever comes belong in a table that only they can
// fill (see SignInLocks).
//
// Not thread-safe: its owner serialises the calls. Times are seconds of one clock that the
// caller passes in.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

class FailureTable {
public:
    struct Limits {
        int allowedFailures;
        long long lockSeconds;
        std::size_t maxEntries;
    };
    explicit FailureTable(Limits limits) : m_limits(limits) {}

    // An attempt let through carries a ticket, to be handed back through exactly one of failed,
    // succeeded or released. A refused one says for how many seconds the key stays locked (at
    // least 1).
    struct Decision {
        bool allowed = false;
        long long waitSeconds = 0;
        std::uint64_t ticket = 0;
    };
    Decision begin(const std::string& key, long long now);
    // The password was wrong.
    void failed(const std::string& key, std::uint64_t ticket, long long now);
    // The password was right: the key counts from zero.
    void succeeded(const std::string& key, std::uint64_t ticket, long long now);
    // The check ended without an answer on the password (the request failed on the way).
    void released(const std::string& key, std::uint64_t ticket, long long now);

    // A failure counted in one step, with no check in between (nothing to hand back). `mayDrop`:
    // whether a new key may take the place of one whose failures still count when the table is
    // full; without it the new key is counted only in room that is free or freed by failures
    // that ran out.
    enum class Count { counted, locked, noRoom };
    struct Counted {
        Count count = Count::noRoom;
        long long waitSeconds = 0; // when locked: for how long (at least 1)
    };
    Counted countFailure(const std::string& key, long long now, bool mayDrop);

    // Seconds until the key may try again; 0 when it may now.
    long long lockedFor(const std::string& key, long long now) const;

    std::size_t size() const { return m_entries.size(); }
    // The failure records queued (at most one a failure, taken off as they run out).
    std::size_t queued() const { return m_queue.size(); }
    void clear();

private:
    struct Entry {
        int failures = 0;
        int checking = 0;      // attempts let through whose answer has not come
        long long expires = 0; // the failures count until then
        std::uint64_t serial = 0;
    };
    struct Record {
        long long expires;
        std::string key;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    // How many expired records one call takes off the queue at most: more than the one a call
    // adds, so the queue never falls behind.
    static constexpr int kExpiredPerCall = 4;

    void forgetExpired(long long now);
    // Whether `record` is the latest failure of a key that nothing is checking, and that key.
    Entries::iterator ownerOf(const Record& record);
    // A new key's entry, after making room for it; end() when there is none to be made (every
    // key is under check, or, without `mayDrop`, every key's failures still count).
    Entries::iterator add(const std::string& key, long long now, bool mayDrop);
    void dropIfIdle(Entries::iterator it, long long now);

    Limits m_limits;
    Entries m_entries;
    std::deque<Record> m_queue;
    std::uint64_t m_nextSerial = 0;
};
