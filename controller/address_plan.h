#pragma once

#include <string>
#include <vector>

#include "controller/device_settings.h"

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

// The column names a plan uses; other columns are ignored.
constexpr const wchar_t* PLAN_COLUMN_MAC = L"MAC";
constexpr const wchar_t* PLAN_COLUMN_ROOM = L"ROOM";
constexpr const wchar_t* PLAN_COLUMN_NAMES[FIELD_COUNT] = {L"IP", L"GATEWAY", L"MASK", L"DNS1", L"DNS2"};

// Splits CSV text into records of fields: fields in double quotes may hold
// commas, line ends and doubled quotes; lines end in CR LF or LF; a leading
// UTF-8 byte-order mark is skipped. `lines` receives the line each record
// starts on. False (with `error`) for a quote that is never closed or text
// after a closing quote.
bool SplitCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::vector<int>& lines,
              std::string& error);

// "001A2B3C4D5E" from 00:1a:2b:3c:4d:5e, 00-1A-2B-3C-4D-5E, 001a.2b3c.4d5e or
// 001A2B3C4D5E; "" for anything else.
std::wstring NormaliseMac(const std::wstring& text);

// Reads a plan from the file's bytes. Always fills what it could read; the
// file's problems go to `errors`.
ADDRESS_PLAN_T ReadAddressPlan(const std::string& bytes);
// Reads the file at `path` (an unreadable file is one error).
ADDRESS_PLAN_T ReadAddressPlanFile(const std::string& path);

// One CSV field: quoted when it holds a comma, quote or line end (quotes doubled).
std::string CsvField(const std::string& text);
