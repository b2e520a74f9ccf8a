#pragma once

#include <chrono>
#include <thread>

// How long a test waits for something that should happen: long enough for a
// sanitizer build on a machine busy with other work. A wait whose condition
// holds ends at once, so only a failing test runs to the end of it.
inline constexpr std::chrono::milliseconds PATIENT_WAIT{30000};

// Polls `condition` every `pause` until it holds (true) or `limit` has passed (false).
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = PATIENT_WAIT,
               std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}
