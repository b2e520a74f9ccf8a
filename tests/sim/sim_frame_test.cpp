/*
 * Checks the Ethernet/IPv4/UDP frame builder and parser and the address text helpers.
 * BuildUdpFrame output is inspected byte by byte and parsed back with ParseUdpFrame. Where tshark
 * is installed, the output is also written to a pcap file so its lengths and checksums are checked
 * independently. The parser cases start from one sound frame and alter single fields, recomputing
 * the IPv4 header checksum when the alteration itself is what must be caught.
 */
#include "sim/sim_frame.h"

#include <array>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pcap/pcap.h>

using namespace devsim;

namespace {

// Each endpoint is a MAC address, an IPv4 address held with its first octet in the high byte, and
// a UDP port.
const Endpoint kDevice{{0x02, 0x5E, 0x0A, 0x00, 0x00, 0x01}, 0xC0000214, 8500};  // 192.0.2.20
const Endpoint kTool{{0x02, 0x00, 0x00, 0x00, 0x77, 0x01}, 0xC0000201, 8505};    // 192.0.2.1

// A deterministic, non-constant payload, so a shifted or misplaced byte shows up in comparisons.
std::vector<uint8_t> Payload(size_t length) {
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    return payload;
}

// Reads a big-endian 16-bit field, the byte order of network headers.
uint16_t Be16(const std::vector<uint8_t>& frame, size_t offset) {
    return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
}

// Runs a shell command and returns what it prints.
std::string RunCommand(const std::string& command) {
    std::string out;
    // popen runs the command through the shell, so "command -v" works. The output is empty if the
    // command cannot start.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace

TEST(SimFrameTest, BuiltFrameHasTheExpectedLayoutAndParsesBack) {
    const auto payload = Payload(250);
    const auto frame = BuildUdpFrame(kDevice, kTool, 0x1234, payload.data(), payload.size());
    // 14-byte Ethernet header + 20-byte IPv4 header + 8-byte UDP header + 250 payload bytes = 292.
    ASSERT_EQ(frame.size(), 292u);
    // An Ethernet header holds the destination MAC first, then the source.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 6),
              std::vector<uint8_t>(kTool.mac.begin(), kTool.mac.end()));
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 6, frame.begin() + 12),
              std::vector<uint8_t>(kDevice.mac.begin(), kDevice.mac.end()));
    EXPECT_EQ(Be16(frame, 12), 0x0800);
    // 0x45 means version 4 and a header length of 5 words (20 bytes).
    EXPECT_EQ(frame[14], 0x45);
    EXPECT_EQ(Be16(frame, 16), 278);  // IPv4 total length
    // The identification field carries the third argument of BuildUdpFrame.
    EXPECT_EQ(Be16(frame, 18), 0x1234);
    // TTL 64, then protocol 17, which is UDP.
    EXPECT_EQ(frame[22], 64);
    EXPECT_EQ(frame[23], 17);
    EXPECT_EQ(Be16(frame, 34), 8500);
    EXPECT_EQ(Be16(frame, 36), 8505);
    // 8-byte UDP header plus the 250 payload bytes.
    EXPECT_EQ(Be16(frame, 38), 258);  // UDP length

    Datagram datagram;
    ASSERT_TRUE(ParseUdpFrame(frame.data(), frame.size(), datagram));
    EXPECT_EQ(datagram.source.mac, kDevice.mac);
    EXPECT_EQ(datagram.destination.mac, kTool.mac);
    EXPECT_EQ(datagram.source.ip, kDevice.ip);
    EXPECT_EQ(datagram.destination.ip, kTool.ip);
    EXPECT_EQ(datagram.source.port, 8500);
    EXPECT_EQ(datagram.destination.port, 8505);
    // The datagram length counts only the UDP payload.
    ASSERT_EQ(datagram.length, 250u);
    EXPECT_EQ(std::vector<uint8_t>(datagram.payload, datagram.payload + 250), payload);
}

// An independent decoder checks the checksums and lengths of our frames.
TEST(SimFrameTest, TsharkVerifiesChecksumsOfBuiltFrames) {
    // The test is skipped rather than failed where tshark is missing.
    if (RunCommand("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed";
    char path[] = "/tmp/fennick-sim-frames-XXXXXX";
    // mkstemp creates the file under a unique name. Only the name is needed, so the descriptor is
    // closed at once and the dumper reopens the path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // A dead handle supplies the Ethernet link type and snapshot length for writing without
    // capturing.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path);
    ASSERT_NE(dumper, nullptr);
    // Payloads of 0, 1 (odd, so the UDP checksum needs a pad byte), 250 and 1471 bytes, the last
    // making a 1513-byte frame.
    for (size_t length : {size_t{0}, size_t{1}, size_t{250}, size_t{1471}}) {
        const auto payload = Payload(length);
        // The IP identification is set to the payload length, so each frame differs.
        const auto frame = BuildUdpFrame(kDevice, kTool, static_cast<uint16_t>(length), payload.data(), length);
        pcap_pkthdr header{};
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    // tshark prints IP total length, UDP length and both checksum statuses, tab-separated, one
    // line per frame.
    const std::string out =
        RunCommand(std::string("tshark -r ") + path +
                   " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields"
                   " -e ip.len -e udp.length -e ip.checksum.status -e udp.checksum.status 2>/dev/null");
    unlink(path);
    // 1 is "Good" for both checksum status fields.
    EXPECT_EQ(out, "28\t8\t1\t1\n29\t9\t1\t1\n278\t258\t1\t1\n1499\t1479\t1\t1\n");
}

TEST(SimFrameTest, ParserRefusesDamagedFramesAndAcceptsUnusualSoundOnes) {
    const auto payload = Payload(40);
    const auto good = BuildUdpFrame(kTool, kDevice, 7, payload.data(), payload.size());
    Datagram datagram;
    ASSERT_TRUE(ParseUdpFrame(good.data(), good.size(), datagram));

    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        bool accepted;
    };
    // `fix` recomputes the IPv4 checksum and drops the UDP one, so the change
    // itself is what the parser must notice.
    auto with = [&](auto change, bool fix = true) {
        auto frame = good;
        change(frame);
        if (fix) {
            // Bytes 40–41 hold the UDP checksum. Zero means no checksum, which UDP over IPv4
            // allows.
            frame[40] = frame[41] = 0;
            // The IPv4 header checksum at bytes 24–25 must be zero while the 20 header bytes from
            // offset 14 are summed.
            frame[24] = frame[25] = 0;
            const uint16_t sum = ChecksumFinish(ChecksumAdd(0, frame.data() + 14, 20));
            frame[24] = static_cast<uint8_t>(sum >> 8);
            frame[25] = static_cast<uint8_t>(sum);
        }
        return frame;
    };
    // Offsets used: 12–13 EtherType, 14 version and header length, 16–17 IP total length, 20–21
    // flags and fragment offset, 23 protocol, 24–25 IP checksum, 38–39 UDP length, 40–41 UDP
    // checksum. The UDP header ends at 42, so a 40-byte frame cuts it short. Trailing padding is
    // accepted because the IP total length bounds the datagram.
    const std::vector<Case> cases = {
        {"truncated in the UDP header", std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
        {"truncated payload", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"not IPv4", with([](auto& f) {
             // 0x86DD is the IPv6 EtherType.
             f[12] = 0x86;
             f[13] = 0xDD;
         }),
         false},
        {"IP version 6 in the header", with([](auto& f) { f[14] = 0x65; }), false},
        {"IP header length below 20", with([](auto& f) { f[14] = 0x44; }), false},
        {"not UDP", with([](auto& f) { f[23] = 6; }), false},
        {"more fragments", with([](auto& f) { f[20] = 0x20; }), false},
        {"fragment offset", with([](auto& f) { f[21] = 0x08; }), false},
        {"IP total length beyond the frame", with([](auto& f) { f[17] += 2; }), false},
        {"UDP length beyond IP", with([](auto& f) { f[39] += 2; }), false},
        {"UDP length below 8", with([](auto& f) {
             // A UDP length of 7 is shorter than the UDP header itself.
             f[38] = 0;
             f[39] = 7;
         }),
         false},
        {"IP checksum wrong", with([](auto& f) { f[24] ^= 1; }, false), false},
        {"UDP checksum wrong", with([](auto& f) { f[41] ^= 1; }, false), false},
        {"payload changed", with([](auto& f) { f[50] ^= 0x40; }, false), false},
        {"no UDP checksum", with([](auto&) {}), true},
        {"don't-fragment flag", with([](auto& f) { f[20] = 0x40; }), true},
        {"Ethernet padding behind", with([](auto& f) { f.insert(f.end(), 6, 0); }, false), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUdpFrame(c.frame.data(), c.frame.size(), datagram), c.accepted) << c.what;
    }
    // A null pointer with zero length is refused.
    EXPECT_FALSE(ParseUdpFrame(nullptr, 0, datagram));
}

TEST(SimFrameTest, ParserHonoursIpOptions) {
    const auto payload = Payload(12);
    auto frame = BuildUdpFrame(kTool, kDevice, 7, payload.data(), payload.size());
    // Insert a 4-byte options field (NOP NOP NOP END) and fix lengths and the checksum.
    frame.insert(frame.begin() + 34, {1, 1, 1, 0});
    // A header length of 6 words is 24 bytes, so the parser must use it to find the UDP header at
    // offset 38.
    frame[14] = 0x46;
    const uint16_t total = static_cast<uint16_t>(Be16(frame, 16) + 4);
    frame[16] = static_cast<uint8_t>(total >> 8);
    frame[17] = static_cast<uint8_t>(total);
    frame[24] = frame[25] = 0;
    // The IP checksum now covers all 24 header bytes. The UDP checksum stays valid because its
    // pseudo-header does not include IP options.
    const uint16_t sum = ChecksumFinish(ChecksumAdd(0, frame.data() + 14, 24));
    frame[24] = static_cast<uint8_t>(sum >> 8);
    frame[25] = static_cast<uint8_t>(sum);
    Datagram datagram;
    ASSERT_TRUE(ParseUdpFrame(frame.data(), frame.size(), datagram));
    EXPECT_EQ(datagram.destination.port, 8500);
    ASSERT_EQ(datagram.length, 12u);
    EXPECT_EQ(datagram.payload[0], payload[0]);
}

TEST(SimFrameTest, AddressTexts) {
    struct Case {
        const char* text;
        bool valid;
        const char* canonical;
    };
    // Leading zeros are read as decimal and dropped ("010" gives 10), so "0192" parses as 192,
    // while "01922" is refused. Also refused: three parts, an octet of 256, an empty part, a
    // trailing dot or letter, a leading space, and the empty string.
    for (const Case c : {Case{"192.0.2.7", true, "192.0.2.7"}, Case{"010.1.1.1", true, "10.1.1.1"},
                         Case{"0192.168.1.1", true, "192.168.1.1"}, Case{"255.255.255.255", true, "255.255.255.255"},
                         Case{"1.2.3", false, ""}, Case{"1.2.3.256", false, ""}, Case{"1.2.3.4.", false, ""},
                         Case{"1..2.3", false, ""}, Case{"01922.1.1.1", false, ""}, Case{"192.168.1.1a", false, ""},
                         Case{" 1.2.3.4", false, ""}, Case{"", false, ""}}) {
        uint32_t address = 0;
        ASSERT_EQ(ParseIpv4(c.text, address), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(Ipv4Text(address), c.canonical);
        }
    }

    MacAddress mac{};
    // Colon, bare and dash forms all parse. MacHex prints twelve upper-case digits, and
    // MacColonLower prints lower case with colons.
    ASSERT_TRUE(ParseMac("02:5e:0a:00:00:01", mac));
    EXPECT_EQ(MacHex(mac), "025E0A000001");
    EXPECT_EQ(MacColonLower(mac), "02:5e:0a:00:00:01");
    ASSERT_TRUE(ParseMac("025E0A000001", mac));
    ASSERT_TRUE(ParseMac("02-5E-0A-00-00-01", mac));
    // Refused: eleven or thirteen digits, a non-hex digit, and a stray leading or trailing colon.
    for (const char* bad : {"025E0A00000", "025E0A0000011", "02:5E:0A:00:00:0G", "02:5E:0A:00:00:01:", ":025E0A000001"})
        EXPECT_FALSE(ParseMac(bad, mac)) << bad;
}
