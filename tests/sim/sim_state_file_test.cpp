/*
 * Tests the state file writer and the JSON snapshot of a simulated population. The first test
 * writes one path twice through WriteFileAtomically inside a fresh per-process folder. It then
 * checks that only the second text and a single folder entry remain, and that a write into a
 * missing subfolder fails with that folder's name in the error. The second test builds three
 * devices and changes one device's addresses and report counter. It then compares every StateJson
 * device entry, field by field and key by key of ConfigKeys, with the devices themselves.
 */
#include "sim/sim_state_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/sim_population.h"

using namespace devsim;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts folder entries whose names do not start with '.', which drops "." and ".." but also any
// other dot-named entry; a folder that cannot be opened counts as 0.
int EntriesIn(const std::string& folder) {
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace

TEST(SimStateFileTest, ReplacesTheFileWholeAndLeavesNothingBehind) {
    // The process id keeps concurrent runs apart, and mkdir must succeed, so a folder left over
    // with the same name fails the test at once.
    const std::string folder = testing::TempDir() + "/sim-state-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/state.json";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "first", error)) << error;
    ASSERT_TRUE(WriteFileAtomically(path, "second", error)) << error;
    EXPECT_EQ(ReadFile(path), "second");
    // A single entry shows that neither write left a side file next to state.json.
    EXPECT_EQ(EntriesIn(folder), 1);

    // The parent folder does not exist, so the write must fail and the error text must name the
    // path's missing part.
    EXPECT_FALSE(WriteFileAtomically(folder + "/missing/state.json", "x", error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST(SimStateFileTest, JsonHoldsWhatEachDeviceHolds) {
    PopulationOptions o;
    o.count = 3;
    o.wlanShare = 1.0 / 3;
    // silentList holds device texts; with "2" listed, only the device at position 2 is expected to
    // report silent below.
    o.silentList = {"2"};
    Subnet subnet;
    ParseSubnet("192.0.2.0/24", subnet);
    o.subnets = {subnet};
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(BuildPopulation(o, devices, error)) << error;
    Device& changed = devices[1];
    ASSERT_TRUE(ApplyUpdate(changed,
                            {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=192.0.2.99",
                             "Config.Network.LAN.SubnetMask=255.255.255.0", "Config.Network.WLAN.Type=2",
                             "Config.Network.WLAN.StaticIP=192.0.2.99", "Config.Network.WLAN.SubnetMask=255.255.255.0"})
                    .applied);
    changed.counters.reports = 4;
    EngineStats engine;
    engine.answers = 9;
    engine.lostIn = 3;
    engine.lostOut = 2;
    RunStats run;
    run.sent = 8;

    const auto json = nlohmann::json::parse(StateJson(devices, engine, run, "veth-dev"));
    EXPECT_EQ(json["interface"], "veth-dev");
    EXPECT_EQ(json["stats"]["answers"], 9);
    EXPECT_EQ(json["stats"]["lostIn"], 3);
    EXPECT_EQ(json["stats"]["lostOut"], 2);
    EXPECT_EQ(json["stats"]["sent"], 8);
    ASSERT_EQ(json["devices"].size(), 3u);
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& entry = json["devices"][i];
        const Device& d = devices[i];
        EXPECT_EQ(entry["index"], d.index);
        EXPECT_EQ(entry["mac"], d.macText);
        EXPECT_EQ(entry["workMac"], MacHex(d.workMac));
        EXPECT_EQ(entry["workMacText"], d.workMacText);
        EXPECT_EQ(entry["onWlan"], d.onWlan);
        EXPECT_EQ(entry["ip"], d.status.ip);
        EXPECT_EQ(entry["form"], d.form == PayloadForm::RandomIv ? "random-iv" : "zero-iv");
        EXPECT_EQ(entry["silent"], i == 2);
        // The config object must hold exactly 17 keys, and each key of ConfigKeys must carry the
        // same text that ReadConfigValue reads from the device.
        ASSERT_EQ(entry["config"].size(), 17u);
        for (const auto& key : ConfigKeys()) {
            std::string value;
            ASSERT_TRUE(ReadConfigValue(d, key, value));
            EXPECT_EQ(entry["config"][key], value) << key;
        }
    }
    EXPECT_EQ(json["devices"][1]["ip"], "192.0.2.99");
    EXPECT_EQ(json["devices"][1]["counters"]["reports"], 4);
    // The report counter set directly on the device shows up as 4, while ApplyUpdate above leaves
    // updatesApplied at 0.
    EXPECT_EQ(json["devices"][1]["counters"]["updatesApplied"], 0);
}
