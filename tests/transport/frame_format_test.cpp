/*
 * Tests building and reading Ethernet/IPv4/UDP frames. BuildUdpFrame wraps a message in 42 bytes
 * of headers with both checksums filled in. It refuses messages over FRAME_MAX_MESSAGE, negative
 * lengths and output buffers that are too small. ReadUdpFrame turns a captured frame into a
 * MSG_PACKET_T filled from its source. It refuses frames too short for the headers, frames whose
 * message is too long, and frames cut short by capture. Build and SampleAddress give every test
 * the same addressing and a message whose bytes follow i * 7 + 3.
 */
#include "transport/frame_format.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_packet.h"

namespace {

// Reads a big-endian 16-bit field at the given offset.
uint16_t At16(const std::vector<uint8_t>& frame, size_t offset) {
    return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
}

FRAME_ADDRESS_T SampleAddress() {
    FRAME_ADDRESS_T address{};
    const uint8_t dst[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};
    const uint8_t src[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01};
    memcpy(address.dstMac, dst, 6);
    memcpy(address.srcMac, src, 6);
    const uint8_t srcIp[4] = {192, 0, 2, 1};
    const uint8_t dstIp[4] = {238, 8, 8, 1};
    memcpy(address.srcIp, srcIp, 4);
    memcpy(address.dstIp, dstIp, 4);
    address.srcPort = 8505;
    address.dstPort = 8500;
    return address;
}

std::vector<uint8_t> Build(int n, uint16_t identification = 29181) {
    std::vector<uint8_t> message(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) message[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    // The buffer has spare room past the largest frame, so the returned length, not the buffer
    // size, sets the result; a refused build yields an empty vector.
    std::vector<uint8_t> frame(FRAME_MAX_BYTES + 16);
    const int length = BuildUdpFrame(SampleAddress(), identification, message.data(), n, frame.data(), frame.size());
    frame.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return frame;
}

TEST(FrameFormatTest, MessageOf250BytesBecomesFrameOf292WithHeadersAsOnTheWire) {
    const std::vector<uint8_t> frame = Build(250, 0x71FD);
    // 250 + 14 Ethernet + 20 IPv4 + 8 UDP = 292, so the IPv4 total length is 292 - 14 = 278 and
    // the UDP length is 250 + 8 = 258.
    ASSERT_EQ(frame.size(), 292u);
    const std::vector<uint8_t> ethernet = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01, 0x02,
                                           0xFE, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 14), ethernet);
    // 0x45 means version 4 with a 20-byte header; the checks below expect zero flags and offset,
    // TTL 64 and protocol 17.
    EXPECT_EQ(frame[14], 0x45);
    EXPECT_EQ(frame[15], 0x00);
    EXPECT_EQ(At16(frame, 16), 278);     // IPv4 total length
    EXPECT_EQ(At16(frame, 18), 0x71FD);  // identification, big-endian
    EXPECT_EQ(At16(frame, 20), 0);
    EXPECT_EQ(frame[22], 64);
    EXPECT_EQ(frame[23], 17);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 26, frame.begin() + 34),
              (std::vector<uint8_t>{192, 0, 2, 1, 238, 8, 8, 1}));
    EXPECT_EQ(At16(frame, 34), 8505);
    EXPECT_EQ(At16(frame, 36), 8500);
    EXPECT_EQ(At16(frame, 38), 258);  // UDP length
    for (int i = 0; i < 250; ++i) ASSERT_EQ(frame[42 + static_cast<size_t>(i)], static_cast<uint8_t>(i * 7 + 3));
}

TEST(FrameFormatTest, BothChecksumsVerifyAndChangeWithTheContent) {
    for (int n : {0, 1, 10, 249, 250, 2048}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> frame = Build(n);
        ASSERT_EQ(frame.size(), static_cast<size_t>(n) + 42);
        // A header with its checksum in place sums to 0xFFFF, so the check gives 0.
        EXPECT_EQ(InternetChecksum(frame.data() + 14, 20), 0);
        // The UDP checksum covers a pseudo header of both addresses, a zero byte, protocol 17 and
        // the UDP length copied from bytes 38 and 39; summed with the UDP header and message, it
        // finishes to 0 when correct.
        uint8_t pseudo[12] = {192, 0, 2, 1, 238, 8, 8, 1, 0, 17, 0, 0};
        pseudo[10] = frame[38];
        pseudo[11] = frame[39];
        const uint32_t sum = ChecksumAdd(ChecksumAdd(0, pseudo, 12), frame.data() + 34, static_cast<size_t>(n) + 8);
        EXPECT_EQ(ChecksumFinish(sum), 0);
        EXPECT_NE(At16(frame, 40), 0);  // zero would mean "no checksum"
    }
    // The identification sits inside the IPv4 header, so changing it must change the header
    // checksum at offset 24.
    EXPECT_NE(At16(Build(250, 1), 24), At16(Build(250, 2), 24));
}

TEST(FrameFormatTest, ChecksumMatchesPublishedExample) {
    // RFC 1071, section 3: the bytes 00 01 f2 03 f4 f5 f6 f7 sum to 0xDDF2.
    const uint8_t data[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(InternetChecksum(data, sizeof data), static_cast<uint16_t>(~0xDDF2));
    // An odd byte counts as the high half of a final word.
    const uint8_t odd[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(InternetChecksum(odd, sizeof odd), static_cast<uint16_t>(~(0x1234 + 0x5600)));
}

TEST(FrameFormatTest, RefusesMessagesThatDoNotFitAndSmallBuffers) {
    uint8_t message[FRAME_MAX_MESSAGE + 1] = {};
    std::vector<uint8_t> out(FRAME_MAX_BYTES + 64);
    // One byte over FRAME_MAX_MESSAGE and a negative length are both refused with -1.
    EXPECT_EQ(BuildUdpFrame(SampleAddress(), 1, message, FRAME_MAX_MESSAGE + 1, out.data(), out.size()), -1);
    EXPECT_EQ(BuildUdpFrame(SampleAddress(), 1, message, -1, out.data(), out.size()), -1);
    // A 100-byte message needs exactly 100 + 42 = 142 bytes, so 141 is refused.
    EXPECT_EQ(BuildUdpFrame(SampleAddress(), 1, message, 100, out.data(), 141), -1);
    EXPECT_EQ(BuildUdpFrame(SampleAddress(), 1, message, 100, out.data(), 142), 142);
}

TEST(FrameFormatTest, CapturedFrameFillsRecordFromSource) {
    std::vector<uint8_t> frame = Build(250);
    // The first two message bytes are set to 0xBC 0xDE, and HasMessageMagic must then report true.
    frame[42] = 0xBC;
    frame[43] = 0xDE;
    MSG_PACKET_T packet{};
    ASSERT_EQ(ReadUdpFrame(frame.data(), frame.size(), frame.size(), packet), FrameReadResult::Ok);
    EXPECT_STREQ(packet.szPeerIP, L"192.0.2.1");
    EXPECT_EQ(packet.nPeerPort, 8505);
    EXPECT_EQ(packet.nMsgLen, 250);
    const uint8_t mac[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(memcmp(packet.byPeerMac, mac, 6), 0);
    EXPECT_EQ(memcmp(packet.byMsg, frame.data() + 42, 250), 0);
    EXPECT_TRUE(HasMessageMagic(packet));
}

TEST(FrameFormatTest, FrameLengthsAtTheEdgesAreReadOrRefused) {
    struct Case {
        size_t wire;
        size_t captured;
        FrameReadResult expected;
        int msgLen;
    };
    // 42 bytes is an empty message and still Ok, and 4160 message bytes is the largest accepted; a
    // frame captured shorter than its wire length is refused as TooLong rather than read in part.
    const Case cases[] = {
        {41, 41, FrameReadResult::TooShort, 0},
        {42, 42, FrameReadResult::Ok, 0},
        {42 + 4160, 42 + 4160, FrameReadResult::Ok, 4160},
        {42 + 4161, 42 + 4161, FrameReadResult::TooLong, 0},
        {42 + 5000, 42 + 4160, FrameReadResult::TooLong, 0},  // cut by the snapshot length
        {300, 100, FrameReadResult::TooLong, 0},              // never handed on in part
    };
    std::vector<uint8_t> frame(6000, 0xBC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        MSG_PACKET_T packet{};
        EXPECT_EQ(ReadUdpFrame(frame.data(), c.captured, c.wire, packet), c.expected);
        // nMsgLen stays 0 in every refused case, so nothing is handed on from a refused frame.
        EXPECT_EQ(packet.nMsgLen, c.msgLen);
    }
    MSG_PACKET_T empty{};
    ASSERT_EQ(ReadUdpFrame(frame.data(), 42, 42, empty), FrameReadResult::Ok);
    // An empty message has no bytes that could match the magic.
    EXPECT_FALSE(HasMessageMagic(empty));
}

}  // namespace
