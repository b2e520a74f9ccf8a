/*
 * Reads and writes Ethernet II frames carrying IPv4 and UDP, and converts addresses between
 * numbers and text. ParseUdpFrame checks each layer in turn: EtherType, IP version and header
 * length, protocol and fragmentation, lengths, then checksums. Only then does it fill a Datagram
 * whose payload points into the caller's buffer, so that buffer must outlive the datagram.
 * BuildUdpFrame writes the same layout with a 20-byte IP header and fills both checksums last,
 * using the ChecksumAdd and ChecksumFinish pair that also verifies them on the way in.
 */
#include "sim/sim_frame.h"

#include <cstdio>

#include "sim/sim_bytes.h"

namespace devsim {

namespace {

constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kTtl = 64;
// The DF bit is outside the mask, so frames with DF set pass, while any MF flag or nonzero offset
// rejects the frame.
constexpr uint16_t kFragmentMask = 0x3FFF;  // MF flag and offset

// The pseudo-header holds source, destination, a zero byte, the protocol and the UDP length; the
// partial sum it returns is then continued over the UDP header and data.
uint32_t PseudoHeaderSum(uint32_t source, uint32_t destination, uint16_t udpLength) {
    uint8_t pseudo[12];
    CByteWriter out(pseudo, sizeof pseudo);
    out.U32Be(0, source);
    out.U32Be(4, destination);
    out.U8(8, 0);
    out.U8(9, kProtocolUdp);
    out.U16Be(10, udpLength);
    return ChecksumAdd(0, pseudo, sizeof pseudo);
}

// Returns -1 for anything that is not a hexadecimal digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length) {
    size_t i = 0;
    // Bytes are taken in big-endian pairs; e.g. 0x45 0x00 adds 0x4500.
    for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
    // An odd trailing byte counts as the high byte of a word whose low byte is zero.
    if (i < length) sum += static_cast<uint32_t>(data[i] << 8);
    // Fold often enough that the 32-bit sum never overflows for frame sizes.
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// Folds the carries, then complements. Summing a region that includes its correct checksum
// therefore finishes to 0, and the parse checks rely on that.
uint16_t ChecksumFinish(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

bool ParseUdpFrame(const uint8_t* frame, size_t length, Datagram& datagram) {
    CByteReader in(frame, length);
    uint16_t etherType = 0;
    // VLAN-tagged frames and any other EtherType are rejected here.
    if (!in.U16Be(12, etherType) || etherType != kEtherTypeIpv4) return false;
    uint8_t versionIhl = 0, protocol = 0;
    uint16_t totalLength = 0, fragment = 0;
    if (!in.U8(kEthernetHeader, versionIhl) || (versionIhl >> 4) != 4) return false;
    // The IHL counts 32-bit words; e.g. 0x45 gives 20 bytes, and 0x46 gives 24 bytes with options.
    const size_t ipHeader = static_cast<size_t>(versionIhl & 0x0F) * 4;
    if (ipHeader < kIpv4Header) return false;
    if (!in.U16Be(kEthernetHeader + 2, totalLength) || !in.U16Be(kEthernetHeader + 6, fragment) ||
        !in.U8(kEthernetHeader + 9, protocol))
        return false;
    if (protocol != kProtocolUdp || (fragment & kFragmentMask) != 0) return false;
    // The IP total length must cover both headers and lie wholly inside the capture; anything
    // beyond it is treated as Ethernet padding.
    if (totalLength < ipHeader + kUdpHeader || !in.Has(kEthernetHeader, totalLength)) return false;
    if (ChecksumFinish(ChecksumAdd(0, in.At(kEthernetHeader, ipHeader), ipHeader)) != 0) return false;

    // These reads, like the UDP ones below, fall within the totalLength bytes checked above, so
    // their results are not tested.
    uint32_t sourceIp = 0, destinationIp = 0;
    in.U32Be(kEthernetHeader + 12, sourceIp);
    in.U32Be(kEthernetHeader + 16, destinationIp);

    const size_t udp = kEthernetHeader + ipHeader;
    uint16_t sourcePort = 0, destinationPort = 0, udpLength = 0, udpChecksum = 0;
    in.U16Be(udp, sourcePort);
    in.U16Be(udp + 2, destinationPort);
    in.U16Be(udp + 4, udpLength);
    in.U16Be(udp + 6, udpChecksum);
    // Because totalLength is at least ipHeader + 8, the subtraction cannot wrap.
    if (udpLength < kUdpHeader || udpLength > totalLength - ipHeader) return false;
    // A zero UDP checksum means the sender computed none, so verification is skipped.
    if (udpChecksum != 0) {
        const uint32_t sum = PseudoHeaderSum(sourceIp, destinationIp, udpLength);
        if (ChecksumFinish(ChecksumAdd(sum, in.At(udp, udpLength), udpLength)) != 0) return false;
    }

    in.Bytes(0, datagram.destination.mac.data(), 6);
    in.Bytes(6, datagram.source.mac.data(), 6);
    datagram.source.ip = sourceIp;
    datagram.destination.ip = destinationIp;
    datagram.source.port = sourcePort;
    datagram.destination.port = destinationPort;
    // The payload length comes from the UDP length, not the frame; e.g. a padded 60-byte frame
    // with udpLength 12 yields 4 bytes.
    datagram.length = udpLength - kUdpHeader;
    datagram.payload = in.At(udp + kUdpHeader, datagram.length);
    return true;
}

std::vector<uint8_t> BuildUdpFrame(const Endpoint& source, const Endpoint& destination, uint16_t ipId,
                                   const uint8_t* payload, size_t length) {
    // Zero-filling leaves TOS, flags, fragment offset and both checksum fields at zero, which the
    // checksum sums below depend on.
    std::vector<uint8_t> frame(kFrameOverhead + length, 0);
    CByteWriter out(frame.data(), frame.size());
    out.Bytes(0, destination.mac.data(), 6);
    out.Bytes(6, source.mac.data(), 6);
    out.U16Be(12, kEtherTypeIpv4);

    const size_t ip = kEthernetHeader;
    out.U8(ip, 0x45);
    out.U16Be(ip + 2, static_cast<uint16_t>(kIpv4Header + kUdpHeader + length));
    out.U16Be(ip + 4, ipId);
    out.U8(ip + 8, kTtl);
    out.U8(ip + 9, kProtocolUdp);
    out.U32Be(ip + 12, source.ip);
    out.U32Be(ip + 16, destination.ip);
    // Written after every other IP header field, while the checksum field is still zero.
    out.U16Be(ip + 10, ChecksumFinish(ChecksumAdd(0, frame.data() + ip, kIpv4Header)));

    const size_t udp = ip + kIpv4Header;
    const auto udpLength = static_cast<uint16_t>(kUdpHeader + length);
    out.U16Be(udp, source.port);
    out.U16Be(udp + 2, destination.port);
    out.U16Be(udp + 4, udpLength);
    out.Bytes(udp + kUdpHeader, payload, length);
    // Summed over the pseudo-header, the UDP header with its checksum field still zero, and the
    // payload.
    uint16_t sum = ChecksumFinish(
        ChecksumAdd(PseudoHeaderSum(source.ip, destination.ip, udpLength), frame.data() + udp, udpLength));
    // A computed zero is sent as all ones; zero on the wire means "no checksum".
    out.U16Be(udp + 6, sum == 0 ? 0xFFFF : sum);
    // Returns an empty vector if any write did not fit.
    if (!out.Ok()) frame.clear();
    return frame;
}

bool ParseIpv4(const std::string& text, uint32_t& address) {
    uint32_t result = 0;
    int groups = 0;
    size_t i = 0;
    while (true) {
        uint32_t value = 0;
        int digits = 0;
        // Leading zeros are allowed up to four digits, so "0010" reads as 10, but a fifth digit
        // fails.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            ++digits;
            ++i;
            if (digits > 4) return false;
        }
        if (digits == 0 || value > 255) return false;
        result = (result << 8) | value;
        ++groups;
        if (i == text.size()) break;
        // A dot after the fourth group fails, so "1.2.3.4.5" and "1.2.3.4." are rejected.
        if (text[i] != '.' || groups == 4) return false;
        ++i;
    }
    // A string of only three groups, such as "1.2.3", ends the loop here and fails.
    if (groups != 4) return false;
    address = result;
    return true;
}

std::string Ipv4Text(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

std::string MacHex(const MacAddress& mac) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string MacColonLower(const MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

bool ParseMac(const std::string& text, MacAddress& mac) {
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (HexValue(c) >= 0) {
            digits += c;
        } else if ((c == ':' || c == '-') && digits.size() % 2 == 0 && !digits.empty() && i + 1 < text.size()) {
            continue;
        } else {
            return false;
        }
    }
    // Anything but exactly 12 digits fails, e.g. 10 or 14.
    if (digits.size() != 12) return false;
    for (size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
    return true;
}

}  // namespace devsim
