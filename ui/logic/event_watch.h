#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/watch/conflict_watch.h"
#include "controller/discovery/discovery.h"

// A discovery round of the window as it ended: the round, the contested
// devices then, and when it ended.
struct ENDED_ROUND_T {
    DISCOVERY_ROUND_T round;
    WATCH_CONTESTED_T contested;
    std::chrono::system_clock::time_point time;
};

// What the Events window needs of the rest of the program (tests give their own).
struct EVENT_WATCH_SERVICES_T {
    // The last round the window's discovery ended (null before the first).
    std::function<std::shared_ptr<const ENDED_ROUND_T>()> lastRound;
};

// The Events window's logic, without Qt. While the window is open, each round
// the main window's discovery ends (every five seconds, as `fennickctl watch`
// ends its rounds) goes through the conflict watch, and the lines of its
// events join the log, newest last, at most MAX_LINES (the oldest go). It
// sends nothing itself: the window's discovery is the program's one.
class CEventWatch {
public:
    static constexpr int TICK_MS = 250;  // how often it looks for a round ended
    static constexpr size_t MAX_LINES = 1000;

    CEventWatch(EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options);

    // Looks for a round ended since the last look; the lines it added.
    std::vector<std::wstring> OnTick();

    const std::deque<std::wstring>& Lines() const { return m_lines; }
    uint64_t Rounds() const { return m_watch.Rounds(); }

private:
    EVENT_WATCH_SERVICES_T m_services;
    CConflictWatch m_watch;
    std::deque<std::wstring> m_lines;
    std::shared_ptr<const ENDED_ROUND_T> m_last;  // the round looked at last
};
