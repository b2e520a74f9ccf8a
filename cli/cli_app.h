#pragma once

#include "cli_io.h"

// Parses the command line and runs one subcommand; returns the exit code.
int RunCli(int argc, const char* const* argv, CliIo& io);
