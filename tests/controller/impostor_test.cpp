// A host that answers discovery for a real device's MAC from its own
// interface and address: the answers go through the real inbound path, and
// what the commands send is read from a recording frame port.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "controller/commands/device_commands.h"
#include "protocol/payload_crypto.h"
#include "tests/controller/device_packets.h"
#include "tests/controller/fake_request_clock.h"
#include "tests/transport/recording_port.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"

namespace {

using device_packets::Answer;

const uint8_t REAL_SOURCE[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const uint8_t IMPOSTOR_SOURCE[6] = {0x02, 0xEE, 0x00, 0x00, 0x00, 0x66};

class ImpostorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRecordedAdapter(m_library));
        control->ClearDevices();
        m_real.ip = L"192.0.2.10";
        m_impostor = m_real;
        m_impostor.workMac = L"02:ee:00:00:00:66";
        m_impostor.ip = L"192.0.2.66";
        commands.SetSleepFunction([this](std::chrono::milliseconds) {
            if (m_duringPause) m_duringPause();
        });
    }
    void TearDown() override {
        control->ClearDevices();
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        CMacProtoControl::GetInstance()->SetSystemAdapters(std::nullopt);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(std::nullopt);
    }

    int Answers(const Answer& answer, const uint8_t source[6]) {
        MSG_PACKET_T packet = device_packets::Packet(MSG_DISCOVER_ACK, device_packets::DiscoverAnswerXml(answer),
                                                     BROADCAST_KEY_TEXT, source);
        return control->OnSocketMsg(&packet);
    }
    DEVICE_ITEM_T Listed() {
        std::vector<DEVICE_ITEM_T> list;
        control->GetDeviceList(list);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? DEVICE_ITEM_T{} : list.front();
    }
    size_t FramesSent() {
        std::lock_guard<std::mutex> lock(m_library.last->mutex);
        return m_library.last->frames.size();
    }
    void ForgetFrames() {
        std::lock_guard<std::mutex> lock(m_library.last->mutex);
        m_library.last->frames.clear();
    }

    CControl* control = CControl::GetInstance();
    CDeviceCommands commands;
    RecordingLibrary m_library;
    Answer m_real;
    Answer m_impostor;
    std::function<void()> m_duringPause;
};

TEST_F(ImpostorTest, AContestedDeviceIsMarkedAndNoCommandSendsItAnything) {
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    const DEVICE_ITEM_T real = Listed();
    EXPECT_FALSE(control->IsContested(real.MAC));
    ASSERT_EQ(Answers(m_impostor, IMPOSTOR_SOURCE), 0);  // a few milliseconds later, in the same window

    // One device, contested, with both claims kept (latest first).
    const DEVICE_ITEM_T listed = Listed();
    EXPECT_TRUE(control->IsContested(listed.MAC));
    const std::vector<CControl::DEVICE_CLAIM_T> both = {{L"02EE00000066", L"192.0.2.66"},
                                                        {L"02AA00000001", L"192.0.2.10"}};
    EXPECT_EQ(control->GetClaims(listed.MAC), both);
    EXPECT_EQ(control->GetContestedDevices(),
              (std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>{{L"02AA00000001", both}}));
    EXPECT_NE(control->IdentityProblem(listed).find(L"02EE00000066 at 192.0.2.66"), std::wstring::npos);

    // Whichever claimant the caller holds, nothing goes out: no password, no settings, no command.
    CONFIG_ITEM_LIST items = {};
    AddConfigItem(items, L"Config.Network.LAN.Type", L"0");
    for (const DEVICE_ITEM_T& device : {listed, real}) {
        SCOPED_TRACE(device.WorkMAC);
        EXPECT_EQ(commands.VerifyCredentials(device, L"admin", L"secret"), CDeviceCommands::VerifyResult::Contested);
        EXPECT_EQ(commands.SendUpdate(device, items), CDeviceCommands::UpdateResult::IdentityChanged);
        EXPECT_EQ(commands.SendRemoteControl(device, REMOTE_REBOOT.command, REMOTE_REBOOT.logOrigin),
                  CDeviceCommands::RemoteResult::IdentityChanged);
        EXPECT_FALSE(control->SendUpdateConfigMsg(device, items));
    }
    EXPECT_EQ(FramesSent(), 0u);

    // Still contested while both keep answering, across discovery requests.
    control->MulticastDiscoveryMsg();
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    control->MulticastDiscoveryMsg();
    ASSERT_EQ(Answers(m_impostor, IMPOSTOR_SOURCE), 0);
    EXPECT_TRUE(control->IsContested(listed.MAC));

    // The impostor goes quiet: a later discovery hears the device alone.
    control->MulticastDiscoveryMsg();
    control->MulticastDiscoveryMsg();
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    EXPECT_FALSE(control->IsContested(listed.MAC));
    EXPECT_TRUE(control->GetContestedDevices().empty());
    EXPECT_EQ(control->IdentityProblem(real), L"");
    // What the caller kept of the impostor's claim no longer names the device.
    EXPECT_NE(control->IdentityProblem(listed), L"");
    ForgetFrames();
    EXPECT_EQ(commands.SendRemoteControl(real, REMOTE_REBOOT.command, REMOTE_REBOOT.logOrigin),
              CDeviceCommands::RemoteResult::Sent);
    EXPECT_EQ(FramesSent(), 1u);
}

// The impostor starts answering while a command runs: the command went out,
// but it is not reported as done.
TEST_F(ImpostorTest, AnIdentityThatChangesDuringACommandIsNoSuccess) {
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    const DEVICE_ITEM_T real = Listed();
    m_duringPause = [this] { Answers(m_impostor, IMPOSTOR_SOURCE); };
    EXPECT_EQ(commands.SendRemoteControl(real, REMOTE_REBOOT.command, REMOTE_REBOOT.logOrigin),
              CDeviceCommands::RemoteResult::IdentityChanged);
    EXPECT_EQ(FramesSent(), 1u);

    // An update acknowledged with "OK" while the MAC is claimed twice is no success either.
    control->ClearDevices();
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    ForgetFrames();
    // While the update waits for its acknowledgement, the impostor answers
    // discovery and acknowledges the update.
    FakeRequestClock clock;
    bool answered = false;
    clock.step = [&](FakeRequestClock::TimePoint now) {
        if (!answered && FramesSent() > 0) {
            answered = true;
            Answers(m_impostor, IMPOSTOR_SOURCE);
            MSG_PACKET_T ack = device_packets::Packet(MSG_TO_DEVICE_ACK, device_packets::AckXml("OK"),
                                                      BROADCAST_KEY_TEXT, IMPOSTOR_SOURCE);
            control->OnSocketMsg(&ack);
        }
        return now + std::chrono::milliseconds(50);
    };
    control->Requests().SetClock(&clock);
    CONFIG_ITEM_LIST items = {};
    AddConfigItem(items, L"Config.Network.LAN.Type", L"0");
    const CDeviceCommands::UpdateResult result = commands.SendUpdate(real, items);
    control->Requests().SetClock(nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(result, CDeviceCommands::UpdateResult::IdentityChanged);
}

// The device itself moving to another address (the same interface answers)
// is no contest; another host claiming its MAC and WorkMAC from another
// address is.
TEST_F(ImpostorTest, ADeviceMovingItsAddressIsNoContestButACopyFromAnotherHostIs) {
    ASSERT_EQ(Answers(m_real, REAL_SOURCE), 0);
    Answer moved = m_real;
    moved.ip = L"192.0.2.200";
    ASSERT_EQ(Answers(moved, REAL_SOURCE), 0);
    const DEVICE_ITEM_T listed = Listed();
    EXPECT_EQ(listed.IP, L"192.0.2.200");
    EXPECT_FALSE(control->IsContested(listed.MAC));
    EXPECT_EQ(control->IdentityProblem(listed), L"");

    Answer copy = m_real;  // the device's own WorkMAC text, another host's address
    copy.ip = L"192.0.2.66";
    ASSERT_EQ(Answers(copy, IMPOSTOR_SOURCE), 0);
    EXPECT_TRUE(control->IsContested(listed.MAC));
}

// An answer that claims the tool's own address is no device.
TEST_F(ImpostorTest, AnAnswerClaimingTheToolsOwnAddressIsRefused) {
    const uint64_t before = control->RejectedAnswerCount();
    Answer own = m_impostor;
    own.ip = L"192.0.2.1";
    EXPECT_EQ(Answers(own, IMPOSTOR_SOURCE), -1);
    EXPECT_EQ(control->RejectedAnswerCount() - before, 1u);
    std::vector<DEVICE_ITEM_T> list;
    control->GetDeviceList(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
