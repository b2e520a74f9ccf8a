#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

    // Why standard output failed, once it has ("" while it works or when
    // the reason is unknown); filled by FlushOut.
    std::string outFailure = {};
    bool outFailureReported = false;

    // One line of standard input without its line end; nullopt at end of input.
    std::optional<std::string> ReadLine();
    void Error(const std::string& message);
    void Error(const std::wstring& message);
    // Flushes standard output; false once any write to it has failed (a full
    // disk, a closed pipe): what was printed is then incomplete.
    bool FlushOut();
    // Says once, on standard error, that standard output failed, with what
    // that meant for the command ("nothing was sent"; "" for the general
    // "the output is incomplete").
    void ReportOutputFailure(const std::string& outcome = "");
};

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// Characters a device's text must not bring to a terminal as they are:
// controls (C0, DEL, C1), the zero-width ones (U+200B..U+200F, U+2060,
// U+FEFF), the bidirectional formatting ones (U+061C, U+202A..U+202E,
// U+2066..U+2069) and the line and paragraph separators (U+2028, U+2029).
bool IsTerminalUnsafe(wchar_t c);

// A device's text made safe for a terminal: every character above is written
// as an escape ("\x1B", "\u202E"), so a device cannot set window titles or
// colours, forge or hide lines, or show one text as another. Every line
// fennickctl prints passes the texts that come from devices or files
// through it.
std::string TerminalText(const std::string& utf8);

// A JSON document as fennickctl prints it (dump(2)): the same value for any
// JSON reader, with every character above written as a \u escape, and text
// that is not UTF-8 replaced rather than thrown over. An `indent` of -1
// writes it on one line (one JSON object per line for event streams).
std::string JsonText(const nlohmann::json& json, int indent = 2);

// Prints rows under a header, columns padded to their widest cell; every
// cell goes through TerminalText.
void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);
