#pragma once

#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"
#include "tests/transport/recording_port.h"

#include <gtest/gtest.h>

// What the static IP dialogs' tests send and read: reports handed to the
// controller's observers, and the requests a recording port caught.

constexpr int STATIC_IP_FRAME_HEADERS = 42;  // Ethernet + IPv4 + UDP
constexpr int MSG_UPDATE_CONFIG_ID = 4;
constexpr int MSG_REQUEST_CONFIG_ID = 19;

// One request sent: its message id and its items.
struct SENT_T {
    int id;
    std::vector<std::string> items;
};

// Sends a report to the controller's observers from another thread, as the worker does.
inline void DeliverReport(const std::wstring& mac, const std::vector<std::wstring>& items,
                          const std::wstring& fromIp = L"192.0.2.10") {
    std::thread worker([&] {
        CONFIG_MSG_T config{};
        CopyText(config.szProtocal, 16, L"2.0");
        for (size_t i = 0; i < items.size(); ++i)
            CopyText(config.module.szItem[i], CONFIG_ITEM_CHARS, items[i].c_str());
        CControl::GetInstance()->NotifyReportConfig(mac, fromIp.c_str(), 8500, &config);
    });
    worker.join();
}

// Takes the frames recorded so far and reads the requests among them, by
// device MAC: a frame counts for a device when it went to the device's
// address and decrypts with its key.
inline std::map<std::wstring, std::vector<SENT_T>> TakeSentRequests(RecordingPort& port,
                                                                    const std::vector<DEVICE_ITEM_T>& devices) {
    std::vector<std::vector<uint8_t>> frames;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        frames = std::move(port.frames);
        port.frames.clear();
    }
    std::map<std::wstring, std::vector<SENT_T>> sent;
    static const std::regex item("<Item>([^<]*)</Item>");
    for (std::vector<uint8_t>& frame : frames) {
        MSG_HEADER_T header{};
        if (frame.size() < STATIC_IP_FRAME_HEADERS + MSG_HEADER_LEN ||
            !ReadMsgHeader(frame.data() + STATIC_IP_FRAME_HEADERS, frame.size() - STATIC_IP_FRAME_HEADERS, header)) {
            continue;
        }
        const std::wstring ip = std::to_wstring(frame[30]) + L"." + std::to_wstring(frame[31]) + L"." +
                                std::to_wstring(frame[32]) + L"." + std::to_wstring(frame[33]);
        for (const DEVICE_ITEM_T& device : devices) {
            if (device.IP != ip) continue;
            std::vector<uint8_t> text(header.nPayloadLen + 1, 0);
            EXPECT_EQ(DecryptPayload(frame.data() + STATIC_IP_FRAME_HEADERS + MSG_HEADER_LEN, text.data(), device.MAC,
                                     header.nPayloadLen),
                      0);
            const std::string xml(reinterpret_cast<const char*>(text.data()));
            SENT_T request{MsgIdOf(header.nIdWord), {}};
            for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
                request.items.push_back((*it)[1]);
            }
            sent[device.MAC].push_back(request);
        }
    }
    return sent;
}
