#pragma once

#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_engine.h"

// The simulator's devices as JSON, for tests that check what a device holds.

namespace devsim {

struct RunStats {
    uint64_t sent = 0;
    uint64_t injectRetries = 0;
    uint64_t injectFailures = 0;
    uint64_t captureDrops = 0;
};

std::string StateJson(const std::vector<Device>& devices, const EngineStats& engine, const RunStats& run,
                      const std::string& interfaceName);

// Writes the text to a temporary file beside `path` and renames it over
// `path`, so a reader never sees a half-written file.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace devsim
