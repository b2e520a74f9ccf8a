/*
 * Checks PlanMissingRows, which decides which missing devices get greyed rows added by index and
 * which listed greyed rows are removed by MAC. It also checks the last-seen text and the row
 * device built for a missing entry.
 */
#include "ui/logic/missing_rows.h"

#include <gtest/gtest.h>

namespace {

INVENTORY_DEVICE_T Missing(const char* mac, const char* model, const char* lastSeen) {
    INVENTORY_DEVICE_T device;
    device.mac = mac;
    device.model = model;
    device.ip = "192.0.2.9";
    device.lastSeen = lastSeen;
    device.missing = true;
    return device;
}

}  // namespace

// Which missing devices get a greyed row and which such rows go: the toggle,
// a device that answers again (its live row takes over), the model filter
// and the search, and rows already listed are left alone.
TEST(MissingRowsTest, PlanFollowsToggleAnswersFilterAndSearch) {
    // The second entry has no last-seen time, and the third also answers live.
    const std::vector<INVENTORY_DEVICE_T> missing = {Missing("02AA00000001", "DS-1", "2026-12-13T10:05:30.123Z"),
                                                     Missing("02AA00000002", "DS-2", ""),
                                                     Missing("02AA00000003", "DS-1", "2026-12-12T08:00:00.000Z")};
    // The live row carries the plain MAC in its third field. The third missing device is matched
    // against it, which is why it is never in adds.
    const std::vector<DEVICE_ITEM_T> live = {{L"192.0.2.3", L"02:aa:00:00:00:03", L"02AA00000003", L"DS-1", L"", L""}};
    // shown holds the MACs of greyed rows already listed, removes the MACs whose rows must go, and
    // adds the indexes into missing that need a row.
    struct Case {
        const char* what;
        bool show;
        std::vector<std::wstring> shown;
        std::wstring filter, search;
        std::vector<std::wstring> removes;
        std::vector<size_t> adds;
    } cases[] = {
        {"shown: all but the one answering", true, {}, L"", L"", {}, {0, 1}},
        {"listed rows stay", true, {L"02AA00000001"}, L"", L"", {}, {1}},
        {"answering again: its missing row goes",
         true,
         {L"02AA00000003", L"02AA00000001"},
         L"",
         L"",
         {L"02AA00000003"},
         {1}},
        {"toggle off: every missing row goes",
         false,
         {L"02AA00000001", L"02AA00000002"},
         L"",
         L"",
         {L"02AA00000001", L"02AA00000002"},
         {}},
        {"model filter", true, {L"02AA00000002"}, L"ds-1", L"", {L"02AA00000002"}, {0}},
        {"search", true, {}, L"", L"00000002", {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Example "model filter": the filter "ds-1" matches DS-1 case-blind, so the listed DS-2
        // row is removed. Entry 0 is added, and entry 2 is left out because it answers live.
        const MISSING_ROWS_PLAN_T plan = PlanMissingRows(missing, c.show, live, c.shown, c.filter, c.search);
        EXPECT_EQ(plan.removes, c.removes);
        EXPECT_EQ(plan.adds, c.adds);
    }
    // The timestamp is cut to the minute and marked UTC; an empty lastSeen gives the imported text
    // instead.
    EXPECT_EQ(LastSeenText(missing[0]), L"last seen 2026-12-13 10:05 UTC");
    EXPECT_EQ(LastSeenText(missing[1]), L"imported, not seen here yet");
    EXPECT_EQ(MissingRowDevice(missing[0]).MAC, L"02AA00000001");
}
