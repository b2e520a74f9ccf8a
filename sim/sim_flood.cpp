/*
 * Generates, from one seeded 64-bit generator, frames that a tool listening for discovery answers
 * must reject, and frames that pass as answers from ever-new devices. Next cycles through the four
 * hostile kinds using a shared counter. It asks Payload for a header and body of that kind, then
 * wraps it in an Ethernet/IPv4/UDP frame from a made-up source inside the /24 of the source
 * subnet. NextFakeAnswer advances the same counter, so mixing the two calls interleaves their
 * kinds, IP ids and source hosts. The same seed and the same order of calls give the same bytes.
 */
#include "sim/sim_flood.h"

#include <cstdio>
#include <string>

#include "sim/sim_crypto.h"
#include "sim/sim_header.h"
#include "sim/sim_xml.h"

namespace devsim {

namespace {

// One of these ids is drawn for every hostile frame, so the bad bodies arrive under several real
// message ids rather than one.
constexpr int kIds[] = {kIdDiscoverAck,   kIdReportConfig,    kIdToDeviceAck,
                        kIdFromDeviceAck, kIdAuthenticateAck, kIdDeviceBootUp};
// What fits one frame after the headers.
constexpr size_t kMaxPayload = kMaxFrame - kFrameOverhead - kHeaderLength;

// Overwrites the header's payload-length field (bytes 8 and 9, big-endian) and leaves the payload
// as it is; the message must already hold the 10 header bytes.
std::vector<uint8_t> WithLength(std::vector<uint8_t> message, uint16_t length) {
    message[8] = static_cast<uint8_t>(length >> 8);
    message[9] = static_cast<uint8_t>(length & 0xFF);
    return message;
}

}  // namespace

CHostileFrames::CHostileFrames(uint64_t seed, Endpoint target, uint32_t sourceSubnet)
    : m_random(seed), m_target(target), m_sourceSubnet(sourceSubnet & 0xFFFFFF00u) {}

std::vector<uint8_t> CHostileFrames::RandomBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    // Each 64-bit draw is cut to its low byte.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(m_random());
    return bytes;
}

std::vector<uint8_t> CHostileFrames::HostileXml() {
    // pick(n) gives 0 to n-1 from the shared generator, so which case is taken depends on every
    // draw made before it.
    const auto pick = [this](size_t n) { return static_cast<size_t>(m_random() % n); };
    std::string text;
    switch (pick(8)) {
    case 0:  // a MAC of three bytes of non-UTF-8 garbage, an IP of two bytes
        text = "<Msg><Params><MAC>\xff\xfe\xfd</MAC><IP>\x01\x02</IP><Model>X</Model></Params></Msg>";
        break;
    case 1:  // a MAC that is not 12 digits, a real-looking IP
        text = "<Msg><Params><MAC>02AA0000000</MAC><IP>192.0.2.77</IP></Params></Msg>";
        break;
    case 2:  // a real-looking MAC, no IPv4 address
        text = "<Msg><Params><MAC>02AA000000FF</MAC><IP>192.0.2.300</IP></Params></Msg>";
        break;
    case 3:  // fields far beyond their width
        text = "<Msg><Params><MAC>" + std::string(600, 'A') + "</MAC><IP>" + std::string(500, '9') + "</IP><DeviceID>" +
               std::string(300, '\x1b') + "</DeviceID></Params></Msg>";
        break;
    case 4:  // deep nesting
        for (int i = 0; i < 150; ++i) text += "<Msg>";
        break;
    case 5:  // entity references and an unterminated document
        text = "<!DOCTYPE Msg [<!ENTITY a \"aaaa\">]><Msg><Params><MAC>&a;&a;&#0;&#xD800;</MAC><IP>&lt;";
        break;
    case 6:  // many empty elements
        text = "<Msg><Params>";
        while (text.size() < kMaxPayload - 64) text += "<Item/>";
        text += "</Params></Msg>";
        break;
    default: {  // random bytes where the text should be
        // Length is 1 to kMaxPayload - 64 bytes, never empty.
        const std::vector<uint8_t> junk = RandomBytes(1 + pick(kMaxPayload - 64));
        text.assign(junk.begin(), junk.end());
        break;
    }
    }
    std::vector<uint8_t> sealed;
    // One random bit picks the framing, so both IV forms reach the receiver.
    const PayloadForm form = (m_random() & 1) != 0 ? PayloadForm::RandomIv : PayloadForm::ZeroIv;
    // Sealed with the discovery key, as real answers are.
    if (!SealPayload(text, kBroadcastKeyText, form, sealed)) sealed.clear();
    // Sealing adds bytes to the text, so the body is cut to what fits one frame; a cut body is
    // still sent.
    if (sealed.size() > kMaxPayload) sealed.resize(kMaxPayload);
    return BuildMessage(kIdDiscoverAck, kEncodingEncrypted, sealed);
}

std::vector<uint8_t> CHostileFrames::Payload(HostileKind kind) {
    // The encoding takes every value of the 3-bit field, 0 to 7, not only plain and encrypted.
    const int id = kIds[m_random() % std::size(kIds)];
    const int encoding = static_cast<int>(m_random() % 8);
    switch (kind) {
    case HostileKind::RandomPayload:
        // Between 0 and kMaxPayload - 1 random bytes under a well-formed header.
        return BuildMessage(id, encoding, RandomBytes(m_random() % kMaxPayload));
    case HostileKind::LyingLength: {
        // The body is a multiple of 16 bytes, 16 to 128, and its true length is then replaced by a
        // lie.
        std::vector<uint8_t> message = BuildMessage(id, kEncodingEncrypted, RandomBytes(16 * (1 + m_random() % 8)));
        // The last lie is four times the whole message; e.g. a 48-byte body makes a 58-byte
        // message and a claimed length of 232.
        const uint16_t lies[] = {0, 1, 15, 17, 0xFFFF, static_cast<uint16_t>(message.size() * 4)};
        return WithLength(std::move(message), lies[m_random() % std::size(lies)]);
    }
    case HostileKind::TruncatedIv: {
        // The random-IV marker, then fewer than the 16 IV bytes.
        std::vector<uint8_t> payload(kIvMarker, kIvMarker + kIvMarkerLength);
        // Between 0 and 15 IV bytes follow the marker.
        const std::vector<uint8_t> iv = RandomBytes(m_random() % kIvLength);
        payload.insert(payload.end(), iv.begin(), iv.end());
        return BuildMessage(id, kEncodingEncrypted, payload);
    }
    // Both of these leave the switch and end in HostileXml below.
    case HostileKind::HostileXml:
    case HostileKind::Count:
        break;
    }
    return HostileXml();
}

std::vector<uint8_t> CHostileFrames::Next() {
    // The counter is read before it is incremented: counts 0 to 3 give RandomPayload, LyingLength,
    // TruncatedIv, HostileXml, and count 4 starts over.
    const auto kind = static_cast<HostileKind>(m_count++ % static_cast<uint64_t>(HostileKind::Count));
    const std::vector<uint8_t> payload = Payload(kind);
    Endpoint source;
    // The first byte 0x06 marks a locally administered unicast address; the last four bytes are
    // random for each frame.
    source.mac = {0x06,
                  0xF1,
                  static_cast<uint8_t>(m_random()),
                  static_cast<uint8_t>(m_random()),
                  static_cast<uint8_t>(m_random()),
                  static_cast<uint8_t>(m_random())};
    // Source hosts 200 to 249 inside the kept /24.
    source.ip = m_sourceSubnet | static_cast<uint32_t>(200 + m_random() % 50);
    source.port = 8500;
    // The IP id is the counter after the increment.
    return BuildUdpFrame(source, m_target, static_cast<uint16_t>(m_count), payload.data(), payload.size());
}

std::vector<uint8_t> CHostileFrames::NextFakeAnswer() {
    ++m_count;
    // A unicast, locally administered MAC that changes with every frame.
    Endpoint source;
    source.mac = {0x06,
                  0xF2,
                  static_cast<uint8_t>(m_count >> 24),
                  static_cast<uint8_t>(m_count >> 16),
                  static_cast<uint8_t>(m_count >> 8),
                  static_cast<uint8_t>(m_count)};
    // Hosts 1 to 254; e.g. count 300 gives 300 % 254 = 46, so host 47.
    source.ip = m_sourceSubnet | static_cast<uint32_t>(1 + m_count % 254);
    source.port = 8500;
    char mac[13];
    std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", source.mac[0], source.mac[1], source.mac[2],
                  source.mac[3], source.mac[4], source.mac[5]);
    DiscoverAnswer answer;
    answer.ip = std::to_string(source.ip >> 24) + "." + std::to_string((source.ip >> 16) & 0xFF) + "." +
                std::to_string((source.ip >> 8) & 0xFF) + "." + std::to_string(source.ip & 0xFF);
    answer.mac = mac;
    answer.workMac = mac;
    answer.model = "Fake-" + std::to_string(m_count);
    // For example, count 1234 gives firmware "110.1.234".
    answer.fw = "110.1." + std::to_string(m_count % 1000);
    answer.deviceId = "9-9-" + std::to_string(m_count);
    std::vector<uint8_t> sealed;
    // Odd counts are sealed with a random IV and even counts with a zero IV.
    const PayloadForm form = (m_count & 1) != 0 ? PayloadForm::RandomIv : PayloadForm::ZeroIv;
    if (!SealPayload(BuildDiscoverAnswer(answer), kBroadcastKeyText, form, sealed)) sealed.clear();
    const std::vector<uint8_t> payload = BuildMessage(kIdDiscoverAck, kEncodingEncrypted, sealed);
    return BuildUdpFrame(source, m_target, static_cast<uint16_t>(m_count), payload.data(), payload.size());
}

}  // namespace devsim
