/*
 * Backs the model filter's combo without touching any window. It builds the entry list from a
 * name-to-code map with "All" first, and finds which entry to keep selected after a rebuild. It
 * also decides which entries a typed search leaves visible and where the drop-down rectangle goes.
 * Searches ignore case: both the search and each entry's text pass through one ctype<wchar_t>
 * facet, which is loaded once and shared by every call. Entries never move; visibility comes back
 * as a vector of flags that lines up with the entries by position.
 */
#include "ui/windows/main/model_filter.h"

#include <locale>
#include <stdexcept>

namespace {

// Case mapping of the whole of Unicode, whatever locale the process runs in.
const std::ctype<wchar_t>& WideCaseMap() {
    // A function-local static is built once, on the first call, and reused afterwards. Building a
    // named locale that the system lacks throws runtime_error, which is what selects the fallback.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();  // ASCII letters only
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

}  // namespace

std::vector<MODEL_ENTRY_T> BuildModelEntries(const std::map<std::wstring, std::wstring>& nameToCode) {
    std::vector<MODEL_ENTRY_T> entries;
    // One slot per map name, plus one for "All".
    entries.reserve(nameToCode.size() + 1);
    entries.push_back({MODEL_FILTER_ALL, L""});
    // The entry's value is the name itself, not the code: {"Cam" → "X1"} yields text "Cam", value
    // "Cam". Entries follow the map's key order.
    for (const auto& [name, code] : nameToCode) entries.push_back({name, name});
    return entries;
}

// A linear scan that includes index 0, so an empty value finds "All".
int FindModelEntry(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& value) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value == value) return static_cast<int>(i);
    }
    return -1;
}

// Example: with entries [All, Box, Cam], "Cam" gives 2; after "Cam" is removed, or for an empty
// value, the result is 0.
int ReloadSelection(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& previousValue) {
    // Only the names count: "All" is where everything else lands.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].value == previousValue) return static_cast<int>(i);
    }
    return 0;
}

std::wstring ToUpperText(const std::wstring& text) {
    std::wstring upper = text;
    // The facet maps each character in place to a single character, so the string's length never
    // changes.
    if (!upper.empty()) WideCaseMap().toupper(upper.data(), upper.data() + upper.size());
    return upper;
}

bool IsModelEntryShown(const std::wstring& search, const std::wstring& entryText) {
    if (search.empty()) return true;
    // Both sides are upper-cased, so "cam" matches "Camera".
    return ToUpperText(entryText).find(ToUpperText(search)) != std::wstring::npos;
}

std::vector<bool> NarrowModelEntries(const std::vector<MODEL_ENTRY_T>& entries, const std::wstring& search) {
    std::vector<bool> shown;
    shown.reserve(entries.size());
    // The search is upper-cased once, outside the loop; each entry's text is still converted on
    // every pass.
    const std::wstring upperSearch = ToUpperText(search);
    for (const MODEL_ENTRY_T& entry : entries) {
        // "All" is tested like any other entry, so a search such as "x" hides it too.
        shown.push_back(upperSearch.empty() || ToUpperText(entry.text).find(upperSearch) != std::wstring::npos);
    }
    return shown;
}

DROP_RECT_T PlaceDropDown(const DROP_RECT_T& combo, int spacing, int boxWidth, int boxHeight, int workBottom) {
    DROP_RECT_T box;
    box.left = combo.left;
    box.top = combo.top + combo.height + spacing;
    // With boxWidth 0 or less, the drop-down is exactly as wide as the combo.
    box.width = boxWidth > 0 ? boxWidth : combo.width;
    box.height = boxHeight;
    // Example: combo top 500, height 24, spacing 2, boxHeight 200, workBottom 600. Below would be
    // 526, and 526 + 200 = 726 > 600, so the top becomes 500 − 2 − 200 = 298. The position above
    // the combo is not checked against the screen.
    if (box.top + box.height > workBottom) box.top = combo.top - spacing - boxHeight;
    return box;
}
