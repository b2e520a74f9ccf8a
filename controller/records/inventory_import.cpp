/*
 * Reads a device list given as CSV bytes into inventory rows, refusing the whole file at the first
 * problem and naming its line. The bytes are checked for size and for being UTF-8 text, then split
 * into records that each carry a line number. Header cells are reduced to name keys and matched
 * against the alias lists. Each row's cells are then trimmed and bounded, its MAC is normalised
 * and checked for duplicates, and its IP loses any prefix length before it is parsed.
 * ReadInventoryImportFile reads a file under the same byte limit and turns each read outcome into
 * a message or a parse.
 */
#include "controller/records/inventory_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "controller/plans/address_plan.h"
#include "shell/ipv4_address.h"
#include "shell/csv_cells.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"

namespace {

// The columns a file may name, each with the names it goes by (first found wins).
enum Column { COL_MAC, COL_IP, COL_MODEL, COL_ROOM, COL_FIRMWARE, COL_COUNT };
// Each list is written as keys (upper case, no separators), so header keys compare directly. Its
// order is the preference: a header with both ROOM and NAME takes ROOM.
const std::vector<std::string> COLUMN_NAMES[COL_COUNT] = {
    {"MAC", "MACADDRESS", "CFMAC", "CFMACADDRESS"},
    {"IP", "IPADDRESS", "PRIMARYIP", "PRIMARYIPV4", "PRIMARYIP4"},
    {"MODEL", "DEVICETYPE", "TYPE"},
    {"ROOM", "CFROOM", "NAME"},
    {"FIRMWARE", "CFFIRMWARE"},
};
// Used only in error messages and indexed by Column, e.g. "the room is longer than 255 bytes".
const char* const COLUMN_TITLES[COL_COUNT] = {"MAC", "IP", "model", "room", "firmware"};

// Upper case without spaces, '_' and '-': "MAC Address" and "mac_address" are one name.
std::string NameKey(const std::string& text) {
    std::string key;
    for (const char c : text) {
        // Tabs are dropped as well, so "cf_mac address" and "CF-MAC-Address" both become
        // "CFMACADDRESS".
        if (c == ' ' || c == '_' || c == '-' || c == '\t') continue;
        key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return key;
}

// An all-space text becomes empty, which is how blank cells and blank rows are recognised below.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The result carries no rows, so callers need only test `error`.
INVENTORY_IMPORT_T Refused(std::string error) {
    INVENTORY_IMPORT_T result;
    result.error = std::move(error);
    return result;
}

std::string LineText(int line) { return "line " + std::to_string(line) + ": "; }

// "" when the bytes are text: UTF-8 without NUL (what a conversion there and back keeps).
std::string NotText(const std::string& bytes) {
    int line = 1;
    size_t start = 0;
    // The loop runs one past the end so that a last line without a newline is checked too. A line
    // is UTF-8 when converting it to wide text and back gives the same bytes.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] == '\0') return LineText(line) + "a NUL byte: the file is not a CSV text";
        if (i == bytes.size() || bytes[i] == '\n') {
            const std::string text = bytes.substr(start, i - start);
            if (WideToUtf8String(Utf8ToWideString(text)) != text) {
                return LineText(line) + "bytes that are not UTF-8: save the list as CSV in UTF-8";
            }
            ++line;
            start = i + 1;
        }
    }
    return "";
}

}  // namespace

INVENTORY_IMPORT_T ReadInventoryImport(const std::string& bytes) {
    // The size is checked before any scan, so an oversized input costs nothing more.
    if (bytes.size() > INVENTORY_IMPORT_MAX_BYTES) return Refused("the file is larger than 16 MiB");
    if (std::string problem = NotText(bytes); !problem.empty()) return Refused(problem);
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    std::string error;
    // The limit allows the header plus INVENTORY_IMPORT_MAX_ROWS devices. If the split fails after
    // gathering more records than that, the row limit is taken as the cause and its message
    // replaces the splitter's.
    if (!SplitCsv(bytes, records, lines, error, INVENTORY_IMPORT_MAX_ROWS + 1)) {
        if (records.size() > INVENTORY_IMPORT_MAX_ROWS) {
            error = "the file has more than " + std::to_string(INVENTORY_IMPORT_MAX_ROWS) + " devices";
        }
        return Refused(error);
    }
    if (records.empty()) return Refused("the file is empty: it needs a header line and one line per device");

    // Holds the record index of each known column, or -1 when the header lacks it.
    long columns[COL_COUNT];
    std::map<std::string, size_t> named;
    // Every non-empty header cell is registered, known or not, so two cells that reduce to one key
    // are refused even when the column is unused.
    for (size_t c = 0; c < records[0].size(); ++c) {
        const std::string key = NameKey(Trim(records[0][c]));
        if (key.empty()) continue;
        if (!named.emplace(key, c).second) {
            return Refused(LineText(lines[0]) + "the column " + Trim(records[0][c]) + " is given twice");
        }
    }
    for (int column = 0; column < COL_COUNT; ++column) {
        columns[column] = -1;
        for (const std::string& name : COLUMN_NAMES[column]) {
            const auto found = named.find(name);
            if (found != named.end()) {
                columns[column] = static_cast<long>(found->second);
                break;
            }
        }
    }
    if (columns[COL_MAC] < 0) {
        return Refused(LineText(lines[0]) +
                       "no MAC column: expected a CSV the main window exported, or a device export with a "
                       "MAC Address column");
    }

    INVENTORY_IMPORT_T result;
    std::map<std::string, int> lineOfMac;
    // Data starts at record 1. `lines[r]` is the line SplitCsv gave for record r, so messages
    // point into the file.
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& record = records[r];
        const int line = lines[r];
        // A column missing from the header, or beyond the end of a short row, reads as "".
        auto cell = [&](int column) -> std::string {
            const long c = columns[column];
            if (c < 0 || static_cast<size_t>(c) >= record.size()) return "";
            return UnguardCsvCell(Trim(record[static_cast<size_t>(c)]));
        };
        // A row whose cells are all blank is skipped, not refused.
        bool blank = true;
        for (const std::string& field : record) blank = blank && Trim(field).empty();
        if (blank) continue;

        INVENTORY_DEVICE_T device;
        std::string texts[COL_COUNT];
        for (int column = 0; column < COL_COUNT; ++column) {
            texts[column] = cell(column);
            if (texts[column].size() > INVENTORY_IMPORT_MAX_CELL_BYTES) {
                return Refused(LineText(line) + "the " + COLUMN_TITLES[column] + " is longer than " +
                               std::to_string(INVENTORY_IMPORT_MAX_CELL_BYTES) + " bytes");
            }
        }
        // NormaliseMac gives "" for text it does not accept, and that becomes the refusal below.
        device.mac = WideToUtf8String(NormaliseMac(Utf8ToWideString(texts[COL_MAC])));
        if (device.mac.empty()) {
            return Refused(LineText(line) + (texts[COL_MAC].empty() ? std::string("no MAC address")
                                                                    : "'" + texts[COL_MAC] + "' is no MAC address"));
        }
        // The key is the normalised MAC, so two spellings of one address on different lines
        // collide, and the message names both lines.
        const auto [earlier, added] = lineOfMac.emplace(device.mac, line);
        if (!added) {
            return Refused(LineText(line) + "the MAC address " + device.mac + " is also on line " +
                           std::to_string(earlier->second));
        }
        // NetBox writes an interface address with its prefix length.
        device.ip = texts[COL_IP].substr(0, texts[COL_IP].find('/'));
        if (!device.ip.empty() && !Ipv4Address::Parse(device.ip)) {
            return Refused(LineText(line) + "'" + texts[COL_IP] + "' is no IPv4 address");
        }
        device.model = texts[COL_MODEL];
        device.room = texts[COL_ROOM];
        device.firmware = texts[COL_FIRMWARE];
        result.rows.push_back(std::move(device));
    }
    // A header followed only by blank rows lands here.
    if (result.rows.empty()) return Refused("the file lists no devices");
    return result;
}

INVENTORY_IMPORT_T ReadInventoryImportFile(const std::string& path) {
    USER_FILE_T file = ReadUserFile(path, INVENTORY_IMPORT_MAX_BYTES);
    switch (file.outcome) {
    case USER_FILE_T::Outcome::Read:
        return ReadInventoryImport(file.bytes);
    case USER_FILE_T::Outcome::NotRegular:
        return Refused(path + " is not a regular file");
    case USER_FILE_T::Outcome::TooLarge:
        return Refused(path + " is larger than 16 MiB");
    case USER_FILE_T::Outcome::CannotRead:
        break;
    }
    // Only CannotRead falls out of the switch, and its `file.error` is an errno value.
    return Refused("cannot read " + path + ": " + std::strerror(file.error));
}
