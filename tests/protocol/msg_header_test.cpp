/*
 * Checks the fixed-size message header: packing and unpacking of the id word, which holds an
 * 11-bit message id below an encoding value, and the byte layout WriteMsgHeader and ReadMsgHeader
 * use, including refusal of short or null buffers.
 */
#include "protocol/msg_header.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "protocol/msg_packet.h"

namespace {

TEST(MsgHeaderTest, IdWordCarriesIdAndEncoding) {
    struct Case {
        uint16_t idWord;
        int id;
        int encoding;
    } cases[] = {
        {0x1121, MSG_DISCOVER_ACK, 2},   {0x0921, MSG_DISCOVER_ACK, 1},     {0x1120, MSG_DISCOVER, 2},
        {0x1013, MSG_REQUEST_CONFIG, 2}, {0x119C, MSG_AUTHENTICATE_ACK, 2}, {0x3FFF, 0x7FF, 7},
    };
    // For example, 0x1121 gives id 0x1121 & 0x7FF = 0x121 and encoding 0x1121 >> 11 = 2; 0x0921
    // has the same id with encoding 1; 0x3FFF gives the largest id, 0x7FF, and encoding 7.
    for (const auto& c : cases) {
        EXPECT_EQ(MsgIdOf(c.idWord), c.id) << std::hex << c.idWord;
        EXPECT_EQ(EncodingOf(c.idWord), c.encoding) << std::hex << c.idWord;
    }
    EXPECT_EQ(MakeIdWord(MSG_DISCOVER, MSG_ENCODING_ENCRYPTED), 0x1120);
    EXPECT_EQ(MakeIdWord(MSG_DISCOVER_ACK, MSG_ENCODING_PLAIN), 0x0921);
    // Ids are 11 bits; anything above is masked off, never spills into the encoding.
    EXPECT_EQ(MakeIdWord(0x800 | MSG_UPDATE_CONFIG, MSG_ENCODING_ENCRYPTED), 0x1004);
}

TEST(MsgHeaderTest, WritesAndReadsWireBytes) {
    // Fields in order: two magic bytes, CRC, id word, header length 10 and payload length 176.
    const MSG_HEADER_T header{MSG_MAGIC_1, MSG_MAGIC_2, 0xA1B2, 0x1013, 10, 176};
    std::array<uint8_t, 12> bytes{};
    bytes.fill(0xEE);
    ASSERT_TRUE(WriteMsgHeader(header, bytes.data(), bytes.size()));
    // CRC, header length and payload length are written high byte first and the id word low byte
    // first (0x1013 as 13 10); the two bytes after the tenth keep their 0xEE.
    const std::array<uint8_t, 12> expected = {0xBC, 0xDE, 0xA1, 0xB2, 0x13, 0x10, 0x00, 0x0A, 0x00, 0xB0, 0xEE, 0xEE};
    EXPECT_EQ(bytes, expected);

    MSG_HEADER_T read{};
    // Ten bytes are enough to read a header.
    ASSERT_TRUE(ReadMsgHeader(bytes.data(), 10, read));
    EXPECT_EQ(read.byMagic1, 0xBC);
    EXPECT_EQ(read.byMagic2, 0xDE);
    EXPECT_EQ(read.nCrc, 0xA1B2);
    EXPECT_EQ(read.nIdWord, 0x1013);
    EXPECT_EQ(read.nHeaderLen, 10);
    EXPECT_EQ(read.nPayloadLen, 176);
    EXPECT_TRUE(HasMsgMagic(bytes.data(), bytes.size()));
}

TEST(MsgHeaderTest, ShortBuffersAreRefusedUntouched) {
    std::array<uint8_t, 9> bytes{};
    bytes.fill(0x55);
    const MSG_HEADER_T header{MSG_MAGIC_1, MSG_MAGIC_2, 0, 0x1120, 10, 16};
    // Nine bytes are one too few, and nothing is written.
    EXPECT_FALSE(WriteMsgHeader(header, bytes.data(), bytes.size()));
    for (uint8_t b : bytes) EXPECT_EQ(b, 0x55);
    EXPECT_FALSE(WriteMsgHeader(header, nullptr, 10));

    // Prefilled so the unchanged nPayloadLen shows that a failed read leaves the structure alone.
    MSG_HEADER_T read{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(ReadMsgHeader(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.nPayloadLen, 6);
    EXPECT_FALSE(ReadMsgHeader(nullptr, 10, read));
    // The second byte differs from MSG_MAGIC_2; with a length of 1 there is not enough to check.
    const uint8_t notOurs[] = {0xBC, 0xDF};
    EXPECT_FALSE(HasMsgMagic(notOurs, sizeof notOurs));
    EXPECT_FALSE(HasMsgMagic(notOurs, 1));
}

}  // namespace
