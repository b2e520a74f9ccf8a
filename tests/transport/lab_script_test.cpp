#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/transport/lab.h"

namespace {

bool NamespaceExists(const std::string& ns) { return access(("/run/netns/" + ns).c_str(), F_OK) == 0; }

// A raw socket on one side of a lab for frames of an experimental EtherType,
// so nothing else on the wire is counted.
constexpr uint16_t kProbeType = 0x88B5;

class CProbeSocket {
public:
    CProbeSocket(CTestLab& lab, const std::string& side, const std::string& ifname) {
        if (!(side == "tool" ? lab.EnterTool() : lab.EnterDev())) return;
        m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kProbeType));
        m_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
        lab.Leave();  // the socket stays in that side
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(kProbeType);
        address.sll_ifindex = m_ifindex;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CProbeSocket() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_fd >= 0 && m_ifindex > 0; }

    // Sends one frame to broadcast: its kind (data or a sync mark) and a number.
    bool Send(uint8_t kind, uint32_t number) {
        std::array<uint8_t, 60> frame{};
        std::memset(frame.data(), 0xFF, 6);
        frame[12] = kProbeType >> 8;
        frame[13] = kProbeType & 0xFF;
        frame[14] = kind;
        const uint32_t net = htonl(number);
        std::memcpy(&frame[15], &net, sizeof net);
        return send(m_fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
    }

    // Counts data frames until sync mark `mark` arrives or `waitMs` passes; whether it arrived.
    bool CountUntil(uint32_t mark, int waitMs, int& data) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            std::array<uint8_t, 128> frame{};
            if (recv(m_fd, frame.data(), frame.size(), 0) < 19) continue;
            uint32_t net = 0;
            std::memcpy(&net, &frame[15], sizeof net);
            if (frame[14] == 'D') ++data;
            if (frame[14] == 'S' && ntohl(net) == mark) return true;
        }
    }

private:
    int m_fd = -1;
    int m_ifindex = 0;
};

// Sends `total` frames from one side to the other in batches, each batch
// closed by a sync mark repeated until it crosses (so every frame of the
// batch had its chance before the next one); the share that did not arrive.
double MeasuredLoss(CTestLab& lab, const std::string& from, const std::string& to, int total) {
    CProbeSocket sender(lab, from, from == "tool" ? lab.Value("LAB_TOOL_IF") : lab.Value("LAB_DEV_IF"));
    CProbeSocket receiver(lab, to, to == "tool" ? lab.Value("LAB_TOOL_IF") : lab.Value("LAB_DEV_IF"));
    EXPECT_TRUE(sender.Ok() && receiver.Ok());
    if (!sender.Ok() || !receiver.Ok()) return -1;
    constexpr int kBatch = 100;
    int received = 0;
    for (int sent = 0, batch = 0; sent < total; ++batch) {
        for (int i = 0; i < kBatch && sent < total; ++i, ++sent) EXPECT_TRUE(sender.Send('D', sent));
        bool crossed = false;
        for (int tries = 0; tries < 100 && !crossed; ++tries) {
            sender.Send('S', batch);
            crossed = receiver.CountUntil(batch, 200, received);
        }
        EXPECT_TRUE(crossed) << "sync mark " << batch << " never crossed";
        if (!crossed) return -1;
    }
    return 1.0 - static_cast<double>(received) / total;
}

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

TEST_F(LabScriptTest, ALossyWireDropsItsShareEachWayAndDownRemovesIt) {
    const std::string why = CTestLab::WhyNoLossyWire();
    if (!why.empty()) GTEST_SKIP() << why;
    CTestLab lab;
    ASSERT_TRUE(lab.Up(20));
    const std::string wireNs = lab.Value("LAB_WIRE_NS");
    EXPECT_EQ(wireNs, "fnk-" + lab.Name() + "-wire");
    EXPECT_EQ(lab.Value("LAB_LOSS"), "20");
    EXPECT_TRUE(NamespaceExists(wireNs));
    // The sides keep their layout; the wire adds no address of its own.
    EXPECT_EQ(lab.Value("LAB_TOOL_IF"), "tool0");
    EXPECT_EQ(lab.Value("LAB_DEV_MAC"), "02:fe:00:00:00:02");
    EXPECT_EQ(lab.Exec("wire", "! ip -4 -o addr show | grep -v ' lo '"), 0);

    // 3,000 frames each way: a 20% share has a standard deviation of 0.7
    // points there, so these bounds hold on any run yet catch a wire that
    // drops nothing, everything, or both ways' share in one direction.
    const double toDev = MeasuredLoss(lab, "tool", "dev", 3000);
    const double toTool = MeasuredLoss(lab, "dev", "tool", 3000);
    EXPECT_GT(toDev, 0.14);
    EXPECT_LT(toDev, 0.26);
    EXPECT_GT(toTool, 0.14);
    EXPECT_LT(toTool, 0.26);

    const std::string sleeper = LabScript() + " exec " + lab.Name() + " wire sleep 3011 &";
    ASSERT_EQ(system(sleeper.c_str()), 0);
    const std::string toolNs = lab.Value("LAB_TOOL_NS");
    const std::string devNs = lab.Value("LAB_DEV_NS");
    lab.Down();
    EXPECT_FALSE(NamespaceExists(toolNs));
    EXPECT_FALSE(NamespaceExists(wireNs));
    EXPECT_FALSE(NamespaceExists(devNs));
    EXPECT_EQ(system("pgrep -f 'slee[p] 3011' >/dev/null"), 256);
}

TEST_F(LabScriptTest, NoLossKeepsThePlainPairAndLosesNothing) {
    CTestLab lab;
    ASSERT_TRUE(lab.Up(0));
    EXPECT_EQ(lab.Value("LAB_LOSS"), "0");
    EXPECT_EQ(lab.Value("LAB_WIRE_NS"), "");
    EXPECT_FALSE(NamespaceExists("fnk-" + lab.Name() + "-wire"));
    EXPECT_EQ(MeasuredLoss(lab, "tool", "dev", 1000), 0.0);
    EXPECT_EQ(MeasuredLoss(lab, "dev", "tool", 1000), 0.0);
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
    for (const char* args :
         {"up 'a/b'", "up ''", "frobnicate x", "exec x tool", "exec nosuchlab dev true", "exec nosuchlab wire true",
          "up x --loss", "up x --loss 101", "up x --loss -5", "up x --loss 1.5", "up x --drop 5"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(system((LabScript() + " " + args + " >/dev/null 2>&1").c_str()), 0);
    }
}

}  // namespace
