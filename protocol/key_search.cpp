#include "protocol/key_search.h"

#include <algorithm>
#include <utility>

CKeySearch::CKeySearch(KnownDeviceMacs knownMacs) : m_knownMacs(std::move(knownMacs)) {}

CKeySearch::Clock::time_point CKeySearch::Now() const { return m_clock ? m_clock() : Clock::now(); }

void CKeySearch::Refill(Clock::time_point now) {
    const double capacity = static_cast<double>(m_limits.attemptsPerSecond);
    if (m_tokens < 0) {
        m_tokens = capacity;
    } else if (now > m_lastRefill) {
        const double seconds = std::chrono::duration<double>(now - m_lastRefill).count();
        m_tokens = std::min(capacity, m_tokens + seconds * capacity);
    }
    m_lastRefill = now;
}

double CKeySearch::Needed(size_t keys) const {
    // A list longer than a second's budget is searched when the budget is full.
    return std::min(static_cast<double>(keys), static_cast<double>(m_limits.attemptsPerSecond));
}

KeySearchResult CKeySearch::Search(const uint8_t* payload, size_t length, const Attempt& attempt) {
    const std::string bytes(reinterpret_cast<const char*>(payload), length);
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_failed.count(bytes) != 0) {
            ++m_stats.skippedRepeats;
            return KeySearchResult::Skipped;
        }
        generation = m_generation;
        // The list's last known length decides first, so a search that cannot
        // run costs no copy of the list (with thousands of devices the copy
        // alone would cost more than the junk that asked for it).
        Refill(Now());
        if (m_tokens < Needed(m_knownKeys)) {
            ++m_stats.skippedOverBudget;
            return KeySearchResult::Skipped;
        }
    }
    // Read outside the lock: the reader takes the list owner's own lock.
    const std::vector<std::wstring> macs = m_knownMacs ? m_knownMacs() : std::vector<std::wstring>{};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_knownKeys = macs.size();
        if (macs.empty()) return KeySearchResult::NoKey;
        Refill(Now());
        const double needed = Needed(macs.size());
        if (m_tokens < needed) {
            ++m_stats.skippedOverBudget;
            return KeySearchResult::Skipped;
        }
        m_tokens -= needed;
    }
    uint64_t tried = 0;
    bool opened = false;
    for (const std::wstring& mac : macs) {
        ++tried;
        if (attempt(mac)) {
            opened = true;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_stats.searches;
    m_stats.attempts += tried;
    if (opened) {
        ++m_stats.opened;
        return KeySearchResult::Opened;
    }
    // Remembered only if the list did not change meanwhile.
    if (generation == m_generation && m_limits.rememberedFailures > 0) {
        if (m_failed.size() >= m_limits.rememberedFailures) m_failed.clear();
        m_failed.insert(bytes);
    }
    return KeySearchResult::NoKey;
}

void CKeySearch::NoteDevicesChanged() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_generation;
    m_failed.clear();
}

void CKeySearch::SetLimits(const KEY_SEARCH_LIMITS_T& limits) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_limits = limits;
    m_tokens = -1;
    m_failed.clear();
}

KEY_SEARCH_STATS_T CKeySearch::Stats() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stats;
}

void CKeySearch::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stats = {};
    m_knownKeys = 0;
    m_tokens = -1;
    m_failed.clear();
}

void CKeySearch::SetClock(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
    m_tokens = -1;
}
