#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The 10-byte header in front of every protocol payload:
//   0xBC 0xDE | CRC (16, big-endian) | id word (16, little-endian: id in bits
//   0-10, encoding in bits 11-13) | header length (16, BE) | payload length (16, BE)

namespace devsim {

inline constexpr size_t kHeaderLength = 10;

// Message ids the device side receives and sends.
inline constexpr int kIdUpdateConfig = 4;
inline constexpr int kIdRemoteControl = 10;
inline constexpr int kIdToDeviceAck = 11;
inline constexpr int kIdRequestConfig = 19;
inline constexpr int kIdAuthenticate = 151;
inline constexpr int kIdFromDeviceAck = 257;
inline constexpr int kIdReportConfig = 259;
inline constexpr int kIdDeviceBootUp = 260;
inline constexpr int kIdDiscover = 288;
inline constexpr int kIdDiscoverAck = 289;
inline constexpr int kIdAuthenticateAck = 412;

inline constexpr int kEncodingPlain = 1;
inline constexpr int kEncodingEncrypted = 2;

struct MessageHeader {
    uint16_t crc = 0;
    int id = 0;
    int encoding = 0;
    int headerLength = 0;
    int payloadLength = 0;
};

// Reads the header at the start of a UDP payload. False when the magic bytes
// are missing or fewer than 10 bytes are there.
bool ReadHeader(const uint8_t* data, size_t length, MessageHeader& header);

// Header followed by the payload, as one UDP payload. Ids must be below 2048.
std::vector<uint8_t> BuildMessage(int id, int encoding, const std::vector<uint8_t>& payload, uint16_t crc = 0);

}  // namespace devsim
