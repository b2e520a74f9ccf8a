/*
 * Runs ProbeAddresses against a real two-sided lab network and checks which addresses report a
 * holder. The fixture skips when the lab is unavailable, gives the device side a second address
 * and redirects the settings path to a temporary folder. It then limits the transport to tool0
 * with a packet sink that discards everything, and initialises it from inside the tool side.
 * Teardown stops the transport and clears the sink before leaving the lab, then restores the
 * module path and takes the lab down.
 */
#include "transport/arp_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/file_helpers.h"
#include "tests/transport/lab.h"
#include "transport/mac_proto_control.h"
#include "transport/net_settings.h"

namespace {

using namespace std::chrono_literals;

// The transport bound to the lab's tool side; the device side's kernel holds
// its own address and one more, and answers ARP for both as any host would.
class ArpProbeLabTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        // Skips rather than fails on hosts where the lab cannot run.
        if (!why.empty()) GTEST_SKIP() << why;
        // Clears lab remnants from earlier runs before a new lab is brought up.
        CTestLab::ReapStale();
        ASSERT_TRUE(m_lab.Up());
        ASSERT_EQ(m_lab.Exec("dev", "ip addr add 198.51.100.77/24 dev " + m_lab.Value("LAB_DEV_IF")), 0);
        m_dir = std::filesystem::temp_directory_path() / ("fennick-arp-" + m_lab.Name());
        std::filesystem::create_directories(m_dir / "config");
        OverrideModulePath(m_dir.wstring());
        NET_SETTING_T only;
        only.Interface = L"tool0";
        only.AdapterName = L"tool0";
        CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
        // Received packets are discarded, since only the probe results are checked.
        CMacProtoControl::GetInstance()->SetPacketSink([](const MSG_PACKET_T&) {});
        // Init runs after EnterTool, so the transport opens tool0 from within the tool side.
        ASSERT_TRUE(m_lab.EnterTool());
        ASSERT_EQ(CMacProtoControl::GetInstance()->Init(), 0);
    }
    void TearDown() override {
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetPacketSink(nullptr);
        m_lab.Leave();
        OverrideModulePath(L"");
        m_lab.Down();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    CTestLab m_lab;
    std::filesystem::path m_dir;
};

}  // namespace

TEST_F(ArpProbeLabTest, AddressesHeldOnTheSegmentAnswerAndFreeOnesDoNot) {
    ARP_PROBE_TIMING_T quick;
    // Short waits keep the probe run brief instead of using the default timing.
    quick.probeWait = 100ms;
    quick.probeMin = 100ms;
    quick.probeMax = 200ms;
    quick.announceWait = 500ms;
    const auto holders =
        ProbeAddresses({L"192.0.2.2", L"198.51.100.77", L"198.51.100.78", L"192.0.2.1", L"not an address"}, quick);
    EXPECT_EQ(holders, (std::map<std::wstring, std::wstring>{{L"192.0.2.2", L"02FE00000002"},
                                                             {L"198.51.100.77", L"02FE00000002"},
                                                             {L"192.0.2.1", L"02FE00000001"}}));
}
