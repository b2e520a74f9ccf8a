#pragma once

#include <cstddef>
#include <cstdint>

// ARP over Ethernet for IPv4 (RFC 826), as the address probe sends and reads it.
constexpr uint16_t ETHERTYPE_ARP = 0x0806;
constexpr uint16_t ARP_OP_REQUEST = 1;
constexpr uint16_t ARP_OP_REPLY = 2;
constexpr int ARP_FRAME_BYTES = 42;  // Ethernet header and the 28-byte ARP packet
// Ethernet's shortest frame without its check sequence; shorter frames are padded with zeros.
constexpr int ETH_MIN_FRAME_BYTES = 60;

struct ARP_PACKET_T {
    uint16_t op = 0;
    uint8_t senderMac[6] = {};
    uint32_t senderIp = 0;  // host order
    uint8_t targetMac[6] = {};
    uint32_t targetIp = 0;  // host order
};

// An ARP probe (RFC 5227): a broadcast request from `srcMac` with sender
// address 0.0.0.0 and an empty target hardware address, asking who holds
// `targetIp` (host order). Writes ETH_MIN_FRAME_BYTES bytes; -1 when `out` is too small.
int BuildArpProbe(const uint8_t srcMac[6], uint32_t targetIp, uint8_t* out, size_t capacity);

// True when the frame is an Ethernet ARP packet for IPv4 (request or reply).
bool ReadArpFrame(const uint8_t* frame, size_t length, ARP_PACKET_T& out);
