#include "controller/batches/static_ip_batch.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "tests/controller/device_packets.h"
#include "shell/text_helpers.h"
#include "tests/support/device_node.h"
#include "transport/adapter_list.h"
#include "tests/transport/recording_port.h"
#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"

// The batch driven by its ticks, with the devices' reports fed through the
// controller's inbound path and the requests read from the frames the
// transport sends on a recorded port: no lab, no sleeping.
using device_packets::StaticItems;

namespace {

constexpr int FRAME_HEADERS = 42;  // Ethernet + IPv4 + UDP

// One request as the device would read it.
struct SENT_T {
    int id;
    std::wstring to;  // destination MAC, 12 digits
    std::vector<std::string> items;
};

const DEVICE_ITEM_T FULL{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"Door", L"101", L"1.0"};
const DEVICE_ITEM_T NO_DNS2{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"Door", L"102", L"1.0"};
const DEVICE_ITEM_T SILENT{L"192.0.2.12", L"02AA00000003", L"02AA00000003", L"Door", L"103", L"1.0"};
const DEVICE_ITEM_T WIRELESS{L"192.0.2.13", L"02AA00000004", L"02BB00000004", L"Door", L"104", L"1.0"};

std::vector<std::string> Status(const char* type, bool withDns2) {
    std::vector<std::string> items = {type, "Config.Status.IP=192.0.2.99", "Config.Status.Gateway=192.0.2.1",
                                      "Config.Status.Netmask=255.255.255.0", "Config.Status.PrimaryDNS=192.0.2.53"};
    if (withDns2) items.push_back("Config.Status.SecondaryDNS=192.0.2.54");
    return items;
}

class StaticIpBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRecordedAdapter(m_library));
        // The devices were discovered before the batch: the registry maps a
        // wireless device's WorkMAC to its key.
        CControl::GetInstance()->ClearDevices();
        for (const DEVICE_ITEM_T& device : {FULL, NO_DNS2, SILENT, WIRELESS}) {
            CControl::GetInstance()->UpdateDevice(ToDeviceNode(device));
        }
    }
    void TearDown() override {
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        CMacProtoControl::GetInstance()->SetSystemAdapters(std::nullopt);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(std::nullopt);
    }

    // The report arrives as a datagram from the device's own MAC, sealed with its key.
    static void Report(const DEVICE_ITEM_T& device, const std::vector<std::string>& items) {
        uint8_t source[6];
        for (int i = 0; i < 6; ++i)
            source[i] = static_cast<uint8_t>(
                std::stoi(WideToUtf8String(device.WorkMAC.substr(static_cast<size_t>(i) * 2, 2)), nullptr, 16));
        MSG_PACKET_T packet =
            device_packets::Packet(MSG_REPORT_CONFIG, device_packets::ReportXml(items), device.MAC, source);
        ASSERT_EQ(CControl::GetInstance()->OnSocketMsg(&packet), 0);
    }

    std::vector<SENT_T> TakeSent(const std::vector<DEVICE_ITEM_T>& devices) {
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard<std::mutex> lock(m_library.last->mutex);
            frames = std::move(m_library.last->frames);
        }
        std::vector<SENT_T> sent;
        for (const auto& frame : frames) {
            MSG_HEADER_T header{};
            EXPECT_TRUE(ReadMsgHeader(frame.data() + FRAME_HEADERS, frame.size() - FRAME_HEADERS, header));
            SENT_T one{MsgIdOf(header.nIdWord), MacToText(frame.data()), {}};
            // The device whose WorkMAC the frame went to holds the key.
            std::wstring key;
            for (const DEVICE_ITEM_T& d : devices) {
                if (d.WorkMAC == one.to) key = d.MAC;
            }
            std::vector<uint8_t> payload(frame.begin() + FRAME_HEADERS + MSG_HEADER_LEN, frame.end());
            payload.resize(header.nPayloadLen);
            int length = 0;
            EXPECT_EQ(DecryptPayload(payload.data(), payload.data(), key, header.nPayloadLen, &length), 0);
            const std::string text(reinterpret_cast<const char*>(payload.data()), static_cast<size_t>(length));
            for (size_t at = text.find("<Item>"); at != std::string::npos; at = text.find("<Item>", at + 1)) {
                const size_t end = text.find("</Item>", at);
                one.items.push_back(text.substr(at + 6, end - at - 6));
            }
            sent.push_back(one);
        }
        return sent;
    }

    RecordingLibrary m_library;
};

}  // namespace

TEST_F(StaticIpBatchTest, ReportWithoutAnEmptySecondaryDnsIsConfiguredLikeAFullOne) {
    const std::vector<DEVICE_ITEM_T> devices = {FULL, NO_DNS2, WIRELESS};
    std::vector<std::pair<size_t, CStaticIpBatch::RowState>> changes;
    CStaticIpBatch batch(*CControl::GetInstance(), devices,
                         [&](size_t row, CStaticIpBatch::RowState state) { changes.emplace_back(row, state); });
    batch.Start();
    const auto requests = TakeSent(devices);
    ASSERT_EQ(requests.size(), 3u);
    for (const SENT_T& request : requests) EXPECT_EQ(request.id, MSG_REQUEST_CONFIG);
    EXPECT_EQ(requests[2].to, L"02BB00000004");
    EXPECT_EQ(requests[2].items[0], "Config.Network.WLAN.Type");

    Report(FULL, Status("Config.Network.LAN.Type=0", true));
    EXPECT_FALSE(batch.OnCollectionTick());  // two devices have not answered
    const auto repeats = TakeSent(devices);  // and are asked again, in both forms
    ASSERT_EQ(repeats.size(), 4u);
    for (const SENT_T& repeat : repeats) EXPECT_NE(repeat.to, FULL.MAC);
    Report(NO_DNS2, Status("Config.Network.LAN.Type=0", false));
    Report(WIRELESS, Status("Config.Network.WLAN.Type=0", false));
    ASSERT_TRUE(batch.OnCollectionTick());  // every device answered: the collection ends early

    const auto updates = TakeSent(devices);
    ASSERT_EQ(updates.size(), 3u);
    for (const SENT_T& update : updates) EXPECT_EQ(update.id, MSG_UPDATE_CONFIG);
    EXPECT_EQ(updates[0].items, StaticItems("LAN", "192.0.2.10", "192.0.2.54"));
    EXPECT_EQ(updates[1].items, StaticItems("LAN", "192.0.2.11", ""));
    EXPECT_EQ(updates[2].items, StaticItems("WLAN", "192.0.2.13", ""));
    EXPECT_TRUE(changes.empty());
}

TEST_F(StaticIpBatchTest, AnswersWithoutTheNeededKeysDoNotCountAndTheCollectionEndsAfterItsLastTick) {
    const std::vector<DEVICE_ITEM_T> devices = {FULL, SILENT};
    std::vector<std::pair<size_t, CStaticIpBatch::RowState>> changes;
    CStaticIpBatch batch(*CControl::GetInstance(), devices,
                         [&](size_t row, CStaticIpBatch::RowState state) { changes.emplace_back(row, state); });
    batch.Start();
    TakeSent(devices);
    // Six items, but no gateway: not an answer to the collection.
    Report(FULL, {"Config.Network.LAN.Type=0", "Config.Status.IP=192.0.2.10", "Config.Status.Netmask=255.0.0.0",
                  "Config.Status.PrimaryDNS=192.0.2.53", "Config.Status.SecondaryDNS=192.0.2.54", "Other=1"});
    Report(FULL, {"Config.Network.LAN.Type=0"});
    for (int tick = 1; tick <= CStaticIpBatch::COLLECTION_TICKS; ++tick) ASSERT_FALSE(batch.OnCollectionTick()) << tick;
    // Unanswered, the request was repeated on every 200 ms tick for the first
    // two seconds (ticks 1 to 9), then every 400 ms (ticks 11, 13, ... 99),
    // in both payload forms, the same keys each time.
    const auto repeats = TakeSent(devices);
    static_assert(CStaticIpBatch::COLLECTION_TICKS == 100);
    ASSERT_EQ(repeats.size(), 2u * (9u + 45u) * 2u);
    for (const SENT_T& repeat : repeats) {
        EXPECT_EQ(repeat.id, MSG_REQUEST_CONFIG);
        EXPECT_EQ(repeat.items.size(), 6u);
    }
    ASSERT_TRUE(batch.OnCollectionTick());
    EXPECT_TRUE(TakeSent(devices).empty());  // nothing is sent to a device without a stored report
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_FAILED);
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_FAILED);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_TRUE(batch.AllFinished());
}

TEST_F(StaticIpBatchTest, ConfirmationPollsUnfinishedRowsUntilTheDeadline) {
    const std::vector<DEVICE_ITEM_T> devices = {FULL, NO_DNS2, WIRELESS};
    std::vector<std::pair<size_t, CStaticIpBatch::RowState>> changes;
    CStaticIpBatch batch(*CControl::GetInstance(), devices,
                         [&](size_t row, CStaticIpBatch::RowState state) { changes.emplace_back(row, state); });
    batch.Start();
    // Already static: Success at once, and still configured with its discovered address.
    Report(FULL, Status("Config.Network.LAN.Type=2", true));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(size_t{0}, CStaticIpBatch::STATE_SUCCESS));
    Report(NO_DNS2, Status("Config.Network.LAN.Type=0", true));
    Report(WIRELESS, Status("Config.Network.WLAN.Type=0", true));
    ASSERT_TRUE(batch.OnCollectionTick());
    EXPECT_EQ(TakeSent(devices).size(), 3u + 3u);  // the requests and the three updates

    ASSERT_FALSE(batch.OnConfirmationTick());
    // No acknowledgement came: the unfinished rows are sent the same
    // configuration again, and asked for their Type; the finished row is not.
    const auto polls = TakeSent(devices);
    ASSERT_EQ(polls.size(), 6u);  // per row: the update in both forms, then the question
    EXPECT_EQ(polls[0].id, MSG_UPDATE_CONFIG);
    EXPECT_EQ(polls[0].items, StaticItems("LAN", "192.0.2.11", "192.0.2.54"));
    EXPECT_EQ(polls[1].items, polls[0].items);
    EXPECT_EQ(polls[2].items, (std::vector<std::string>{"Config.Network.LAN.Type"}));
    EXPECT_EQ(polls[3].id, MSG_UPDATE_CONFIG);
    EXPECT_EQ(polls[5].to, L"02BB00000004");
    EXPECT_EQ(polls[5].items, (std::vector<std::string>{"Config.Network.WLAN.Type"}));

    Report(WIRELESS, {"Config.Network.WLAN.Type=2"});
    EXPECT_EQ(batch.State(2), CStaticIpBatch::STATE_SUCCESS);
    Report(FULL, {"Config.Network.LAN.Type=0"});  // a finished row never changes
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_SUCCESS);

    for (int tick = 2; tick <= CStaticIpBatch::CONFIRMATION_TICKS; ++tick) {
        ASSERT_FALSE(batch.OnConfirmationTick()) << tick;
    }
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_CONFIGURING);
    // It was sent its configuration and never said whether it holds it:
    // not confirmed, which does not claim it failed.
    ASSERT_TRUE(batch.OnConfirmationTick());
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_UNCONFIRMED);
    EXPECT_EQ(changes.back(), std::make_pair(size_t{1}, CStaticIpBatch::STATE_UNCONFIRMED));
    EXPECT_EQ(changes.size(), 3u);
}

// The recorder hears of every configuration before a frame of it leaves and
// of each row's result; a configuration it cannot record is never sent.
TEST_F(StaticIpBatchTest, ConfigurationsAreRecordedBeforeTheyAreSentAndNotSentWhenTheRecordFails) {
    struct RECORDER_T : IChangeRecorder {
        bool accept = true;
        size_t framesAtRecord = 0;
        RecordingLibrary* library = nullptr;
        std::vector<CHANGE_T> recorded;
        std::vector<std::pair<size_t, Result>> finished;
        bool Sending(const std::vector<CHANGE_T>& changes) override {
            std::lock_guard<std::mutex> lock(library->last->mutex);
            framesAtRecord = library->last->frames.size();
            recorded = changes;
            return accept;
        }
        void Finished(size_t row, Result result) override { finished.emplace_back(row, result); }
    };
    for (const bool accept : {true, false}) {
        const std::vector<DEVICE_ITEM_T> devices = {FULL, SILENT, WIRELESS};
        RECORDER_T recorder;
        recorder.accept = accept;
        recorder.library = &m_library;
        CStaticIpBatch batch(*CControl::GetInstance(), devices, nullptr);
        batch.SetRecorder(&recorder);
        batch.Start();
        TakeSent(devices);
        Report(FULL, Status("Config.Network.LAN.Type=0", true));
        Report(WIRELESS, Status("Config.Network.WLAN.Type=0", false));
        for (int tick = 0; tick <= CStaticIpBatch::COLLECTION_TICKS; ++tick) {
            TakeSent(devices);  // the collection's repeats to the silent device
            if (batch.OnCollectionTick()) break;
        }
        EXPECT_EQ(recorder.framesAtRecord, 0u);   // nothing of the configuration had left
        ASSERT_EQ(recorder.recorded.size(), 2u);  // the silent device is sent nothing
        EXPECT_EQ(recorder.recorded[0].row, 0u);
        EXPECT_EQ(recorder.recorded[1].row, 2u);
        ASSERT_TRUE(recorder.recorded[1].before.has_value());
        EXPECT_EQ(recorder.recorded[1].before->typeValue, L"0");
        EXPECT_EQ(recorder.recorded[1].sent.typeValue, L"2");
        EXPECT_EQ(recorder.recorded[1].sent.values[FIELD_IP], L"192.0.2.13");
        EXPECT_EQ(recorder.recorded[1].sent.values[FIELD_MASK], L"255.255.255.0");
        EXPECT_EQ(TakeSent(devices).size(), accept ? 2u : 0u);
        if (accept) {
            Report(WIRELESS, {"Config.Network.WLAN.Type=2"});
            EXPECT_EQ(batch.State(2), CStaticIpBatch::STATE_SUCCESS);
        } else {
            EXPECT_TRUE(batch.AllFinished());
        }
        std::map<size_t, IChangeRecorder::Result> results(recorder.finished.begin(), recorder.finished.end());
        EXPECT_EQ(results.count(1), 1u);  // told, and ignored: row 1 was never recorded
        EXPECT_EQ(results[2], accept ? IChangeRecorder::Result::Succeeded : IChangeRecorder::Result::Failed);
        EXPECT_EQ(results.count(0), accept ? 0u : 1u);
    }
}

// A batch that leaves devices alone which already hold what they would be
// sent: they end Unchanged, get no frame and no record, and a static report
// during the collection does not count as the batch's success.
TEST_F(StaticIpBatchTest, DevicesAlreadyStaticAtTheirAddressAreLeftUnchangedAndNotRecorded) {
    struct RECORDER_T : IChangeRecorder {
        std::vector<CHANGE_T> recorded;
        std::vector<size_t> finished;
        bool Sending(const std::vector<CHANGE_T>& changes) override {
            recorded.insert(recorded.end(), changes.begin(), changes.end());
            return true;
        }
        void Finished(size_t row, Result) override { finished.push_back(row); }
    };
    auto atOwnAddress = [](const DEVICE_ITEM_T& device, const char* type) {
        std::vector<std::string> items = Status(type, false);
        items[1] = "Config.Status.IP=" + WideToUtf8String(device.IP);
        return items;
    };
    const std::vector<DEVICE_ITEM_T> devices = {FULL, NO_DNS2, WIRELESS};
    RECORDER_T recorder;
    std::vector<std::pair<size_t, CStaticIpBatch::RowState>> changes;
    CStaticIpBatch batch(*CControl::GetInstance(), devices,
                         [&](size_t row, CStaticIpBatch::RowState state) { changes.emplace_back(row, state); });
    batch.SetRecorder(&recorder);
    batch.SetLeaveUnchanged(true);
    batch.Start();
    TakeSent(devices);
    Report(FULL, atOwnAddress(FULL, "Config.Network.LAN.Type=2"));
    Report(NO_DNS2, atOwnAddress(NO_DNS2, "Config.Network.LAN.Type=0"));     // DHCP: to be made static
    Report(WIRELESS, atOwnAddress(WIRELESS, "Config.Network.WLAN.Type=2"));  // static on its WLAN
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(batch.OnCollectionTick());

    const auto updates = TakeSent(devices);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].to, NO_DNS2.WorkMAC);
    EXPECT_EQ(updates[0].items, StaticItems("LAN", "192.0.2.11", ""));
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_UNCHANGED);
    EXPECT_EQ(batch.State(2), CStaticIpBatch::STATE_UNCHANGED);
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_CONFIGURING);
    ASSERT_EQ(recorder.recorded.size(), 1u);
    EXPECT_EQ(recorder.recorded[0].row, 1u);
    EXPECT_TRUE(recorder.finished.empty());  // an unchanged row was never recorded, so it is not completed

    // What each device reported and what it would be sent stay readable.
    ASSERT_TRUE(batch.Collected(0).has_value());
    EXPECT_EQ(batch.Collected(0)->typeValue, L"2");
    ASSERT_TRUE(batch.WouldSend(0).has_value());
    EXPECT_EQ((*batch.WouldSend(0))[FIELD_IP], L"192.0.2.10");
    EXPECT_EQ(batch.Collected(1)->typeValue, L"0");
    EXPECT_EQ((*batch.WouldSend(1))[FIELD_MASK], L"255.255.255.0");

    Report(NO_DNS2, {"Config.Network.LAN.Type=2"});
    EXPECT_EQ(batch.State(1), CStaticIpBatch::STATE_SUCCESS);
    EXPECT_TRUE(batch.AllFinished());
    EXPECT_EQ(recorder.finished, std::vector<size_t>{1});
}
