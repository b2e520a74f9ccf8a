/*
 * Builds ARP probe frames and reads received ARP frames, using big-endian helpers for the 16- and
 * 32-bit fields. BuildArpProbe fills a zeroed 60-byte frame, while ReadArpFrame checks the
 * EtherType and the hardware and protocol fields before it copies the addresses out in host order.
 */
#include "transport/arp_frame.h"

#include <cstring>

namespace {

void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

uint32_t GetU32(const uint8_t* at) {
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

constexpr uint16_t HARDWARE_ETHERNET = 1;
constexpr uint16_t PROTOCOL_IPV4 = 0x0800;

}  // namespace

int BuildArpProbe(const uint8_t srcMac[6], uint32_t targetIp, uint8_t* out, size_t capacity) {
    if (srcMac == nullptr || out == nullptr || capacity < static_cast<size_t>(ETH_MIN_FRAME_BYTES)) return -1;
    // Zeroing the whole minimum frame first leaves the sender IP, the target MAC and the trailing
    // padding at zero without writing them separately.
    memset(out, 0, ETH_MIN_FRAME_BYTES);
    memset(out, 0xFF, 6);  // broadcast
    memcpy(out + 6, srcMac, 6);
    PutU16(out + 12, ETHERTYPE_ARP);
    uint8_t* arp = out + 14;
    PutU16(arp, HARDWARE_ETHERNET);
    PutU16(arp + 2, PROTOCOL_IPV4);
    // Hardware address length 6 (MAC), protocol address length 4 (IPv4).
    arp[4] = 6;
    arp[5] = 4;
    PutU16(arp + 6, ARP_OP_REQUEST);
    memcpy(arp + 8, srcMac, 6);
    // Sender address 0.0.0.0 and target hardware address zero: a probe never
    // teaches the other hosts' caches a binding.
    PutU32(arp + 24, targetIp);
    return ETH_MIN_FRAME_BYTES;
}

bool ReadArpFrame(const uint8_t* frame, size_t length, ARP_PACKET_T& out) {
    // 42 bytes are the 14-byte Ethernet header plus the 28-byte ARP packet; any padding after them
    // is ignored.
    if (frame == nullptr || length < static_cast<size_t>(ARP_FRAME_BYTES)) return false;
    if (GetU16(frame + 12) != ETHERTYPE_ARP) return false;
    const uint8_t* arp = frame + 14;
    if (GetU16(arp) != HARDWARE_ETHERNET || GetU16(arp + 2) != PROTOCOL_IPV4 || arp[4] != 6 || arp[5] != 4) {
        return false;
    }
    // The operation is not checked, so a packet with any op value is returned.
    out.op = GetU16(arp + 6);
    memcpy(out.senderMac, arp + 8, 6);
    // Offsets inside the ARP packet: sender MAC 8, sender IP 14, target MAC 18, target IP 24.
    out.senderIp = GetU32(arp + 14);
    memcpy(out.targetMac, arp + 18, 6);
    out.targetIp = GetU32(arp + 24);
    return true;
}
