#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

// Exit codes of every subcommand.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Where a command reads and writes; tests run commands in-process with string streams.
struct CliIo {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    // Environment lookup (nullopt when unset); the real one reads the process environment.
    std::function<std::optional<std::string>(const std::string&)> env;
    // Whether standard input is a terminal a person answers questions on
    // (unset: it is not); the real one asks isatty.
    std::function<bool()> isTerminal;

    // One line of standard input without its line end; nullopt at end of input.
    std::optional<std::string> ReadLine();
    void Error(const std::string& message);
    void Error(const std::wstring& message);
};

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// A device's text made safe for a terminal: control characters (C0, DEL,
// C1) and the bidirectional overrides are written as escapes ("\x1B",
// "\u202E"), so a device cannot set window titles, colours or forge lines.
std::string TerminalText(const std::string& utf8);

// Prints rows under a header, columns padded to their widest cell; every
// cell goes through TerminalText.
void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);
