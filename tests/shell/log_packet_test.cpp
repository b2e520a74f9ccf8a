#include "shell/log_packet.h"

#include <gtest/gtest.h>

TEST(LogPacketTest, EncodeDecodeRoundTripAndLimits) {
    uint8_t buffer[LOG_MAX_PACKET_BYTES];
    const size_t n = EncodeLogPacket(6, L"hello \u00fc", buffer, sizeof buffer);
    ASSERT_EQ(n, 36u + 14);
    LOG_PACKET_T packet;
    std::string reason;
    ASSERT_TRUE(DecodeLogPacket(buffer, n, packet, reason)) << reason;
    EXPECT_EQ(packet.level, 6);
    EXPECT_EQ(packet.tag, L"Fennick");
    EXPECT_EQ(packet.text, L"hello \u00fc");
    EXPECT_EQ(EncodeLogPacket(6, L"x", buffer, 10), 0u);  // never writes past the buffer
}

TEST(LogPacketTest, DecodeRejectsMalformedDatagrams) {
    uint8_t good[LOG_MAX_PACKET_BYTES];
    const size_t n = EncodeLogPacket(3, L"abc", good, sizeof good);
    LOG_PACKET_T packet;
    std::string reason;
    EXPECT_FALSE(DecodeLogPacket(good, 35, packet, reason));
    EXPECT_NE(reason.find("too short"), std::string::npos);
    EXPECT_FALSE(DecodeLogPacket(good, n - 1, packet, reason));
    EXPECT_NE(reason.find("odd"), std::string::npos);
    good[0] = 0x00;
    EXPECT_FALSE(DecodeLogPacket(good, n, packet, reason));
    EXPECT_EQ(reason, "bad magic");
    EXPECT_FALSE(DecodeLogPacket(nullptr, 0, packet, reason));
}
