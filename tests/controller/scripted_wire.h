#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/mac_address.h"
#include "shell/text_helpers.h"
#include "tests/controller/device_packets.h"
#include "tests/controller/fake_request_clock.h"
#include "tests/support/device_node.h"
#include "tests/transport/recording_port.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"

// The far side of a recorded frame port: devices that read the requests the
// transport sends and answer through the controller's inbound path, with
// scripted losses. Requests are numbered per device from 1 in the order they
// are sent; a number in `lostIn` never reaches the device, one in `lostOut`
// reaches it but its answer is lost, one in `delayed` is answered that much later.
namespace scripted_wire {

constexpr int FRAME_HEADERS = 42;  // Ethernet + IPv4 + UDP

struct REQUEST_SEEN_T {
    int number;  // of this device's requests
    int id;
    int mode;  // ENC_ZERO_IV or ENC_RANDOM_IV
    std::string xml;
    std::chrono::milliseconds at;  // clock time when sent
};

struct DEVICE_T {
    DEVICE_ITEM_T item;
    std::set<int> lostIn, lostOut;
    std::map<int, std::chrono::milliseconds> delayed;
    bool silent = false;
    bool readsRandomIv = true;  // false: a device of the zero-IV kind
    int authResult = 0;
    // By the number of the update (1 the first): lost on the way, applied
    // with its acknowledgement lost, acknowledged but not applied.
    std::set<int> updatesLost, updateAcksLost, updatesIgnored;
    std::map<std::string, std::string> config;  // key -> value, what the device holds

    std::vector<REQUEST_SEEN_T> sent;  // every request sent to it, lost or not
    int Count(int id) const {
        int n = 0;
        for (const auto& r : sent) n += r.id == id;
        return n;
    }
};

inline std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0,
                           size_t* end = nullptr) {
    const size_t at = text.find(open, from);
    if (at == std::string::npos) return "";
    const size_t stop = text.find(close, at);
    if (end) *end = stop;
    return text.substr(at + open.size(), stop - at - open.size());
}

inline std::vector<std::string> Items(const std::string& xml) {
    std::vector<std::string> items;
    size_t end = 0;
    for (size_t at = xml.find("<Item>"); at != std::string::npos; at = xml.find("<Item>", end)) {
        items.push_back(Between(xml, "<Item>", "</Item>", at, &end));
    }
    return items;
}

class Wire {
public:
    explicit Wire(RecordingLibrary& library) : m_library(library) {}

    DEVICE_T& Add(const DEVICE_ITEM_T& item) {
        DEVICE_T device;
        device.item = item;
        const std::string form = item.MAC == item.WorkMAC ? "LAN" : "WLAN";
        device.config = {{"Config.Network." + form + ".Type", "0"},  {"Config.Status.IP", WideToUtf8String(item.IP)},
                         {"Config.Status.Gateway", "192.0.2.1"},     {"Config.Status.Netmask", "255.255.255.0"},
                         {"Config.Status.PrimaryDNS", "192.0.2.53"}, {"Config.Status.SecondaryDNS", ""}};
        m_devices.push_back(device);
        return m_devices.back();
    }
    DEVICE_T& Device(size_t i) { return m_devices[i]; }

    // Reads what was sent since the last step and delivers every answer due
    // by `now`; returns when the next answer is due.
    CRequestClock::TimePoint Step(CRequestClock::TimePoint now) {
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard<std::mutex> lock(m_library.last->mutex);
            frames = std::move(m_library.last->frames);
            m_library.last->frames.clear();
        }
        for (const auto& frame : frames) Receive(frame, now);
        auto next = CRequestClock::TimePoint::max();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->first <= now) {
                MSG_PACKET_T packet = it->second;
                EXPECT_EQ(CControl::GetInstance()->OnSocketMsg(&packet), 0);
                it = m_pending.erase(it);
            } else {
                next = std::min(next, it->first);
                ++it;
            }
        }
        return next;
    }
    // The same without a clock (the batch runs on its ticks).
    void Step() { Step(FakeRequestClock::START + std::chrono::hours(1000)); }

private:
    void Receive(const std::vector<uint8_t>& frame, CRequestClock::TimePoint now) {
        MSG_HEADER_T header{};
        ASSERT_TRUE(ReadMsgHeader(frame.data() + FRAME_HEADERS, frame.size() - FRAME_HEADERS, header));
        const std::wstring to = MacToText(frame.data());
        DEVICE_T* device = nullptr;
        for (DEVICE_T& d : m_devices) {
            if (d.item.WorkMAC == to) device = &d;
        }
        if (device == nullptr) return;
        // Like a device, it reads only what is sent to its current address.
        const std::string toIp = std::to_string(frame[30]) + "." + std::to_string(frame[31]) + "." +
                                 std::to_string(frame[32]) + "." + std::to_string(frame[33]);
        const bool forItsAddress = toIp == device->config["Config.Status.IP"];
        std::vector<uint8_t> payload(frame.begin() + FRAME_HEADERS + MSG_HEADER_LEN, frame.end());
        payload.resize(header.nPayloadLen);
        const bool randomIv = HasPayloadMarker(payload.data(), header.nPayloadLen);
        int length = 0;
        ASSERT_EQ(DecryptPayload(payload.data(), payload.data(), device->item.MAC, header.nPayloadLen, &length), 0);
        REQUEST_SEEN_T seen{static_cast<int>(device->sent.size()) + 1, MsgIdOf(header.nIdWord),
                            randomIv ? ENC_RANDOM_IV : ENC_ZERO_IV,
                            std::string(reinterpret_cast<const char*>(payload.data()), static_cast<size_t>(length)),
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - FakeRequestClock::START)};
        device->sent.push_back(seen);
        if (device->silent || !forItsAddress || device->lostIn.count(seen.number) != 0) return;
        if (randomIv && !device->readsRandomIv) return;  // it cannot read this form
        std::string answer;
        int answerId = 0;
        std::wstring key = device->item.MAC;
        if (seen.id == MSG_REQUEST_CONFIG) {
            std::vector<std::string> items;
            for (const std::string& asked : Items(seen.xml)) {
                const auto held = device->config.find(asked);
                if (held != device->config.end()) items.push_back(asked + "=" + held->second);
            }
            answer = device_packets::ReportXml(items);
            answerId = MSG_REPORT_CONFIG;
        } else if (seen.id == MSG_UPDATE_CONFIG) {
            const int number = device->Count(MSG_UPDATE_CONFIG);
            if (device->updatesLost.count(number) != 0) return;
            if (device->updatesIgnored.count(number) == 0) Apply(*device, Items(seen.xml));
            if (device->updateAcksLost.count(number) != 0) return;
            answer = device_packets::AckXml("OK");
            answerId = MSG_FROM_DEVICE_ACK;
        } else if (seen.id == MSG_AUTHENTICATE) {
            answer = "<Msg>\r\n\t<Type>AuthenticateAck</Type>\r\n\t<Params>\r\n\t\t<Result>" +
                     std::to_string(device->authResult) + "</Result>\r\n\t\t<UUID>" +
                     Between(seen.xml, "<UUID>", "</UUID>") + "</UUID>\r\n\t</Params>\r\n</Msg>\r\n";
            answerId = MSG_AUTHENTICATE_ACK;
        } else {
            return;  // reboot and reset have no answer
        }
        if (device->lostOut.count(seen.number) != 0) return;
        const auto source = MacAddress::Parse(device->item.WorkMAC);
        ASSERT_TRUE(source.has_value());
        MSG_PACKET_T packet = device_packets::Packet(answerId, answer, key, source->GetBytes().data());
        ASSERT_GT(packet.nMsgLen, 0);
        const auto delay =
            device->delayed.count(seen.number) ? device->delayed[seen.number] : std::chrono::milliseconds(0);
        m_pending.emplace(now + delay, packet);
    }

    static void Apply(DEVICE_T& device, const std::vector<std::string>& items) {
        for (const std::string& item : items) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = item.substr(0, eq);
            const std::string value = item.substr(eq + 1);
            device.config[key] = value;
            const std::string suffix = key.substr(key.rfind('.') + 1);
            if (suffix == "StaticIP") device.config["Config.Status.IP"] = value;
            if (suffix == "DefaultGateway") device.config["Config.Status.Gateway"] = value;
            if (suffix == "SubnetMask") device.config["Config.Status.Netmask"] = value;
        }
    }

    RecordingLibrary& m_library;
    std::deque<DEVICE_T> m_devices;
    std::multimap<CRequestClock::TimePoint, MSG_PACKET_T> m_pending;
};

// A transport bound to one recorded adapter, the devices in the registry as
// discovery left them, and the controller's requests on a fake clock that
// runs the wire.
class ScriptedWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRecordedAdapter(m_library));
        CControl::GetInstance()->ClearDevices();
        clock.step = [this](CRequestClock::TimePoint now) { return wire.Step(now); };
        CControl::GetInstance()->Requests().SetClock(&clock);
    }
    void TearDown() override {
        CControl::GetInstance()->Requests().SetClock(nullptr);
        EXPECT_EQ(CControl::GetInstance()->Requests().Outstanding(), 0u);  // every request removed its entry
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        CMacProtoControl::GetInstance()->SetSystemAdapters(std::nullopt);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(std::nullopt);
    }
    // A device on the wire, known to the registry as discovery left it.
    DEVICE_T& AddDevice(const DEVICE_ITEM_T& item) {
        CControl::GetInstance()->UpdateDevice(ToDeviceNode(item));
        return wire.Add(item);
    }

    RecordingLibrary m_library;
    Wire wire{m_library};
    FakeRequestClock clock;
};

}  // namespace scripted_wire
