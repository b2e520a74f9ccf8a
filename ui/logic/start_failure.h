#pragma once

#include <functional>

#include "controller/core/control.h"

// The program's exit code when the core could not start.
constexpr int START_FAILED_EXIT_CODE = 1;

// How the program carries out its answer to a core that could not start.
struct START_FAILURE_ACTIONS_T {
    std::function<void(const NOTICE_T& notice)> tell;  // returns once the user has read it
    std::function<void()> startInstaller;              // the capture library's; does not wait for it
};

// What the GUI does when the core could not start: the user reads the core's
// notice, then, when the capture library is missing, its installer starts
// and runs on by itself; the program ends with the code returned, never 0.
int AnswerStartFailure(const START_FAILURE_T& failure, const START_FAILURE_ACTIONS_T& actions);
