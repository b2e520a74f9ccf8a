#pragma once

#include <optional>
#include <string>

#include "cli_io.h"
#include "commands.h"
#include "controller/device_commands.h"
#include "controller/device_item.h"

// The steps every changing command starts with: read the credentials, find
// the device, have it check the credentials. nullopt after printing why;
// `exitCode` then holds the code to end with.
std::optional<DEVICE_ITEM_T> PrepareDeviceCommand(const CommonOptions& common, const std::string& deviceArg,
                                                  const CredentialOptions& options, CDeviceCommands& commands,
                                                  CliIo& io, int& exitCode, const wchar_t* logOrigin);

// The end of a changing command: the system's message on standard output
// (success) or standard error (failure), or one JSON object with --json.
// Returns the exit code.
int ReportOutcome(CliIo& io, bool json, const DEVICE_ITEM_T& device, bool succeeded, const std::wstring& message);

// Asks a yes/no question on standard input; only "y" or "yes" is a yes.
bool Confirm(CliIo& io, const std::string& question);
