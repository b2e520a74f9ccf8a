#include "shell/single_instance.h"

#include <filesystem>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "tests/shell/instance_child_process.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr char kChild[] = "instance_child";

// Two or more real processes guarding themselves in a runtime folder of the test's own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fennick-instance-test-XXXXXX";
        m_folder = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::unique_ptr<CChildProcess> Start(const char* mode) {
        return std::make_unique<CChildProcess>(kChild, std::vector<std::string>{mode}, m_folder);
    }
    // A probe's verdict: "check=0" (this copy must end) or "check=1".
    std::string Probe() {
        CChildProcess probe(kChild, {"probe"}, m_folder);
        const std::string line = probe.ReadLine();
        EXPECT_EQ(probe.Wait(), 0);
        return line;
    }
    static void Command(CChildProcess& child, const std::string& command) {
        child.Send(command);
        ASSERT_EQ(child.ReadLine(), "ok " + command);
    }
    // Whether the child printed "activated" before it answers "held".
    static bool WasActivated(CChildProcess& child) {
        child.Send("held");
        bool activated = false;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            if (line == "activated") activated = true;
            if (line.rfind("held=", 0) == 0) break;
        }
        EXPECT_EQ(child.ReadLine(), "ok held");
        return activated;
    }

    std::string m_folder;
};

TEST_F(SingleInstanceTest, ASecondStartEndsUnlessTheRunningCopyHasLetGoForARestart) {
    struct CASE_T {
        const char* what;
        std::vector<std::string> commands;
        const char* verdict;
        bool activated;
    } cases[] = {
        {"a copy whose window is not ready yet", {}, "check=0", false},
        {"a ready copy is asked to come forward", {"ready"}, "check=0", true},
        {"a restarting copy that let go of its lock", {"ready", "restarting", "close"}, "check=1", false},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.what);
        auto running = Start("hold");
        ASSERT_EQ(running->ReadLine().rfind("check=1", 0), 0u);
        for (const std::string& command : c.commands) Command(*running, command);
        EXPECT_EQ(Probe(), c.verdict);
        if (c.activated) {
            EXPECT_EQ(running->ReadLine(), "activated");
        } else {
            EXPECT_FALSE(WasActivated(*running));
        }
        Command(*running, "quit");
        EXPECT_EQ(running->Wait(), 0);
    }
}

TEST_F(SingleInstanceTest, ARestartingCopyStillHoldingTheLockLetsTheNewOneRunAndTakeOver) {
    auto old = Start("hold");
    ASSERT_EQ(old->ReadLine().rfind("check=1", 0), 0u);
    Command(*old, "restarting");
    auto fresh = Start("hold");
    // The new copy waits for the old one to end before it takes the lock.
    Command(*old, "quit");
    EXPECT_EQ(old->Wait(), 0);
    EXPECT_EQ(fresh->ReadLine().rfind("check=1", 0), 0u);
    fresh->Send("held");
    EXPECT_EQ(fresh->ReadLine(), "held=1 state=0");
    EXPECT_EQ(fresh->ReadLine(), "ok held");
    EXPECT_EQ(Probe(), "check=0");
}

TEST_F(SingleInstanceTest, AKilledCopyLeavesNothingThatBlocksTheNextStart) {
    auto killed = Start("hold");
    ASSERT_EQ(killed->ReadLine().rfind("check=1", 0), 0u);
    Command(*killed, "ready");
    killed->Kill();
    ASSERT_TRUE(fs::exists(m_folder + "/Fennick.lock"));
    ASSERT_TRUE(fs::exists(m_folder + "/Fennick.sock"));

    auto next = Start("hold");
    ASSERT_EQ(next->ReadLine().rfind("check=1", 0), 0u);
    Command(*next, "ready");
    EXPECT_EQ(Probe(), "check=0");
    EXPECT_EQ(next->ReadLine(), "activated");
}

TEST_F(SingleInstanceTest, ARestartStartsAFreshCopyThatTakesOverAndTheOldEndsWithOne) {
    // The fresh copy is the old one's child; once that ends it becomes ours to reap.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto old = Start("hold");
    ASSERT_EQ(old->ReadLine().rfind("check=1", 0), 0u);
    Command(*old, "ready");
    old->Send("restart");
    EXPECT_EQ(old->Wait(), 1);

    // The fresh copy writes to the old one's output, which it inherited.
    const std::string line = old->ReadLine();
    ASSERT_EQ(line.rfind("newcopy check=1 pid=", 0), 0u) << line;
    const pid_t freshPid = std::stoi(line.substr(line.find("pid=") + 4));
    EXPECT_EQ(Probe(), "check=0");
    EXPECT_EQ(old->ReadLine(), "activated");

    old->CloseInput();  // the fresh copy reads the same input and ends at its end
    int status = 0;
    ASSERT_EQ(waitpid(freshPid, &status, 0), freshPid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AskRunningCopyTest, NobodyListeningIsNoAnswer) {
    EXPECT_EQ(AskRunningCopy("/nonexistent/folder/Fennick.sock", 1000), "");
    EXPECT_EQ(AskRunningCopy(std::string(200, 'x'), 1000), "");
}

}  // namespace
