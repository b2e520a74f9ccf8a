#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "transport/frame_format.h"
#include "transport/ip_reassembly.h"

// Fragments as any host on the segment can send them, into the reassembly.
// The input is a run of frames, each as one byte of clock advance (in 10 ms
// steps), a two-byte length (high byte first) and the frame's bytes. What
// must hold: no more datagrams wait than the bound, and a completed datagram
// is one unfragmented frame no larger than IPv4 allows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIpReassembly reassembly;
    CIpReassembly::Clock::time_point now{};
    reassembly.SetClock([&now] { return now; });
    size_t at = 0;
    std::vector<uint8_t> out;
    while (at + 3 <= size) {
        now += std::chrono::milliseconds(10 * data[at]);
        const size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) break;
        out.clear();
        const CIpReassembly::Result result = reassembly.Add(data + at, length, out);
        at += length;
        if (reassembly.InFlight() > CIpReassembly::MAX_IN_FLIGHT) abort();
        if (result == CIpReassembly::Result::Complete) {
            if (out.size() < static_cast<size_t>(ETH_HEADER_BYTES + IPV4_HEADER_BYTES) ||
                out.size() > ETH_HEADER_BYTES + CIpReassembly::MAX_DATAGRAM_BYTES ||
                CIpReassembly::IsFragment(out.data(), out.size())) {
                abort();
            }
        }
    }
    return 0;
}
