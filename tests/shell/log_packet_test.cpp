/*
 * Checks the log datagram codec: EncodeLogPacket writes a 36-byte header followed by the text as
 * little-endian UTF-16 units with no terminator, and DecodeLogPacket reads it back or says in
 * reason why it refuses. The cases cover the round trip, a buffer too small, surrogate pairs at
 * the 511-unit cut, and input that is truncated, odd-sized or wrongly marked.
 */
#include "shell/log_packet.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LogPacketTest, EncodeDecodeRoundTripAndLimits) {
    uint8_t buffer[LOG_MAX_PACKET_BYTES];
    const size_t n = EncodeLogPacket(6, L"hello \u00fc", buffer, sizeof buffer);
    // Seven characters, each a single UTF-16 unit, add 7 × 2 = 14 bytes to the header.
    ASSERT_EQ(n, 36u + 14);
    LOG_PACKET_T packet;
    std::string reason;
    ASSERT_TRUE(DecodeLogPacket(buffer, n, packet, reason)) << reason;
    EXPECT_EQ(packet.level, 6);
    EXPECT_EQ(packet.tag, L"Fennick");
    EXPECT_EQ(packet.text, L"hello \u00fc");
    // A 10-byte buffer cannot even hold the 36-byte header, so the encoder reports failure with 0.
    EXPECT_EQ(EncodeLogPacket(6, L"x", buffer, 10), 0u);  // never writes past the buffer
}

TEST(LogPacketTest, CharactersBeyondU0000FFFFTravelAsSurrogatePairs) {
    uint8_t buffer[LOG_MAX_PACKET_BYTES];
    const size_t n = EncodeLogPacket(6, L"\U0001F600!", buffer, sizeof buffer);
    ASSERT_EQ(n, 36u + 6);
    // U+1F600 becomes the units D83D and DE00, each stored low byte first, and '!' ends with its
    // zero high byte.
    EXPECT_EQ(std::vector<uint8_t>(buffer + 36, buffer + n), (std::vector<uint8_t>{0x3D, 0xD8, 0x00, 0xDE, '!', 0}));
    LOG_PACKET_T packet;
    std::string reason;
    ASSERT_TRUE(DecodeLogPacket(buffer, n, packet, reason)) << reason;
    EXPECT_EQ(packet.text, L"\U0001F600!");

    // The 511-unit cut never splits a pair: the pair that would straddle it is left out.
    const std::wstring line = std::wstring(510, L'x') + L"\U0001F600";
    const size_t cut = EncodeLogPacket(6, line, buffer, sizeof buffer);
    // 510 units of 'x' take 1020 bytes; adding both units of the pair would make 512 units, one
    // past the cut.
    EXPECT_EQ(cut, 36u + 2 * 510);
    ASSERT_TRUE(DecodeLogPacket(buffer, cut, packet, reason));
    EXPECT_EQ(packet.text, std::wstring(510, L'x'));
}

TEST(LogPacketTest, DecodeRejectsMalformedDatagrams) {
    uint8_t good[LOG_MAX_PACKET_BYTES];
    const size_t n = EncodeLogPacket(3, L"abc", good, sizeof good);
    LOG_PACKET_T packet;
    std::string reason;
    // 35 is one byte short of the header; n − 1 leaves an odd number of text bytes, which cannot
    // be whole UTF-16 units.
    EXPECT_FALSE(DecodeLogPacket(good, 35, packet, reason));
    EXPECT_NE(reason.find("too short"), std::string::npos);
    EXPECT_FALSE(DecodeLogPacket(good, n - 1, packet, reason));
    EXPECT_NE(reason.find("odd"), std::string::npos);
    good[0] = 0x00;
    EXPECT_FALSE(DecodeLogPacket(good, n, packet, reason));
    EXPECT_EQ(reason, "bad magic");
    EXPECT_FALSE(DecodeLogPacket(nullptr, 0, packet, reason));
}
