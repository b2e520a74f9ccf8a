#include "sim/sim_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> g_verbosity{1};
}

void SetSimVerbosity(int level) { g_verbosity = level; }

int SimVerbosity() { return g_verbosity; }

void SimLog(int level, const char* format, ...) {
    if (level > g_verbosity) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line so lines from a crash handler or another process stay whole.
    std::fprintf(stderr, "fennick-devsim: %s\n", line);
}
