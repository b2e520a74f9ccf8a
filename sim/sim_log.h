#pragma once

// Simulator diagnostics on standard error: 0 errors, 1 progress, 2 every
// request and answer.
void SetSimVerbosity(int level);
int SimVerbosity();
void SimLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
