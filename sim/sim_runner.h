#pragma once

#include <functional>
#include <string>

#include "sim/sim_capture.h"
#include "sim/sim_engine.h"
#include "sim/sim_state_file.h"

namespace devsim {

struct RunnerConfig {
    std::string interfaceName;
    std::string statePath;  // empty: no state file
    // Readable when control commands wait (a signal descriptor for SIGHUP;
    // -1: none); `onControl` is then called once and the descriptor read.
    int controlFd = -1;
    std::function<void()> onControl;
};

// Reads requests, sends answers when due and keeps the state file current,
// until `stopFd` becomes readable. Settings changes are written before the
// answers that confirm them go out; counters at most five times a second.
// When the link refuses a frame, sending pauses briefly and resumes with the
// same frame; answers more than 5 s overdue are dropped and counted.
// Returns 0 after a stop, 1 when capturing or writing the state fails.
int RunSimulator(CSimEngine& engine, CSimCapture& capture, const RunnerConfig& config, int stopFd, RunStats& stats);

}  // namespace devsim
