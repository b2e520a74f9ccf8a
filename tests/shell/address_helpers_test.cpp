#include "shell/address_helpers.h"

#include <gtest/gtest.h>

#include "shell/text_helpers.h"

TEST(AddressHelpersTest, IpToTextWritesMostSignificantByteFirst) {
    EXPECT_EQ(IpToText((192u << 24) | (168u << 16) | (1u << 8) | 10u), L"192.168.1.10");
    EXPECT_EQ(IpToText(0), L"0.0.0.0");
    EXPECT_EQ(IpToText(0xFFFFFFFFu), L"255.255.255.255");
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

TEST(AddressHelpersTest, ParseMacTextTakesTwelveDigitsBareOrWithOneKindOfSeparator) {
    struct Case {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"001A2B3C4D5E", true},
        {L"00:1a:2b:3c:4d:5e", true},
        {L"00-1A-2B-3C-4D-5E", true},
        {L"00:1A-2B:3C:4D:5E", false},
        {L"001A2B3C4D5", false},
        {L"001A2B3C4D5E0", false},
        {L"001A2B3C4D5G", false},
        {L"00:1A:2B:3C:4D5E:", false},
        {L"00.1A.2B.3C.4D.5E", false},
        {L"", false},
        {L"\u00ff\u00fe\u00fd", false},
        {L"0x1A2B3C4D5E", false},
        {L"\uff10\uff10\uff11\uff21\uff12\uff22\uff13\uff23\uff14\uff24\uff15\uff25", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseMacText(c.text).has_value(), c.valid) << c.text;
    const auto mac = ParseMacText(L"00-1a-2B-3c-4D-ff");
    ASSERT_TRUE(mac);
    EXPECT_EQ(*mac, (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}));
    EXPECT_EQ(NormalizeMac(L"00:1a:2b:3c:4d:5e"), L"001A2B3C4D5E");
    EXPECT_EQ(NormalizeMac(L"00-1A-2B-3C-4D-5E"), L"001A2B3C4D5E");
}

// One rule for every address text: ParseIpv4 reads it, IsValidIp says yes
// exactly when it does. A leading zero is refused, not read (some devices
// take it for octal); so is anything after a NUL.
TEST(AddressHelpersTest, OneAddressRuleForEveryText) {
    using namespace std::string_literals;
    struct Case {
        std::wstring text;
        std::optional<uint32_t> address;
    } cases[] = {
        {L"192.0.2.10", 0xC000020Au},
        {L"0.0.0.0", 0u},
        {L"255.255.255.255", 0xFFFFFFFFu},
        {L"10.0.0.1", 0x0A000001u},
        {L"192.168.1.100", 0xC0A80164u},
        {L"010.0.0.1", std::nullopt},
        {L"192.0.2.0100", std::nullopt},
        {L"1.02.3.4", std::nullopt},
        {L"1.2.3.00", std::nullopt},
        {L"1.02.3.0004", std::nullopt},
        {L"256.0.0.1", std::nullopt},
        {L"1.2.3.999", std::nullopt},
        {L"1.2.3", std::nullopt},
        {L"1.2.3.", std::nullopt},
        {L"1.2.3.4.5", std::nullopt},
        {L"1.2.3.4 ", std::nullopt},
        {L" 1.2.3.4", std::nullopt},
        {L"1..2.3", std::nullopt},
        {L".1.2.3", std::nullopt},
        {L"a.b.c.d", std::nullopt},
        {L"", std::nullopt},
        {L"1.2.3.-4", std::nullopt},
        {L"1.2.3.4\n", std::nullopt},
        {L"99999999999.1.1.1", std::nullopt},
        {L"\u0661.2.3.4", std::nullopt},
        {L"192.0.2.1\0"s + L"7", std::nullopt},
        {L"192.0.2.1\0"s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIpv4(c.text), c.address) << WideToUtf8String(c.text);
        if (c.text.find(L'\0') == std::wstring::npos) {
            EXPECT_EQ(IsValidIp(c.text.c_str()), c.address.has_value()) << WideToUtf8String(c.text);
        }
    }
    EXPECT_FALSE(IsValidIp(nullptr));
}
