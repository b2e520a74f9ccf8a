/*
 * Default time source: Now reads the steady clock, WaitUntil is the condition variable's predicate
 * wait, and SleepFor blocks the thread.
 */
#include "controller/core/request_clock.h"

#include <thread>

CRequestClock::TimePoint CRequestClock::Now() { return Clock::now(); }

bool CRequestClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, TimePoint until,
                              const std::function<bool()>& ready) {
    return signal.wait_until(lock, until, ready);
}

void CRequestClock::SleepFor(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

CRequestClock& CRequestClock::System() {
    // Built once on first use; every caller shares it.
    static CRequestClock clock;
    return clock;
}
