#pragma once

#include <cstdint>
#include <string>

// Decides the main window's notice about lost answers from the running total
// of answers the capture and the controller dropped, read once a tick. A tick
// that sees the total grow shows how many were lost; the notice then stays
// for a few ticks after the last loss, long enough to be read, and goes.
class CLostAnswersNotice {
public:
    // Ticks the notice stays after the last tick that lost answers.
    static constexpr int HOLD_TICKS = 5;

    // The text to show after this tick, or "" to show nothing.
    std::wstring OnTick(uint64_t totalDropped);

private:
    uint64_t m_lastTotal = 0;
    uint64_t m_lostShown = 0;  // lost during the current notice
    int m_ticksLeft = 0;
};
