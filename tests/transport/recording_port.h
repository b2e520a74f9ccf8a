#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"

// Records the frames the transport sends instead of sending them, and never
// has any to hand over: tests read the requests from what was recorded.
class RecordingPort : public CFramePort {
public:
    RecordingPort() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~RecordingPort() override { close(m_fd); }
    int SendFrame(const uint8_t* frame, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.emplace_back(frame, frame + length);
        return 0;
    }
    int SelectableFd() const override { return m_fd; }
    int ReadFrames(const FrameSink&) override { return 0; }
    std::wstring LastError() const override { return L""; }

    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;

private:
    int m_fd;
};

// A capture library with one adapter, "tool0", opened as a recording port.
class RecordingLibrary : public CCaptureLibrary {
public:
    bool Load() override { return true; }
    int ListDevices(std::vector<CAPTURE_DEVICE_T>& out, std::wstring&) override {
        out.push_back({"tool0", ""});
        return 0;
    }
    OpenResult Open(const CAPTURE_DEVICE_T&, std::unique_ptr<CFramePort>& port, std::wstring&) override {
        auto recording = std::make_unique<RecordingPort>();
        last = recording.get();
        port = std::move(recording);
        return OpenResult::Ok;
    }
    RecordingPort* last = nullptr;
};

// Binds the transport to `library`'s one adapter, tool0 at 192.0.2.1, so
// every frame it sends is recorded. False when the transport did not start
// or opened no port.
inline bool BindRecordedAdapter(RecordingLibrary& library) {
    CMacProtoControl* transport = CMacProtoControl::GetInstance();
    SYSTEM_ADAPTER_T adapter{};
    adapter.name = "tool0";
    adapter.description = "tool0";
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::copy(mac, mac + 6, adapter.mac);
    adapter.ips = {"192.0.2.1"};
    transport->SetCaptureLibrary(&library);
    transport->SetSystemAdapters(std::vector<SYSTEM_ADAPTER_T>{adapter});
    transport->SetNetSettingOverride(NET_SETTING_T{L"All", L"All", L""});
    return transport->Init() == 0 && library.last != nullptr;
}
