/*
 * Builds outgoing Ethernet/IPv4/UDP frames and reads incoming ones into MSG_PACKET_T records.
 * ByteWriter writes big-endian fields with bounds checks. BuildUdpFrame writes all headers with
 * zero checksums, then patches in the IPv4 header checksum and the UDP checksum over the
 * pseudo-header, the UDP header and the payload. ChecksumAdd and ChecksumFinish split the Internet
 * checksum so that separate buffers can be summed one after another. ReadUdpFrame takes fixed
 * offsets and relies on the capture filter having admitted only suitable frames.
 */
#include "transport/frame_format.h"

#include <cstring>

#include "protocol/msg_packet.h"
#include "shell/text_helpers.h"

namespace {

// Bounds-checked big-endian writer over a fixed buffer; a write past the end
// marks the writer failed instead of touching memory.
class ByteWriter {
public:
    ByteWriter(uint8_t* data, size_t capacity) : m_data(data), m_capacity(capacity) {}

    void U8(uint8_t value) { Bytes(&value, 1); }
    void U16(uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Bytes(bytes, 2);
    }
    void Bytes(const uint8_t* bytes, size_t length) {
        // Written as a subtraction so m_pos + length cannot overflow; m_pos never passes
        // m_capacity, and once failed the writer stays failed.
        if (!m_ok || length > m_capacity - m_pos) {
            m_ok = false;
            return;
        }
        if (length > 0) memcpy(m_data + m_pos, bytes, length);
        m_pos += length;
    }
    // Overwrites a 16-bit field written earlier.
    void PatchU16(size_t offset, uint16_t value) {
        // Only bytes already written can be patched, so an offset at or past the current position
        // fails the writer.
        if (!m_ok || offset + 2 > m_pos) {
            m_ok = false;
            return;
        }
        m_data[offset] = static_cast<uint8_t>(value >> 8);
        m_data[offset + 1] = static_cast<uint8_t>(value);
    }
    size_t Position() const { return m_pos; }
    bool Ok() const { return m_ok; }

private:
    uint8_t* m_data;
    size_t m_capacity;
    size_t m_pos = 0;
    bool m_ok = true;
};

uint16_t ReadU16(const uint8_t* data) { return static_cast<uint16_t>((data[0] << 8) | data[1]); }

}  // namespace

uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length) {
    size_t i = 0;
    // Bytes 0x12 0x34 0x56 add 0x1234, and then the odd last byte adds 0x5600.
    for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
    if (i < length) sum += static_cast<uint32_t>(data[i] << 8);
    // Fold once per call so chained partial sums stay far from 32-bit overflow.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

uint16_t ChecksumFinish(uint32_t sum) {
    // Two folds are needed because the first can carry again: 0x1FFFF folds to 0x10000, then to
    // 0x0001, and its complement is 0xFFFE.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

uint16_t InternetChecksum(const uint8_t* data, size_t length) { return ChecksumFinish(ChecksumAdd(0, data, length)); }

int BuildUdpFrame(const FRAME_ADDRESS_T& address, uint16_t identification, const uint8_t* message, int n, uint8_t* out,
                  size_t capacity) {
    // An empty message with a null pointer is allowed; no payload bytes are copied.
    if (out == nullptr || n < 0 || n > FRAME_MAX_MESSAGE || (n > 0 && message == nullptr)) return -1;
    // A small buffer is refused before anything is written into `out`.
    if (capacity < static_cast<size_t>(n) + FRAME_PAYLOAD_OFFSET) return -1;

    ByteWriter writer(out, capacity);
    writer.Bytes(address.dstMac, 6);
    writer.Bytes(address.srcMac, 6);
    writer.U16(0x0800);  // IPv4

    const size_t ipStart = writer.Position();
    writer.U8(0x45);  // version 4, five 32-bit words of header
    writer.U8(0);
    // IPv4 total length covers both headers and the payload; n = 100 gives 128.
    writer.U16(static_cast<uint16_t>(n + IPV4_HEADER_BYTES + UDP_HEADER_BYTES));
    writer.U16(identification);
    writer.U16(0);  // no fragmentation
    writer.U8(FRAME_TTL);
    writer.U8(IP_PROTOCOL_UDP);
    const size_t ipChecksumAt = writer.Position();
    writer.U16(0);
    writer.Bytes(address.srcIp, 4);
    writer.Bytes(address.dstIp, 4);

    const size_t udpStart = writer.Position();
    const uint16_t udpLength = static_cast<uint16_t>(n + UDP_HEADER_BYTES);
    writer.U16(address.srcPort);
    writer.U16(address.dstPort);
    writer.U16(udpLength);
    const size_t udpChecksumAt = writer.Position();
    writer.U16(0);
    writer.Bytes(message, static_cast<size_t>(n));
    if (!writer.Ok()) return -1;

    // The header checksum is summed while its own field still holds zero, as the checksum rule
    // requires.
    writer.PatchU16(ipChecksumAt, InternetChecksum(out + ipStart, IPV4_HEADER_BYTES));

    // Pseudo-header: source, destination, zero, protocol, UDP length.
    uint8_t pseudo[12];
    memcpy(pseudo, address.srcIp, 4);
    memcpy(pseudo + 4, address.dstIp, 4);
    pseudo[8] = 0;
    pseudo[9] = IP_PROTOCOL_UDP;
    pseudo[10] = static_cast<uint8_t>(udpLength >> 8);
    pseudo[11] = static_cast<uint8_t>(udpLength);
    uint32_t sum = ChecksumAdd(0, pseudo, sizeof pseudo);
    // udpLength covers the UDP header, with its checksum field still zero, and the payload.
    sum = ChecksumAdd(sum, out + udpStart, static_cast<size_t>(udpLength));
    uint16_t udpChecksum = ChecksumFinish(sum);
    // A zero UDP checksum means "none" on the wire; its one's complement twin is sent instead.
    if (udpChecksum == 0) udpChecksum = 0xFFFF;
    writer.PatchU16(udpChecksumAt, udpChecksum);
    return writer.Ok() ? static_cast<int>(writer.Position()) : -1;
}

FrameReadResult ReadUdpFrame(const uint8_t* frame, size_t capturedLength, size_t wireLength, MSG_PACKET_T& out) {
    if (frame == nullptr || wireLength < static_cast<size_t>(FRAME_PAYLOAD_OFFSET) ||
        capturedLength < static_cast<size_t>(FRAME_PAYLOAD_OFFSET)) {
        return FrameReadResult::TooShort;
    }
    // The payload length comes from the wire length, not the UDP length field, so a frame padded
    // to 60 bytes yields m = 18 including any padding bytes.
    const size_t m = wireLength - FRAME_PAYLOAD_OFFSET;
    // A frame cut by the snapshot length, or larger than the record, is never handed on in part.
    if (m > static_cast<size_t>(MSG_AREA_BYTES) || capturedLength < wireLength) return FrameReadResult::TooLong;

    // Offset 26 is 14 Ethernet bytes plus 12 into the IPv4 header; the source port sits at 34, the
    // start of the UDP header.
    const uint8_t* ip = frame + 26;  // IPv4 source address
    const std::wstring peer = FormatText(L"%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    CopyText(out.szPeerIP, PEER_IP_CHARS, peer.c_str());
    out.nPeerPort = ReadU16(frame + 34);
    out.nMsgLen = static_cast<int32_t>(m);
    // The Ethernet source MAC sits at offset 6.
    memcpy(out.byPeerMac, frame + 6, 6);
    if (m > 0) memcpy(out.byMsg, frame + FRAME_PAYLOAD_OFFSET, m);
    return FrameReadResult::Ok;
}

bool HasMessageMagic(const MSG_PACKET_T& packet) {
    // At least two bytes are needed before the two magic bytes are compared.
    return packet.nMsgLen >= 2 && packet.byMsg[0] == MSG_MAGIC_1 && packet.byMsg[1] == MSG_MAGIC_2;
}
