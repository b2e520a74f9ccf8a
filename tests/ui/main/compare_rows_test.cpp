/*
 * Checks the row order CompareDevices gives and the sort buttons' state cycle and icon texts. In
 * the cases, an IP or model sort value of 0 means off, 1 ascending and 2 descending.
 */
#include "ui/logic/compare_rows.h"

#include <gtest/gtest.h>

namespace {

DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* model, const wchar_t* mac) {
    DEVICE_ITEM_T d;
    d.IP = ip;
    d.Model = model;
    d.MAC = mac;
    return d;
}

// Reduces any comparison result to -1, 0 or 1, so the test depends only on the sign CompareDevices
// returns and not on its size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareRowsTest, OrdersByNumericIpThenModelThenMac) {
    struct CASE_T {
        const char* what;
        DEVICE_ITEM_T a, b;
        int ipSort, modelSort;
        int expected;  // sign: negative when a goes first
    };
    const CASE_T cases[] = {
        {"numeric, not text order", Device(L"10.0.0.9", L"", L"1"), Device(L"10.0.0.10", L"", L"0"), 1, 0, -1},
        {"descending", Device(L"192.168.1.20", L"", L"1"), Device(L"192.168.1.3", L"", L"0"), 2, 0, -1},
        {"descending, other way", Device(L"192.168.1.3", L"", L"0"), Device(L"192.168.1.20", L"", L"1"), 2, 0, 1},
        {"high byte counts first", Device(L"9.255.255.255", L"", L"1"), Device(L"10.0.0.0", L"", L"0"), 1, 0, -1},
        {"invalid IP falls to model", Device(L"10.0.0.300", L"b", L"0"), Device(L"10.0.0.1", L"A", L"1"), 1, 1, 1},
        {"invalid IP falls to MAC", Device(L"", L"", L"aa"), Device(L"10.0.0.1", L"", L"AB"), 1, 0, -1},
        {"equal IP: smaller MAC first, case-blind", Device(L"10.0.0.1", L"", L"0a:ff"),
         Device(L"10.0.0.1", L"", L"0A:01"), 1, 0, 1},
        {"model descending", Device(L"", L"b1", L"0"), Device(L"", L"A2", L"1"), 0, 2, -1},
        {"model ascending", Device(L"", L"b1", L"0"), Device(L"", L"A2", L"1"), 0, 1, 1},
        {"equal models in other case: MAC decides", Device(L"", L"x1", L"02"), Device(L"", L"X1", L"01"), 0, 2, 1},
        {"IP sort off ignores IP", Device(L"10.0.0.9", L"", L"2"), Device(L"10.0.0.1", L"", L"1"), 0, 0, 1},
        {"same MAC in other case ties", Device(L"", L"", L"aa:bb"), Device(L"", L"", L"AA:BB"), 0, 0, 0},
    };
    for (const CASE_T& c : cases) {
        // The case's own text is streamed into the failure message, so a failing case can be told
        // apart inside the single loop.
        EXPECT_EQ(Sign(CompareDevices(c.a, c.b, c.ipSort, c.modelSort)), c.expected) << c.what;
    }
}

// NONE and ASCENDING both lead to DESCENDING's partner in a two-state toggle: from NONE the next
// state is ASCENDING, and after that the state only alternates. Icon indexes 0 to 2 name a file,
// and any other index gives an empty text.
TEST(CompareRowsTest, SortButtonsCycleAndNameTheirIcons) {
    EXPECT_EQ(NextSortState(SORT_ASCENDING), SORT_DESCENDING);
    EXPECT_EQ(NextSortState(SORT_DESCENDING), SORT_ASCENDING);
    EXPECT_EQ(NextSortState(SORT_NONE), SORT_ASCENDING);
    EXPECT_STREQ(SortIconDescription(0), L"file='img/normal.png' dest='11,15,26,32'");
    EXPECT_STREQ(SortIconDescription(1), L"file='img/inc.png' dest='11,15,26,32'");
    EXPECT_STREQ(SortIconDescription(2), L"file='img/dec.png' dest='11,15,26,32'");
    EXPECT_STREQ(SortIconDescription(3), L"");
}

}  // namespace
