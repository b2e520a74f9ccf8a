#pragma once

#include <cstddef>
#include <cstdint>

struct MSG_PACKET_T;

// Ethernet II + IPv4 (no options) + UDP, as the transport builds and reads them.
constexpr int ETH_HEADER_BYTES = 14;
constexpr int IPV4_HEADER_BYTES = 20;
constexpr int UDP_HEADER_BYTES = 8;
constexpr int FRAME_PAYLOAD_OFFSET = ETH_HEADER_BYTES + IPV4_HEADER_BYTES + UDP_HEADER_BYTES;  // 42
// The IPv4 work buffer holds at most this much UDP payload.
constexpr int FRAME_MAX_MESSAGE = 2048;
constexpr int FRAME_MAX_BYTES = FRAME_PAYLOAD_OFFSET + FRAME_MAX_MESSAGE;
constexpr uint16_t FIRST_IP_IDENTIFICATION = 29181;  // 0x71FD
constexpr uint8_t FRAME_TTL = 64;
constexpr uint8_t IP_PROTOCOL_UDP = 17;

// Addresses of one outgoing frame; IPv4 addresses as their four wire bytes.
struct FRAME_ADDRESS_T {
    uint8_t dstMac[6];
    uint8_t srcMac[6];
    uint8_t srcIp[4];
    uint8_t dstIp[4];
    uint16_t srcPort;
    uint16_t dstPort;
};

// Internet checksum (one's complement of the one's complement sum of
// big-endian 16-bit words, an odd last byte padded with zero), starting from
// `sum`, an earlier partial sum (pseudo-header). Returned in host order; write
// it big-endian.
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length);
uint16_t ChecksumFinish(uint32_t sum);
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// Writes the whole frame carrying `message` (n bytes) into `out`. Returns the
// frame length (n + 42), or -1 when n is negative or above FRAME_MAX_MESSAGE
// or `out` is too small.
[[nodiscard]] int BuildUdpFrame(const FRAME_ADDRESS_T& address, uint16_t identification, const uint8_t* message, int n,
                                uint8_t* out, size_t capacity);

enum class FrameReadResult { Ok, TooShort, TooLong };

// Fills a zeroed packet record from a captured frame: the UDP payload is
// taken 42 bytes in; peer IP, port and MAC are the frame's source. Nothing
// else of the frame is checked (the capture filter admitted it).
// `wireLength` is the frame's length on the wire, `capturedLength` what was
// captured of it; a payload that does not fit the record whole is TooLong.
FrameReadResult ReadUdpFrame(const uint8_t* frame, size_t capturedLength, size_t wireLength, MSG_PACKET_T& out);

// True when a record's message starts with the protocol header bytes.
bool HasMessageMagic(const MSG_PACKET_T& packet);
