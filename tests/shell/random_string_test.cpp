/*
 * Draws RandomString 200 times at length 32 and checks that every character comes from the
 * 62-character alphabet, that all draws differ, that each alphabet character shows up across the
 * 6400 draws, and that length 0 gives empty text.
 */
#include "shell/random_string.h"

#include <gtest/gtest.h>

#include <set>

TEST(RandomStringTest, DrawsFromTheAlphabetAndDiffersWithinOneSecond) {
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::set<std::wstring> seen;
    std::set<wchar_t> characters;
    for (int i = 0; i < 200; ++i) {
        const std::wstring text = RandomString(32);
        ASSERT_EQ(text.size(), 32u);
        for (wchar_t c : text) {
            ASSERT_NE(alphabet.find(c), std::wstring::npos);
            characters.insert(c);
        }
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);       // tokens made in the same second differ
    EXPECT_EQ(characters.size(), 62u);  // every character of the alphabet occurs
    EXPECT_EQ(RandomString(0), L"");
}
