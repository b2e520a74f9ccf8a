#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "tests/e2e/simulator_lab.h"
#include "tests/transport/lab.h"

using Json = nlohmann::json;

namespace {

// 40 simulated devices in 192.0.2.0/24 on the lab's device side (seed 3
// gives each its own room); fennickctl runs on the tool side.
class AddressPlanLabTest : public SimulatorLabTest {
protected:
    void SetUp() override {
        SimulatorLabTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 40 --seed 3 --foreign-share 0"));
        m_before = State();
        std::set<std::string> rooms;
        for (const Json& d : m_before["devices"]) rooms.insert(d["deviceId"].get<std::string>());
        ASSERT_EQ(rooms.size(), 40u) << "the plan by room needs one device per room";
    }
    // A plan by room, as a spreadsheet would save it: CR LF, a byte-order
    // mark, quoted cells, columns in its own order. Device i goes to
    // 198.51.100.(10 + i); DNS2 is left empty (kept).
    std::string WriteRoomPlan(const std::string& name, std::map<std::string, std::string>& plannedByMac,
                              int duplicateOf = -1) {
        std::string text = "\xEF\xBB\xBF\"IP\",GATEWAY,ROOM,MASK,DNS1,DNS2,NOTE\r\n";
        int i = 0;
        for (const Json& d : m_before["devices"]) {
            const std::string ip = "198.51.100." + std::to_string(10 + (i == duplicateOf + 1 ? duplicateOf : i));
            plannedByMac[d["mac"]] = ip;
            text += "\"" + ip + "\",198.51.100.1,\"" + d["deviceId"].get<std::string>() +
                    "\",255.255.255.0,198.51.100.53,,\"moved, by plan\"\r\n";
            ++i;
        }
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    Json m_before;
};

}  // namespace

TEST_F(AddressPlanLabTest, ARoomPlanMovesEveryDeviceIntoAnotherSubnet) {
    std::map<std::string, std::string> planned;
    const std::string plan = WriteRoomPlan("rooms.csv", planned);
    const CtlRun run = Ctl("apply " + plan + " --json");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const Json report = Json::parse(run.out);
    EXPECT_TRUE(report["applied"].get<bool>());
    EXPECT_TRUE(report["problems"].empty()) << report["problems"].dump();
    ASSERT_EQ(report["devices"].size(), 40u);
    for (const Json& row : report["devices"]) {
        EXPECT_EQ(row["result"], "Success") << row.dump();
        EXPECT_EQ(row["plannedIp"], planned[row["mac"]]);
        EXPECT_EQ(row["confirmedIp"], planned[row["mac"]]);
    }

    // Every device holds its planned settings, on the interface it talks through.
    const Json after = State();
    for (const Json& d : after["devices"]) {
        const std::string mac = d["mac"];
        const std::string prefix = d["onWlan"].get<bool>() ? "Config.Network.WLAN." : "Config.Network.LAN.";
        const Json& config = d["config"];
        EXPECT_EQ(d["ip"], planned[mac]) << mac;
        EXPECT_EQ(config[prefix + "Type"], "2") << mac;
        EXPECT_EQ(config[prefix + "StaticIP"], planned[mac]) << mac;
        EXPECT_EQ(config[prefix + "SubnetMask"], "255.255.255.0") << mac;
        EXPECT_EQ(config[prefix + "DefaultGateway"], "198.51.100.1") << mac;
        EXPECT_EQ(config[prefix + "PrimaryDNS"], "198.51.100.53") << mac;
        // The empty DNS2 cell kept what the device used before.
        for (const Json& b : m_before["devices"]) {
            if (b["mac"] == mac) {
                EXPECT_EQ(config[prefix + "SecondaryDNS"], b["config"]["Config.Status.SecondaryDNS"]);
            }
        }
    }

    // The next discovery finds them at their new addresses.
    const CtlRun discover = Ctl("discover --seconds 3 --json");
    ASSERT_EQ(discover.code, 0) << discover.err;
    const Json listed = Json::parse(discover.out);
    ASSERT_EQ(listed.size(), 40u);
    for (const Json& d : listed) EXPECT_EQ(d["ip"], planned[d["mac"]]) << d.dump();
}

TEST_F(AddressPlanLabTest, APlanWithOneConflictSendsNothing) {
    std::map<std::string, std::string> planned;
    const std::string plan = WriteRoomPlan("conflict.csv", planned, 6);  // rows 7 and 8 share one address
    const CtlRun run = Ctl("apply " + plan);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("1 problem\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("line 9, ROOM " + m_before["devices"][7]["deviceId"].get<std::string>() +
                           ": the address 198.51.100.16 is also planned for line 8"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    const Json after = State();
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(after["devices"][i]["config"], m_before["devices"][i]["config"]) << i;
        EXPECT_EQ(after["devices"][i]["counters"]["updatesApplied"], 0) << i;
        EXPECT_EQ(after["devices"][i]["counters"]["updatesRefused"], 0) << i;
    }
}

// A plan whose outcome nobody would see (standard output on a full disk) is not applied.
TEST_F(AddressPlanLabTest, APlanIsNotAppliedWhenItsOutputCannotBeWritten) {
    std::map<std::string, std::string> planned;
    const std::string plan = WriteRoomPlan("rooms.csv", planned);
    const CtlRun run = Ctl("apply " + plan + " --no-arp-probe", "", "/dev/full");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("writing to standard output failed (No space left on device): nothing was sent"),
              std::string::npos)
        << run.err;
    const Json after = State();
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(after["devices"][i]["config"], m_before["devices"][i]["config"]) << i;
        EXPECT_EQ(after["devices"][i]["counters"]["updatesApplied"], 0) << i;
    }
}

TEST_F(AddressPlanLabTest, ARangePlanSkipsAddressesInUseAndAppliesAsWritten) {
    // 192.0.2.2 is the device side's own address: it answers ARP. The
    // simulated devices sit from 192.0.2.10 on, inside the range too.
    const std::string plan = (m_dir / "range.csv").string();
    CtlRun run = Ctl("plan --range 192.0.2.2-192.0.2.100 --order mac --model 'Door Station D20' --json -o " + plan);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("skipping 192.0.2.2, it answers ARP from 02FE00000002"), std::string::npos) << run.err;
    // --json describes the plan on standard output; the file stays the CSV that apply reads.
    const Json described = Json::parse(run.out);
    EXPECT_EQ(described["skipped"], Json::parse(R"([{"ip": "192.0.2.2", "mac": "02FE00000002"}])"));
    EXPECT_EQ(described["arpProbe"], true);
    std::map<std::string, std::string> ipOfMac;
    std::vector<std::string> doorMacs;
    for (const Json& d : m_before["devices"]) {
        ipOfMac[d["mac"]] = d["ip"];
        if (d["model"] == "Door Station D20") doorMacs.push_back(d["mac"]);
    }
    ASSERT_FALSE(doorMacs.empty());
    std::sort(doorMacs.begin(), doorMacs.end());
    std::istringstream lines(ReadWholeFile(plan));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "MAC,ROOM,MODEL,CURRENT IP,IP,MASK,GATEWAY,DNS1,DNS2\r");
    std::vector<std::string> macs;
    while (std::getline(lines, line)) {
        const std::string mac = line.substr(0, line.find(','));
        std::string ip = line;
        for (int c = 0; c < 4; ++c) ip = ip.substr(ip.find(',') + 1);
        ip = ip.substr(0, ip.find(','));
        macs.push_back(mac);
        EXPECT_NE(ip, "192.0.2.2");
        for (const auto& [other, used] : ipOfMac) {
            if (other != mac) {
                EXPECT_NE(ip, used) << mac << " given the address of " << other;
            }
        }
    }
    EXPECT_EQ(macs, doorMacs);
    ASSERT_EQ(described["devices"].size(), doorMacs.size());
    for (size_t i = 0; i < doorMacs.size(); ++i) {
        EXPECT_EQ(described["devices"][i]["mac"], doorMacs[i]);
        EXPECT_EQ(described["devices"][i]["mask"], "");  // kept
        EXPECT_NE(described["devices"][i]["plannedIp"], "192.0.2.2");
    }

    // The plan file is not overwritten unless asked, and refused before any discovery.
    const std::string written = ReadWholeFile(plan);
    run = Ctl("plan --range 192.0.2.2-192.0.2.100 --no-arp-probe -o " + plan);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(plan + " already exists: give --force to overwrite it"), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(plan), written);
    run = Ctl("plan --range 192.0.2.2-192.0.2.100 --order mac --model 'Door Station D20' --no-arp-probe --force -o " +
              plan);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(ReadWholeFile(plan), written);  // 192.0.2.2 is no longer skipped

    // Without the probe the host at 192.0.2.2 is not known, and the output says so.
    run = Ctl("plan --range 192.0.2.2-192.0.2.100 --order mac --model 'Door Station D20' --json --no-arp-probe");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("ARP probe skipped"), std::string::npos) << run.err;
    const Json unprobed = Json::parse(run.out);
    EXPECT_EQ(unprobed["arpProbe"], false);
    EXPECT_TRUE(unprobed["skipped"].empty());
    ASSERT_FALSE(unprobed["devices"].empty());
    EXPECT_EQ(unprobed["devices"][0]["plannedIp"], "192.0.2.2");

    run = Ctl("apply " + plan + " --dry-run --no-arp-probe");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("ARP probe skipped"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Dry run: the plan would move " + std::to_string(doorMacs.size()) + " devices"),
              std::string::npos)
        << run.out;
    // Devices that refuse the credentials are problems of the check too.
    run = Ctl("apply " + plan + " --user admin --password-stdin", "wrong\n");
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("MAC " + doorMacs[0] + ": User or password incorrect."), std::string::npos) << run.out;
    // The state must outlive the loop: a range over a member of a temporary dangles.
    const Json after = State();
    for (const Json& d : after["devices"]) EXPECT_EQ(d["counters"]["updatesApplied"], 0);
}

// The planned address of one row is the device side's own (192.0.2.2): the
// ARP probe, which runs while the devices are discovered, hears it answered
// by another host, and the check warns of it.
TEST_F(AddressPlanLabTest, APlannedAddressAnotherHostAnswersArpForIsWarnedOf) {
    const Json& first = m_before["devices"][0];
    const std::string plan = (m_dir / "taken.csv").string();
    std::ofstream(plan, std::ios::binary) << "MAC,IP\r\n" << first["mac"].get<std::string>() << ",192.0.2.2\r\n";
    const CtlRun run = Ctl("apply " + plan + " --dry-run");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("warning: line 2, MAC " + first["mac"].get<std::string>() +
                           ": the address 192.0.2.2 answers ARP from 02FE00000002: another host holds it"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(State()["devices"][0]["counters"]["updatesApplied"], 0);
}
