/*
 * Tests the frames the controller builds for its requests, without sending them. The fixture
 * brings the lab up on its tool side and installs a RecordingLibrary as the capture library before
 * Init, so the port Init opens records frames instead of sending them. TakeFrames pulls those
 * frames out under the port's mutex. Each test is skipped when the lab cannot run here, and
 * TearDown undoes the setup in reverse order.
 */
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "controller/core/control.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "protocol/config_items.h"
#include "tests/transport/lab.h"
#include "tests/transport/recording_port.h"
#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"

namespace {

// 14 bytes of Ethernet, 20 of IPv4 and 8 of UDP: destination MAC at 0, IPv4 destination at 30, UDP
// destination port at 36.
constexpr int FRAME_HEADERS = 42;  // Ethernet + IPv4 + UDP

// The controller's requests on the lab's tool side, with the frames recorded
// instead of sent.
class ControlRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_lab.Up());
        ASSERT_TRUE(m_lab.EnterTool());
        // This must be set before Init, which leaves the port it opened in m_library.last.
        CMacProtoControl::GetInstance()->SetCaptureLibrary(&m_library);
        ASSERT_EQ(CMacProtoControl::GetInstance()->Init(), 0);
        ASSERT_NE(m_library.last, nullptr);
    }
    void TearDown() override {
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        m_lab.Leave();
    }
    std::vector<std::vector<uint8_t>> TakeFrames() {
        std::lock_guard<std::mutex> lock(m_library.last->mutex);
        return std::move(m_library.last->frames);
    }

    CTestLab m_lab;
    RecordingLibrary m_library;
};

// The marker is expected right after the 10-byte message header; the size check keeps the compare
// inside the frame.
bool HasMarker(const std::vector<uint8_t>& frame) {
    return frame.size() >= FRAME_HEADERS + 10 + 8 &&
           memcmp(frame.data() + FRAME_HEADERS + 10, PAYLOAD_MARKER, PAYLOAD_MARKER_BYTES) == 0;
}

}  // namespace

TEST_F(ControlRequestsTest, DiscoveryAlternatesTheTwoFormsToTheGroup) {
    for (int i = 0; i < 3; ++i) CControl::GetInstance()->MulticastDiscoveryMsg();
    const auto frames = TakeFrames();
    ASSERT_EQ(frames.size(), 3u);
    const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};
    // The first request of the process uses the zero-IV form, then they alternate.
    EXPECT_FALSE(HasMarker(frames[0]));
    EXPECT_TRUE(HasMarker(frames[1]));
    EXPECT_FALSE(HasMarker(frames[2]));
    for (const auto& frame : frames) {
        EXPECT_EQ(memcmp(frame.data(), group, 6), 0);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 30, frame.begin() + 34), (std::vector<uint8_t>{238, 8, 8, 1}));
        EXPECT_EQ((frame[36] << 8) | frame[37], 8500);
    }
}

TEST_F(ControlRequestsTest, RequestsGoToTheDevicesIpAndWorkMac) {
    CONFIG_ITEM_LIST keys = {};
    AddConfigKey(keys, L"Config.Status.IP", nullptr);
    // The third field is the work MAC, which becomes the frame's destination MAC; with it empty,
    // the destination is six zero bytes.
    DEVICE_ITEM_T wireless{L"198.51.100.9", L"02AA00000009", L"0A1B2C3D4E5F", L"", L"", L""};
    DEVICE_ITEM_T noWorkMac{L"198.51.100.10", L"02AA0000000A", L"", L"", L"", L""};
    EXPECT_TRUE(CControl::GetInstance()->SendRequestConfigMsg(wireless, keys));
    EXPECT_TRUE(CControl::GetInstance()->SendUpdateConfigMsg(noWorkMac, keys));
    const auto frames = TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 6),
              (std::vector<uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 30, frames[0].begin() + 34),
              (std::vector<uint8_t>{198, 51, 100, 9}));
    // The type word sits at message bytes 4 and 5, low byte first, and holds 0x1000 combined with
    // the message code.
    EXPECT_EQ(frames[0][FRAME_HEADERS + 4] | (frames[0][FRAME_HEADERS + 5] << 8), 0x1000 | MSG_REQUEST_CONFIG);
    EXPECT_EQ(std::vector<uint8_t>(frames[1].begin(), frames[1].begin() + 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(frames[1][FRAME_HEADERS + 4] | (frames[1][FRAME_HEADERS + 5] << 8), 0x1000 | MSG_UPDATE_CONFIG);
}
