#include "controller/discovery/discovery.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/msg_header.h"
#include "protocol/payload_crypto.h"
#include "shell/mac_address.h"
#include "tests/controller/device_packets.h"
#include "tests/transport/recording_port.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"

// The discovery on a fake clock, against devices that read the requests the
// transport sends on a recorded port and answer through the controller's
// inbound path: which requests a round sends, toward whom, and what it heard.
namespace {

using namespace std::chrono_literals;
constexpr int FRAME_HEADERS = 42;  // Ethernet + IPv4 + UDP
const uint8_t GROUP_MAC[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};

struct DEVICE_T {
    DEVICE_ITEM_T item;
    bool readsRandomIv = false;
    // Whether it hears its n-th request (1 the first) and its answer crosses.
    std::function<bool(int n)> answers = [](int) { return true; };
    int seen = 0;
    int aimed = 0;  // requests sent to it alone
};

// What one step of the wire carried.
struct TRAFFIC_T {
    int group = 0;
    int aimed = 0;
};

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRecordedAdapter(m_library));
        CControl::GetInstance()->ClearDevices();
        CControl::GetInstance()->SetRegistryCap(0);
    }
    void TearDown() override {
        CControl::GetInstance()->SetRegistryCap(0);
        CControl::GetInstance()->ClearDevices();
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        CMacProtoControl::GetInstance()->SetSystemAdapters(std::nullopt);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(std::nullopt);
    }

    DEVICE_T& Add(int n, bool randomIv = false) {
        wchar_t mac[13];
        swprintf(mac, 13, L"02AD%08X", n);
        DEVICE_T device;
        device.item = {L"192.0.2." + std::to_wstring(20 + n % 200), mac, mac, L"Door", std::to_wstring(n), L"1.0"};
        device.readsRandomIv = randomIv;
        m_devices.push_back(device);
        return m_devices.back();
    }

    // Delivers the requests sent since the last step to the devices, whose answers come in at once.
    TRAFFIC_T Step() {
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard<std::mutex> lock(m_library.last->mutex);
            frames = std::move(m_library.last->frames);
            m_library.last->frames.clear();
        }
        TRAFFIC_T traffic;
        for (const auto& frame : frames) {
            MSG_HEADER_T header{};
            if (!ReadMsgHeader(frame.data() + FRAME_HEADERS, frame.size() - FRAME_HEADERS, header)) continue;
            if (MsgIdOf(header.nIdWord) != MSG_DISCOVER) continue;
            const bool toGroup = std::equal(GROUP_MAC, GROUP_MAC + 6, frame.data());
            const bool randomIv = HasPayloadMarker(frame.data() + FRAME_HEADERS + MSG_HEADER_LEN, header.nPayloadLen);
            toGroup ? ++traffic.group : ++traffic.aimed;
            const std::wstring to = MacToText(frame.data());
            for (DEVICE_T& device : m_devices) {
                if (!toGroup && device.item.WorkMAC != to) continue;
                if (!toGroup) ++device.aimed;
                if (randomIv && !device.readsRandomIv) continue;  // it cannot read this form
                if (!device.answers(++device.seen)) continue;
                Answer(device.item, device.readsRandomIv);
            }
        }
        return traffic;
    }
    static void Answer(const DEVICE_ITEM_T& item, bool randomIv) {
        device_packets::Answer answer;
        answer.ip = item.IP;
        answer.mac = item.MAC;
        answer.workMac = item.WorkMAC;
        const auto source = MacAddress::Parse(item.WorkMAC);
        ASSERT_TRUE(source.has_value());
        MSG_PACKET_T packet = device_packets::Packet(MSG_DISCOVER_ACK, device_packets::DiscoverAnswerXml(answer),
                                                     BROADCAST_KEY_TEXT, source->GetBytes().data(), randomIv);
        ASSERT_EQ(CControl::GetInstance()->OnSocketMsg(&packet), 0);
    }

    // One round of `length` on the fake clock, ticked every 100 ms; what it sent.
    std::pair<DISCOVERY_ROUND_T, TRAFFIC_T> Round(CDiscovery& discovery, std::chrono::milliseconds length = 5s,
                                                  const std::function<void()>& during = nullptr) {
        TRAFFIC_T traffic;
        auto add = [&](const TRAFFIC_T& step) {
            traffic.group += step.group;
            traffic.aimed += step.aimed;
        };
        discovery.BeginRound(m_now);
        add(Step());
        if (during) during();
        for (auto at = 100ms; at < length; at += 100ms) {
            discovery.Tick(m_now + at);
            add(Step());
        }
        m_now += length;
        return {discovery.EndRound(true), traffic};
    }

    static bool Heard(const DISCOVERY_ROUND_T& round, const DEVICE_T& device) {
        for (const DEVICE_ITEM_T& heard : *round.devices) {
            if (heard.MAC == device.item.MAC) return true;
        }
        return false;
    }
    static size_t Count(const std::vector<bool>& flags) {
        size_t n = 0;
        for (bool flag : flags) n += flag;
        return n;
    }

    RecordingLibrary m_library;
    std::deque<DEVICE_T> m_devices;
    CDiscovery::Clock::time_point m_now = CDiscovery::Clock::time_point(1h);
};

}  // namespace

// With every device answering, a round is its two requests (one in each
// form); only the first round after the start asks again, to learn that
// every device answers.
TEST_F(DiscoveryTest, ARoundOfAWireThatLosesNothingIsItsTwoRequests) {
    for (int n = 0; n < 40; ++n) Add(n, n % 2 == 0);
    CDiscovery discovery(*CControl::GetInstance());
    const auto [first, searched] = Round(discovery);
    EXPECT_TRUE(first.complete);
    ASSERT_TRUE(first.devices);
    EXPECT_EQ(first.devices->size(), 40u);     // every device heard
    EXPECT_EQ(Count(first.established), 40u);  // each answered more than one request
    EXPECT_GE(searched.group, 4);
    EXPECT_LE(searched.group, 6);
    EXPECT_EQ(searched.aimed, 0);
    for (int round = 0; round < 3; ++round) {
        const auto [next, traffic] = Round(discovery);
        EXPECT_EQ(traffic.group, 2);
        EXPECT_EQ(traffic.aimed, 0);
        EXPECT_EQ(next.groupRequests, 2u);
        EXPECT_TRUE(next.complete);
        EXPECT_EQ(next.devices->size(), 40u);
        EXPECT_EQ(next.oneAnswer, 0u);
    }
    // Emptied (the refresh button): every device is looked for again.
    CControl::GetInstance()->ClearDevices();
    EXPECT_GE(Round(discovery).second.group, 4);
}

// A known device that missed the round's request is asked again on its own
// until it answers; one gone is asked a few times a round until it has been
// unheard for as many rounds as make it missing, then no more.
TEST_F(DiscoveryTest, RepeatsGoOnlyToKnownDevicesThatHaveNotAnswered) {
    for (int n = 0; n < 20; ++n) Add(n);
    DEVICE_T& late = m_devices[5];
    DEVICE_T& gone = m_devices[7];
    CDiscovery discovery(*CControl::GetInstance());
    Round(discovery);
    // From now on: `late` misses every round's first request, `gone` hears nothing.
    const int seen = late.seen;
    late.answers = [seen](int n) { return (n - seen) % 2 == 0; };
    gone.answers = [](int) { return false; };
    for (int round = 1; round <= MISSING_AFTER_ROUNDS + 1; ++round) {
        SCOPED_TRACE(round);
        const int goneAsked = gone.aimed;
        const auto [heard, traffic] = Round(discovery);
        EXPECT_EQ(traffic.group, 2);      // nobody new to look for
        EXPECT_TRUE(Heard(heard, late));  // asked again, it answered
        EXPECT_FALSE(Heard(heard, gone));
        const int expectedGone = round <= MISSING_AFTER_ROUNDS ? CDiscovery::AIMED_PER_ROUND : 0;
        EXPECT_EQ(gone.aimed - goneAsked, expectedGone);
        EXPECT_EQ(traffic.aimed, expectedGone + 1);
    }
}

// A host answering for devices that are not there (each made-up device
// answers once) fills no record: they answered one request only, are never
// asked on their own, and the inventory's record of the round keeps them out.
TEST_F(DiscoveryTest, MadeUpDevicesAnsweringOnceAreHeldBackAndNeverAskedOnTheirOwn) {
    for (int n = 0; n < 10; ++n) Add(n);
    CDiscovery discovery(*CControl::GetInstance());
    Round(discovery);
    auto flood = [] {
        for (int n = 0; n < 50; ++n) {
            wchar_t mac[13];
            swprintf(mac, 13, L"02EE%08X", n);
            Answer({L"192.0.2." + std::to_wstring(100 + n), mac, mac, L"Fake", L"", L"1.0"}, false);
        }
    };
    const auto [flooded, traffic] = Round(discovery, 5s, flood);
    EXPECT_EQ(flooded.oneAnswer, 50u);
    EXPECT_EQ(traffic.group, 2);
    ASSERT_EQ(flooded.devices->size(), 60u);
    EXPECT_EQ(flooded.HeardEstablished().size(), 10u);
    const std::optional<INVENTORY_ROUND_T> record = InventoryRoundOf(flooded, {"tool0"}, InventoryClock::now());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(Count(record->established), 10u);
    // Unheard since, they are not asked on their own.
    const auto [after, quiet] = Round(discovery);
    EXPECT_EQ(quiet.aimed, 0);
    EXPECT_EQ(after.oneAnswer, 0u);
}

// A list that refused further devices is no record of the site.
TEST_F(DiscoveryTest, AFullListIsRecordedByNoOne) {
    for (int n = 0; n < 8; ++n) Add(n);
    CControl::GetInstance()->SetRegistryCap(5);
    CDiscovery discovery(*CControl::GetInstance());
    const DISCOVERY_ROUND_T round = Round(discovery).first;
    EXPECT_TRUE(round.full);
    EXPECT_FALSE(round.complete);
    EXPECT_GT(round.refused, 0u);
    EXPECT_FALSE(InventoryRoundOf(round, {"tool0"}, InventoryClock::now()).has_value());
}

// On a wire that loses about a third of the exchanges, the first round keeps
// asking the group while the devices heard so far say some are unheard: all
// are listed by its end, and the next rounds ask the group once.
TEST_F(DiscoveryTest, ALossyWireIsSearchedUntilEveryDeviceIsHeard) {
    uint32_t seed = 7;
    auto chance = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % 100;
    };
    for (int n = 0; n < 200; ++n) Add(n).answers = [&chance](int) { return chance() >= 36; };
    CDiscovery discovery(*CControl::GetInstance());
    const auto [first, searched] = Round(discovery);
    EXPECT_EQ(first.devices->size(), 200u);
    EXPECT_GT(searched.group, 6);
    const auto [second, traffic] = Round(discovery);
    EXPECT_EQ(second.devices->size(), 200u);  // the unheard were asked again on their own
    EXPECT_EQ(traffic.group, 2);
    EXPECT_GT(traffic.aimed, 0);
}
