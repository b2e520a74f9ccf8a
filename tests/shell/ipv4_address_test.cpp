/*
 * Checks the Ipv4Address value type: strict parsing of dotted-decimal text in wide and narrow
 * form, a looser parse for addresses reported by devices, formatting back to text, numeric order
 * and hashing, tests for special addresses, and mask prefix lengths. Each table pairs an input
 * with the expected result, where std::nullopt means the input is refused.
 */
#include "shell/ipv4_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "shell/text_helpers.h"

// One rule for every address text, wide or narrow. A leading zero is refused,
// not read (some devices take it for octal); so is anything after a NUL.
TEST(Ipv4AddressTest, OneAddressRuleForEveryText) {
    using namespace std::string_literals;
    struct Case {
        // A std::wstring instead of a pointer keeps the characters after an embedded NUL, which
        // the last two cases need.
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
        {L"1.2.3.256", std::nullopt},
        {L"1.2.3.999", std::nullopt},
        {L"1.2.3", std::nullopt},
        {L"1.2.3.", std::nullopt},
        {L"1.2.3.4.5", std::nullopt},
        {L"1.2.3.4.", std::nullopt},
        {L"1.2.3.4 ", std::nullopt},
        {L" 1.2.3.4", std::nullopt},
        {L"1..2.3", std::nullopt},
        {L".1.2.3", std::nullopt},
        {L"a.b.c.d", std::nullopt},
        {L"", std::nullopt},
        {L"1.2.3.-4", std::nullopt},
        {L"+1.2.3.4", std::nullopt},
        {L"1.2.3.4\n", std::nullopt},
        {L"1.2.3.4/24", std::nullopt},
        {L"0x1.2.3.4", std::nullopt},
        {L"99999999999.1.1.1", std::nullopt},
        {L"\u0661.2.3.4", std::nullopt},
        // A wide character whose low byte is a digit is no digit.
        {L"\u0131.2.3.4", std::nullopt},
        {L"192.0.2.1\0"s + L"7", std::nullopt},
        {L"192.0.2.1\0"s, std::nullopt},
    };
    // Each text is parsed wide, then converted to UTF-8 and parsed narrow. Both results must
    // match, so non-ASCII characters, which become several UTF-8 bytes, are refused in both forms.
    for (const Case& c : cases) {
        const std::string narrow = WideToUtf8String(c.text);
        const auto wide = Ipv4Address::Parse(c.text);
        ASSERT_EQ(wide.has_value(), c.address.has_value()) << narrow;
        if (wide) {
            EXPECT_EQ(wide->Value(), *c.address) << narrow;
        }
        // Comparing the optionals checks that both parses agree on acceptance and on value.
        EXPECT_EQ(Ipv4Address::Parse(std::string_view(narrow)), wide) << narrow;
    }
}

// A device's report may pad a group with zeros; it is read as the device shows it.
TEST(Ipv4AddressTest, ReportedAddressesReadLeadingZerosAsDecimal) {
    struct Case {
        const wchar_t* text;
        std::optional<uint32_t> address;
    } cases[] = {
        {L"10.9.16.002", 0x0A091002u}, {L"010.009.016.002", 0x0A091002u}, {L"255.255.255.000", 0xFFFFFF00u},
        {L"1.2.3.0004", 0x01020304u},  {L"1.2.3.00004", std::nullopt},  // longer than 4 characters: refused
        {L"1.2.3.0256", std::nullopt}, {L"1.2.3", std::nullopt},          {L"1.2.3.4.5", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto address = Ipv4Address::ParseReported(c.text);
        ASSERT_EQ(address.has_value(), c.address.has_value()) << WideToUtf8String(c.text);
        if (address) {
            EXPECT_EQ(address->Value(), *c.address) << WideToUtf8String(c.text);
        }
    }
}

TEST(Ipv4AddressTest, FormatsDottedDecimalAndReadsItBack) {
    const uint32_t values[] = {0u, 0xFFFFFFFFu, 0xC0A8010Au, 0x0A000001u, 0x01020304u};
    for (const uint32_t value : values) {
        const Ipv4Address address(value);
        // ToText and ToUtf8 must spell the same text, and parsing that text must give back the
        // same address.
        EXPECT_EQ(WideToUtf8String(address.ToText()), address.ToUtf8());
        EXPECT_EQ(Ipv4Address::Parse(address.ToText()), address) << address.ToUtf8();
    }
    // The address is built from shifted groups to show that the top byte is printed first.
    EXPECT_EQ(Ipv4Address((192u << 24) | (168u << 16) | (1u << 8) | 10u).ToText(), L"192.168.1.10");
    EXPECT_EQ(Ipv4Address(0).ToUtf8(), "0.0.0.0");
    EXPECT_EQ(Ipv4Address(0xFFFFFFFFu).ToText(), L"255.255.255.255");
}

TEST(Ipv4AddressTest, OrdersAsNumbersAndHashesByValue) {
    const auto a = Ipv4Address::Parse(L"9.255.255.255");
    const auto b = Ipv4Address::Parse(L"10.0.0.2");
    const auto c = Ipv4Address::Parse(L"10.0.0.10");
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(*a, *b);  // as texts "9..." would sort last
    EXPECT_LT(*b, *c);  // as texts "10.0.0.10" would sort first
    std::vector<Ipv4Address> sorted{*c, *a, *b};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<Ipv4Address>{*a, *b, *c}));
    EXPECT_EQ(*b, Ipv4Address(0x0A000002u));
    // Equal values hash alike, so the set of four entries, one a duplicate of b, holds three.
    EXPECT_EQ(std::hash<Ipv4Address>{}(*b), std::hash<Ipv4Address>{}(Ipv4Address(0x0A000002u)));
    const std::unordered_set<Ipv4Address> set{*a, *b, *c, Ipv4Address(0x0A000002u)};
    EXPECT_EQ(set.size(), 3u);
}

TEST(Ipv4AddressTest, TellsSpecialAddresses) {
    struct Case {
        const wchar_t* text;
        bool zero, broadcast, multicast, loopback;
    } cases[] = {
        {L"192.0.2.10", false, false, false, false},     {L"0.0.0.0", true, false, false, false},
        {L"255.255.255.255", false, true, false, false}, {L"224.0.0.1", false, false, true, false},
        {L"238.8.8.1", false, false, true, false},       {L"239.255.255.255", false, false, true, false},
        {L"240.0.0.1", false, false, false, false},      {L"223.255.255.255", false, false, false, false},
        {L"127.0.0.1", false, false, false, true},       {L"127.255.255.254", false, false, false, true},
        {L"128.0.0.1", false, false, false, false},
    };
    for (const Case& c : cases) {
        const auto address = Ipv4Address::Parse(std::wstring_view(c.text));
        ASSERT_TRUE(address) << WideToUtf8String(c.text);
        EXPECT_EQ(address->IsZero(), c.zero) << WideToUtf8String(c.text);
        EXPECT_EQ(address->IsBroadcast(), c.broadcast) << WideToUtf8String(c.text);
        EXPECT_EQ(address->IsMulticast(), c.multicast) << WideToUtf8String(c.text);
        EXPECT_EQ(address->IsLoopback(), c.loopback) << WideToUtf8String(c.text);
    }
}

TEST(Ipv4AddressTest, MaskPrefixOnlyForContiguousMasks) {
    struct Case {
        uint32_t mask;
        std::optional<int> prefix;
    } cases[] = {
        {0xFFFFFF00u, 24},
        {0u, 0},
        {0xFFFFFFFFu, 32},
        {0xFFFFFFFEu, 31},
        {0x80000000u, 1},
        {0xFF00FF00u, std::nullopt},
        {0x00000001u, std::nullopt},
        {0xFFFFFF01u, std::nullopt},
    };
    // A prefix exists only when the mask is ones from the top followed by zeros. 0xFFFFFF00 has 24
    // leading ones, so it gives 24, and 0 gives 0. 0xFFFFFF01 has a stray low one, so it gives
    // none.
    for (const Case& c : cases) EXPECT_EQ(Ipv4Address(c.mask).MaskPrefix(), c.prefix) << Ipv4Address(c.mask).ToUtf8();
}
