#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/simulator_lab.h"

// fennickctl batches over a lab wire that drops 20% of the frames each way
// (scripts/lab up --loss 20), against 50 simulated devices: every device ends
// Success, and every reported result agrees with what the simulator holds.
// Discovery listens 12 s, so each device's answer has had a dozen chances to
// cross (a device missed has a chance of about 0.36^12); the batches
// themselves must ride out the loss.

using Json = nlohmann::json;

namespace {

constexpr int kLossPercent = 20;
constexpr size_t kDevices = 50;

class LossyLabTest : public SimulatorLabTest {
protected:
    LossyLabTest() { m_lossPercent = kLossPercent; }

    // Whether `device` holds a static setting of `ip` on the interface it talks through.
    static bool HoldsStatic(const Json& device, const std::string& ip) {
        const std::string prefix = device["onWlan"].get<bool>() ? "Config.Network.WLAN." : "Config.Network.LAN.";
        return device["ip"] == ip && device["config"][prefix + "Type"] == "2" &&
               device["config"][prefix + "StaticIP"] == ip;
    }
};

}  // namespace

TEST_F(LossyLabTest, AStaticAddressBatchEndsAllSuccessAndTheDevicesAgree) {
    // All on DHCP at first, so a static address can only come from the batch.
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 50 --seed 11 --dhcp-share 1 --wlan-share 0.3 --random-iv-share 0.5"));
    // Kept whole: a range over a member of a temporary would dangle.
    const Json before = State();
    std::map<std::string, std::string> ipBefore;
    for (const Json& d : before["devices"]) ipBefore[d["mac"]] = d["ip"];

    const CtlRun run = Ctl("static-ip --all --seconds 12 --json");
    const Json rows = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << run.out << run.err;
    const Json after = State();
    std::map<std::string, Json> deviceByMac;
    for (const Json& d : after["devices"]) deviceByMac[d["mac"]] = d;

    // Truthful first: Success exactly for the devices that hold their address as static.
    size_t succeeded = 0;
    for (const Json& row : rows) {
        const std::string mac = row["mac"];
        ASSERT_TRUE(deviceByMac.count(mac)) << mac;
        const bool holds = HoldsStatic(deviceByMac[mac], ipBefore[mac]);
        EXPECT_EQ(row["result"] == "Success", holds) << mac << " reported " << row["result"];
        succeeded += row["result"] == "Success";
    }
    size_t configured = 0;
    for (const auto& [mac, device] : deviceByMac) configured += HoldsStatic(device, ipBefore[mac]);

    EXPECT_EQ(rows.size(), kDevices) << "devices found by discovery";
    EXPECT_EQ(succeeded, kDevices) << run.err;
    EXPECT_EQ(configured, kDevices);
    EXPECT_EQ(run.code, 0);
}

TEST_F(LossyLabTest, AFiftyRowPlanEndsAllSuccessAndTheDevicesAgree) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 50 --seed 12 --foreign-share 0 --wlan-share 0.3"));
    // By MAC, each device to 198.51.100.(10 + i).
    std::map<std::string, std::string> planned;
    std::string text = "MAC,IP,MASK,GATEWAY,DNS1,DNS2\r\n";
    int i = 0;
    const Json before = State();
    for (const Json& d : before["devices"]) {
        const std::string ip = "198.51.100." + std::to_string(10 + i++);
        planned[d["mac"]] = ip;
        text += d["mac"].get<std::string>() + "," + ip + ",255.255.255.0,198.51.100.1,198.51.100.53,\r\n";
    }
    const std::string plan = (m_dir / "plan.csv").string();
    std::ofstream(plan, std::ios::binary) << text;

    const CtlRun run = Ctl("apply " + plan + " --seconds 12 --json");
    const Json report = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.out << run.err;
    const Json after = State();
    std::map<std::string, Json> deviceByMac;
    for (const Json& d : after["devices"]) deviceByMac[d["mac"]] = d;

    size_t succeeded = 0;
    for (const Json& row : report["devices"]) {
        if (!row.contains("result")) continue;  // the plan was refused: nothing sent
        const std::string mac = row["mac"];
        const bool holds = HoldsStatic(deviceByMac[mac], planned[mac]);
        EXPECT_EQ(row["result"] == "Success", holds) << mac << " reported " << row["result"];
        if (row["result"] == "Success") {
            EXPECT_EQ(row["confirmedIp"], planned[mac]) << mac;
        }
        succeeded += row["result"] == "Success";
    }
    size_t moved = 0;
    for (const auto& [mac, device] : deviceByMac) moved += HoldsStatic(device, planned[mac]);
    // A refused plan must not have moved anything.
    if (!report["applied"].get<bool>()) {
        EXPECT_EQ(moved, 0u);
    }

    EXPECT_TRUE(report["applied"].get<bool>()) << report["problems"].dump(1);
    EXPECT_EQ(succeeded, kDevices) << run.err;
    EXPECT_EQ(moved, kDevices);
    EXPECT_EQ(run.code, 0);
}
