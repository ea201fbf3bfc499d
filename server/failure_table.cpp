#include "failure_table.h"

#include <algorithm>

FailureTable::Decision FailureTable::begin(const std::string& key, long long now) {
    forgetExpired(now);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) it = add(key, now, true);
    // Every key is under check: those checks end within moments.
    if (it == m_entries.end()) return Decision{false, 1, 0};
    Entry& e = it->second;
    if (e.expires <= now) e.failures = 0;
    if (e.failures + e.checking >= m_limits.allowedFailures) {
        // Locked, or the checks under way take the attempts that are left (they end within moments).
        const long long wait = e.failures >= m_limits.allowedFailures ? e.expires - now : 1;
        return Decision{false, std::max(wait, 1LL), 0};
    }
    ++e.checking;
    return Decision{true, 0, e.serial};
}

void FailureTable::failed(const std::string& key, std::uint64_t ticket, long long now) {
    forgetExpired(now);
    auto it = m_entries.find(key);
    // Its entry went with a reset while it was checked: the failure is counted anew, even past
    // the table's size.
    if (it == m_entries.end()) it = m_entries.emplace(key, Entry{0, 0, 0, ++m_nextSerial}).first;
    else if (it->second.serial == ticket && it->second.checking > 0) --it->second.checking;
    Entry& e = it->second;
    if (e.expires <= now) e.failures = 0;
    ++e.failures;
    e.expires = now + m_limits.lockSeconds;
    m_queue.push_back(Record{e.expires, key});
}

FailureTable::Counted FailureTable::countFailure(const std::string& key, long long now, bool mayDrop) {
    forgetExpired(now);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) it = add(key, now, mayDrop);
    if (it == m_entries.end()) return Counted{Count::noRoom, 0};
    Entry& e = it->second;
    if (e.expires <= now) e.failures = 0;
    if (e.failures + e.checking >= m_limits.allowedFailures) {
        const long long wait = e.failures >= m_limits.allowedFailures ? e.expires - now : 1;
        return Counted{Count::locked, std::max(wait, 1LL)};
    }
    ++e.failures;
    e.expires = now + m_limits.lockSeconds;
    m_queue.push_back(Record{e.expires, key});
    return Counted{Count::counted, 0};
}

void FailureTable::succeeded(const std::string& key, std::uint64_t ticket, long long now) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    it->second.failures = 0;
    if (it->second.serial == ticket && it->second.checking > 0) --it->second.checking;
    dropIfIdle(it, now);
}

void FailureTable::released(const std::string& key, std::uint64_t ticket, long long now) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    if (it->second.serial == ticket && it->second.checking > 0) --it->second.checking;
    dropIfIdle(it, now);
}

long long FailureTable::lockedFor(const std::string& key, long long now) const {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.expires <= now || it->second.failures < m_limits.allowedFailures) return 0;
    return it->second.expires - now;
}

void FailureTable::clear() {
    m_entries.clear();
    m_queue.clear();
}

FailureTable::Entries::iterator FailureTable::ownerOf(const Record& record) {
    const auto it = m_entries.find(record.key);
    if (it == m_entries.end() || it->second.expires != record.expires) return m_entries.end();
    return it;
}

void FailureTable::forgetExpired(long long now) {
    for (int i = 0; i < kExpiredPerCall && !m_queue.empty() && m_queue.front().expires <= now; ++i) {
        const auto it = ownerOf(m_queue.front());
        // A key under check is left to the end of its check, which forgets it or records anew.
        if (it != m_entries.end() && it->second.checking == 0) m_entries.erase(it);
        m_queue.pop_front();
    }
}

FailureTable::Entries::iterator FailureTable::add(const std::string& key, long long now, bool mayDrop) {
    // Full: the key whose failures run out soonest goes. The records come in the order their
    // failures run out; a record is its key's only while no later failure superseded it, so the
    // first record that is still its key's names that key. Superseded records are dropped on the
    // way; a key under check is passed over (its record goes to the back), so each record is
    // looked at once. Without mayDrop, a record still counting at the front means every key's
    // still count, and nothing goes.
    for (std::size_t look = m_queue.size(); m_entries.size() >= m_limits.maxEntries && look > 0; --look) {
        if (!mayDrop && m_queue.front().expires > now) break;
        Record record = std::move(m_queue.front());
        m_queue.pop_front();
        const auto it = ownerOf(record);
        if (it == m_entries.end()) continue;
        if (it->second.checking > 0) m_queue.push_back(std::move(record));
        else m_entries.erase(it);
    }
    if (m_entries.size() >= m_limits.maxEntries) return m_entries.end();
    Entry e;
    e.serial = ++m_nextSerial;
    return m_entries.emplace(key, e).first;
}

void FailureTable::dropIfIdle(Entries::iterator it, long long now) {
    const Entry& e = it->second;
    if (e.checking == 0 && (e.failures == 0 || e.expires <= now)) m_entries.erase(it);
}
