#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decides the main window's notice about a full device list from the running
// total of answers the full registry refused, read once a tick: shown while
// answers are being refused and for a few ticks after, with how many.
class CRegistryFullNotice {
public:
    // Ticks the notice stays after the last tick that refused answers.
    static constexpr int HOLD_TICKS = 5;

    // The text to show after this tick, or "" to show nothing.
    std::wstring OnTick(uint64_t totalRefused, size_t cap);

private:
    uint64_t m_lastTotal = 0;
    uint64_t m_refusedShown = 0;  // refused during the current notice
    int m_ticksLeft = 0;
};
