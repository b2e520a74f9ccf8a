/*
 * Implements CliIo's input and error helpers and the escaping of text bound for a terminal or for
 * JSON. ReadLine strips the carriage return of CRLF input. FlushOut records the system's reason
 * for a failed flush, and ReportOutputFailure prints it at most once. TerminalText and JsonText
 * escape control, invisible format and direction-control characters, and PrintTable escapes every
 * cell before aligning the columns.
 */
#include "cli_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/text_helpers.h"

std::optional<std::string> CliIo::ReadLine() {
    std::string line;
    // nullopt at end of input or on stream failure, unlike an empty line, which is returned as "".
    if (!std::getline(in, line)) return std::nullopt;
    // E.g. "abc\r" read from "abc\r\n" becomes "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void CliIo::Error(const std::string& message) { err << "fennickctl: " << message << '\n'; }

void CliIo::Error(const std::wstring& message) { Error(Narrow(message)); }

bool CliIo::FlushOut() {
    // An output stream that has already failed is not flushed again, and its earlier reason is
    // kept.
    if (!out.fail()) {
        errno = 0;
        out.flush();
        // The write that failed just now set errno; an earlier failure left no reason.
        if (out.fail() && errno != 0 && outFailure.empty()) outFailure = std::strerror(errno);
    }
    return !out.fail();
}

void CliIo::ReportOutputFailure(const std::string& outcome) {
    // Later calls on the same CliIo print nothing.
    if (outFailureReported) return;
    outFailureReported = true;
    Error("writing to standard output failed" + (outFailure.empty() ? std::string() : " (" + outFailure + ")") + ": " +
          (outcome.empty() ? std::string("the output is incomplete") : outcome));
}

std::string Narrow(const std::wstring& text) { return WideToUtf8String(text); }

std::wstring Widen(const std::string& text) { return Utf8ToWideString(text); }

namespace {

void PrintPlainTable(std::ostream& out, const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths(header.size());
    // Each width starts at its header's length and grows to the widest cell; cells beyond the
    // header's column count are dropped.
    for (size_t c = 0; c < header.size(); ++c) widths[c] = header[c].size();
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
            line += cells[c];
            // Two spaces separate columns; e.g. a width of 5 and cell "ab" give 3 + 2 = 5 spaces.
            // The last cell gets no padding.
            if (c + 1 < cells.size()) line += std::string(widths[c] - cells[c].size() + 2, ' ');
        }
        out << line << '\n';
    };
    printRow(header);
    for (const auto& row : rows) printRow(row);
}

}  // namespace

bool IsTerminalUnsafe(wchar_t c) {
    // C0 and C1 controls, DEL, and a set of invisible format and text-direction control code
    // points.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

namespace {

// Printable ASCII needs no escaping, which skips the wide conversion.
bool PlainAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
}

}  // namespace

std::string TerminalText(const std::string& utf8) {
    if (PlainAscii(utf8)) return utf8;
    std::wstring out;
    for (wchar_t c : Widen(utf8)) {
        if (c < 0x20 || c == 0x7F) {
            out += FormatText(L"\\x%02X", static_cast<unsigned>(c));
        } else if (IsTerminalUnsafe(c)) {
            out += FormatText(L"\\u%04X", static_cast<unsigned>(c));
        } else {
            out.push_back(c);
        }
    }
    return Narrow(out);
}

std::string JsonText(const nlohmann::json& json, int indent) {
    // Invalid UTF-8 is replaced instead of making dump throw, and non-ASCII text is not escaped.
    const std::string text = json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c != 0x7F && static_cast<unsigned char>(c) < 0x80; }))
        return text;
    // Outside strings a document is ASCII, so each such character is inside
    // a string, where its \u escape stands for the same character.
    std::wstring out;
    for (wchar_t c : Widen(text)) {
        // Newlines are kept because indented dumps put them between tokens, outside any string.
        if (c != L'\n' && IsTerminalUnsafe(c)) {
            out += FormatText(L"\\u%04X", static_cast<unsigned>(c));
        } else {
            out.push_back(c);
        }
    }
    return Narrow(out);
}

void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
    // Only the cells are escaped; widths are measured after escaping, so the columns stay aligned
    // by escaped length.
    std::vector<std::vector<std::string>> safe;
    safe.reserve(rows.size());
    for (const auto& row : rows) {
        safe.emplace_back();
        for (const std::string& cell : row) safe.back().push_back(TerminalText(cell));
    }
    PrintPlainTable(out, header, safe);
}
