#include "transport/arp_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint8_t TOOL_MAC[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01};

}  // namespace

TEST(ArpFrameTest, ProbeIsABroadcastRequestFromAddressZero) {
    // Four spare bytes prefilled with 0xAA reveal any write past the 60-byte frame.
    uint8_t frame[ETH_MIN_FRAME_BYTES + 4];
    memset(frame, 0xAA, sizeof frame);
    ASSERT_EQ(BuildArpProbe(TOOL_MAC, 0xC6336407 /* 198.51.100.7 */, frame, sizeof frame), 60);
    const std::vector<uint8_t> expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFE, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,  // Ethernet
        0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01,                                      // Ethernet/IPv4, request
        0x02, 0xFE, 0x00, 0x00, 0x00, 0x01, 0,    0,    0,    0,                             // sender: our MAC, 0.0.0.0
        0,    0,    0,    0,    0,    0,    198,  51,   100,  7};  // target: unknown MAC, the address
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 42), expected);
    // Bytes 42 to 59 pad the frame to the 60-byte Ethernet minimum and must all be zero.
    EXPECT_EQ(std::vector<uint8_t>(frame + 42, frame + 60), std::vector<uint8_t>(18, 0));  // padding
    EXPECT_EQ(frame[60], 0xAA);  // nothing written past the frame
    // A 59-byte buffer cannot hold the padded frame, so the builder returns -1.
    EXPECT_EQ(BuildArpProbe(TOOL_MAC, 1, frame, 59), -1);

    ARP_PACKET_T read;
    ASSERT_TRUE(ReadArpFrame(frame, 60, read));
    EXPECT_EQ(read.op, ARP_OP_REQUEST);
    EXPECT_EQ(read.senderIp, 0u);
    EXPECT_EQ(read.targetIp, 0xC6336407u);
    EXPECT_EQ(memcmp(read.senderMac, TOOL_MAC, 6), 0);
}

TEST(ArpFrameTest, ReadsRepliesAndRefusesOtherFrames) {
    // A reply from 198.51.100.7 at 02:fe:00:00:00:02 to the prober, unpadded (42 bytes, as captured on the sender).
    std::vector<uint8_t> reply = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01, 0x02, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                                  0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x02, 0x02, 0xFE, 0x00, 0x00, 0x00, 0x02,
                                  198,  51,   100,  7,    0x02, 0xFE, 0x00, 0x00, 0x00, 0x01, 0,    0,    0,    0};
    ARP_PACKET_T arp;
    ASSERT_TRUE(ReadArpFrame(reply.data(), reply.size(), arp));
    EXPECT_EQ(arp.op, ARP_OP_REPLY);
    EXPECT_EQ(arp.senderIp, 0xC6336407u);
    EXPECT_EQ(arp.senderMac[5], 0x02);
    EXPECT_EQ(arp.targetIp, 0u);

    // Anything shorter than 42 bytes cannot hold the whole ARP body, while 42 bytes are enough
    // without padding.
    EXPECT_FALSE(ReadArpFrame(reply.data(), 41, arp));  // truncated
    EXPECT_FALSE(ReadArpFrame(nullptr, 42, arp));
    struct Bad {
        size_t offset;
        uint8_t value;
    } bad[] = {{12, 0x86}, {13, 0x00}, {15, 0x06},
               {16, 0x86}, {18, 8},    {19, 16}};  // EtherTypes, hardware, protocol, lengths
    for (const Bad& b : bad) {
        std::vector<uint8_t> frame = reply;
        frame[b.offset] = b.value;
        EXPECT_FALSE(ReadArpFrame(frame.data(), frame.size(), arp)) << b.offset;
    }
}
