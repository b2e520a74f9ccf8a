/*
 * Checks PlanRefresh against CWalkedRows, a list that finds rows by walking from the top. The plan
 * gives updates as pairs of list position and snapshot index, and adds as snapshot indexes to
 * append. Applying it must keep every existing row and update a row only when its texts differ. It
 * appends new devices in snapshot order and skips devices with no MAC or failing the filter and
 * search.
 */
#include "ui/logic/refresh_plan.h"

#include <algorithm>

#include "ui/logic/text_fold.h"

#include <gtest/gtest.h>

namespace {

DEVICE_ITEM_T Device(const wchar_t* mac, const wchar_t* model = L"M", const wchar_t* ip = L"10.0.0.1",
                     const wchar_t* fw = L"1.0", const wchar_t* room = L"101") {
    return DEVICE_ITEM_T{ip, mac, mac, model, room, fw};
}

// Rows as the window's list holds them, found by walking from the top: the
// behaviour the window's index must reproduce.
class CWalkedRows : public IDeviceRows {
public:
    // Returns the first row whose MAC equals the given one case-blind, or -1, the same first-match
    // result the window's index has to give.
    int FindRowByMac(const std::wstring& mac) const override {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (EqualsNoCase(rows[i].MAC, mac)) return static_cast<int>(i);
        }
        return -1;
    }
    const DEVICE_ITEM_T& RowDevice(int position) const override { return rows[position]; }

    // What the window does with a plan.
    void Apply(const REFRESH_PLAN_T& plan, const std::vector<DEVICE_ITEM_T>& snapshot) {
        // Updates replace rows in place, so positions stay valid; only after that are adds
        // appended, in plan order.
        for (const auto& [position, index] : plan.updates) rows[position] = snapshot[index];
        for (size_t index : plan.adds) rows.push_back(snapshot[index]);
    }

    std::vector<DEVICE_ITEM_T> rows;
};

// The MAC lists are compared before whole rows so that an ordering fault shows as readable text.
std::vector<std::wstring> Macs(const std::vector<DEVICE_ITEM_T>& rows) {
    std::vector<std::wstring> out;
    for (const DEVICE_ITEM_T& d : rows) out.push_back(d.MAC);
    return out;
}

TEST(RefreshPlanTest, ListsUpdatesAndKeepsRowsAsTheListContract) {
    struct CASE_T {
        const char* what;
        std::vector<DEVICE_ITEM_T> before;
        std::vector<DEVICE_ITEM_T> snapshot;
        std::wstring filter;
        std::wstring search;
        std::vector<DEVICE_ITEM_T> after;
        // Counts plan.updates only; appended rows are not included.
        size_t updates;  // rows touched
    };
    // In these cases rows are never removed. The last entry for a MAC wins: "M2" then "M1" on an
    // "M1" row leaves nothing to update. The model filter matches whole text case-blind, so "x1"
    // keeps X1 and x1 but not X10. The search matches case-blind substrings of MAC, IP, model,
    // firmware and room: "AB" catches xAB-1, v-Ab, 0ab and Lab 7 but not Hall. When filter and
    // search are both set, a row must pass both.
    const CASE_T cases[] = {
        {"empty snapshot keeps every row",
         {Device(L"AA"), Device(L"BB")},
         {},
         L"",
         L"",
         {Device(L"AA"), Device(L"BB")},
         0},
        {"a device gone from the snapshot keeps its row",
         {Device(L"AA"), Device(L"BB")},
         {Device(L"BB")},
         L"",
         L"",
         {Device(L"AA"), Device(L"BB")},
         0},
        {"unchanged texts leave the row alone", {Device(L"AA")}, {Device(L"AA")}, L"", L"", {Device(L"AA")}, 0},
        {"MAC in other case updates the row in place",
         {Device(L"aa:01"), Device(L"BB")},
         {Device(L"AA:01", L"M2")},
         L"",
         L"",
         {Device(L"AA:01", L"M2"), Device(L"BB")},
         1},
        {"same MAC twice in one snapshot makes one row with the later texts",
         {},
         {Device(L"aa", L"M1"), Device(L"AA", L"M2")},
         L"",
         L"",
         {Device(L"AA", L"M2")},
         0},
        {"changed and changed back leaves the row alone",
         {Device(L"AA", L"M1")},
         {Device(L"AA", L"M2"), Device(L"AA", L"M1")},
         L"",
         L"",
         {Device(L"AA", L"M1")},
         0},
        {"new devices are appended in snapshot order",
         {Device(L"CC")},
         {Device(L"BB"), Device(L"AA")},
         L"",
         L"",
         {Device(L"CC"), Device(L"BB"), Device(L"AA")},
         0},
        {"a device without MAC is never listed", {}, {Device(L""), Device(L"AA")}, L"", L"", {Device(L"AA")}, 0},
        {"filter is exact but case-blind",
         {},
         {Device(L"01", L"X1"), Device(L"02", L"X10"), Device(L"03", L"x1")},
         L"x1",
         L"",
         {Device(L"01", L"X1"), Device(L"03", L"x1")},
         0},
        {"search looks at MAC, IP, model, firmware and room",
         {},
         {Device(L"01", L"xAB-1"), Device(L"02", L"M", L"1.1.1.1", L"v-Ab"), Device(L"0ab", L"M"),
          Device(L"03", L"M", L"10.0.0.1", L"1", L"Lab 7"), Device(L"04", L"M", L"10.0.0.1", L"1", L"Hall")},
         L"",
         L"AB",
         {Device(L"01", L"xAB-1"), Device(L"02", L"M", L"1.1.1.1", L"v-Ab"), Device(L"0ab", L"M"),
          Device(L"03", L"M", L"10.0.0.1", L"1", L"Lab 7")},
         0},
        {"search and filter together",
         {},
         {Device(L"01", L"X1", L"10.0.0.5"), Device(L"02", L"X1", L"10.0.0.6")},
         L"X1",
         L".5",
         {Device(L"01", L"X1", L"10.0.0.5")},
         0},
    };
    for (const CASE_T& c : cases) {
        // A fresh list for each case, so no plan sees another case's rows.
        CWalkedRows rows;
        rows.rows = c.before;
        const REFRESH_PLAN_T plan = PlanRefresh(c.snapshot, rows, c.filter, c.search);
        EXPECT_EQ(plan.updates.size(), c.updates) << c.what;
        rows.Apply(plan, c.snapshot);
        EXPECT_EQ(Macs(rows.rows), Macs(c.after)) << c.what;
        // Whole-row equality also catches updates that changed fields other than the MAC.
        EXPECT_TRUE(rows.rows == c.after) << c.what;
    }
}

TEST(RefreshPlanTest, DuplicateRowsTakeTheFirstMatchInListOrder) {
    // Two rows that match one MAC (only possible in a list sorted since):
    // the first in list order takes the update, as a walk from the top finds it.
    CWalkedRows rows;
    // Positions 1 and 2 both match "Aa"; only position 1, the first a walk reaches, must take the
    // new model.
    rows.rows = {Device(L"BB"), Device(L"aa", L"OLD"), Device(L"AA", L"OLD")};
    const std::vector<DEVICE_ITEM_T> snapshot = {Device(L"Aa", L"NEW")};
    rows.Apply(PlanRefresh(snapshot, rows, L"", L""), snapshot);
    EXPECT_EQ(rows.rows[1].Model, L"NEW");
    EXPECT_EQ(rows.rows[2].Model, L"OLD");
}

}  // namespace
