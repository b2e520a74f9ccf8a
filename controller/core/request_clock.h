#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The time source of requests that wait for an answer: what they read as
// "now" and how they wait. Production waits on a condition variable with the
// steady clock; tests put a clock of their own in its place, which moves time
// forward at once and lets a script deliver answers meanwhile.
class CRequestClock {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~CRequestClock() = default;
    virtual TimePoint Now();
    // With `lock` held: waits on `signal` until `ready()` holds or `until`
    // has passed; returns ready(). `signal` is notified under the same mutex
    // whenever `ready()` may have changed.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, TimePoint until,
                           const std::function<bool()>& ready);
    // A pause that no answer shortens.
    virtual void SleepFor(std::chrono::milliseconds pause);

    // The steady clock, shared by everything that is not given another.
    static CRequestClock& System();
};
