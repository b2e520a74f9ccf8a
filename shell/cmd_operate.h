#pragma once

#include <string>

// Runs a command through /bin/sh -c, reads all of its output (standard output
// and error), waits for it to end and logs the output. -1 when it cannot be
// started or its output contains "ERROR", "error" or "Error"; otherwise 0.
int CmdOperate(const std::wstring& command);

// Starts a command through /bin/sh -c in its own session and does not wait
// for it: it runs on after this process ends. Its output goes nowhere. 0, or
// -1 (logged) when it cannot be started.
int StartCommand(const std::wstring& command);
