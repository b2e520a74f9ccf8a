#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Receives one captured frame: its bytes, how many were captured and its
// length on the wire.
using FrameSink = std::function<void(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength)>;

// What a capture handle has counted since it was opened.
struct CAPTURE_COUNTS_T {
    uint64_t received = 0;  // frames the capture saw
    uint64_t dropped = 0;   // frames lost before they could be read (full buffer, interface drops)
};

// One open capture handle: sends whole frames and hands over captured ones.
// The production port is libpcap (pcap_port.h); tests may put their own in
// through CCaptureLibrary.
class CFramePort {
public:
    virtual ~CFramePort() = default;

    // Sends one whole frame. 0, or -1 when it was refused. Callable from any thread.
    virtual int SendFrame(const uint8_t* frame, int length) = 0;
    // A descriptor that polls readable when frames may be waiting.
    virtual int SelectableFd() const = 0;
    // Hands every frame waiting now to `sink` without blocking. The number of
    // frames, or -1 on a capture error (see LastError).
    virtual int ReadFrames(const FrameSink& sink) = 0;
    virtual std::wstring LastError() const = 0;
    // The capture's own counters; false when the port keeps none. Called by
    // the thread that reads the port.
    virtual bool ReadCounts(CAPTURE_COUNTS_T& out) {
        (void)out;
        return false;
    }
};

struct CAPTURE_DEVICE_T {
    std::string name;
    std::string description;  // may be empty
};

enum class OpenResult {
    Ok,
    OpenFailed,        // the device cannot be opened at all
    PermissionDenied,  // this process lacks the rights to capture
    InterfaceDown,     // the interface is not up
    NotEthernet,       // wrong link type
    CompileFailed,     // the capture filter does not compile
    SetFilterFailed,   // the capture filter cannot be installed
};

// The capture library: whether it answers, its device list, opening a device
// with the transport's settings and the filter "port 8500".
class CCaptureLibrary {
public:
    virtual ~CCaptureLibrary() = default;

    virtual bool Load() = 0;
    virtual int ListDevices(std::vector<CAPTURE_DEVICE_T>& out, std::wstring& error) = 0;
    virtual OpenResult Open(const CAPTURE_DEVICE_T& device, std::unique_ptr<CFramePort>& port, std::wstring& error) = 0;
    // Size of the capture buffer of the handles opened afterwards (0: the default).
    virtual void SetBufferBytes(int bytes) { (void)bytes; }
};

// The libpcap-backed library the program uses.
CCaptureLibrary* GetPcapLibrary();
