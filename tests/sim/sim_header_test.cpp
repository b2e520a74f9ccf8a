/*
 * Checks the ten-byte message header by fixed byte patterns. BuildMessage output is compared byte
 * for byte, and ReadHeader is fed hand-built headers. Input that is too short, null or has a
 * changed second byte is refused.
 */
#include "sim/sim_header.h"

#include <gtest/gtest.h>

using namespace devsim;

TEST(SimHeaderTest, BuiltHeadersMatchTheWireFormat) {
    const auto request = BuildMessage(kIdRequestConfig, kEncodingEncrypted, std::vector<uint8_t>(176, 0xAA));
    // 176 payload bytes plus ten header bytes; bytes 8 and 9 hold the payload length 0x00B0,
    // big-endian.
    ASSERT_EQ(request.size(), 186u);
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 10),
              (std::vector<uint8_t>{0xBC, 0xDE, 0x00, 0x00, 0x13, 0x10, 0x00, 0x0A, 0x00, 0xB0}));
    EXPECT_EQ(request[10], 0xAA);

    // The last argument lands in bytes 2 and 3, where ReadHeader reads the crc.
    const auto discover = BuildMessage(kIdDiscover, kEncodingEncrypted, std::vector<uint8_t>(0x1A0), 0x1234);
    EXPECT_EQ(std::vector<uint8_t>(discover.begin(), discover.begin() + 10),
              (std::vector<uint8_t>{0xBC, 0xDE, 0x12, 0x34, 0x20, 0x11, 0x00, 0x0A, 0x01, 0xA0}));
}

TEST(SimHeaderTest, ReadsIdEncodingLengthsAndCrc) {
    struct Case {
        uint8_t low, high;
        int id, encoding;
    };
    // The cases fit an id made of the low byte plus the high byte's three low bits, with the
    // encoding in its upper bits: 0x21 with 0x11 gives 0x121 = 289 and encoding 2, while 0x09
    // keeps 289 with encoding 1.
    for (const Case c :
         {Case{0x21, 0x11, 289, 2}, Case{0x21, 0x09, 289, 1}, Case{0x9C, 0x11, 412, 2}, Case{0xFF, 0x3F, 2047, 7}}) {
        const uint8_t bytes[] = {0xBC, 0xDE, 0xAB, 0xCD, c.low, c.high, 0x00, 0x0A, 0x01, 0x02};
        MessageHeader header;
        ASSERT_TRUE(ReadHeader(bytes, sizeof bytes, header));
        EXPECT_EQ(header.id, c.id);
        EXPECT_EQ(header.encoding, c.encoding);
        EXPECT_EQ(header.crc, 0xABCD);
        EXPECT_EQ(header.headerLength, 10);
        EXPECT_EQ(header.payloadLength, 0x0102);
    }
}

TEST(SimHeaderTest, RefusesShortInputAndMissingMagic) {
    const uint8_t good[] = {0xBC, 0xDE, 0, 0, 0x13, 0x10, 0, 10, 0, 0};
    const uint8_t wrongMagic[] = {0xBC, 0xDF, 0, 0, 0x13, 0x10, 0, 10, 0, 0};
    MessageHeader header;
    EXPECT_TRUE(ReadHeader(good, sizeof good, header));
    EXPECT_FALSE(ReadHeader(good, 9, header));
    EXPECT_FALSE(ReadHeader(wrongMagic, sizeof wrongMagic, header));
    EXPECT_FALSE(ReadHeader(nullptr, 0, header));
}
