#include "shell/address_helpers.h"

#include <gtest/gtest.h>

#include "shell/text_helpers.h"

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

// A MAC text as key and as shown: the program's one spelling for a MAC
// address; any other text keeps its identity (as key) or its text (as shown).
TEST(AddressHelpersTest, MacTextsAsKeyAndAsShown) {
    struct Case {
        const wchar_t* text;
        const wchar_t* key;
        const wchar_t* shown;
    } cases[] = {
        {L"00:1a:2b:3c:4d:5e", L"001A2B3C4D5E", L"001A2B3C4D5E"},
        {L"00-1A-2B-3C-4D-5E", L"001A2B3C4D5E", L"001A2B3C4D5E"},
        {L"001a2b3c4d5e", L"001A2B3C4D5E", L"001A2B3C4D5E"},
        {L"001A2B3C4D5E", L"001A2B3C4D5E", L"001A2B3C4D5E"},
        // No MAC address: the key loses separators and letter case, the shown text stays.
        {L"00:1a:2b-3c:4d:5e", L"001A2B3C4D5E", L"00:1a:2b-3c:4d:5e"},
        {L"door-unit", L"DOORUNIT", L"door-unit"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeMac(c.text), c.key) << WideToUtf8String(c.text);
        EXPECT_EQ(MacForDisplay(c.text), c.shown) << WideToUtf8String(c.text);
    }
}
