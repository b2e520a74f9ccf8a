#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/simulator_lab.h"
#include "tests/wait_until.h"

namespace {

class WatchLabTest : public SimulatorLabTest {
protected:
    void TearDown() override {
        if (m_watchPid > 0) kill(m_watchPid, SIGKILL);  // a test that failed half-way
        SimulatorLabTest::TearDown();
    }

    // Starts `fennickctl watch ARGS` in the background on the tool side; its
    // exit code lands in the file "code" when it ends.
    void StartWatch(const std::string& args) {
        const std::string pid = (m_dir / "watch.pid").string();
        ASSERT_EQ(m_lab.Exec("tool", "( " + m_bin + "/fennickctl watch " + args + " >" + (m_dir / "out").string() +
                                         " 2>" + (m_dir / "err").string() + " & echo $! >" + pid +
                                         "; wait $!; echo $? >" + (m_dir / "code").string() + " ) >/dev/null 2>&1 &"),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return !ReadWholeFile(pid).empty(); }));
        m_watchPid = static_cast<pid_t>(std::stol(ReadWholeFile(pid)));
    }

    // The JSON lines the watch printed so far.
    std::vector<Json> Events() const {
        std::vector<Json> events;
        std::istringstream lines(ReadWholeFile(m_dir / "out"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) events.push_back(Json::parse(line));
        }
        return events;
    }

    // Applies control commands to the running simulator (SIGHUP makes it read them).
    void Control(const std::string& commands) {
        std::ofstream(m_dir / "control") << commands;
        ASSERT_EQ(kill(SimulatorPid(), SIGHUP), 0);
    }

    pid_t m_watchPid = -1;
};

// The acceptance scenario: a quiet site, then at once one device moves onto
// another's address, one moves elsewhere and one is unplugged. Each is
// reported once, naming the device, within two discovery rounds of the first;
// SIGINT then ends the watch with exit 0.
TEST_F(WatchLabTest, ReportsASharedAddressAMovedDeviceAndAMissingOneWithinTwoRounds) {
    StartSimulator("-n 4 --foreign-share 0 --no-model-share 0 --control-file " + (m_dir / "control").string());
    const Json devices = State()["devices"];
    ASSERT_EQ(devices.size(), 4u);
    const std::string takenIp = devices[0]["ip"];
    StartWatch("--json --round-seconds 1 --missing-after 2");
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(m_dir / "err").find("watching 4 devices") != std::string::npos; }))
        << ReadWholeFile(m_dir / "err");
    EXPECT_TRUE(Events().empty()) << "a quiet site reports nothing: " << ReadWholeFile(m_dir / "out");

    Control("move 1 " + takenIp + "\nmove 2 192.0.2.77\nunplug 3\n");
    const auto find = [&](const std::vector<Json>& events, const std::string& kind, const std::string& mac) {
        for (const Json& event : events) {
            if (event["event"] != kind) continue;
            for (const Json& device : event["devices"]) {
                if (device["mac"] == mac) return event;
            }
        }
        return Json();
    };
    const auto all = [&](const std::vector<Json>& events) {
        return !find(events, "shared-address", devices[1]["mac"]).is_null() &&
               !find(events, "moved", devices[2]["mac"]).is_null() &&
               !find(events, "missing", devices[3]["mac"]).is_null();
    };
    ASSERT_TRUE(WaitUntil([&] { return all(Events()); })) << ReadWholeFile(m_dir / "out");

    // The device plugged in again comes back; the rounds between report
    // nothing again of what still lasts (checked at the end).
    Control("plug 3\n");
    ASSERT_TRUE(WaitUntil([&] { return !find(Events(), "came-back", devices[3]["mac"]).is_null(); }))
        << ReadWholeFile(m_dir / "out");
    const std::vector<Json> events = Events();
    EXPECT_GT(find(events, "came-back", devices[3]["mac"])["round"].get<uint64_t>(),
              find(events, "missing", devices[3]["mac"])["round"].get<uint64_t>());
    const Json shared = find(events, "shared-address", devices[1]["mac"]);
    const Json moved = find(events, "moved", devices[2]["mac"]);
    const Json missing = find(events, "missing", devices[3]["mac"]);
    EXPECT_EQ(shared["ip"], takenIp);
    ASSERT_EQ(shared["devices"].size(), 2u);
    EXPECT_EQ(moved["ip"], "192.0.2.77");
    EXPECT_EQ(moved["previousIp"], devices[2]["ip"]);
    EXPECT_EQ(missing["ip"], devices[3]["ip"]);
    for (const Json& event : {moved, missing}) {
        const Json& device = event["devices"][0];
        const Json& simulated = devices[event == moved ? 2 : 3];
        EXPECT_EQ(device["model"], simulated["model"]);
        EXPECT_EQ(device["room"], simulated["deviceId"]);
        EXPECT_FALSE(std::string(event["time"]).empty());
    }
    const uint64_t first = std::min({shared["round"].get<uint64_t>(), moved["round"].get<uint64_t>()});
    EXPECT_LE(missing["round"].get<uint64_t>(), first + 2) << ReadWholeFile(m_dir / "out");

    ASSERT_EQ(kill(m_watchPid, SIGINT), 0);
    ASSERT_TRUE(WaitUntil([&] { return !ReadWholeFile(m_dir / "code").empty(); })) << "the watch did not end";
    m_watchPid = -1;
    EXPECT_EQ(ReadWholeFile(m_dir / "code"), "0\n") << ReadWholeFile(m_dir / "err");
    // Each condition once: the kinds and devices of all lines are distinct.
    std::map<std::string, int> counts;
    for (const Json& event : Events()) {
        std::string key = event["event"].get<std::string>() + " " + event["ip"].get<std::string>();
        for (const Json& device : event["devices"]) key += " " + device["mac"].get<std::string>();
        EXPECT_EQ(++counts[key], 1) << key;
    }
}

}  // namespace
