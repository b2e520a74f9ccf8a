#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct pcap;

// The one capture handle the simulator reads requests from and injects its
// answers through.

namespace devsim {

class CSimCapture {
public:
    CSimCapture() = default;
    ~CSimCapture();
    CSimCapture(const CSimCapture&) = delete;
    CSimCapture& operator=(const CSimCapture&) = delete;

    // Immediate mode, promiscuous, 16 MiB buffer, filter "udp port 8500",
    // incoming frames only (the answers it injects itself are not read back),
    // non-blocking with a descriptor for poll.
    bool Open(const std::string& interfaceName, std::string& error);
    int SelectableFd() const { return m_fd; }

    // Hands every frame already captured to `handle` without waiting.
    // Returns the number of frames, or -1 when the capture failed.
    int ReadAvailable(const std::function<void(const uint8_t*, size_t)>& handle, std::string& error);

    // Sends one frame; a frame the link cannot take right now (full queue)
    // is tried again for up to 200 ms. `retries` counts the extra tries.
    bool Inject(const uint8_t* frame, size_t length, uint64_t& retries, std::string& error);

    // Frames the kernel had to drop because the capture buffer was full.
    uint64_t Drops() const;

private:
    pcap* m_handle = nullptr;
    int m_fd = -1;
};

}  // namespace devsim
