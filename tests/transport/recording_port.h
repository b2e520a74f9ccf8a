#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/frame_port.h"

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
