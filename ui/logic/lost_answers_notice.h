#pragma once

#include <cstdint>
#include <string>

// Running totals of what may have cost the list answers: frames the capture
// dropped (answers possibly among them) and answers the controller's full
// queue refused.
struct LOSS_COUNTS_T {
    uint64_t captureDropped = 0;
    uint64_t queueRefused = 0;
};

// Decides the main window's notice about lost answers from the running
// totals, read once a tick. A tick that sees a total grow shows what was
// lost; the notice then stays for a few ticks after the last loss, long
// enough to be read, and goes.
class CLostAnswersNotice {
public:
    // Ticks the notice stays after the last tick that lost answers.
    static constexpr int HOLD_TICKS = 5;

    // The text to show after this tick, or "" to show nothing.
    std::wstring OnTick(const LOSS_COUNTS_T& totals);

private:
    LOSS_COUNTS_T m_last;
    LOSS_COUNTS_T m_shown;  // lost during the current notice
    int m_ticksLeft = 0;
};
