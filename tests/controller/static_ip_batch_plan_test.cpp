#include <gtest/gtest.h>

#include "controller/core/control.h"
#include "controller/batches/static_ip_batch.h"
#include "controller/commands/device_settings.h"
#include "shell/text_helpers.h"

namespace {

const DEVICE_ITEM_T WIRED{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DS-1", L"9-1601", L"110.2"};
const DEVICE_ITEM_T WIRELESS{L"192.0.2.11", L"02AA00000002", L"0AAA00000002", L"DS-1", L"9-1602", L"110.2"};

// A report as a device sends it: its Type key and the five status keys.
std::vector<std::wstring> Report(const std::wstring& typeKey, const std::wstring& ip, const std::wstring& gateway,
                                 const std::wstring& mask) {
    return {typeKey + L"=2",
            L"Config.Status.IP=" + ip,
            L"Config.Status.Gateway=" + gateway,
            L"Config.Status.Netmask=" + mask,
            L"Config.Status.PrimaryDNS=192.0.2.53",
            L"Config.Status.SecondaryDNS=192.0.2.54"};
}

using Settings = CStaticIpBatch::SETTINGS_T;

}  // namespace

TEST(StaticIpBatchPlanTest, PlannedRowsSucceedOnlyWhenTheDeviceReportsThePlanAfterItWasSent) {
    // The wired device keeps its gateway and DNS (empty cells); the wireless one gets everything new.
    const std::vector<Settings> planned = {
        {L"10.9.16.2", L"", L"255.255.255.0", L"", L""},
        {L"10.9.16.3", L"10.9.16.1", L"255.255.255.0", L"10.9.16.53", L"10.9.16.54"}};
    std::vector<std::pair<size_t, CStaticIpBatch::RowState>> changes;
    CStaticIpBatch batch(*CControl::GetInstance(), {WIRED, WIRELESS}, planned,
                         [&](size_t row, CStaticIpBatch::RowState state) { changes.emplace_back(row, state); });
    std::vector<std::optional<Settings>> checked;
    batch.SetConfigurationCheck([&](const std::vector<std::optional<Settings>>& settings) {
        checked = settings;
        return true;
    });
    batch.Start();

    // Both are static already, at their old addresses: that is not the plan.
    auto wired = Report(L"Config.Network.LAN.Type", L"192.0.2.10", L"192.0.2.1", L"255.255.0.0");
    auto wireless = Report(L"Config.Network.WLAN.Type", L"192.0.2.11", L"192.0.2.1", L"255.255.0.0");
    batch.OnReportConfig(WIRED.MAC, WIRED.IP, 8500, &wired);
    batch.OnReportConfig(WIRELESS.MAC, WIRELESS.IP, 8500, &wireless);
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_CONFIGURING);
    EXPECT_TRUE(changes.empty());

    ASSERT_TRUE(batch.OnCollectionTick());  // every device reported: the check runs, then the plan is sent
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0], (Settings{L"10.9.16.2", L"192.0.2.1", L"255.255.255.0", L"192.0.2.53", L"192.0.2.54"}));
    EXPECT_EQ(checked[1], planned[1]);

    // A report of the old settings after sending changes nothing; the planned
    // ones (an address written with leading zeros is the same address) do.
    batch.OnReportConfig(WIRED.MAC, WIRED.IP, 8500, &wired);
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_CONFIGURING);
    auto moved = Report(L"Config.Network.LAN.Type", L"10.9.16.002", L"192.0.2.1", L"255.255.255.0");
    batch.OnReportConfig(L"02aa00000001", L"10.9.16.2", 8500, &moved);
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_SUCCESS);
    ASSERT_TRUE(batch.Confirmed(0).has_value());
    EXPECT_EQ((*batch.Confirmed(0))[FIELD_IP], L"10.9.16.002");

    // The wireless device reports the wrong gateway after the last send: it
    // fails at the end of the confirmation.
    int ticks = 1;
    for (; ticks <= CStaticIpBatch::CONFIRMATION_TICKS; ++ticks) ASSERT_FALSE(batch.OnConfirmationTick());
    auto wrong = Report(L"Config.Network.WLAN.Type", L"10.9.16.3", L"10.9.16.254", L"255.255.255.0");
    batch.OnReportConfig(WIRELESS.MAC, L"10.9.16.3", 8500, &wrong);
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_CONFIGURING);
    ASSERT_TRUE(batch.OnConfirmationTick());
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_FAILED);
    EXPECT_FALSE(batch.Confirmed(1).has_value());
    EXPECT_EQ(changes, (std::vector<std::pair<size_t, CStaticIpBatch::RowState>>{{0, CStaticIpBatch::STATE_SUCCESS},
                                                                                 {1, CStaticIpBatch::STATE_FAILED}}));
}

TEST(StaticIpBatchPlanTest, ARefusedCheckFailsEveryRowAndASilentDeviceIsSeenAsMissing) {
    CStaticIpBatch batch(*CControl::GetInstance(), {WIRED, WIRELESS},
                         {{L"10.9.16.2", L"", L"", L"", L""}, {L"10.9.16.3", L"", L"", L"", L""}}, nullptr);
    std::vector<std::optional<Settings>> checked;
    batch.SetConfigurationCheck([&](const std::vector<std::optional<Settings>>& settings) {
        checked = settings;
        return false;
    });
    batch.Start();
    auto wired = Report(L"Config.Network.LAN.Type", L"192.0.2.10", L"192.0.2.1", L"255.255.255.0");
    batch.OnReportConfig(WIRED.MAC, WIRED.IP, 8500, &wired);
    int ticks = 1;
    while (!batch.OnCollectionTick()) ++ticks;
    EXPECT_EQ(ticks, CStaticIpBatch::COLLECTION_TICKS + 1);  // the wireless device never answered
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_TRUE(checked[0].has_value());
    EXPECT_FALSE(checked[1].has_value());
    EXPECT_TRUE(batch.AllFinished());
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_FAILED);
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_FAILED);
    // Nothing was sent, so a report of the planned settings proves nothing.
    auto planned = Report(L"Config.Network.LAN.Type", L"10.9.16.2", L"192.0.2.1", L"255.255.255.0");
    batch.OnReportConfig(WIRED.MAC, L"10.9.16.2", 8500, &planned);
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_FAILED);
}

TEST(StaticIpBatchPlanTest, WithoutAPlanAStaticReportStillSucceedsAtOnce) {
    CStaticIpBatch batch(*CControl::GetInstance(), {WIRED}, nullptr);
    batch.Start();
    auto wired = Report(L"Config.Network.LAN.Type", L"192.0.2.10", L"192.0.2.1", L"255.255.255.0");
    batch.OnReportConfig(WIRED.MAC, WIRED.IP, 8500, &wired);
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_SUCCESS);
    EXPECT_FALSE(batch.Confirmed(0).has_value());
}

TEST(StaticIpBatchPlanTest, APlannedDeviceThatHoldsItsPlanIsCheckedButLeftUnchanged) {
    const std::vector<Settings> planned = {{L"10.9.16.2", L"", L"255.255.255.0", L"", L""},
                                           {L"10.9.16.3", L"", L"255.255.255.0", L"", L""}};
    CStaticIpBatch batch(*CControl::GetInstance(), {WIRED, WIRELESS}, planned, nullptr);
    batch.SetLeaveUnchanged(true);
    std::vector<std::optional<Settings>> checked;
    batch.SetConfigurationCheck([&](const std::vector<std::optional<Settings>>& settings) {
        checked = settings;
        return false;  // a dry run: nothing is sent
    });
    batch.Start();
    // The wired device holds its plan (an address written with a leading zero
    // is the same address); the wireless one has the planned address but another mask.
    auto wired = Report(L"Config.Network.LAN.Type", L"10.9.16.02", L"192.0.2.1", L"255.255.255.0");
    auto wireless = Report(L"Config.Network.WLAN.Type", L"10.9.16.3", L"192.0.2.1", L"255.255.0.0");
    batch.OnReportConfig(WIRED.MAC, L"10.9.16.2", 8500, &wired);
    batch.OnReportConfig(WIRELESS.MAC, L"10.9.16.3", 8500, &wireless);
    ASSERT_TRUE(batch.OnCollectionTick());
    ASSERT_EQ(checked.size(), 2u);
    // The check weighs every device's values, a device left unchanged's too.
    EXPECT_EQ(checked[0], (Settings{L"10.9.16.2", L"192.0.2.1", L"255.255.255.0", L"192.0.2.53", L"192.0.2.54"}));
    EXPECT_EQ(checked[1], (Settings{L"10.9.16.3", L"192.0.2.1", L"255.255.255.0", L"192.0.2.53", L"192.0.2.54"}));
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_UNCHANGED);
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_FAILED);  // refused by the check: sent nothing
    EXPECT_EQ((*batch.WouldSend(0))[FIELD_GATEWAY], L"192.0.2.1");
    EXPECT_EQ(batch.Collected(1)->values[FIELD_MASK], L"255.255.0.0");
}

TEST(StaticIpBatchPlanTest, HoldsOnlyStaticModeWithEveryValueTheSame) {
    const Settings values = {L"10.9.16.2", L"10.9.16.1", L"255.255.255.0", L"10.9.16.53", L""};
    struct CASE_T {
        const wchar_t* type;
        Settings reported;
        bool holds;
    };
    const CASE_T cases[] = {
        {L"2", values, true},
        {L"2", {L"10.9.16.002", L"10.9.16.1", L"255.255.255.0", L"10.9.16.53", L""}, true},
        {L"0", values, false},  // DHCP, though it has the same address now
        {L"", values, false},   // mode not reported
        {L"2", {L"10.9.16.2", L"10.9.16.1", L"255.255.255.0", L"10.9.16.53", L"10.9.16.54"}, false},
        {L"2", {L"10.9.16.2", L"10.9.16.254", L"255.255.255.0", L"10.9.16.53", L""}, false},
        {L"2", {L"10.9.16.2", L"10.9.16.1", L"255.255.0.0", L"10.9.16.53", L""}, false},
    };
    for (const CASE_T& c : cases) {
        NETWORK_SETTINGS_T reported;
        reported.typeValue = c.type;
        reported.dhcp = reported.typeValue == L"0";
        for (int f = 0; f < FIELD_COUNT; ++f) reported.values[f] = c.reported[f];
        EXPECT_EQ(CStaticIpBatch::Holds(reported, values), c.holds)
            << WideToUtf8String(c.type) << " " << WideToUtf8String(c.reported[FIELD_IP]);
    }
}
