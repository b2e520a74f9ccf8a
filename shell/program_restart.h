#pragma once

#include <functional>

class CSingleInstance;

// Starts the program's own executable (/proc/self/exe) as a new process:
// argv[0] only, the environment inherited, default signal handling, and no
// descriptor beyond standard input, output and error. 0, or -1 (logged).
int StartProgramCopy();

// What RestartProgram uses to start the new copy; tests replace it.
// nullptr returns to StartProgramCopy.
using ProgramStarter = std::function<int()>;
void SetProgramStarter(ProgramStarter starter);

// Hands the running copy over to a fresh one: answers "restarting" (the Info
// line "%s:SetProp Failed!" when it cannot), lets go of the lock, starts the
// new copy, writes "%s:Success!" and ends the process with code 1. When the
// new copy cannot be started it writes "%s:CreateFail!", takes the lock back,
// answers "activate" again as before and returns -1: this copy goes on.
// `origin` is the first "%s" of the lines.
int RestartProgram(CSingleInstance& instance, const wchar_t* origin);
