#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "controller/records/journal.h"
#include "shell/adapter_lock.h"
#include "tests/e2e/simulator_lab.h"

// The adapter lock and the journal with fennickctl against fennick-devsim.

namespace {

class JournalLabTest : public SimulatorLabTest {
protected:
    void TearDown() override {
        if (m_background > 0) kill(m_background, SIGKILL);
        SimulatorLabTest::TearDown();
    }

    // Starts fennickctl on the tool side without waiting for it; its PID.
    pid_t CtlInBackground(const std::string& args, const std::string& name) {
        const std::string pidFile = (m_dir / (name + ".pid")).string();
        const std::string out = (m_dir / (name + ".out")).string();
        EXPECT_EQ(
            m_lab.Exec("tool", m_bin + "/fennickctl " + args + " </dev/null >" + out + " 2>&1 & echo $! >" + pidFile),
            0);
        m_background = std::stoi(ReadWholeFile(pidFile));
        return m_background;
    }
    std::string BackgroundOutput(const std::string& name) { return ReadWholeFile(m_dir / (name + ".out")); }

    // Waits (up to a generous deadline) until `ready` holds.
    static bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ready();
    }

    std::string JournalPath() const { return (m_dir / "fennick" / "journal.db").string(); }

    static std::string TypeOf(const Json& device) {
        const std::string type = device["onWlan"].get<bool>() ? "WLAN" : "LAN";
        return device["config"]["Config.Network." + type + ".Type"];
    }

    pid_t m_background = -1;
};

constexpr const char* PASSWORD = "Lab-Secret-7731";

}  // namespace

TEST_F(JournalLabTest, SecondChangingProgramIsRefusedAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator(std::string("-n 20 --seed 3 --dhcp-share 1 --password ") + PASSWORD));
    const std::string target = State()["devices"][0]["mac"];

    // The first holds the adapter from its discovery to the end of its batch.
    const pid_t first = CtlInBackground("static-ip --all --seconds 3", "first");
    const std::string lockPath = CAdapterLock::LockPath(m_dir.string(), m_lab.Value("LAB_TOOL_IF"));
    ASSERT_TRUE(WaitFor([&] { return !CAdapterLock::ReadHolder(lockPath).empty(); }));
    EXPECT_EQ(CAdapterLock::ReadHolder(lockPath), "fennickctl " + std::to_string(first));

    const std::string set = "set " + target + " --yes --user admin --password-stdin" +
                            " --static --ip 192.0.2.200 --gateway 192.0.2.254 --mask 255.255.255.0 --dns1 192.0.2.53";
    const CtlRun refused = Ctl(set, std::string(PASSWORD) + "\n");
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("fennickctl (PID " + std::to_string(first) + ") is changing devices on adapter " +
                               m_lab.Value("LAB_TOOL_IF")),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("nothing was sent"), std::string::npos) << refused.err;

    ASSERT_TRUE(WaitFor([&] { return BackgroundOutput("first").find("devices set to static") != std::string::npos; }))
        << BackgroundOutput("first");
    m_background = -1;
    // The refused program never asked for the credentials, nor changed anything.
    Json device;
    const Json state = State();
    for (const Json& d : state["devices"]) {
        if (d["mac"] == target) device = d;
    }
    EXPECT_EQ(device["counters"]["authAccepted"], 0);
    EXPECT_EQ(device["counters"]["authRefused"], 0);
    EXPECT_EQ(device["counters"]["updatesApplied"], 1);  // the batch's
    EXPECT_NE(device["ip"], "192.0.2.200");

    // Once the adapter is free the same command runs, and the journal holds it without the password.
    const CtlRun done = Ctl(set, std::string(PASSWORD) + "\n");
    EXPECT_EQ(done.code, 0) << done.err;
    const CtlRun journal = Ctl("journal --json");
    ASSERT_EQ(journal.code, 0) << journal.err;
    const Json runs = Json::parse(journal.out);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["kind"], "set");
    EXPECT_EQ(runs[0]["succeeded"], 1);
    EXPECT_EQ(runs[1]["kind"], "static-ip");
    EXPECT_EQ(runs[1]["devices"], 20);
    const Json one = Json::parse(Ctl("journal --run " + std::to_string(runs[0]["run"].get<int>()) + " --json").out);
    EXPECT_EQ(one["changes"][0]["before"]["mode"], "static");  // what the batch left
    EXPECT_EQ(one["changes"][0]["sent"]["ip"], "192.0.2.200");

    for (const char* file : {"journal.db", "journal.db-wal", "journal.db-shm"}) {
        const std::string bytes = ReadWholeFile(m_dir / "fennick" / file);
        EXPECT_EQ(bytes.find(PASSWORD), std::string::npos) << file;
    }
    EXPECT_FALSE(ReadWholeFile(m_dir / "fennick" / "journal.db-wal").empty() &&
                 ReadWholeFile(m_dir / "fennick" / "journal.db").empty());
}

TEST_F(JournalLabTest, BatchKilledMidWayIsRevertedFromTheJournal) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 60 --seed 21 --wlan-share 0.3 --dhcp-share 1"));
    const Json started = State();
    const size_t count = started["devices"].size();

    const pid_t batch = CtlInBackground("static-ip --all --seconds 2", "batch");
    // Killed once its changes are in the journal and a device has taken its one.
    ASSERT_TRUE(WaitFor([&] {
        const Json state = State();
        for (const Json& d : state["devices"]) {
            if (TypeOf(d) == "2") return true;
        }
        return false;
    })) << BackgroundOutput("batch");
    kill(batch, SIGKILL);
    m_background = -1;
    ASSERT_TRUE(WaitFor([&] { return kill(batch, 0) != 0; }));

    size_t changed = 0;
    const Json killed = State();
    for (const Json& d : killed["devices"]) changed += TypeOf(d) == "2";
    ASSERT_GT(changed, 0u);

    // The journal knows every device the batch sent a change to.
    int64_t run = 0;
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(JournalPath()), "");
        const auto runs = journal.ListRuns();
        ASSERT_EQ(runs.size(), 1u);
        run = runs[0].id;
        EXPECT_EQ(runs[0].finished, "");  // killed
        const auto changes = journal.ListChanges(run);
        EXPECT_EQ(changes.size(), count);
        for (const JOURNAL_CHANGE_T& change : changes) {
            ASSERT_TRUE(change.before && change.sent) << change.mac;
            EXPECT_EQ(change.before->typeValue, L"0");
            EXPECT_EQ(change.sent->typeValue, L"2");
            EXPECT_EQ(change.sent->values[FIELD_IP], Utf8ToWideString(change.ip));
        }
    }

    const CtlRun revert = Ctl("revert " + std::to_string(run) + " --seconds 3");
    EXPECT_EQ(revert.code, 0) << revert.out << revert.err;
    EXPECT_NE(revert.out.find("reverts run " + std::to_string(run)), std::string::npos) << revert.out;
    const Json reverted = State();
    for (const Json& d : reverted["devices"]) EXPECT_EQ(TypeOf(d), "0") << d["mac"];

    // The revert is a run of its own, finished, with one success per device it sent back.
    CJournal journal;
    ASSERT_EQ(journal.Open(JournalPath()), "");
    const auto runs = journal.ListRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].kind, "revert");
    EXPECT_EQ(runs[0].reverts, run);
    EXPECT_NE(runs[0].finished, "");
    // Updates in flight at the kill may have landed after `changed` was counted.
    EXPECT_GE(runs[0].succeeded, static_cast<int64_t>(changed));
    EXPECT_EQ(runs[0].devices, runs[0].succeeded);
    EXPECT_NE(revert.out.find(std::to_string(runs[0].succeeded) + " of " + std::to_string(count) + " devices of run"),
              std::string::npos)
        << revert.out;

    // Nothing of the first run is left to send back.
    const CtlRun again = Ctl("revert " + std::to_string(run) + " --seconds 3 --json");
    EXPECT_EQ(again.code, 0) << again.err;
    const Json rows = Json::parse(again.out);
    for (const Json& row : rows["devices"]) EXPECT_EQ(row["result"], "Skipped") << row;
}
