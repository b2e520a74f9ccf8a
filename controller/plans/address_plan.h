#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/commands/device_settings.h"

// An address plan: which device gets which network settings, read from a CSV
// file (UTF-8, header row, columns found by name in any order). A device is
// named by its MAC (any of the usual spellings) or by its room number; the
// MAC column wins when a row has both, so a list exported from the main
// window, with its IP column edited, is a plan keyed by MAC.

enum class PlanKey { Mac, Room };

struct PLAN_ROW_T {
    int line = 0;  // line of the file where the row starts (the header is line 1)
    PlanKey key = PlanKey::Mac;
    std::wstring name;  // the MAC as 12 upper-case hex digits, or the room text
    // IP, gateway, mask, DNS1, DNS2 in the order of AddressField; an empty
    // text (other than the IP) keeps the device's current value.
    std::wstring values[FIELD_COUNT];
};

struct ADDRESS_PLAN_T {
    std::vector<PLAN_ROW_T> rows;
    // Problems of the file itself ("line 4: ..."); a plan with any is not applied.
    std::vector<std::wstring> errors;
};

// What a plan file may be: a regular file of at most this many bytes, with a
// header row and at most this many rows after it. Larger ones are refused
// before they are read whole.
constexpr size_t PLAN_MAX_BYTES = 16u * 1024 * 1024;
constexpr size_t PLAN_MAX_ROWS = 65536;

// The column names a plan uses; other columns are ignored.
constexpr const wchar_t* PLAN_COLUMN_MAC = L"MAC";
constexpr const wchar_t* PLAN_COLUMN_ROOM = L"ROOM";
constexpr const wchar_t* PLAN_COLUMN_NAMES[FIELD_COUNT] = {L"IP", L"GATEWAY", L"MASK", L"DNS1", L"DNS2"};

// Splits CSV text into records of fields: fields in double quotes may hold
// commas, line ends and doubled quotes; lines end in CR LF or LF; a leading
// UTF-8 byte-order mark is skipped. `lines` receives the line each record
// starts on. False (with `error`) for a quote that is never closed, text
// after a closing quote, or more than `maxRecords` records (the records read
// up to there are kept).
bool SplitCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::vector<int>& lines,
              std::string& error, size_t maxRecords = SIZE_MAX);

// "001A2B3C4D5E" from 00:1a:2b:3c:4d:5e, 00-1A-2B-3C-4D-5E, 001a.2b3c.4d5e or
// 001A2B3C4D5E; "" for anything else.
std::wstring NormaliseMac(const std::wstring& text);
// The key a plan names a device by: its MAC as NormaliseMac gives it, or the
// text as it stands when that is no MAC address.
std::wstring PlanMacKey(const std::wstring& mac);

// Reads a plan from the file's bytes. Always fills what it could read; the
// file's problems go to `errors`. Text only: a NUL byte or bytes that are not
// UTF-8 refuse the file with their line; a column name given twice refuses
// it; cells lose the guard quote the program's own CSV writing puts in front
// of formula-like texts (UnguardCsvCell). Address cells are judged by the
// plan check, with the settings form's messages.
ADDRESS_PLAN_T ReadAddressPlan(const std::string& bytes);
// Reads the file at `path`: opened without blocking and read only when it is
// a regular file of at most PLAN_MAX_BYTES, so a folder, a named pipe, a
// device or a huge file is one error naming what it is, never a hang.
ADDRESS_PLAN_T ReadAddressPlanFile(const std::string& path);

// One CSV field: quoted when it holds a comma, quote or line end (quotes
// doubled), or when a spreadsheet would run it as a formula (then guarded with
// a leading single quote, see QuotedCsvCell).
std::string CsvField(const std::string& text);
