#pragma once

#include <optional>
#include <string>

#include "cli_io.h"

// User name and password for a command that changes a device. The password
// comes from the first line of standard input (--password-stdin) or from
// FENNICK_PASSWORD, never from an argument, so it stays out of process lists.
struct Credentials {
    std::wstring user;
    std::wstring password;
};

// nullopt after printing the usage error.
std::optional<Credentials> ReadCredentials(CliIo& io, const std::string& user, bool passwordFromStdin);
