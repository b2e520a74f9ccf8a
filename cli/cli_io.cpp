#include "cli_io.h"

#include <algorithm>

#include "shell/text_helpers.h"

std::optional<std::string> CliIo::ReadLine() {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void CliIo::Error(const std::string& message) { err << "fennickctl: " << message << '\n'; }

void CliIo::Error(const std::wstring& message) { Error(Narrow(message)); }

std::string Narrow(const std::wstring& text) { return WideToUtf8String(text); }

std::wstring Widen(const std::string& text) { return Utf8ToWideString(text); }

void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths(header.size());
    for (size_t c = 0; c < header.size(); ++c) widths[c] = header[c].size();
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
            line += cells[c];
            if (c + 1 < cells.size()) line += std::string(widths[c] - cells[c].size() + 2, ' ');
        }
        out << line << '\n';
    };
    printRow(header);
    for (const auto& row : rows) printRow(row);
}
