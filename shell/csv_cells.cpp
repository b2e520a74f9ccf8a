/*
 * Guards CSV cells against formula starts by prefixing one single quote, removes that quote on
 * read-back, and wraps cells in double quotes. Both directions rest on CsvCellNeedsGuard, which
 * keeps them exact inverses.
 */
#include "shell/csv_cells.h"

namespace {

bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

}  // namespace

bool CsvCellNeedsGuard(const std::string& utf8) {
    const size_t first = utf8.find_first_not_of('\'');
    return first != std::string::npos && StartsFormula(utf8[first]);
}

std::string GuardCsvCell(const std::string& utf8) { return CsvCellNeedsGuard(utf8) ? "'" + utf8 : utf8; }

std::string UnguardCsvCell(const std::string& utf8) {
    // The quote comes off only when the rest still needs a guard: "'=1" reads back as "=1", while
    // "'abc" stays as it is.
    return !utf8.empty() && utf8[0] == '\'' && CsvCellNeedsGuard(utf8.substr(1)) ? utf8.substr(1) : utf8;
}

std::string QuotedCsvCell(const std::string& utf8) {
    std::string cell = "\"";
    for (char c : GuardCsvCell(utf8)) {
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + "\"";
}
