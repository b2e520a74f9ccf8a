#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/simulator_lab.h"
#include "tests/wait_until.h"

// A host on the segment answers for devices that are not there (fennick-flood
// --mode answers: valid-looking discovery answers, each from a new made-up
// device) while the command line discovers: the inventory of devices heard
// keeps only the real ones, and `watch` says so once a round instead of once
// per made-up device, and still reports what the real devices do.

namespace {

class FloodInventoryLabTest : public SimulatorLabTest {
protected:
    void TearDown() override {
        if (m_watchPid > 0) kill(m_watchPid, SIGKILL);  // a test that failed half-way
        SimulatorLabTest::TearDown();
    }

    // Starts the flood on the device side: `rate` answers a second for `seconds`.
    void StartFlood(int rate, int seconds) {
        ASSERT_EQ(
            m_lab.Exec("dev", m_bin + "/fennick-flood -i " + m_lab.Value("LAB_DEV_IF") + " --mode answers --rate " +
                                  std::to_string(rate) + " --seconds " + std::to_string(seconds) +
                                  " --source-subnet 198.51.100.0 >" + FloodLog() + " 2>&1 &"),
            0);
    }
    std::string FloodLog() const { return (m_dir / "flood.log").string(); }
    bool FloodEnded() const { return ReadWholeFile(FloodLog()).find("frames sent") != std::string::npos; }

    // The MACs the inventory holds (whatever the shape of its JSON).
    std::set<std::string> InventoryMacs() {
        const CtlRun run = Ctl("inventory --json");
        EXPECT_EQ(run.code, 0) << run.err;
        const Json json = Json::parse(run.out, nullptr, false);
        const Json devices = json.is_object() ? json.value("devices", Json::array()) : json;
        std::set<std::string> macs;
        for (const Json& device : devices) macs.insert(device["mac"].get<std::string>());
        return macs;
    }
    // The simulator's state (it writes its file a little after it starts and after changes).
    Json WholeState() {
        Json state;
        EXPECT_TRUE(WaitUntil([&] {
            state = Json::parse(ReadWholeFile(StatePath()), nullptr, false);
            return !state.is_discarded() && state.contains("devices") && !state["devices"].empty();
        }));
        return state;
    }
    std::set<std::string> SimulatedMacs() {
        const Json state = WholeState();  // kept whole: a range over a member of a temporary would dangle
        std::set<std::string> macs;
        for (const Json& device : state["devices"]) macs.insert(device["mac"].get<std::string>());
        return macs;
    }

    std::vector<Json> WatchEvents() const {
        std::vector<Json> events;
        std::istringstream lines(ReadWholeFile(m_dir / "watch.out"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) events.push_back(Json::parse(line));
        }
        return events;
    }

    pid_t m_watchPid = -1;
};

}  // namespace

// A slow flood (a few hundred made-up devices) during `discover`: they are
// listed, since they answered, but none enters the inventory: a device new
// to it must answer more than one request, and a made-up one answers once.
TEST_F(FloodInventoryLabTest, ASlowFloodDuringDiscoverLeavesOnlyTheRealDevicesInTheInventory) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 5 --seed 41 --foreign-share 0"));
    const std::set<std::string> real = SimulatedMacs();
    ASSERT_EQ(real.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(StartFlood(200, 5));
    const CtlRun run = Ctl("discover --json --seconds 3");
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(WaitUntil([&] { return FloodEnded(); })) << ReadWholeFile(FloodLog());
    const Json listed = Json::parse(run.out, nullptr, false);
    const Json devices = listed.is_object() ? listed.value("devices", Json::array()) : listed;
    // The flood reached the tool while it listened.
    EXPECT_GT(devices.size(), 100u) << run.out.substr(0, 300);
    EXPECT_EQ(InventoryMacs(), real);
}

// A fast flood (tens of thousands of made-up devices) during `watch`: one
// flood event a round while it lasts, no event about any made-up device, the
// real devices' conflicts still reported, and an inventory of the real devices.
TEST_F(FloodInventoryLabTest, AFastFloodDuringWatchIsReportedOnceARoundAndLeavesOnlyTheRealDevices) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 5 --seed 43 --foreign-share 0 --no-model-share 0 --control-file " +
                                           (m_dir / "control").string()));
    const std::set<std::string> real = SimulatedMacs();
    ASSERT_EQ(real.size(), 5u);
    const Json state = WholeState();
    const std::string pid = (m_dir / "watch.pid").string();
    ASSERT_EQ(m_lab.Exec("tool", "( " + m_bin + "/fennickctl watch --json --round-seconds 2 >" +
                                     (m_dir / "watch.out").string() + " 2>" + (m_dir / "watch.err").string() +
                                     " & echo $! >" + pid + " ) >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(WaitUntil([&] { return !ReadWholeFile(pid).empty(); }));
    m_watchPid = static_cast<pid_t>(std::stol(ReadWholeFile(pid)));
    // It knows the real devices before the flood begins.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadWholeFile(m_dir / "watch.err").find("watching 5 devices") != std::string::npos;
    })) << ReadWholeFile(m_dir / "watch.err");
    ASSERT_NO_FATAL_FAILURE(StartFlood(5000, 8));
    ASSERT_TRUE(WaitUntil([&] { return FloodEnded(); })) << ReadWholeFile(FloodLog());

    // After the flood, a real device moves onto another's address: reported.
    const std::string taken = state["devices"][0]["ip"];
    std::ofstream(m_dir / "control") << "move 1 " << taken << "\n";
    ASSERT_EQ(kill(SimulatorPid(), SIGHUP), 0);
    auto shared = [&] {
        for (const Json& event : WatchEvents()) {
            if (event["event"] == "shared-address" && event["ip"] == taken) return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(shared)) << ReadWholeFile(m_dir / "watch.out").substr(0, 2000);
    ASSERT_EQ(kill(m_watchPid, SIGINT), 0);
    ASSERT_TRUE(WaitUntil([&] { return kill(m_watchPid, 0) != 0; }));
    m_watchPid = -1;

    size_t floods = 0;
    uint64_t heldBack = 0;
    for (const Json& event : WatchEvents()) {
        if (event["event"] == "flood") {
            ++floods;
            heldBack += event.value("heldBack", event.value("held_back", uint64_t{0}));
            continue;
        }
        for (const Json& device : event["devices"]) {
            EXPECT_TRUE(real.count(device["mac"].get<std::string>())) << event.dump();
        }
    }
    // The flood lasted 8 s: four or five two-second rounds, a line each, with
    // (nearly) every made-up answer counted in them.
    EXPECT_GE(floods, 3u);
    EXPECT_LE(floods, 7u);
    EXPECT_GT(heldBack, 10000u);
    EXPECT_LT(WatchEvents().size(), 20u);
    EXPECT_EQ(InventoryMacs(), real);
}
