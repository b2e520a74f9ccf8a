#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "controller/core/control.h"
#include "shell/file_helpers.h"
#include "shell/ipv4_address.h"
#include "shell/text_helpers.h"
#include "tests/e2e/simulator_lab.h"
#include "tests/transport/lab.h"
#include "tests/wait_until.h"

using Json = nlohmann::json;

namespace {

class FennickctlLabTest : public SimulatorLabTest {
protected:
    Json Device(const std::string& mac) const {
        const Json state = State();
        for (const Json& d : state["devices"]) {
            if (d["mac"] == mac) return d;
        }
        return Json();
    }

    // The simulator writes counters a little after they change: wait for them.
    Json DeviceOnce(const std::string& mac, const std::function<bool(const Json&)>& ready) const {
        Json device;
        WaitUntil([&] {
            device = Device(mac);
            return ready(device);
        });
        return device;
    }

    // fennick-flood on the device side for `seconds`. Its PID is kept so a
    // test that ends early can stop it: never by name, which would reach
    // other tests' floods on this machine.
    class FloodRunning {
    public:
        FloodRunning(FennickctlLabTest& test, int rate, int seconds)
            : m_test(test),
              m_log((test.m_dir / ("flood-" + std::to_string(rate) + ".log")).string()),
              m_pidFile((test.m_dir / ("flood-" + std::to_string(rate) + ".pid")).string()) {
            m_test.m_lab.Exec("dev", m_test.m_bin + "/fennick-flood -i " + m_test.m_lab.Value("LAB_DEV_IF") +
                                         " --rate " + std::to_string(rate) + " --seconds " + std::to_string(seconds) +
                                         " --seed 3 >" + m_log + " 2>&1 & echo $! >" + m_pidFile);
            m_started = WaitUntil([&] { return Log().find("sending on") != std::string::npos || Finished(); });
        }
        ~FloodRunning() {
            if (!Finished()) Kill();
        }
        bool Started() const { return m_started; }
        std::string Log() const { return ReadWholeFile(m_log); }
        // Waits for the flood to end by itself and returns how many frames it sent.
        unsigned long long Sent() {
            if (!WaitUntil([&] { return Finished(); })) Kill();
            const std::string log = Log();
            const size_t at = log.rfind("fennick-flood: ");
            if (!Finished() || at == std::string::npos) return 0;
            return std::stoull(log.substr(at + 15));
        }

    private:
        bool Finished() const { return Log().find("frames sent") != std::string::npos; }
        void Kill() {
            const std::string pid = ReadWholeFile(m_pidFile);
            if (!pid.empty()) m_test.m_lab.Exec("dev", "kill -TERM " + pid + " 2>/dev/null");
            WaitUntil([&] { return Finished(); });
        }

        FennickctlLabTest& m_test;
        std::string m_log;
        std::string m_pidFile;
        bool m_started = false;
    };

    Json CtlJson(const std::string& args) {
        const CtlRun run = Ctl(args + " --json");
        EXPECT_EQ(run.code, 0) << run.err;
        return Json::parse(run.out.empty() ? "null" : run.out);
    }
};

constexpr const char* STATIC_ARGS =
    " --static --ip 192.0.2.200 --gateway 192.0.2.254 --mask 255.255.255.0 "
    "--dns1 192.0.2.53 --dns2 192.0.2.54";

}  // namespace

TEST_F(FennickctlLabTest, DiscoversTwoHundredMixedDevicesWithTheirFields) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator(
        "-n 200 --seed 11 --wlan-share 0.3 --random-iv-share 0.4 --no-model-share 0.3 --foreign-share 0.2"));
    const Json listed = CtlJson("discover --seconds 3");
    ASSERT_EQ(listed.size(), 200u);

    // Display names of model codes, as the catalogue beside the program gives them.
    std::map<std::string, std::string> nameOfCode;
    for (const auto& [name, code] : CControl::GetInstance()->ReadModelNameMap()) {
        nameOfCode[WideToUtf8String(code)] = WideToUtf8String(name);
    }
    std::map<std::string, Json> byMac;
    for (const Json& d : listed) byMac[d["mac"]] = d;
    size_t randomIv = 0, foreign = 0, withoutModel = 0, wlan = 0;
    const Json state = State();
    for (const Json& device : state["devices"]) {
        const std::string mac = device["mac"];
        ASSERT_TRUE(byMac.count(mac)) << mac << " not listed";
        const Json& row = byMac[mac];
        EXPECT_EQ(row["ip"], device["ip"]);
        EXPECT_EQ(row["room"], device["deviceId"]);
        EXPECT_EQ(row["firmware"], device["fw"]);
        EXPECT_EQ(row["workMac"], device["workMac"]);
        const std::string model = device["model"];
        if (model.empty()) {
            const std::string fw = device["fw"];
            // A display name that does not fit the registry's field leaves it empty.
            const std::string name = nameOfCode[fw.substr(0, fw.find('.'))];
            EXPECT_EQ(row["model"], Utf8ToWideString(name).size() < 24 ? name : "") << mac;
            ++withoutModel;
        } else {
            EXPECT_EQ(row["model"], model);
        }
        randomIv += device["form"] == "random-iv";
        wlan += device["onWlan"].get<bool>();
        foreign += std::string(device["ip"]).rfind("192.0.2.", 0) != 0;
    }
    // The population really is mixed.
    EXPECT_GT(randomIv, 0u);
    EXPECT_GT(wlan, 0u);
    EXPECT_GT(foreign, 0u);
    EXPECT_GT(withoutModel, 0u);
    // Listed in ascending address order.
    for (size_t i = 1; i < listed.size(); ++i) {
        const auto before = Ipv4Address::Parse(listed[i - 1]["ip"].get<std::string>());
        const auto after = Ipv4Address::Parse(listed[i]["ip"].get<std::string>());
        ASSERT_TRUE(before && after) << listed[i - 1]["ip"] << " " << listed[i]["ip"];
        EXPECT_LE(*before, *after);
    }
}

TEST_F(FennickctlLabTest, ShowsSetsAndRebootsADevice) {
    ASSERT_NO_FATAL_FAILURE(
        StartSimulator("-n 12 --seed 5 --random-iv-share 0.5 --foreign-share 0.3 --user admin --password s3cret"));
    Json target;
    Json foreignDevice;
    const Json state = State();
    for (const Json& d : state["devices"]) {
        if (d["form"] == "random-iv" && !d["onWlan"].get<bool>() && target.is_null()) target = d;
        if (std::string(d["ip"]).rfind("192.0.2.", 0) != 0 && foreignDevice.is_null()) foreignDevice = d;
    }
    ASSERT_FALSE(target.is_null());
    ASSERT_FALSE(foreignDevice.is_null());
    const std::string mac = target["mac"];

    // show: the device's own current values, asked in the form it answered discovery in.
    const Json shown = CtlJson("show " + mac + " --interface " + m_lab.Value("LAB_TOOL_IF"));
    EXPECT_EQ(shown["current"]["ip"], target["config"]["Config.Status.IP"]);
    EXPECT_EQ(shown["current"]["gateway"], target["config"]["Config.Status.Gateway"]);
    EXPECT_EQ(shown["current"]["mask"], target["config"]["Config.Status.Netmask"]);
    EXPECT_EQ(shown["mode"], target["config"]["Config.Network.LAN.Type"] == "0" ? "dhcp" : "static");
    EXPECT_EQ(DeviceOnce(mac, [](const Json& d) { return d["lastRequestForm"] != 0; })["lastRequestForm"], 3);

    const CtlRun noSuchInterface = Ctl("show " + mac + " --interface nosuch0");
    EXPECT_EQ(noSuchInterface.code, 1);
    EXPECT_NE(noSuchInterface.err.find("no network interface nosuch0"), std::string::npos) << noSuchInterface.err;

    // A wrong password changes nothing.
    CtlRun run = Ctl("set " + mac + " --yes --user admin --password-stdin" + STATIC_ARGS, "wrong\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("User or password incorrect."), std::string::npos);
    EXPECT_EQ(Device(mac)["config"], target["config"]);

    // Static: the device holds the new settings and moves to the new address.
    run = Ctl("set " + mac + " --yes --user admin --password-stdin" + STATIC_ARGS, "s3cret\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Setting device configurations succeeded."), std::string::npos);
    Json now = Device(mac);
    EXPECT_EQ(now["config"]["Config.Network.LAN.Type"], "2");
    EXPECT_EQ(now["config"]["Config.Network.LAN.StaticIP"], "192.0.2.200");
    EXPECT_EQ(now["config"]["Config.Network.LAN.DefaultGateway"], "192.0.2.254");
    EXPECT_EQ(now["config"]["Config.Network.LAN.SecondaryDNS"], "192.0.2.54");
    EXPECT_EQ(now["ip"], "192.0.2.200");

    // DHCP, addressed by its new IP, with the password from the environment.
    run = Ctl("set 192.0.2.200 --user admin --dhcp", "");
    EXPECT_EQ(run.code, 2);  // no password given at all
    const std::string out = (m_dir / "dhcp.json").string();
    EXPECT_EQ(m_lab.Exec("tool", "FENNICK_PASSWORD=s3cret " + m_bin +
                                     "/fennickctl set 192.0.2.200 --yes --user admin --dhcp --json >" + out),
              0);
    const Json outcome = Json::parse(ReadWholeFile(out));
    EXPECT_EQ(outcome["result"], "succeeded");
    EXPECT_EQ(outcome["mac"], mac);
    EXPECT_EQ(Device(mac)["config"]["Config.Network.LAN.Type"], "0");

    // A device outside the tool's own subnet is configured the same way.
    const std::string foreignMac = foreignDevice["mac"];
    run = Ctl("set " + foreignMac +
                  " --yes --user admin --password-stdin --static --ip 203.0.113.77 --gateway 203.0.113.1 "
                  "--mask 255.255.255.0 --dns1 203.0.113.1",
              "s3cret\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Device(foreignMac)["config"]["Config.Network.LAN.StaticIP"], "203.0.113.77");

    // An invalid address is refused before anything is sent.
    const int updatesBefore = Device(foreignMac)["counters"]["updatesApplied"];
    run = Ctl("set " + foreignMac +
                  " --user admin --password-stdin --static --ip 203.0.113.256 --gateway 203.0.113.1 "
                  "--mask 255.255.255.0 --dns1 203.0.113.1",
              "s3cret\n");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("Invalid IP Address."), std::string::npos);
    EXPECT_EQ(Device(foreignMac)["counters"]["updatesApplied"], updatesBefore);

    // Reboot: the device goes quiet for a while; reset asks first.
    // With --wait, the device's start-up message confirms it took the command.
    run = Ctl("reboot " + mac + " --user admin --password-stdin --yes --wait 60", "s3cret\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Rebooting device succeeded."), std::string::npos);
    EXPECT_NE(run.out.find("The device reported that it started again."), std::string::npos) << run.out;
    EXPECT_EQ(DeviceOnce(mac, [](const Json& d) { return d["counters"]["reboots"] != 0; })["counters"]["reboots"], 1);
    // Without a terminal to ask on and without --yes, nothing is assumed.
    run = Ctl("reset " + foreignMac + " --user admin --password-stdin", "s3cret\nyes\n");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
    EXPECT_EQ(Device(foreignMac)["counters"]["resets"], 0);
}

TEST_F(FennickctlLabTest, StaticAddressBatchReportsEachDevice) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 50 --seed 9 --wlan-share 0.3 --dhcp-share 0.7 --silent 2"));
    std::vector<std::string> silent;
    const Json state = State();
    for (const Json& d : state["devices"]) {
        if (d["silent"].get<bool>()) silent.push_back(d["mac"]);
    }
    ASSERT_EQ(silent.size(), 2u);

    const CtlRun run = Ctl("static-ip --all --seconds 2 --json");
    EXPECT_EQ(run.code, 1);  // not every device succeeded
    const Json results = Json::parse(run.out);
    ASSERT_EQ(results.size(), 50u);
    size_t succeeded = 0;
    for (const Json& row : results) {
        const bool isSilent = std::find(silent.begin(), silent.end(), row["mac"]) != silent.end();
        EXPECT_EQ(row["result"], isSilent ? "Failed" : "Success") << row["mac"];
        succeeded += row["result"] == "Success";
        if (isSilent) continue;
        // Each device now holds its discovered address as its static one.
        const Json device = Device(row["mac"]);
        const std::string type = device["onWlan"].get<bool>() ? "WLAN" : "LAN";
        EXPECT_EQ(device["config"]["Config.Network." + type + ".Type"], "2");
        EXPECT_EQ(device["config"]["Config.Network." + type + ".StaticIP"], row["ip"]);
        EXPECT_EQ(device["config"]["Config.Network." + type + ".SubnetMask"],
                  device["config"]["Config.Status.Netmask"]);
    }
    EXPECT_EQ(succeeded, 48u);
}

TEST_F(FennickctlLabTest, LostAnswersAreCountedInTheWarningAndTheJson) {
    // A capture buffer far too small for the burst of 3,000 answers forces drops.
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 3000 --seed 5 --subnet 198.18.0.0/20 --foreign-share 0"));
    const CtlRun json = Ctl("discover --seconds 1 --capture-buffer-kib 16 --json");
    ASSERT_EQ(json.code, 0) << json.err;
    const Json result = Json::parse(json.out);
    ASSERT_TRUE(result.is_object()) << json.out.substr(0, 200);
    const Json& lost = result["lost"];
    EXPECT_GT(lost["capture"].get<uint64_t>(), 0u);
    EXPECT_EQ(lost["total"].get<uint64_t>(), lost["capture"].get<uint64_t>() + lost["queue"].get<uint64_t>());
    // Whether the repeats still heard every device in the second is not the
    // point (dropped answers make the discovery ask again): a list from a
    // discovery that lost frames never passes for a whole one.
    // The capture's drops are frames, answers only possibly among them.
    const uint64_t dropped = lost["capture"].get<uint64_t>();
    EXPECT_NE(
        json.err.find("fennickctl: warning: during discovery " + std::to_string(dropped) +
                      (dropped == 1 ? " frame" : " frames") + " dropped by the capture (answers possibly among them)"),
        std::string::npos)
        << json.err;
    EXPECT_NE(json.err.find("; the list may be incomplete"), std::string::npos) << json.err;

    // The table says so too; with the default buffer nothing is lost and the list stays a plain array.
    const CtlRun table = Ctl("discover --seconds 1 --capture-buffer-kib 16");
    EXPECT_NE(table.err.find("dropped by the capture (answers possibly among them)"), std::string::npos) << table.err;
    const CtlRun whole = Ctl("discover --seconds 3 --json");
    ASSERT_EQ(whole.code, 0) << whole.err;
    const Json listed = Json::parse(whole.out);
    ASSERT_TRUE(listed.is_array()) << whole.err;
    EXPECT_EQ(listed.size(), 3000u);
    EXPECT_EQ(whole.err.find("may be incomplete"), std::string::npos) << whole.err;
}

// Hostile datagrams from made-up senders on the segment (random payloads
// under a valid header, lying lengths, cut IVs, junk sealed with the
// discovery key) while the tool discovers. What the tool promises at any
// speed: every simulated device is listed with its fields, nothing else is,
// the run ends normally, and a list is never shown as whole when answers may
// be missing from it. A heavy flood may overflow the capture on a slow or
// busy machine (the loss is then reported in the object form); a light one
// cannot fill any buffer, so its list is the plain one.
TEST_F(FennickctlLabTest, AFloodOfHostileDatagramsListsExactlyTheSimulatedDevices) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 50 --seed 23 --wlan-share 0.3 --random-iv-share 0.5"));
    const Json state = State();
    const auto checkListed = [&](const Json& listed) {
        std::map<std::string, Json> byMac;
        for (const Json& d : listed) byMac[d["mac"]] = d;
        EXPECT_EQ(listed.size(), state["devices"].size()) << listed.dump();
        for (const Json& device : state["devices"]) {
            const std::string mac = device["mac"];
            ASSERT_TRUE(byMac.count(mac)) << mac << " not listed";
            EXPECT_EQ(byMac[mac]["ip"], device["ip"]);
            EXPECT_EQ(byMac[mac]["workMac"], device["workMac"]);
            EXPECT_EQ(byMac[mac]["room"], device["deviceId"]);
            EXPECT_EQ(byMac[mac]["firmware"], device["fw"]);
        }
    };

    for (const int rate : {10000, 100}) {
        SCOPED_TRACE("flood of " + std::to_string(rate) + " frames a second");
        FloodRunning flood(*this, rate, 4);
        ASSERT_TRUE(flood.Started()) << flood.Log();
        // Twice as long as the flood lasts, so the last rounds of discovery
        // are answered on a quiet wire however slow this machine is.
        const CtlRun run = Ctl("discover --json --seconds 8");
        const unsigned long long sent = flood.Sent();
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_GT(sent, 0u) << flood.Log();
        const Json result = Json::parse(run.out);
        if (result.is_array()) {
            EXPECT_EQ(run.err.find("may be incomplete"), std::string::npos) << run.err;
            checkListed(result);
        } else {
            // Frames were dropped: the list says so with its counts, and on stderr.
            EXPECT_EQ(rate, 10000) << "a light flood cannot fill any buffer: " << run.out.substr(0, 300);
            ASSERT_TRUE(result.is_object()) << run.out.substr(0, 300);
            EXPECT_GT(result["lost"]["total"].get<uint64_t>(), 0u);
            EXPECT_NE(run.err.find("may be incomplete"), std::string::npos) << run.err;
            checkListed(result["devices"]);
        }
        std::cout << "flood of " << rate << "/s: " << sent << " hostile frames sent during discovery, "
                  << (result.is_array() ? "nothing lost" : "loss reported") << '\n';
    }
}

// A flood of valid-looking answers from ever-changing devices, starting once
// the real devices were heard: the list holds at most its cap (a small one
// here), says how many further devices it refused, and every simulated device
// is still listed with its fields.
TEST_F(FennickctlLabTest, AFloodOfMadeUpDevicesFillsTheListOnlyToItsCap) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 20 --seed 29 --random-iv-share 0.5"));
    const Json state = State();
    constexpr int CAP = 300;
    const std::string log = (m_dir / "answers-flood.log").string();
    const std::string pid = (m_dir / "answers-flood.pid").string();
    // Two seconds in, well after the first requests were answered, for four seconds.
    ASSERT_EQ(m_lab.Exec("dev", "(sleep 2; exec " + m_bin + "/fennick-flood -i " + m_lab.Value("LAB_DEV_IF") +
                                    " --mode answers --rate 2000 --seconds 4 --source-subnet 198.51.100.0) >" + log +
                                    " 2>&1 & echo $! >" + pid),
              0);
    const CtlRun run = Ctl("discover --json --seconds 8 --registry-cap " + std::to_string(CAP));
    WaitUntil([&] { return ReadWholeFile(log).find("frames sent") != std::string::npos; });
    if (ReadWholeFile(log).find("frames sent") == std::string::npos) {
        m_lab.Exec("dev", "kill -TERM " + ReadWholeFile(pid) + " 2>/dev/null");
    }
    ASSERT_EQ(run.code, 0) << run.err;
    const Json result = Json::parse(run.out);
    ASSERT_TRUE(result.is_object()) << run.out.substr(0, 300);
    const Json& listed = result["devices"];
    EXPECT_EQ(listed.size(), static_cast<size_t>(CAP));
    const uint64_t refused = result["refused_full"].get<uint64_t>();
    EXPECT_GT(refused, 0u) << ReadWholeFile(log);
    EXPECT_NE(run.err.find("the list is full (" + std::to_string(CAP) + " devices): " + std::to_string(refused)),
              std::string::npos)
        << run.err;
    std::map<std::string, Json> byMac;
    for (const Json& d : listed) byMac[d["mac"]] = d;
    for (const Json& device : state["devices"]) {
        const std::string mac = device["mac"];
        ASSERT_TRUE(byMac.count(mac)) << mac << " not listed";
        EXPECT_EQ(byMac[mac]["ip"], device["ip"]);
        EXPECT_EQ(byMac[mac]["room"], device["deviceId"]);
    }
    // A list that refused devices is no record of the site: the inventory keeps none of it.
    const CtlRun inventory = Ctl("inventory --json");
    ASSERT_EQ(inventory.code, 0) << inventory.err;
    EXPECT_EQ(Json::parse(inventory.out).size(), 0u) << inventory.out.substr(0, 300);
    std::cout << "flood of made-up devices: " << refused << " answers refused by the full list of " << CAP << '\n';
}

// The flood fills the list before the simulated devices answer (each answer
// comes up to 1.5 s late): refused once, each device answers the next request
// and is let into the reserve beyond the cap, so every one is listed, while
// the made-up devices, each answering once, are not.
TEST_F(FennickctlLabTest, ADeviceThatFirstAnswersWhileTheListIsFullIsListedAllTheSame) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 20 --seed 31 --reply-jitter-ms 1500"));
    const Json state = State();
    constexpr size_t CAP = 300;
    const std::string log = (m_dir / "late-flood.log").string();
    ASSERT_EQ(m_lab.Exec("dev", m_bin + "/fennick-flood -i " + m_lab.Value("LAB_DEV_IF") +
                                    " --mode answers --rate 2000 --seconds 8 --source-subnet 198.51.100.0 >" + log +
                                    " 2>&1 &"),
              0);
    const CtlRun run = Ctl("discover --json --seconds 6 --registry-cap " + std::to_string(CAP));
    ASSERT_EQ(run.code, 0) << run.err;
    const Json result = Json::parse(run.out);
    ASSERT_TRUE(result.is_object()) << run.out.substr(0, 300);
    const Json& listed = result["devices"];
    EXPECT_GT(result["refused_full"].get<uint64_t>(), 0u);
    std::set<std::string> macs;
    for (const Json& d : listed) macs.insert(d["mac"].get<std::string>());
    for (const Json& device : state["devices"])
        EXPECT_EQ(macs.count(device["mac"]), 1u) << device["mac"] << " not listed";
    // Beyond the cap only devices that answered twice: the simulated ones, no made-up one.
    EXPECT_GT(listed.size(), CAP);
    EXPECT_LE(listed.size(), CAP + state["devices"].size());
    WaitUntil([&] { return ReadWholeFile(log).find("frames sent") != std::string::npos; });
}

// An adapter that is down beside the working one: the tool skips it (with the
// library's reason in the log) and works; on that adapter alone it says why.
TEST_F(FennickctlLabTest, AnAdapterThatIsDownBesideAWorkingOneIsSkipped) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 5 --seed 4"));
    ASSERT_EQ(m_lab.Exec("tool",
                         "ip link add fdown0 type veth peer name fdown1 && "
                         "ip addr add 203.0.113.5/24 dev fdown0"),
              0);
    const Json listed = CtlJson("discover --seconds 2");
    EXPECT_EQ(listed.size(), 5u);
    const CtlRun alone = Ctl("discover --seconds 1 --interface fdown0");
    EXPECT_EQ(alone.code, 1);
    EXPECT_NE(alone.err.find("fdown0: the interface is down"), std::string::npos) << alone.err;
}

// Output that cannot be written (a full disk, a pipe whose reader is gone)
// fails every command with 1 and a message on standard error, never a silent
// 0 or a death by SIGPIPE; a batch that finds out before sending sends nothing.
TEST_F(FennickctlLabTest, OutputThatCannotBeWrittenFailsTheCommand) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 6 --seed 31 --foreign-share 0"));
    for (const char* args : {"discover --seconds 1", "discover --seconds 1 --json"}) {
        const CtlRun run = Ctl(args, "", "/dev/full");
        EXPECT_EQ(run.code, 1) << args;
        EXPECT_NE(run.err.find("fennickctl: writing to standard output failed (No space left on device)"),
                  std::string::npos)
            << args << ": " << run.err;
    }

    // The reader of the pipe exits at once; the list comes a second later.
    const std::string err = (m_dir / "pipe.err").string();
    const std::string code = (m_dir / "pipe.code").string();
    ASSERT_EQ(m_lab.Exec("tool", "{ " + m_bin + "/fennickctl discover --seconds 1 2>" + err + "; echo $? >" + code +
                                     "; } | true"),
              0);
    EXPECT_EQ(ReadWholeFile(code), "1\n");
    EXPECT_NE(ReadWholeFile(err).find("writing to standard output failed (Broken pipe)"), std::string::npos)
        << ReadWholeFile(err);

    // Nobody would see the devices' results: nothing is sent.
    CtlRun run = Ctl("static-ip --all --seconds 2", "", "/dev/full");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("writing to standard output failed (No space left on device): nothing was sent"),
              std::string::npos)
        << run.err;
    // The state is kept while its devices are looped over (a range over a temporary's member would dangle).
    Json state = State();
    for (const Json& d : state["devices"]) EXPECT_EQ(d["counters"]["updatesApplied"], 0) << d["mac"];

    // With --json nothing is written before the end: the batch runs, and the lost result still fails the run.
    run = Ctl("static-ip --all --seconds 2 --json", "", "/dev/full");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("writing to standard output failed"), std::string::npos) << run.err;
    state = State();
    for (const Json& d : state["devices"]) EXPECT_EQ(d["counters"]["updatesApplied"], 1) << d["mac"];
}

// export from a discovery: every device with the address mode and mask it
// reports (asked of all of them side by side), its MAC the one of the
// interface its address is on.
TEST_F(FennickctlLabTest, ExportListsEveryDiscoveredDeviceWithItsReportedSettings) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 8 --seed 17 --wlan-share 0.4 --random-iv-share 0.5"));
    const CtlRun run = Ctl("export --format netbox --site Lab --manufacturer Maker --seconds 2");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Json state = State();
    ASSERT_EQ(state["devices"].size(), 8u);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << run.out;
    for (const Json& d : state["devices"]) {
        const Json& config = d["config"];
        const std::string type =
            config[d["onWlan"].get<bool>() ? "Config.Network.WLAN.Type" : "Config.Network.LAN.Type"];
        const std::string mask = config["Config.Status.Netmask"];
        const auto maskValue = Ipv4Address::Parse(mask);
        ASSERT_TRUE(maskValue) << mask;
        const int prefix = maskValue->MaskPrefix().value_or(-1);
        std::string mac;
        const std::string hex = d["workMac"];
        for (size_t i = 0; i < hex.size(); i += 2) mac += (i ? ":" : "") + hex.substr(i, 2);
        std::transform(mac.begin(), mac.end(), mac.begin(), ::tolower);
        const std::string expected = "\"MAC " + mac + ", " + std::string(d["ip"]) + "/" + std::to_string(prefix) +
                                     " (" + (type == "0" ? "dhcp" : "static") + ")";
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " " << d.dump() << "\n" << run.out;
    }
}
