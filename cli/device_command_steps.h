#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_io.h"
#include "commands.h"
#include "controller/records/change_session.h"
#include "controller/commands/device_commands.h"
#include "controller/core/device_item.h"
#include "credentials.h"

// The first step of every changing command, before any traffic: the
// credentials, read and checked. nullopt after printing why (the command
// then ends with EXIT_USAGE).
std::optional<Credentials> ReadCheckedCredentials(CliIo& io, const CredentialOptions& options);

// The next steps: find the device and have it check the credentials.
// nullopt after printing why (the command then ends with EXIT_FAILED).
std::optional<DEVICE_ITEM_T> FindAndVerifyDevice(const CommonOptions& common, const std::string& deviceArg,
                                                 const Credentials& credentials, CDeviceCommands& commands, CliIo& io,
                                                 const wchar_t* logOrigin);

// Before a batch sends anything: true after naming every device whose
// identity is in doubt (contested, or changed since it was listed); the
// command then ends with EXIT_FAILED and sends nothing.
bool RefuseContested(CliIo& io, const std::vector<DEVICE_ITEM_T>& devices);

// The end of a changing command: the system's message on standard output
// (success) or standard error (failure), or one JSON object with --json.
// Returns the exit code.
int ReportOutcome(CliIo& io, bool json, const DEVICE_ITEM_T& device, bool succeeded, const std::wstring& message);

// The question a changing command asks before it sends anything: EXIT_OK
// when `yes` was given or the user answered "y" or "yes" on the terminal;
// EXIT_USAGE without a terminal to ask on (nothing is assumed); EXIT_FAILED
// when the answer was anything else.
int ConfirmCommand(CliIo& io, const std::string& question, bool yes);

// Before the first change: the adapter locks and the journal. EXIT_OK, or
// the exit code after printing why (EXIT_USAGE when another program is
// changing devices on one of the adapters; nothing was sent).
int StartChanges(CliIo& io, CChangeSession& changes);
