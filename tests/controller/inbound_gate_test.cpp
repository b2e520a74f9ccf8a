#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/core/control.h"
#include "controller/core/inbound_gate.h"
#include "device_packets.h"
#include "protocol/key_search.h"
#include "protocol/msg_packet.h"
#include "protocol/proto_codec.h"

using device_packets::Answer;
using device_packets::DiscoverAnswerXml;
using device_packets::Packet;

namespace {

constexpr int REPORT = MSG_REPORT_CONFIG;
constexpr int DISCOVER = MSG_DISCOVER_ACK;
const uint8_t DEVICE[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const uint8_t JUNK[6] = {0x06, 0xF1, 0x00, 0x00, 0x00, 0x09};
const uint8_t NEWCOMER[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x07};

class InboundGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gate.SetClock([this] { return now; });
        gate.SetLimits({});
    }
    void Fail(const uint8_t mac[6], int times) {
        for (int i = 0; i < times; ++i) gate.NoteOutcome(mac, InboundOutcome::Refused);
    }
    CInboundGate gate;
    CInboundGate::Clock::time_point now = CInboundGate::Clock::time_point(std::chrono::seconds(100));
};

}  // namespace

// Each row: what the worker reported of the sources so far, then the lane of
// the next record. Eight straight failures suppress a source for two seconds.
TEST_F(InboundGateTest, SuppressesOnlySourcesWhosePayloadsNeverOpen) {
    struct Row {
        const char* name;
        int junkFailures;       // failures noted for JUNK before the row
        bool deviceOpened;      // DEVICE had a payload that opened
        int deviceFailures;     // failures noted for DEVICE after that
        int advanceMs;          // time passed before classifying
        const uint8_t* source;  // whose record is classified
        int messageId;
        InboundLane lane;
    };
    const Row rows[] = {
        {"a source never heard is unvetted", 0, false, 0, 0, NEWCOMER, REPORT, InboundLane::Unvetted},
        {"seven failures: not yet suppressed", 7, false, 0, 0, JUNK, REPORT, InboundLane::Unvetted},
        {"eight failures suppress the source", 8, false, 0, 0, JUNK, REPORT, InboundLane::Suppressed},
        {"its discovery answers still pass", 8, false, 0, 0, JUNK, DISCOVER, InboundLane::Vetted},
        {"a device whose payload opened is vetted", 8, true, 0, 0, DEVICE, REPORT, InboundLane::Vetted},
        {"a device with a few failures stays vetted", 8, true, 7, 0, DEVICE, REPORT, InboundLane::Vetted},
        {"the pause ends", 8, false, 0, 2001, JUNK, REPORT, InboundLane::Unvetted},
        {"one more failure after it starts a new pause", 9, false, 0, 2001, JUNK, REPORT, InboundLane::Suppressed},
        {"an unreadable header from a junk source", 8, false, 0, 0, JUNK, -1, InboundLane::Suppressed},
    };
    uint64_t suppressed = 0;
    for (const Row& row : rows) {
        gate.Reset();
        Fail(JUNK, std::min(row.junkFailures, 8));
        if (row.deviceOpened) gate.NoteOutcome(DEVICE, InboundOutcome::Opened);
        Fail(DEVICE, row.deviceFailures);
        gate.NoteOutcome(DEVICE, InboundOutcome::Neutral);  // a boot-up notice changes nothing
        now += std::chrono::milliseconds(row.advanceMs);
        Fail(JUNK, row.junkFailures - std::min(row.junkFailures, 8));
        EXPECT_EQ(gate.Classify(row.source, row.messageId), row.lane) << row.name;
        EXPECT_EQ(gate.Suppressed(), row.lane == InboundLane::Suppressed ? 1u : 0u) << row.name;
        suppressed += gate.Suppressed();
    }
    EXPECT_EQ(suppressed, 3u);

    // One payload that opens clears a suppressed source.
    gate.Reset();
    Fail(JUNK, 8);
    gate.NoteOutcome(JUNK, InboundOutcome::Opened);
    EXPECT_EQ(gate.Classify(JUNK, REPORT), InboundLane::Vetted);
}

// Memory stays bounded by forgetting the oldest sources, never one in use.
TEST_F(InboundGateTest, ASourceInUseOutlivesAFloodOfOthers) {
    gate.SetLimits({8, std::chrono::milliseconds(2000), 16, 16});
    gate.NoteOutcome(DEVICE, InboundOutcome::Opened);
    Fail(JUNK, 8);
    for (uint8_t i = 0; i < 200; ++i) {
        const uint8_t other[6] = {0x06, 0xF2, 0x00, 0x00, 0x00, i};
        gate.NoteOutcome(other, i % 2 == 0 ? InboundOutcome::Opened : InboundOutcome::Refused);
        ASSERT_EQ(gate.Classify(DEVICE, REPORT), InboundLane::Vetted) << int(i);
        ASSERT_EQ(gate.Classify(JUNK, REPORT), InboundLane::Suppressed) << int(i);
    }
    // The first of the others is long forgotten: a stranger again.
    const uint8_t first[6] = {0x06, 0xF2, 0x00, 0x00, 0x00, 0};
    EXPECT_EQ(gate.Classify(first, REPORT), InboundLane::Unvetted);
}

namespace {

// The controller with its gate: records posted as the receive thread posts
// them, handled as the worker handles them.
class ControlGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = CControl::GetInstance();
        control->ClearDevices();
        control->InboundGate().SetLimits({});
        control->InboundGate().Reset();
        control->KeySearch().Reset();
        control->RegisterNotify(&observer);
    }
    void TearDown() override {
        control->UnregisterNotify(&observer);
        control->ClearDevices();
        control->InboundGate().Reset();
    }
    // A report sealed with a key no device has: no key opens it.
    static MSG_PACKET_T Junk(const uint8_t source[6], int n) {
        return Packet(REPORT, device_packets::ReportXml({"junk=" + std::to_string(n)}), L"06F1FFFFFFFF", source);
    }
    static MSG_PACKET_T Report(const uint8_t source[6], const std::string& item) {
        return Packet(REPORT, device_packets::ReportXml({item}), L"02AA00000001", source);
    }
    static MSG_PACKET_T Discover(const std::wstring& mac, const uint8_t source[6]) {
        Answer answer;
        answer.mac = answer.workMac = mac;
        return Packet(DISCOVER, DiscoverAnswerXml(answer), BROADCAST_KEY_TEXT, source);
    }
    // Handles what is queued (the worker would); nothing to wait for when nothing was queued.
    void Drain() {
        if (control->GetQueueStats().queuedEvents > 0) control->ProcessEvents();
    }
    size_t Devices() {
        std::vector<DEVICE_ITEM_T> list;
        control->GetDeviceList(list);
        return list.size();
    }

    struct Recorder : CControlBaseNotify {
        void OnReportConfig(std::wstring key, std::wstring, int, const std::vector<std::wstring>* items) override {
            reports.push_back({key, items->empty() ? L"" : (*items)[0]});
        }
        std::vector<std::pair<std::wstring, std::wstring>> reports;
    };
    CControl* control = nullptr;
    Recorder observer;
};

}  // namespace

// While a junk source is suppressed, every genuine record still reaches the
// worker and opens as before; only the junk is dropped, and counted.
TEST_F(ControlGateTest, GenuineRecordsPassWhileAJunkSourceIsSuppressed) {
    const MSG_PACKET_T known = Discover(L"02AA00000001", DEVICE);
    ASSERT_EQ(control->PostPacket(known), 0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(control->PostPacket(Junk(JUNK, i)), 0);
    Drain();
    ASSERT_EQ(Devices(), 1u);
    const DROP_COUNTS_T before = control->GetDropCounts();

    struct Row {
        const char* name;
        MSG_PACKET_T packet;
        int posted;
        size_t devices;  // in the registry afterwards
        size_t reports;  // reports seen afterwards
    };
    const Row rows[] = {
        {"junk from the suppressed source", Junk(JUNK, 100), -1, 1, 0},
        {"the known device's report", Report(DEVICE, "a=1"), 0, 1, 1},
        {"a new device's discovery answer", Discover(L"02AA00000007", NEWCOMER), 0, 2, 1},
        {"more junk", Junk(JUNK, 101), -1, 2, 1},
        {"a report from a new source that a known key opens", Report(NEWCOMER, "b=2"), 0, 2, 2},
        {"a discovery answer relayed by the junk source", Discover(L"02AA00000008", JUNK), 0, 3, 2},
    };
    uint64_t dropped = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(control->PostPacket(row.packet), row.posted) << row.name;
        Drain();
        if (row.posted != 0) ++dropped;
        EXPECT_EQ(Devices(), row.devices) << row.name;
        EXPECT_EQ(observer.reports.size(), row.reports) << row.name;
    }
    ASSERT_EQ(observer.reports.size(), 2u);
    EXPECT_EQ(observer.reports[0], std::make_pair(std::wstring(L"02AA00000001"), std::wstring(L"a=1")));
    EXPECT_EQ(observer.reports[1].second, L"b=2");
    const DROP_COUNTS_T after = control->GetDropCounts();
    EXPECT_EQ(after.junk - before.junk, dropped);
    EXPECT_EQ(after.queue, before.queue) << "junk dropped by the gate is no lost answer";
}

// The registry tells its key search when a device joins: a report that no
// listed key opened is tried again, and opens, once its device is listed.
TEST_F(ControlGateTest, AReportOpensOnceItsDeviceIsListed) {
    ASSERT_EQ(control->PostPacket(Discover(L"02AA00000001", DEVICE)), 0);
    const uint8_t relay[6] = {0x06, 0xF4, 0x00, 0x00, 0x00, 0x01};
    const MSG_PACKET_T report = Packet(REPORT, device_packets::ReportXml({"d=4"}), L"02AA00000009", relay);
    ASSERT_EQ(control->PostPacket(report), 0);
    Drain();
    EXPECT_TRUE(observer.reports.empty());
    EXPECT_EQ(control->KeySearch().Stats().searches, 1u);

    ASSERT_EQ(control->PostPacket(Discover(L"02AA00000009", NEWCOMER)), 0);
    ASSERT_EQ(control->PostPacket(report), 0);
    Drain();
    ASSERT_EQ(observer.reports.size(), 1u);
    EXPECT_EQ(observer.reports[0].second, L"d=4");
    EXPECT_EQ(control->KeySearch().Stats().skippedRepeats, 0u);
}

// Junk from ever-changing sources fills only its share of the queue; the
// answers of a known device and of new devices still find room behind it.
TEST_F(ControlGateTest, AFloodFromChangingSourcesLeavesRoomForGenuineRecords) {
    ASSERT_EQ(control->PostPacket(Discover(L"02AA00000001", DEVICE)), 0);
    Drain();
    const DROP_COUNTS_T before = control->GetDropCounts();
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t source[6] = {0x06, 0xF3, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        if (control->PostPacket(Junk(source, i)) != 0) ++refused;
    }
    const QUEUE_STATS_T queued = control->GetQueueStats();
    EXPECT_LE(queued.queuedBytes, CControl::UNVETTED_BYTE_LIMIT);
    EXPECT_GT(refused, 0);

    EXPECT_EQ(control->PostPacket(Report(DEVICE, "c=3")), 0);
    EXPECT_EQ(control->PostPacket(Discover(L"02AA00000007", NEWCOMER)), 0);
    Drain();
    EXPECT_EQ(Devices(), 2u);
    ASSERT_EQ(observer.reports.size(), 1u);
    EXPECT_EQ(observer.reports[0].second, L"c=3");
    const DROP_COUNTS_T after = control->GetDropCounts();
    EXPECT_EQ(after.junk - before.junk, static_cast<uint64_t>(refused));
    EXPECT_EQ(after.queue, before.queue);
}
