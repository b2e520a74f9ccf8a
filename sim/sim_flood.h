#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/sim_frame.h"

// Hostile datagrams for the tool's inbound path, as any host on the segment
// could send them: random payloads under a valid header, headers whose
// lengths lie, random-IV payloads cut inside their IV, and XML sealed with the
// discovery key that is not a device's answer (junk MAC and IP texts,
// oversized and deeply nested elements, invalid UTF-8, broken documents).
// None of them may ever be listed as a device.
namespace devsim {

enum class HostileKind { RandomPayload, LyingLength, TruncatedIv, HostileXml, Count };

class CHostileFrames {
public:
    // `target` is where the frames go (the tool's MAC and IP, port 8505, or
    // broadcast); sources are made up, from port 8500 in `sourceSubnet`.
    CHostileFrames(uint64_t seed, Endpoint target, uint32_t sourceSubnet);

    // The next frame, kinds taken in turn.
    std::vector<uint8_t> Next();
    // A discovery answer that looks valid in every way, from a device whose
    // MAC, WorkMAC, IP and model change with every frame (a flood of made-up
    // devices; the tool must keep its list bounded).
    std::vector<uint8_t> NextFakeAnswer();
    // One UDP payload (header and body) of the given kind.
    std::vector<uint8_t> Payload(HostileKind kind);

private:
    std::vector<uint8_t> RandomBytes(size_t length);
    std::vector<uint8_t> HostileXml();

    std::mt19937_64 m_random;
    Endpoint m_target;
    uint32_t m_sourceSubnet;
    uint64_t m_count = 0;
};

}  // namespace devsim
