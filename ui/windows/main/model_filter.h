#pragma once

#include <map>
#include <string>
#include <vector>

// What the model filter decides, without any window: its entries, which one
// stays selected when they are rebuilt, which ones a search shows, and where
// its drop-down opens. The combo and its drop-down apply these decisions.

// The first entry: no filter.
inline constexpr wchar_t MODEL_FILTER_ALL[] = L"All";

// One entry: the text shown and the value the device list is filtered by.
struct MODEL_ENTRY_T {
    std::wstring text;
    std::wstring value;
};

// "All" (empty value), then one entry per name of a name-to-code catalogue
// map, in the map's order.
std::vector<MODEL_ENTRY_T> BuildModelEntries(const std::map<std::wstring, std::wstring>& nameToCode);

// Position of the first entry whose value equals `value` exactly, -1 when none.
int FindModelEntry(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& value);

// The entry to select after the entries were rebuilt: the name that was
// selected before (exact comparison), or 0 ("All") when it is gone or none was.
int ReloadSelection(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& previousValue);

// Upper case of every letter, beyond ASCII too.
std::wstring ToUpperText(const std::wstring& text);

// Whether an entry stays visible while `search` is typed: an empty search
// shows everything, otherwise the search must occur in the text, compared
// without regard to case.
bool IsModelEntryShown(const std::wstring& search, const std::wstring& entryText);
// The visibility of every entry for a search, by position (positions never change).
std::vector<bool> NarrowModelEntries(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& search);

// A rectangle in screen coordinates.
struct DROP_RECT_T {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DROP_RECT_T&) const = default;
};

// Where the drop-down of a combo opens: under the combo, `spacing` pixels
// below it, as wide as `boxWidth` (the combo's width when that is 0 or less)
// and `boxHeight` high. When it would reach below `workBottom` (the first row
// of pixels below the usable part of the combo's screen) it opens above the
// combo instead, `spacing` pixels above it.
DROP_RECT_T PlaceDropDown(const DROP_RECT_T& combo, int spacing, int boxWidth, int boxHeight, int workBottom);
