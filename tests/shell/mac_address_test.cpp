/*
 * Pins down MacAddress. Parse accepts exactly 12 hexadecimal digits, bare or as six pairs joined
 * by one kind of separator, from wide text or UTF-8 text, and both readings must agree. ToText and
 * ToUtf8 give 12 upper-case digits that Parse reads back. Equality, ordering and hashing go by the
 * six bytes only, and the predicates sort addresses into multicast, broadcast, zero and interface
 * kinds.
 */
#include "shell/mac_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "shell/text_helpers.h"

// One rule for every MAC text, wide or narrow: 12 digits bare or six pairs
// with one kind of separator throughout, nothing else.
TEST(MacAddressTest, ParseTakesTwelveDigitsBareOrWithOneKindOfSeparator) {
    using namespace std::string_literals;
    // The bytes every accepted spelling in the table must produce; rejected spellings carry
    // nullopt instead.
    const MacAddress::Bytes sample{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    struct Case {
        std::wstring text;
        std::optional<MacAddress::Bytes> bytes;
    } cases[] = {
        {L"001A2B3C4D5E", sample},
        {L"001a2b3c4d5e", sample},
        {L"00:1a:2b:3c:4d:5e", sample},
        {L"00-1A-2B-3C-4D-5E", sample},
        {L"00-1a-2B-3c-4D-5e", sample},
        {L"FFFFFFFFFFFF", MacAddress::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {L"00:1A-2B:3C:4D:5E", std::nullopt},
        {L"00-1A-2B-3C-4D:5E", std::nullopt},
        {L"001A2B3C4D5", std::nullopt},
        {L"001A2B3C4D5E0", std::nullopt},
        {L"001A2B3C4D5G", std::nullopt},
        {L"00:1A:2B:3C:4D5E:", std::nullopt},
        {L"00.1A.2B.3C.4D.5E", std::nullopt},
        {L"001A.2B3C.4D5E", std::nullopt},
        {L"00 1A 2B 3C 4D 5E", std::nullopt},
        {L" 001A2B3C4D5E", std::nullopt},
        {L"001A2B3C4D5E ", std::nullopt},
        {L"", std::nullopt},
        {L"\u00ff\u00fe\u00fd", std::nullopt},
        {L"0x1A2B3C4D5E", std::nullopt},
        {L"001A2B3C4D\0"s + L"E", std::nullopt},
        {L"001A2B3C4D5E\0"s, std::nullopt},
        {L"\uff10\uff10\uff11\uff21\uff12\uff22\uff13\uff23\uff14\uff24\uff15\uff25", std::nullopt},
        // A wide character whose low byte is a digit is no digit.
        {L"\u0130"
         L"01A2B3C4D5E",
         std::nullopt},
    };
    // Each text is parsed twice, as wide text and after UTF-8 conversion, so one table tests both
    // overloads; narrow doubles as the readable label on failures.
    for (const Case& c : cases) {
        const std::string narrow = WideToUtf8String(c.text);
        const auto wide = MacAddress::Parse(c.text);
        ASSERT_EQ(wide.has_value(), c.bytes.has_value()) << narrow;
        if (wide) {
            EXPECT_EQ(wide->GetBytes(), *c.bytes) << narrow;
        }
        // The narrow reading follows the same rule (multi-byte characters are no digits).
        const auto fromNarrow = MacAddress::Parse(std::string_view(narrow));
        EXPECT_EQ(fromNarrow, wide) << narrow;
    }
}

TEST(MacAddressTest, FormatsAsTwelveUpperCaseDigitsAndReadsItBack) {
    // The second sample is value-initialised, so all six bytes are zero and must still print as 12
    // digits.
    const MacAddress::Bytes samples[] = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                                         {},
                                         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                         {0x02, 0xab, 0xcd, 0xef, 0x09, 0x10}};
    for (const auto& bytes : samples) {
        const MacAddress mac(bytes);
        const std::wstring text = mac.ToText();
        EXPECT_EQ(text.size(), 12u);
        EXPECT_EQ(WideToUtf8String(text), mac.ToUtf8());
        EXPECT_EQ(MacAddress::Parse(text), mac) << mac.ToUtf8();
    }
    EXPECT_EQ(MacAddress::Parse(L"02:ab:cd:ef:09:10")->ToText(), L"02ABCDEF0910");
    // FromBytes takes the first six bytes of the buffer; the seventh, 0x99, does not show in the
    // text.
    const uint8_t frame[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x99};
    EXPECT_EQ(MacAddress::FromBytes(frame).ToText(), L"001A2B3C4D5E");
}

TEST(MacAddressTest, OrdersAndHashesByBytesWhateverTheSpelling) {
    // a and b spell the same address two ways, c differs from them only in the last byte and d
    // from c in the first.
    const auto a = MacAddress::Parse(L"00:1a:2b:3c:4d:5e");
    const auto b = MacAddress::Parse(L"001A2B3C4D5E");
    const auto c = MacAddress::Parse(L"00-1A-2B-3C-4D-5F");
    const auto d = MacAddress::Parse(L"01-00-00-00-00-00");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<MacAddress>{}(*a), std::hash<MacAddress>{}(*b));
    EXPECT_LT(*a, *c);
    EXPECT_LT(*c, *d);  // the first byte weighs most
    EXPECT_NE(*a, *c);
    std::vector<MacAddress> sorted{*d, *c, *a};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<MacAddress>{*a, *c, *d}));
    // a and b are equal, so the set keeps only one of them and ends with two elements.
    const std::unordered_set<MacAddress> set{*a, *b, *c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(MacAddressTest, TellsGroupZeroAndInterfaceAddresses) {
    struct Case {
        const wchar_t* text;
        bool multicast, broadcast, zero, interface;
    } cases[] = {
        {L"001A2B3C4D5E", false, false, false, true}, {L"02FE00000001", false, false, false, true},
        {L"01005E080801", true, false, false, false}, {L"FFFFFFFFFFFF", true, true, false, false},
        {L"000000000000", false, false, true, false}, {L"030000000000", true, false, false, false},
    };
    // In this table interface holds exactly when the address is neither multicast nor zero; the 03
    // case shows multicast follows the lowest bit of the first byte whatever the bit above it.
    for (const Case& c : cases) {
        const auto mac = MacAddress::Parse(std::wstring_view(c.text));
        ASSERT_TRUE(mac) << WideToUtf8String(c.text);
        EXPECT_EQ(mac->IsMulticast(), c.multicast) << WideToUtf8String(c.text);
        EXPECT_EQ(mac->IsBroadcast(), c.broadcast) << WideToUtf8String(c.text);
        EXPECT_EQ(mac->IsZero(), c.zero) << WideToUtf8String(c.text);
        EXPECT_EQ(mac->IsInterface(), c.interface) << WideToUtf8String(c.text);
    }
    // A default-constructed MacAddress has all six bytes zero.
    EXPECT_TRUE(MacAddress().IsZero());
}
