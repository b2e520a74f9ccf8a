/*
 * Runs the simulator's single-threaded loop. poll waits on the stop descriptor, the capture
 * descriptor and, when one is set, the control descriptor, until the next queued answer, boot or
 * counter write is due. Captured frames go to the engine, and its answers move into a queue
 * ordered by due time until they are injected. After each pass, the engine's change flag decides
 * whether the state file is written at once or later within the counter period.
 */
#include "sim/sim_runner.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <poll.h>
#include <unistd.h>

#include "sim/sim_log.h"

namespace devsim {

namespace {

constexpr auto kCounterWritePeriod = std::chrono::milliseconds(200);
constexpr auto kIdleWake = std::chrono::seconds(1);
// After a send fails even with retries, sending pauses this long; answers
// that are this overdue are dropped rather than sent late.
constexpr auto kSendPause = std::chrono::milliseconds(100);
constexpr auto kStaleAfter = std::chrono::seconds(5);

// Refreshes captureDrops on every call, even without a state path, so the caller's stats stay
// current; a failed write is logged and returned so the loop ends with 1.
bool WriteState(const CSimEngine& engine, const CSimCapture& capture, const RunnerConfig& config, RunStats& stats) {
    stats.captureDrops = capture.Drops();
    if (config.statePath.empty()) return true;
    std::string error;
    if (WriteFileAtomically(config.statePath, StateJson(engine.Devices(), engine.Stats(), stats, config.interfaceName),
                            error))
        return true;
    SimLog(0, "%s", error.c_str());
    return false;
}

}  // namespace

int RunSimulator(CSimEngine& engine, CSimCapture& capture, const RunnerConfig& config, int stopFd, RunStats& stats) {
    // Due time -> frame; equal times keep their order.
    std::multimap<Clock::time_point, std::vector<uint8_t>> queue;
    std::vector<OutFrame> produced;
    bool countersDirty = false;
    auto lastWrite = Clock::now();
    Clock::time_point sendPausedUntil{};
    if (!WriteState(engine, capture, config, stats)) return 1;
    SimLog(1, "answering for %zu devices on %s", engine.Devices().size(), config.interfaceName.c_str());

    while (true) {
        auto now = Clock::now();
        auto wake = now + kIdleWake;
        // The queue head cannot wake the loop before a send pause ends: with the head due in 10 ms
        // and a pause ending in 100 ms, the wait is 100 ms.
        if (!queue.empty()) wake = std::min(wake, std::max(queue.begin()->first, sendPausedUntil));
        if (auto boot = engine.NextBootDue()) wake = std::min(wake, *boot);
        if (countersDirty) wake = std::min(wake, lastWrite + kCounterWritePeriod);
        // The cast truncates, so a wake 0.4 ms away gives 0 here and the timeout becomes 1 ms.
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        // Round up so a wait for a due time in under a millisecond does not spin.
        const int timeout = wake <= now ? 0 : static_cast<int>(std::max<int64_t>(1, waitMs + 1));

        pollfd fds[3] = {{stopFd, POLLIN, 0}, {capture.SelectableFd(), POLLIN, 0}, {config.controlFd, POLLIN, 0}};
        const int ready = ::poll(fds, config.controlFd >= 0 ? 3 : 2, timeout);
        // On EINTR the revents were zeroed when fds was rebuilt this pass, so the pass still ticks
        // the engine and sends due answers.
        if (ready < 0 && errno != EINTR) {
            SimLog(0, "poll failed");
            return 1;
        }
        if (fds[0].revents != 0) break;
        if (config.controlFd >= 0 && fds[2].revents != 0) {
            char signals[512];
            // EAGAIN counts as nothing left to read, and onControl runs once per wake however many
            // signals were read.
            if (::read(config.controlFd, signals, sizeof(signals)) < 0 && errno != EAGAIN && errno != EINTR) {
                SimLog(0, "reading the control signal failed");
                return 1;
            }
            if (config.onControl) config.onControl();
        }

        now = Clock::now();
        if (fds[1].revents != 0) {
            std::string error;
            const int read = capture.ReadAvailable(
                [&](const uint8_t* frame, size_t length) { engine.HandleFrame(frame, length, now, produced); }, error);
            if (read < 0) {
                SimLog(0, "%s", error.c_str());
                return 1;
            }
        }
        engine.Tick(now, produced);
        // A multimap inserts equal keys after existing ones, so answers due at the same time go
        // out in production order.
        for (auto& frame : produced) queue.emplace(frame.due, std::move(frame.bytes));
        produced.clear();

        const StateChange change = engine.TakeChange();
        // Written before the send loop below, so the file already shows new settings when the
        // answer confirming them leaves; counters are in the same file, so the dirty flag clears.
        if (change == StateChange::Settings) {
            if (!WriteState(engine, capture, config, stats)) return 1;
            lastWrite = now;
            countersDirty = false;
        } else if (change == StateChange::Counters) {
            countersDirty = true;
        }

        while (!queue.empty() && queue.begin()->first <= now && now >= sendPausedUntil) {
            const auto& [due, frame] = *queue.begin();
            // An answer 6 s past due is counted as an inject failure and dropped unsent.
            if (now - due > kStaleAfter) {
                ++stats.injectFailures;
                queue.erase(queue.begin());
                continue;
            }
            std::string error;
            if (!capture.Inject(frame.data(), frame.size(), stats.injectRetries, error)) {
                SimLog(0, "%s", error.c_str());
                // The frame stays at the queue front, so it is the first one tried once the pause
                // ends.
                sendPausedUntil = Clock::now() + kSendPause;
                break;
            }
            ++stats.sent;
            queue.erase(queue.begin());
        }

        if (countersDirty && Clock::now() - lastWrite >= kCounterWritePeriod) {
            if (!WriteState(engine, capture, config, stats)) return 1;
            lastWrite = Clock::now();
            countersDirty = false;
        }
    }
    return WriteState(engine, capture, config, stats) ? 0 : 1;
}

}  // namespace devsim
