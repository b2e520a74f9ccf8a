/*
 * Reads an address plan, a UTF-8 CSV file with a header row, into rows that each name a device by
 * MAC or room, with its field values. ReadAddressPlanFile reads at most PLAN_MAX_BYTES through
 * ReadUserFile and hands the bytes to ReadAddressPlan. That function checks size and encoding,
 * splits records with SplitCsv, maps header names to columns, then reads each row. Problems
 * collect in plan.errors as messages with their line. File, header and column problems end the
 * reading, while a bad row is only skipped, so every bad row is reported at once. CsvField writes
 * a field in the form SplitCsv reads back.
 */
#include "controller/plans/address_plan.h"

#include "shell/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <map>

#include "shell/csv_cells.h"
#include "shell/file_helpers.h"
#include "shell/mac_address.h"
#include "shell/text_helpers.h"

namespace {

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring LineText(int line) { return L"line " + std::to_wstring(line) + L": "; }

// A cell's text: trimmed, then without the guard quote the program writes in
// front of a formula-like text (the quote is the cell's first character).
std::wstring CellText(const std::string& raw) {
    // Trimming comes first, so a guard quote is recognised only as the first character after any
    // leading spaces.
    const std::string trimmed = WideToUtf8String(Trim(Utf8ToWideString(raw)));
    return Utf8ToWideString(UnguardCsvCell(trimmed));
}

// The length of the UTF-8 sequence at `i`, or 0 when it is not one (a stray
// or missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    // Leads C0, C1 and F5 upward fail the range tests, and low rejects overlong 3- and 4-byte
    // forms: E0 80 80 decodes to 0, below 0x800. A sequence cut off by the end of the text is
    // refused too.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    uint32_t low = 0x80;  // the least code point of this length
    uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        low = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// "" when the bytes are text (UTF-8 without NUL); else what is wrong, with its line.
std::wstring TextProblem(const std::string& bytes) {
    // The NUL test comes first because Utf8SequenceAt accepts NUL as a one-byte character; lines
    // are counted by LF only.
    int line = 1;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\0') return LineText(line) + L"a NUL byte: a plan is a text file (CSV)";
        const size_t length = Utf8SequenceAt(bytes, i);
        if (length == 0) return LineText(line) + L"bytes that are not UTF-8: save the plan as CSV in UTF-8";
        if (bytes[i] == '\n') ++line;
        i += length;
    }
    return L"";
}

// What a file that is no regular file is, for the message that refuses it.
std::wstring KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return L"a folder";
    if (S_ISFIFO(mode)) return L"a named pipe (FIFO)";
    if (S_ISCHR(mode)) return L"a character device";
    if (S_ISBLK(mode)) return L"a block device";
    if (S_ISSOCK(mode)) return L"a socket";
    return L"not a regular file";
}

std::wstring TooLarge(const std::wstring& path) {
    // Integer division: the limit is shown in whole MiB, rounded down.
    return path + L" is larger than " + std::to_wstring(PLAN_MAX_BYTES / (1024 * 1024)) +
           L" MiB: a plan file may be at most that large";
}

ADDRESS_PLAN_T FileError(std::wstring error) {
    ADDRESS_PLAN_T plan;
    plan.errors.push_back(std::move(error));
    return plan;
}

}  // namespace

bool SplitCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::vector<int>& lines,
              std::string& error, size_t maxRecords) {
    // A leading UTF-8 byte order mark is skipped so it does not become part of the first header
    // name.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    int recordLine = 1;
    std::vector<std::string> record;
    std::string field;
    // A line with nothing on it leaves recordStarted false and so adds no record, while a line
    // holding only "," is a record of two empty fields.
    bool recordStarted = false;  // anything read for the current record
    bool atFieldStart = true;
    bool overflow = false;
    // Pushes the last field, then the record and the line it started on, so records and lines stay
    // parallel. Once maxRecords records are kept, the next record is dropped and marks overflow
    // instead.
    auto endRecord = [&] {
        if (recordStarted) {
            if (records.size() >= maxRecords) {
                overflow = true;
            } else {
                record.push_back(field);
                records.push_back(record);
                lines.push_back(recordLine);
            }
        }
        record.clear();
        field.clear();
        recordStarted = false;
        atFieldStart = true;
    };
    auto tooMany = [&] {
        error = "line " + std::to_string(recordLine) + ": more than " + std::to_string(maxRecords) + " records";
        return false;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (atFieldStart && c == '"') {
            // Quoted field: up to the closing quote; "" stands for one quote.
            const int quoteLine = line;
            recordStarted = true;
            atFieldStart = false;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (text[i] == '\n') ++line;
                field.push_back(text[i++]);
            }
            if (!closed) {
                error = "line " + std::to_string(quoteLine) + ": a quoted field is never closed";
                return false;
            }
            // After the closing quote only a comma, a line end or the end of the text may follow,
            // so "ab"c is refused.
            if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                error = "line " + std::to_string(line) + ": text after a closing quote";
                return false;
            }
            continue;
        }
        if (c == ',') {
            record.push_back(field);
            field.clear();
            recordStarted = true;
            atFieldStart = true;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // CRLF counts as one line end, and a lone CR also ends a record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRecord();
            if (overflow) return tooMany();
            ++line;
            recordLine = line;
            ++i;
            continue;
        }
        // A quote that does not open a field is kept as an ordinary character.
        field.push_back(c);
        recordStarted = true;
        atFieldStart = false;
        ++i;
    }
    // The text need not end with a line end; the last record is closed here.
    endRecord();
    return overflow ? tooMany() : true;
}

std::wstring NormaliseMac(const std::wstring& text) {
    // A plan also takes the grouping of other tools' exports ("001a.2b3c.4d5e"):
    // the separators go, and the digits are read as a bare MAC address.
    std::wstring digits;
    // Separators may stand anywhere and in any number, as long as all are the same character:
    // "00:1A::2B" keeps the digits 001A2B for MacAddress::Parse to accept or refuse.
    wchar_t separator = 0;
    for (wchar_t c : Trim(text)) {
        if (c == L':' || c == L'-' || c == L'.') {
            if (separator != 0 && separator != c) return L"";  // one kind of separator only
            separator = c;
        } else {
            digits.push_back(c);
        }
    }
    const auto mac = MacAddress::Parse(digits);
    return mac ? mac->ToText() : L"";
}

// A text that is no MAC is kept as given, so the key is never "" for a non-empty text, and unlike
// texts stay apart.
std::wstring PlanMacKey(const std::wstring& mac) {
    std::wstring key = NormaliseMac(mac);
    return key.empty() ? mac : key;
}

ADDRESS_PLAN_T ReadAddressPlan(const std::string& bytes) {
    ADDRESS_PLAN_T plan;
    // The same limit as ReadAddressPlanFile applies, so bytes handed in directly are held to it
    // too.
    if (bytes.size() > PLAN_MAX_BYTES) return FileError(TooLarge(L"the plan"));
    const std::wstring notText = TextProblem(bytes);
    if (!notText.empty()) return FileError(notText);
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    std::string error;
    // The header and PLAN_MAX_ROWS rows; one record more is a plan too large.
    if (!SplitCsv(bytes, records, lines, error, PLAN_MAX_ROWS + 1)) {
        // If more than PLAN_MAX_ROWS records were kept, the plan has too many rows, and this
        // message replaces SplitCsv's; other errors keep SplitCsv's text.
        if (records.size() > PLAN_MAX_ROWS) {
            error = "the plan has more than " + std::to_string(PLAN_MAX_ROWS) +
                    " rows: a plan may have at most that many after its header; split it into several";
        }
        plan.errors.push_back(Utf8ToWideString(error));
        return plan;
    }
    if (records.empty()) {
        plan.errors.push_back(L"the plan is empty: it needs a header row and one row per device");
        return plan;
    }

    std::map<std::wstring, size_t> columns;
    for (size_t c = 0; c < records[0].size(); ++c) {
        // Names are matched trimmed and upper-cased, so "mac " and "MAC" are the same column;
        // empty header cells are ignored and so never clash.
        const std::wstring name = Upper(Trim(Utf8ToWideString(records[0][c])));
        if (name.empty()) continue;
        const auto [earlier, added] = columns.emplace(name, c);
        // Which of two columns of one name counts is anyone's guess: neither.
        if (!added) {
            // Both positions count from 1, and every duplicate is reported before reading stops.
            plan.errors.push_back(L"the column " + name + L" is given twice (columns " +
                                  std::to_wstring(earlier->second + 1) + L" and " + std::to_wstring(c + 1) + L")");
        }
    }
    if (!plan.errors.empty()) return plan;
    auto column = [&](const wchar_t* name) -> long {
        const auto found = columns.find(name);
        return found == columns.end() ? -1 : static_cast<long>(found->second);
    };
    const long macColumn = column(PLAN_COLUMN_MAC);
    const long roomColumn = column(PLAN_COLUMN_ROOM);
    long valueColumns[FIELD_COUNT];
    for (int f = 0; f < FIELD_COUNT; ++f) valueColumns[f] = column(PLAN_COLUMN_NAMES[f]);
    // Either MAC or ROOM is enough to name devices, but an IP column is always needed.
    if (macColumn < 0 && roomColumn < 0) plan.errors.push_back(L"the plan has no MAC or ROOM column");
    if (valueColumns[FIELD_IP] < 0) plan.errors.push_back(L"the plan has no IP column");
    if (!plan.errors.empty()) return plan;

    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& record = records[r];
        auto cell = [&](long c) -> std::wstring {
            // A column the header lacks (-1), or one past the end of a short record, reads as "".
            if (c < 0 || static_cast<size_t>(c) >= record.size()) return L"";
            return CellText(record[static_cast<size_t>(c)]);
        };
        bool blank = true;
        // A row of only empty or whitespace cells is skipped with no error.
        for (const std::string& field : record) blank = blank && Trim(Utf8ToWideString(field)).empty();
        if (blank) continue;  // spreadsheets leave empty lines behind

        PLAN_ROW_T row;
        row.line = lines[r];
        const std::wstring mac = cell(macColumn);
        const std::wstring room = cell(roomColumn);
        // MAC wins when both are filled. A MAC that does not normalise is an error for the row,
        // which does not fall back to its room.
        if (!mac.empty()) {
            row.key = PlanKey::Mac;
            row.name = NormaliseMac(mac);
            if (row.name.empty()) {
                plan.errors.push_back(LineText(row.line) + L"\"" + mac + L"\" is not a MAC address");
                continue;
            }
        } else if (!room.empty()) {
            row.key = PlanKey::Room;
            row.name = room;
        } else {
            plan.errors.push_back(LineText(row.line) + L"no MAC or ROOM names the device");
            continue;
        }
        // Value columns missing from the header leave their values "".
        for (int f = 0; f < FIELD_COUNT; ++f) row.values[f] = cell(valueColumns[f]);
        plan.rows.push_back(row);
    }
    // Reached only when every row was blank; a plan with row errors reports those instead.
    if (plan.rows.empty() && plan.errors.empty()) plan.errors.push_back(L"the plan names no device");
    return plan;
}

ADDRESS_PLAN_T ReadAddressPlanFile(const std::string& path) {
    const std::wstring name = Utf8ToWideString(path);
    USER_FILE_T file = ReadUserFile(path, PLAN_MAX_BYTES);
    switch (file.outcome) {
    case USER_FILE_T::Outcome::Read:
        return ReadAddressPlan(file.bytes);
    case USER_FILE_T::Outcome::NotRegular:
        return FileError(name + L" is " + KindOf(file.mode) + L", not a plan file");
    case USER_FILE_T::Outcome::TooLarge:
        return FileError(TooLarge(name));
    case USER_FILE_T::Outcome::CannotRead:
        // CannotRead leaves the switch so its message can give the system's text for file.error.
        break;
    }
    return FileError(L"cannot read " + name + L": " + Utf8ToWideString(std::strerror(file.error)));
}

std::string CsvField(const std::string& text) {
    // The text is returned as is when it holds no comma, quote or line end and needs no guard;
    // otherwise QuotedCsvCell quotes it.
    if (text.find_first_of(",\"\r\n") == std::string::npos && !CsvCellNeedsGuard(text)) return text;
    return QuotedCsvCell(text);
}
