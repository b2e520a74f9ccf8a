/*
 * Keeps outstanding requests in two maps under one mutex. m_entries holds each entry by id until
 * its owner removes it, and m_waiting lists only the unanswered ids for each kind and key. Deliver
 * answers a whole list at once and drops it, and waiters block on m_answered until every id they
 * hold is answered.
 */
#include "controller/core/request_table.h"

#include <algorithm>

void CRequestTable::SetClock(CRequestClock* clock) { m_clock.store(clock); }

CRequestClock& CRequestTable::Clock() {
    CRequestClock* clock = m_clock.load();
    // A null clock falls back to the shared steady clock, so SetClock(nullptr) restores production
    // timing.
    return clock != nullptr ? *clock : CRequestClock::System();
}

CRequestTable::Id CRequestTable::Add(ReplyKind kind, const std::wstring& key) {
    std::lock_guard<std::mutex> lock(m_lock);
    // When full, Add returns 0, which no entry ever gets because ids start at 1.
    if (m_entries.size() >= MAX_OUTSTANDING) return 0;
    const Id id = m_nextId++;
    m_entries.emplace(id, ENTRY_T{kind, key, false, {}});
    m_waiting[{kind, key}].push_back(id);
    return id;
}

void CRequestTable::Remove(Id id) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return;
    // An answered id left the index when Deliver erased its list. An unanswered one is taken out
    // here, and a list it leaves empty goes too.
    if (!found->second.answered) {
        const auto waiting = m_waiting.find({found->second.kind, found->second.key});
        if (waiting != m_waiting.end()) {
            std::erase(waiting->second, id);
            if (waiting->second.empty()) m_waiting.erase(waiting);
        }
    }
    m_entries.erase(found);
}

bool CRequestTable::Deliver(ReplyKind kind, const std::wstring& key, const REPLY_T& reply) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto waiting = m_waiting.find({kind, key});
        if (waiting == m_waiting.end()) {
            m_unmatched.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        // Every request waiting on this kind and key gets the same reply. A second reply then
        // finds no list and counts as unmatched.
        for (Id id : waiting->second) {
            ENTRY_T& entry = m_entries.at(id);
            entry.answered = true;
            entry.reply = reply;
        }
        m_waiting.erase(waiting);
    }
    m_answered.notify_all();
    return true;
}

bool CRequestTable::IsAnswered(Id id) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(id);
    return found != m_entries.end() && found->second.answered;
}

std::optional<REPLY_T> CRequestTable::ReplyOf(Id id) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || !found->second.answered) return std::nullopt;
    return found->second.reply;
}

bool CRequestTable::AllAnsweredLocked(const std::vector<Id>& ids) const {
    return std::all_of(ids.begin(), ids.end(), [this](Id id) {
        const auto found = m_entries.find(id);
        return found != m_entries.end() && found->second.answered;
    });
}

bool CRequestTable::WaitAll(const std::vector<Id>& ids, TimePoint until) {
    std::unique_lock<std::mutex> lock(m_lock);
    return Clock().WaitUntil(lock, m_answered, until, [&] { return AllAnsweredLocked(ids); });
}

size_t CRequestTable::Outstanding() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.size();
}
