/*
 * Covers the text helpers: copying into fixed wide fields, ordinal comparison, UTF-16 unit
 * conversion, splitting, printf-style formatting, UTF-8 conversion both ways and narrow integer
 * parsing. The cases pin the edges: what fits with its terminator, null arguments answered with
 * -1, and malformed or out-of-range characters turned into U+FFFD.
 */
#include "shell/text_helpers.h"

#include <gtest/gtest.h>

#include <cwchar>

TEST(TextHelpersTest, CopyTextStoresOnlyWhatFitsWithTerminator) {
    wchar_t field[16];
    wcscpy(field, L"old");
    // 16 slots hold 15 characters plus the terminator; one character more makes the copy fail.
    EXPECT_EQ(CopyText(field, 16, L"123456789012345"), 0);
    EXPECT_STREQ(field, L"123456789012345");
    wcscpy(field, L"old");
    EXPECT_EQ(CopyText(field, 16, L"1234567890123456"), -1);
    EXPECT_STREQ(field, L"old");  // unchanged, never cut
    EXPECT_EQ(CopyText(nullptr, 16, L"a"), -1);
    EXPECT_EQ(CopyText(field, 16, nullptr), -1);
    EXPECT_EQ(CopyText(field, 0, L""), -1);
}

TEST(TextHelpersTest, CompareTextIsOrdinalAndRejectsNull) {
    EXPECT_EQ(CompareText(L"abc", L"abc"), 0);
    EXPECT_LT(CompareText(L"ABC", L"abc"), 0);
    EXPECT_GT(CompareText(L"abd", L"abc"), 0);
    EXPECT_LT(CompareText(L"ab", L"abc"), 0);
    EXPECT_EQ(CompareText(nullptr, L"a"), -1);
    // Characters beyond U+FFFF compare as their surrogate pairs: distinct from
    // their low 16 bits, and below U+E000..U+FFFF as in UTF-16.
    EXPECT_NE(CompareText(L"\U0001F600", L"\uF600"), 0);
    // U+1F600 starts with the high surrogate D83D, which lies below F600 and above 00FF.
    EXPECT_LT(CompareText(L"\U0001F600", L"\uF600"), 0);
    EXPECT_GT(CompareText(L"\U0001F600", L"\u00FF"), 0);
    EXPECT_LT(CompareText(L"\U0001F600", L"\U0001F601"), 0);
    EXPECT_EQ(CompareText(L"a\U0001F600", L"a\U0001F600"), 0);
}

TEST(TextHelpersTest, Utf16UnitsCarrySurrogatePairs) {
    EXPECT_EQ(ToUtf16Units(L"a\U0001F600\u00e9"), (std::vector<uint16_t>{0x61, 0xD83D, 0xDE00, 0xE9}));
    // 0x110000 lies beyond the last code point, so it becomes a single replacement unit.
    EXPECT_EQ(ToUtf16Units(std::wstring(1, static_cast<wchar_t>(0x110000))), (std::vector<uint16_t>{0xFFFD}));
    EXPECT_EQ(FromUtf16Units({0x61, 0xD83D, 0xDE00, 0xE9}), L"a\U0001F600\u00e9");
    // A high surrogate not followed by a low one, and a lone low surrogate, each become U+FFFD.
    EXPECT_EQ(FromUtf16Units({0xD83D, 0x61, 0xDE00}), L"\uFFFDa\uFFFD");
}

TEST(TextHelpersTest, SplitTextDropsEmptyPieces) {
    struct Case {
        const wchar_t* text;
        const wchar_t* delimiter;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"code=name", L"=", {L"code", L"name"}},
        {L"code=", L"=", {L"code"}},
        {L"=b", L"=", {L"b"}},
        {L"a==b", L"=", {L"a", L"b"}},
        {L"a=b=c", L"=", {L"a", L"b", L"c"}},
        {L"", L"=", {}},
        {L"a::b::", L"::", {L"a", L"b"}},
    };
    // Pieces between adjacent delimiters or at either end are empty and dropped; the delimiter may
    // be longer than one character.
    for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(TextHelpersTest, FormatTextTakesWideTextsForPercentS) {
    EXPECT_EQ(FormatText(L"%s:Device BootUp OK!", L"CControl::OnSocketMsg"),
              L"CControl::OnSocketMsg:Device BootUp OK!");
    EXPECT_EQ(FormatText(L"%s: (%s:%d)ID = 0x%X", L"A", L"1.2.3.4", 8500, 0x121), L"A: (1.2.3.4:8500)ID = 0x121");
    // %hs takes narrow text, %% yields a literal percent sign, and width, precision and %c behave
    // as in printf.
    EXPECT_EQ(FormatText(L"%-4s|%c|%hs|%%s|%.10d", L"ab", L'x', "narrow", 42), L"ab  |x|narrow|%s|0000000042");
    EXPECT_EQ(FormatText(nullptr), L"");
    const std::wstring longText(5000, L'z');
    // 5000 characters plus the two brackets: the result is not cut at any fixed buffer size.
    EXPECT_EQ(FormatText(L"<%s>", longText.c_str()).size(), 5002u);
    EXPECT_EQ(IntToText(-12), L"-12");
    EXPECT_EQ(UIntToText(4000000000u), L"4000000000");
}

TEST(TextHelpersTest, Utf8ConversionsRoundTripAndReportFit) {
    const std::wstring text = L"Tür 3 \u00e9\u4e2d";
    const std::string utf8 = WideToUtf8String(text);
    EXPECT_EQ(utf8, "T\xc3\xbcr 3 \xc3\xa9\xe4\xb8\xad");
    EXPECT_EQ(Utf8ToWideString(utf8), text);
    EXPECT_EQ(WideToUtf8String(L""), "");

    char narrow[8];
    EXPECT_EQ(WideToUtf8(L"abc", narrow, 8), 4);  // bytes written, terminator included
    EXPECT_STREQ(narrow, "abc");
    // Each of the three characters takes three UTF-8 bytes; 9 plus the terminator is 10, more than
    // 8, so 0 reports no fit.
    EXPECT_EQ(WideToUtf8(L"\u4e2d\u4e2d\u4e2d", narrow, 8), 0);  // 10 bytes do not fit
    EXPECT_EQ(WideToUtf8(nullptr, narrow, 8), -1);
    EXPECT_EQ(WideToUtf8(L"a", narrow, 0), -1);

    wchar_t wide[4];
    EXPECT_EQ(Utf8ToWide("abc", wide, 4), 0);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(Utf8ToWide("abcd", wide, 4), 0);  // did not fit: still 0, field left empty
    EXPECT_STREQ(wide, L"");
    EXPECT_EQ(Utf8ToWide("a", wide, 0), -1);
    // Malformed input never throws or reads past the end.
    EXPECT_EQ(Utf8ToWideString("a\xff\xc3"), L"a\ufffd\ufffd");
}

TEST(TextHelpersTest, TextToIntA) {
    EXPECT_EQ(TextToIntA(nullptr), 0);
    EXPECT_EQ(TextToIntA(""), 0);
    // Parsing stops at the first non-digit; null and empty text both give 0.
    EXPECT_EQ(TextToIntA("42abc"), 42);
    EXPECT_EQ(TextToIntA("-7"), -7);
}
