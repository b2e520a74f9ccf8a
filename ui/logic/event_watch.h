#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "controller/watch/conflict_watch.h"

// What the Events window needs of the rest of the program (tests give their own).
struct EVENT_WATCH_SERVICES_T {
    std::function<void()> discover;  // one discovery request (the forms alternate)
    std::function<uint64_t()> discoveryRound;
    std::function<void(uint64_t round, std::vector<DEVICE_ITEM_T>& out)> heardSince;
    std::function<WATCH_CONTESTED_T()> contested;
    std::function<std::chrono::system_clock::time_point()> now;
};

// The Events window's logic, without Qt. While the window is open it runs
// discovery as `fennickctl watch` does: each tick (every TICK_MS) sends a
// request in each form, and every ROUND_TICKS ticks a round ends: the devices
// heard since it began go through the conflict watch, and the lines of its
// events join the log, newest last, at most MAX_LINES (the oldest go).
class CEventWatch {
public:
    static constexpr int TICK_MS = 250;
    static constexpr int ROUND_TICKS = 8;  // two-second rounds
    static constexpr size_t MAX_LINES = 1000;

    CEventWatch(EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options);

    // One tick; the lines added by it (none unless a round ended).
    std::vector<std::wstring> OnTick();

    const std::deque<std::wstring>& Lines() const { return m_lines; }
    uint64_t Rounds() const { return m_watch.Rounds(); }

private:
    EVENT_WATCH_SERVICES_T m_services;
    CConflictWatch m_watch;
    std::deque<std::wstring> m_lines;
    int m_ticks = 0;
    bool m_started = false;
    uint64_t m_roundStart = 0;  // the request number when the round began
};
