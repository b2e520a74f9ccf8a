#include "shell/address_helpers.h"

#include <gtest/gtest.h>

TEST(AddressHelpersTest, IpToTextWritesMostSignificantByteFirst) {
    EXPECT_EQ(IpToText((192u << 24) | (168u << 16) | (1u << 8) | 10u), L"192.168.1.10");
    EXPECT_EQ(IpToText(0), L"0.0.0.0");
    EXPECT_EQ(IpToText(0xFFFFFFFFu), L"255.255.255.255");
}

TEST(AddressHelpersTest, IsValidIpTable) {
    struct Case {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"192.168.1.10", true},       {L"010.0.0.1", true},  {L"0.0.0.0", true},    {L"1.02.3.0004", true},
        {L"256.1.1.1", false},         {L"1.2.3", false},     {L"1.2.3.4.5", false}, {L"1.2.3.", false},
        {L"1.2.3.256", false},         {L"1.2.3.999", false}, {L"", false},          {L"1.2.3.00004", false},
        {L"1.2.3.4 ", false},          {L"a.b.c.d", false},   {L".1.2.3", false},    {L"1..2.3", false},
        {L"99999999999.1.1.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIp(c.text), c.valid) << c.text;
    EXPECT_FALSE(IsValidIp(nullptr));
}

TEST(AddressHelpersTest, MacTextToBytesReadsFixedPairs) {
    struct Case {
        const char* text;
        uint8_t bytes[6];
    } cases[] = {
        {"001A2B3C4D5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"001a2b3c4d5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"", {0, 0, 0, 0, 0, 0}},
        // Separators are not skipped: "00", ":1", "A:", "2B", ":3", "C:".
        {"00:1A:2B:3C:4D:5E", {0x00, 0x00, 0x0A, 0x2B, 0x00, 0x0C}},
        {"0011", {0x00, 0x11, 0, 0, 0, 0}},
        {"G1ZZ0F", {0x00, 0x00, 0x0F, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        char buffer[20] = {};
        snprintf(buffer, sizeof buffer, "%s", c.text);
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(MacTextToBytes(buffer, mac), 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], c.bytes[i]) << c.text << " byte " << i;
    }
    uint8_t mac[6];
    EXPECT_EQ(MacTextToBytes(nullptr, mac), -1);
}
