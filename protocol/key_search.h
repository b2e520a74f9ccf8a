#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// The parsers' key search with its cost bounded: a payload that no key opens
// makes them try the key of every known device, so without a bound any host
// on the segment could keep the worker busy with junk. Three things bound it,
// none of which changes which payloads open while the budget lasts:
// - a payload that no known key opened is remembered (its exact bytes, for the
//   device list as it was); the same bytes again, with the same list, cannot
//   open either and are not tried again;
// - the keys tried per second are capped; a search that does not fit the
//   budget is skipped and counted, never half-run;
// - the parsers try the sender's own key before any search (msg_xml), so a
//   device's own messages open without one whatever the budget.
struct KEY_SEARCH_STATS_T {
    uint64_t searches = 0;           // searches run to the end or to a key that opened
    uint64_t attempts = 0;           // keys tried
    uint64_t opened = 0;             // searches that found a key
    uint64_t skippedRepeats = 0;     // payloads skipped because the same bytes failed before
    uint64_t skippedOverBudget = 0;  // payloads skipped because the budget was spent
};

struct KEY_SEARCH_LIMITS_T {
    // About 50 ms of a second of the worker's time at 1 µs per key.
    uint64_t attemptsPerSecond = 50000;
    size_t rememberedFailures = 1024;  // 0: remember none
};

enum class KeySearchResult { Opened, NoKey, Skipped };

// The MAC texts of the known devices, in the list's order: the keys a search
// tries. Called from the thread that parses, outside the search's lock.
using KnownDeviceMacs = std::function<std::vector<std::wstring>()>;

// One search per device list: the owner of the list (the controller, which
// holds the registry) creates it with the list's reader and hands it to the
// parsers with every message it parses.
class CKeySearch {
public:
    using Clock = std::chrono::steady_clock;
    // Tries one key on the payload as received; true when it opened it.
    using Attempt = std::function<bool(const std::wstring& mac)>;

    // An empty reader: no devices are known.
    explicit CKeySearch(KnownDeviceMacs knownMacs);
    CKeySearch(const CKeySearch&) = delete;
    CKeySearch& operator=(const CKeySearch&) = delete;

    // Tries the known devices' keys (in list order) on `payload` until
    // `attempt` succeeds. Any thread.
    KeySearchResult Search(const uint8_t* payload, size_t length, const Attempt& attempt);

    // The device list changed (a device added, the list cleared): remembered
    // failures no longer hold. The list's owner tells it so. Any thread.
    void NoteDevicesChanged();

    void SetLimits(const KEY_SEARCH_LIMITS_T& limits);
    KEY_SEARCH_STATS_T Stats();
    // Forgets failures, refills the budget and zeroes the counters (tests).
    void Reset();
    // Time source for tests (null: the steady clock).
    void SetClock(std::function<Clock::time_point()> clock);

private:
    Clock::time_point Now() const;
    void Refill(Clock::time_point now);
    double Needed(size_t keys) const;

    const KnownDeviceMacs m_knownMacs;
    std::mutex m_lock;  // guards everything below; released while keys are tried
    KEY_SEARCH_LIMITS_T m_limits;
    KEY_SEARCH_STATS_T m_stats;
    std::function<Clock::time_point()> m_clock;
    double m_tokens = -1;  // keys that may still be tried; -1 until first used (full)
    Clock::time_point m_lastRefill{};
    size_t m_knownKeys = 0;                    // length of the list the last search read
    uint64_t m_generation = 0;                 // bumped by NoteDevicesChanged
    std::unordered_set<std::string> m_failed;  // payload bytes no key opened, for m_generation
};
