#pragma once

#include <string>

#include "cli_io.h"

// Starts the core for one command: log channel, controller threads, model
// names and the capture handles, on every usable adapter or only on
// `interfaceName` (the settings file is not touched). Stops them again on
// destruction, so the process ends cleanly.
class CCliSession {
public:
    CCliSession() = default;
    ~CCliSession();
    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    // False after printing why (for example: no usable adapter, not root).
    bool Start(CliIo& io, const std::string& interfaceName);

private:
    bool m_started = false;
};
