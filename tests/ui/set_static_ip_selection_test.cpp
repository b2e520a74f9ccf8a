#include "ui/logic/set_static_ip_selection.h"

#include <gtest/gtest.h>

namespace {

DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* mac, const wchar_t* model = L"DoorUnit") {
    return DEVICE_ITEM_T{ip, mac, mac, model, L"1-1-101", L"110.2.3"};
}

std::vector<std::wstring> Ips(const CSetStaticIPSelection& selection) {
    std::vector<std::wstring> ips;
    for (const STATIC_IP_ROW_T& row : selection.Rows()) ips.push_back(row.device.IP);
    return ips;
}

std::vector<std::wstring> ChosenMacs(const CSetStaticIPSelection& selection) {
    std::vector<std::wstring> macs;
    for (const DEVICE_ITEM_T& device : selection.Chosen()) macs.push_back(device.MAC);
    return macs;
}

}  // namespace

TEST(SetStaticIPSelectionTest, RefreshUpdatesRowsInPlaceKeepsTicksAndTicksNewRowsAsAsked) {
    CSetStaticIPSelection selection;
    auto first = selection.Refresh(
        {Device(L"192.0.2.10", L"02AA00000001"), Device(L"192.0.2.11", L"02AA00000002"), Device(L"192.0.2.12", L"")},
        false);
    ASSERT_EQ(first.added.size(), 2u);  // no row without a MAC
    ASSERT_TRUE(selection.SetTicked(first.added[1], true));

    // A renewed address, the same device in other letter case, a newcomer
    // arriving while select-all is ticked; the first device is gone from the
    // registry but keeps its row.
    const auto second =
        selection.Refresh({Device(L"192.0.2.21", L"02aa00000002"), Device(L"192.0.2.30", L"02AA00000003")}, true);
    EXPECT_EQ(second.changed, std::vector<uint64_t>{first.added[1]});
    ASSERT_EQ(second.added.size(), 1u);
    EXPECT_EQ(Ips(selection), (std::vector<std::wstring>{L"192.0.2.10", L"192.0.2.21", L"192.0.2.30"}));
    EXPECT_EQ(ChosenMacs(selection), (std::vector<std::wstring>{L"02aa00000002", L"02AA00000003"}));
    EXPECT_EQ(selection.TickedCount(), 2u);

    // An unchanged snapshot changes nothing.
    const auto third = selection.Refresh({Device(L"192.0.2.21", L"02aa00000002")}, true);
    EXPECT_TRUE(third.added.empty());
    EXPECT_TRUE(third.changed.empty());
    EXPECT_FALSE(third.reordered);
}

TEST(SetStaticIPSelectionTest, SelectAllFollowsTheRows) {
    CSetStaticIPSelection selection;
    EXPECT_FALSE(selection.IsAllSelected());  // an empty list never shows it ticked
    const auto rows =
        selection.Refresh({Device(L"192.0.2.10", L"02AA00000001"), Device(L"192.0.2.11", L"02AA00000002")}, false);
    selection.SetTicked(rows.added[0], true);
    EXPECT_FALSE(selection.IsAllSelected());
    selection.SetTicked(rows.added[1], true);
    EXPECT_TRUE(selection.IsAllSelected());
    selection.SetTicked(rows.added[1], false);
    EXPECT_FALSE(selection.IsAllSelected());
    selection.SetAllTicked(true);
    EXPECT_TRUE(selection.IsAllSelected());
    EXPECT_FALSE(selection.SetTicked(999, false));
    selection.Clear();
    EXPECT_FALSE(selection.IsAllSelected());
    EXPECT_TRUE(selection.Chosen().empty());
}

TEST(SetStaticIPSelectionTest, SortButtonsCycleAndOrderRows) {
    CSetStaticIPSelection selection;
    EXPECT_EQ(selection.IpSort(), SORT_ASCENDING);
    EXPECT_EQ(selection.ModelSort(), SORT_NONE);
    const auto rows = selection.Refresh(
        {Device(L"192.168.1.10", L"02AA00000003", L"b1"), Device(L"192.168.1.9", L"02AA00000002", L"A2"),
         Device(L"not an ip", L"02AA00000001", L"c3"), Device(L"192.168.1.9", L"02aa00000004", L"A2")},
        true);
    // Numeric order; equal addresses by MAC ignoring case; an invalid address
    // is ordered by MAC against the others.
    EXPECT_EQ(Ips(selection),
              (std::vector<std::wstring>{L"not an ip", L"192.168.1.9", L"192.168.1.9", L"192.168.1.10"}));
    EXPECT_EQ(selection.Rows()[1].device.MAC, L"02AA00000002");

    const struct {
        void (CSetStaticIPSelection::*click)();
        int ip;
        int model;
        std::vector<std::wstring> models;
    } steps[] = {
        {&CSetStaticIPSelection::ClickModelSort, SORT_NONE, SORT_ASCENDING, {L"A2", L"A2", L"b1", L"c3"}},
        {&CSetStaticIPSelection::ClickModelSort, SORT_NONE, SORT_DESCENDING, {L"c3", L"b1", L"A2", L"A2"}},
        {&CSetStaticIPSelection::ClickIpSort, SORT_ASCENDING, SORT_NONE, {L"c3", L"A2", L"A2", L"b1"}},
        {&CSetStaticIPSelection::ClickIpSort, SORT_DESCENDING, SORT_NONE, {L"c3", L"b1", L"A2", L"A2"}},
    };
    for (const auto& step : steps) {
        (selection.*step.click)();
        EXPECT_EQ(selection.IpSort(), step.ip);
        EXPECT_EQ(selection.ModelSort(), step.model);
        EXPECT_TRUE(selection.Refresh({}, false).reordered);
        std::vector<std::wstring> models;
        for (const STATIC_IP_ROW_T& row : selection.Rows()) models.push_back(row.device.Model);
        EXPECT_EQ(models, step.models);
    }
    // The chosen devices follow the order on screen, and the ids their rows.
    selection.SetTicked(rows.added[2], false);
    EXPECT_EQ(ChosenMacs(selection), (std::vector<std::wstring>{L"02AA00000003", L"02AA00000002", L"02aa00000004"}));
    EXPECT_EQ(selection.PositionOf(rows.added[0]), 1);
}

// A device the inventory holds as missing is listed like any other (whatever
// the spelling of its MAC in the registry), marked with its last-seen time,
// ticked by select-all and handed on; a device heard again loses its mark.
TEST(SetStaticIPSelectionTest, MissingDevicesAreListedMarkedAndChosenLikeAnyOther) {
    INVENTORY_DEVICE_T gone;
    gone.mac = "02AA00000001";
    gone.lastSeen = "2026-12-13T10:05:30.123Z";
    CSetStaticIPSelection selection;
    const auto first = selection.Refresh(
        {Device(L"192.0.2.10", L"02:aa:00:00:00:01"), Device(L"192.0.2.11", L"02AA00000002")}, true, {gone});
    ASSERT_EQ(first.added.size(), 2u);
    EXPECT_TRUE(first.marked.empty());  // new rows come marked
    EXPECT_TRUE(selection.Find(first.added[0])->missing);
    EXPECT_EQ(selection.Find(first.added[0])->lastSeen, L"last seen 2026-12-13 10:05 UTC");
    EXPECT_FALSE(selection.Find(first.added[1])->missing);
    EXPECT_TRUE(selection.IsAllSelected());
    EXPECT_EQ(ChosenMacs(selection), (std::vector<std::wstring>{L"02:aa:00:00:00:01", L"02AA00000002"}));

    // Heard again: the mark goes; gone silent: it comes, on rows already listed.
    const auto second = selection.Refresh({}, true, {});
    EXPECT_EQ(second.marked, std::vector<uint64_t>{first.added[0]});
    EXPECT_FALSE(selection.Find(first.added[0])->missing);
    INVENTORY_DEVICE_T other;
    other.mac = "02AA00000002";
    const auto third = selection.Refresh({}, true, {other});
    EXPECT_EQ(third.marked, std::vector<uint64_t>{first.added[1]});
    EXPECT_EQ(selection.Find(first.added[1])->lastSeen, L"imported, not seen here yet");
    EXPECT_EQ(selection.Count(), 2u);
}
