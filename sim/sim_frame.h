#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Ethernet II / IPv4 / UDP frames: parsing what the device side captures and
// building what it answers with.

namespace devsim {

using MacAddress = std::array<uint8_t, 6>;

struct Endpoint {
    MacAddress mac{};
    uint32_t ip = 0;  // host byte order
    uint16_t port = 0;
};

// One received datagram; `payload` points into the captured frame.
struct Datagram {
    Endpoint source;
    Endpoint destination;
    const uint8_t* payload = nullptr;
    size_t length = 0;
};

inline constexpr size_t kEthernetHeader = 14;
inline constexpr size_t kIpv4Header = 20;
inline constexpr size_t kUdpHeader = 8;
inline constexpr size_t kFrameOverhead = kEthernetHeader + kIpv4Header + kUdpHeader;
// Largest frame a standard 1500-byte MTU link carries without fragmentation.
inline constexpr size_t kMaxFrame = 1514;

// Accepts an untagged IPv4 frame (any header length) carrying one whole,
// unfragmented UDP datagram whose IPv4 header checksum and, when present,
// UDP checksum verify. Ethernet padding behind the datagram is ignored.
bool ParseUdpFrame(const uint8_t* frame, size_t length, Datagram& datagram);

// Ethernet + IPv4 (no options, TTL 64) + UDP with both checksums.
std::vector<uint8_t> BuildUdpFrame(const Endpoint& source, const Endpoint& destination, uint16_t ipId,
                                   const uint8_t* payload, size_t length);

// Internet checksum (one's complement of the one's complement sum of 16-bit
// big-endian words), continuing from a partial sum.
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length);
uint16_t ChecksumFinish(uint32_t sum);

// Dotted-quad text <-> host-order address. Parsing takes four groups of one
// to four decimal digits, each at most 255, and nothing else.
bool ParseIpv4(const std::string& text, uint32_t& address);
std::string Ipv4Text(uint32_t address);

std::string MacHex(const MacAddress& mac);         // "025E0A000001"
std::string MacColonLower(const MacAddress& mac);  // "02:5e:0a:00:00:01"
// Twelve hex digits, with or without ':' or '-' separators between pairs.
bool ParseMac(const std::string& text, MacAddress& mac);

}  // namespace devsim
