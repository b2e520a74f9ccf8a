#pragma once

#include <functional>

#include "controller/core/request_clock.h"

// A request clock that never sleeps: a wait moves time on at once, to the
// next moment the script has something to deliver or to the wait's end.
// `step(now)` delivers whatever is due at `now` (on the waiting thread, with
// no lock held) and returns when its next delivery is due.
class FakeRequestClock : public CRequestClock {
public:
    using Step = std::function<TimePoint(TimePoint now)>;

    TimePoint Now() override { return m_now; }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, TimePoint until,
                   const std::function<bool()>& ready) override {
        while (!ready()) {
            TimePoint next = TimePoint::max();
            if (step) {
                lock.unlock();
                next = step(m_now);
                lock.lock();
                if (ready()) return true;
            }
            if (m_now >= until) return false;
            m_now = next > m_now && next < until ? next : until;
        }
        return true;
    }
    void SleepFor(std::chrono::milliseconds pause) override { m_now += pause; }

    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - START);
    }

    Step step;
    static constexpr TimePoint START = TimePoint(std::chrono::hours(1));

private:
    TimePoint m_now = START;
};
