/*
 * Checks the pure functions behind the model combo, with no window involved. A name map becomes an
 * entry list headed by All, and entries are found and reselected by exact value. A search text
 * yields one shown flag per entry by case-insensitive containment. A drop-down rectangle is placed
 * below the combo or, when it would pass the work area's bottom, above it.
 */
#include "ui/windows/main/model_filter.h"

#include <gtest/gtest.h>

namespace {

using NameMap = std::map<std::wstring, std::wstring>;

// Keeps only the display texts so whole lists can be compared in one expectation.
std::vector<std::wstring> Texts(const std::vector<MODEL_ENTRY_T>& entries) {
    std::vector<std::wstring> texts;
    for (const MODEL_ENTRY_T& entry : entries) texts.push_back(entry.text);
    return texts;
}

TEST(ModelFilterTest, EntriesAreAllThenTheNamesInMapOrder) {
    // An empty map still gives the All entry.
    EXPECT_EQ(Texts(BuildModelEntries({})), std::vector<std::wstring>{L"All"});

    // Keys in ordinal order: upper case before lower case; the code is not shown.
    const std::vector<MODEL_ENTRY_T> entries = BuildModelEntries({{L"b2", L"220"}, {L"B10", L"110"}, {L"A1", L"A1"}});
    // A std::map of wstring orders by character value, so 'A' and 'B' come before 'b', putting B10
    // ahead of b2.
    EXPECT_EQ(Texts(entries), (std::vector<std::wstring>{L"All", L"A1", L"B10", L"b2"}));
    EXPECT_EQ(entries[0].value, L"");
    // The value is the map key, not the code paired with it.
    EXPECT_EQ(entries[2].value, L"B10");
    EXPECT_EQ(FindModelEntry(entries, L"b2"), 3);
    // Lookups are exact: B2 misses b2 and gives -1, while the empty value finds All at 0.
    EXPECT_EQ(FindModelEntry(entries, L"B2"), -1);
    EXPECT_EQ(FindModelEntry(entries, L""), 0);
}

TEST(ModelFilterTest, RebuiltEntriesKeepTheChosenNameWhereverItMoved) {
    const std::vector<MODEL_ENTRY_T> entries =
        BuildModelEntries({{L"A0", L"A0"}, {L"M2", L"120"}, {L"X1", L"110"}});  // A0 learned, pushes M2 down
    struct CASE_T {
        const wchar_t* previous;
        int selection;
    } cases[] = {
        {L"M2", 2},  // same name, new position
        {L"m2", 0},  // exact comparison only
        {L"Gone", 0},
        {L"", 0},
    };
    for (const CASE_T& c : cases) {
        // A missing, differently cased or empty previous value all fall back to entry 0, All.
        EXPECT_EQ(ReloadSelection(entries, c.previous), c.selection) << "previous value " << c.previous;
    }
}

TEST(ModelFilterTest, TypingShowsTheEntriesThatContainTheTextInAnyCase) {
    const std::vector<MODEL_ENTRY_T> entries =
        BuildModelEntries({{L"DoorM2", L"1"}, {L"Gate m2x", L"2"}, {L"Lift L1", L"3"}, {L"Türstation", L"4"}});
    struct CASE_T {
        const wchar_t* search;
        std::vector<bool> shown;  // All, DoorM2, Gate m2x, Lift L1, Türstation
    } cases[] = {
        {L"", {true, true, true, true, true}},
        {L"m2", {false, true, true, false, false}},
        {L"M2X", {false, false, true, false, false}},
        {L"aLl", {true, false, false, false, false}},  // "All" is an entry like the others
        {L"TÜR", {false, false, false, false, true}},  // letters beyond ASCII
        {L" ", {false, false, true, true, false}},
        {L"nothing", {false, false, false, false, false}},
    };
    for (const CASE_T& c : cases) {
        // The single-space search matches only names containing a space, Gate m2x and Lift L1.
        EXPECT_EQ(NarrowModelEntries(entries, c.search), c.shown) << "search " << c.search;
    }
    // Upper-casing covers ü as well as ASCII, which is what lets TÜR match Türstation.
    EXPECT_EQ(ToUpperText(L"türstation m2"), L"TÜRSTATION M2");
}

TEST(ModelFilterTest, DropDownOpensBelowTheComboUnlessTheScreenEndsFirst) {
    // Fields are left, top, width and height, so the combo spans 300 to 330.
    const DROP_RECT_T combo{100, 300, 160, 30};  // bottom edge at 330
    struct CASE_T {
        const char* what;
        int spacing, boxWidth, boxHeight, workBottom;
        DROP_RECT_T expected;
    } cases[] = {
        {"room below: under the combo", 2, 0, 200, 768, {100, 332, 160, 200}},
        {"a drop box width of its own", 2, 240, 200, 768, {100, 332, 240, 200}},
        {"ends exactly at the work area's bottom", 2, 0, 200, 532, {100, 332, 160, 200}},
        {"one pixel too long: above the combo", 2, 0, 200, 531, {100, 98, 160, 200}},
        {"no spacing", 0, 0, 100, 400, {100, 200, 160, 100}},
    };
    for (const CASE_T& c : cases) {
        // Below, the top is 330 plus spacing, which is 332; 332 + 200 = 532 fits a bottom of 532
        // but not 531, which moves it above to 300 − 2 − 200 = 98. With no spacing, 330 + 100 =
        // 430 > 400 gives 300 − 100 = 200. A box width of 0 keeps the combo's width of 160.
        EXPECT_EQ(PlaceDropDown(combo, c.spacing, c.boxWidth, c.boxHeight, c.workBottom), c.expected) << c.what;
    }
}

}  // namespace
