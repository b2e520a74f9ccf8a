/*
 * Reads an address plan from CSV bytes. SplitCsv cuts the text into records with their starting
 * lines, and ReadAddressPlan finds columns by name in the header and turns each later record into
 * a row keyed by MAC or room. Errors are collected as wide text, never thrown. CsvField goes the
 * other way and quotes one field for output.
 */
#include "controller/address_plan.h"

#include <cwctype>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/text_helpers.h"

namespace {

// Strips leading and trailing whitespace as iswspace judges it; an all-space text becomes empty.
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

}  // namespace

bool SplitCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::vector<int>& lines,
              std::string& error) {
    // Skips a leading three-byte byte-order mark; on a shorter text the compare simply does not
    // match.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    int recordLine = 1;
    std::vector<std::string> record;
    std::string field;
    bool recordStarted = false;  // anything read for the current record
    bool atFieldStart = true;
    // Closes the current record. A line that held nothing, not even a comma, adds no record, while
    // "," yields two empty fields.
    auto endRecord = [&] {
        if (recordStarted) {
            record.push_back(field);
            records.push_back(record);
            lines.push_back(recordLine);
        }
        record.clear();
        field.clear();
        recordStarted = false;
        atFieldStart = true;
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
                // A line end inside quotes belongs to the field but still advances the line count,
                // so later records keep their true line numbers.
                if (text[i] == '\n') ++line;
                field.push_back(text[i++]);
            }
            if (!closed) {
                error = "line " + std::to_string(quoteLine) + ": a quoted field is never closed";
                return false;
            }
            // Only a comma or a line end may follow the closing quote, and the end of the text is
            // fine too; for example, "a"b fails here.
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
            // CR LF counts as one line end; a lone CR also ends a line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRecord();
            ++line;
            recordLine = line;
            ++i;
            continue;
        }
        field.push_back(c);
        recordStarted = true;
        atFieldStart = false;
        ++i;
    }
    endRecord();
    return true;
}

std::wstring NormaliseMac(const std::wstring& text) {
    std::wstring digits;
    wchar_t separator = 0;
    // Separators are not checked for position or count, only that they are all one kind; the
    // result must hold exactly 12 hex digits, so 00-1a-2b-3c-4d-5e gives 001A2B3C4D5E.
    for (wchar_t c : Trim(text)) {
        if (std::iswxdigit(c)) {
            digits.push_back(static_cast<wchar_t>(std::towupper(c)));
        } else if (c == L':' || c == L'-' || c == L'.') {
            if (separator != 0 && separator != c) return L"";  // one kind of separator only
            separator = c;
        } else {
            return L"";
        }
    }
    return digits.size() == 12 ? digits : L"";
}

ADDRESS_PLAN_T ReadAddressPlan(const std::string& bytes) {
    ADDRESS_PLAN_T plan;
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    std::string error;
    // A CSV syntax error stops the reading, and the plan then carries that one error and no rows.
    if (!SplitCsv(bytes, records, lines, error)) {
        plan.errors.push_back(Utf8ToWideString(error));
        return plan;
    }
    if (records.empty()) {
        plan.errors.push_back(L"the plan is empty: it needs a header row and one row per device");
        return plan;
    }

    // Header names are matched without regard to case after trimming, so "ip" and " Ip " both find
    // the IP column.
    std::map<std::wstring, size_t> columns;
    for (size_t c = 0; c < records[0].size(); ++c) {
        const std::wstring name = Upper(Trim(Utf8ToWideString(records[0][c])));
        if (!name.empty()) columns.emplace(name, c);  // the first column of a name counts
    }
    auto column = [&](const wchar_t* name) -> long {
        const auto found = columns.find(name);
        // -1 marks a missing column; the cell lookup then yields empty text for every row.
        return found == columns.end() ? -1 : static_cast<long>(found->second);
    };
    const long macColumn = column(PLAN_COLUMN_MAC);
    const long roomColumn = column(PLAN_COLUMN_ROOM);
    long valueColumns[FIELD_COUNT];
    for (int f = 0; f < FIELD_COUNT; ++f) valueColumns[f] = column(PLAN_COLUMN_NAMES[f]);
    if (macColumn < 0 && roomColumn < 0) plan.errors.push_back(L"the plan has no MAC or ROOM column");
    if (valueColumns[FIELD_IP] < 0) plan.errors.push_back(L"the plan has no IP column");
    if (!plan.errors.empty()) return plan;

    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& record = records[r];
        auto cell = [&](long c) -> std::wstring {
            if (c < 0 || static_cast<size_t>(c) >= record.size()) return L"";
            return Trim(Utf8ToWideString(record[static_cast<size_t>(c)]));
        };
        bool blank = true;
        for (const std::string& field : record) blank = blank && Trim(Utf8ToWideString(field)).empty();
        if (blank) continue;  // spreadsheets leave empty lines behind

        PLAN_ROW_T row;
        row.line = lines[r];
        const std::wstring mac = cell(macColumn);
        const std::wstring room = cell(roomColumn);
        // A MAC cell wins over the room cell, and an unreadable MAC makes the row an error rather
        // than a room row.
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
        // Each value is kept as trimmed text; whether it is a valid address is not checked here.
        for (int f = 0; f < FIELD_COUNT; ++f) row.values[f] = cell(valueColumns[f]);
        plan.rows.push_back(row);
    }
    if (plan.rows.empty() && plan.errors.empty()) plan.errors.push_back(L"the plan names no device");
    return plan;
}

ADDRESS_PLAN_T ReadAddressPlanFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADDRESS_PLAN_T plan;
        plan.errors.push_back(L"cannot read " + Utf8ToWideString(path));
        return plan;
    }
    std::ostringstream bytes;
    // Reads the whole file as raw bytes; binary mode keeps CR LF intact for SplitCsv to handle.
    bytes << in.rdbuf();
    return ReadAddressPlan(bytes.str());
}

std::string CsvField(const std::string& text) {
    // Plain text is returned as it is; otherwise the field is wrapped in quotes with each quote
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}
