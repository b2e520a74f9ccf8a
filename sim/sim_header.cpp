/*
 * Packs and unpacks the message header. ReadHeader checks the magic bytes and splits the
 * little-endian id word into id and encoding, and BuildMessage does the reverse before appending
 * the payload.
 */
#include "sim/sim_header.h"

#include "sim/sim_bytes.h"

namespace devsim {

namespace {
constexpr uint8_t kMagic1 = 0xBC;
constexpr uint8_t kMagic2 = 0xDE;
constexpr uint16_t kIdMask = 0x07FF;
constexpr uint16_t kEncodingMask = 0x3800;
constexpr int kEncodingShift = 11;
}  // namespace

bool ReadHeader(const uint8_t* data, size_t length, MessageHeader& header) {
    CByteReader in(data, length);
    uint8_t m1 = 0, m2 = 0;
    uint16_t crc = 0, word = 0, headerLength = 0, payloadLength = 0;
    // Neither length is compared with the data here; callers must check headerLength and
    // payloadLength themselves.
    if (!in.U8(0, m1) || !in.U8(1, m2) || m1 != kMagic1 || m2 != kMagic2) return false;
    if (!in.U16Be(2, crc) || !in.U16Le(4, word) || !in.U16Be(6, headerLength) || !in.U16Be(8, payloadLength))
        return false;
    header.crc = crc;
    header.id = word & kIdMask;
    // Bits 14 and 15 of the id word are dropped.
    header.encoding = (word & kEncodingMask) >> kEncodingShift;
    header.headerLength = headerLength;
    header.payloadLength = payloadLength;
    return true;
}

std::vector<uint8_t> BuildMessage(int id, int encoding, const std::vector<uint8_t>& payload, uint16_t crc) {
    std::vector<uint8_t> message(kHeaderLength + payload.size());
    CByteWriter out(message.data(), message.size());
    out.U8(0, kMagic1);
    out.U8(1, kMagic2);
    out.U16Be(2, crc);
    // Example: id 289 with encoding 2 packs to 0x1121, stored as 0x21 0x11; ids of 2048 and above
    // lose their high bits.
    out.U16Le(4, static_cast<uint16_t>((id & kIdMask) | ((encoding << kEncodingShift) & kEncodingMask)));
    out.U16Be(6, static_cast<uint16_t>(kHeaderLength));
    // The header length is always written as 10, and the payload size is cut to 16 bits.
    out.U16Be(8, static_cast<uint16_t>(payload.size()));
    out.Bytes(kHeaderLength, payload.data(), payload.size());
    return message;
}

}  // namespace devsim
