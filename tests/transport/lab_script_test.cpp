#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/transport/lab.h"

namespace {

bool NamespaceExists(const std::string& ns) { return access(("/run/netns/" + ns).c_str(), F_OK) == 0; }

class LabScriptTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(LabScriptTest, UpBuildsBothSidesAndDownRemovesThemWithTheirProcesses) {
    CTestLab lab;
    ASSERT_TRUE(lab.Up());
    const std::string name = lab.Name();
    const std::string toolNs = lab.Value("LAB_TOOL_NS");
    const std::string devNs = lab.Value("LAB_DEV_NS");
    EXPECT_TRUE(NamespaceExists(toolNs));
    EXPECT_TRUE(NamespaceExists(devNs));
    EXPECT_EQ(lab.Value("LAB_TOOL_IP"), "192.0.2.1");
    EXPECT_EQ(lab.Value("LAB_DEV_IP"), "192.0.2.2");

    // The two sides reach each other; the host does not see the pair.
    EXPECT_EQ(lab.Exec("dev", "ip -br addr show dev0 | grep -q 192.0.2.2/24"), 0);
    EXPECT_EQ(lab.Exec("tool", "ip neigh flush all; ip route get 192.0.2.2 | grep -q 'dev tool0'"), 0);
    EXPECT_EQ(system("ip link show tool0 >/dev/null 2>&1"), 256);
    EXPECT_EQ(lab.Exec("tool", "test $(cat /proc/sys/net/ipv4/conf/tool0/rp_filter) = 0"), 0);
    EXPECT_EQ(lab.Exec("dev", "test $(cat /proc/sys/net/ipv6/conf/all/disable_ipv6) = 1"), 0);
    EXPECT_EQ(lab.Exec("dev", "ip -br link show lo | grep -q UP"), 0);

    // Creating it twice fails without harm.
    const std::string again = LabScript() + " up " + lab.Name() + " >/dev/null 2>&1";
    EXPECT_NE(system(again.c_str()), 0);
    EXPECT_TRUE(NamespaceExists(toolNs));

    // A process left inside does not keep the lab alive.
    const std::string sleeper = LabScript() + " exec " + lab.Name() + " dev sleep 3007 &";
    ASSERT_EQ(system(sleeper.c_str()), 0);
    lab.Down();
    EXPECT_FALSE(NamespaceExists(toolNs));
    EXPECT_FALSE(NamespaceExists(devNs));
    // The bracket keeps the pattern from matching this very command line.
    EXPECT_EQ(system("pgrep -f 'slee[p] 3007' >/dev/null"), 256);

    const std::string downAgain = LabScript() + " down " + name + " >/dev/null 2>&1";
    EXPECT_EQ(system(downAgain.c_str()), 0);  // removing what is not there succeeds
}

TEST_F(LabScriptTest, LabsLeftByDeadTestProcessesAreReaped) {
    // A name as a crashed test process would have left it: pid 1 is never a test, so use a dead pid.
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string name = "t" + std::to_string(child) + "x0";
    ASSERT_EQ(system((LabScript() + " up " + name + " >/dev/null").c_str()), 0);
    CTestLab::ReapStale();
    EXPECT_FALSE(NamespaceExists("fnk-" + name + "-tool"));
    EXPECT_FALSE(NamespaceExists("fnk-" + name + "-dev"));
}

TEST(LabScriptUsageTest, BadNamesAndCommandsAreRefused) {
    for (const char* args : {"up 'a/b'", "up ''", "frobnicate x", "exec x tool", "exec nosuchlab dev true"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(system((LabScript() + " " + args + " >/dev/null 2>&1").c_str()), 0);
    }
}

}  // namespace
