/*
 * Tests the simulator's payload crypto: AesCbc256 against a fixed vector, KeyTextFor deriving a
 * 32-byte key text from a MAC text, and SealPayload and OpenPayload in both forms. The zero-IV
 * form is the text padded to whole 16-byte blocks; the random-IV form puts an 8-byte marker and a
 * 16-byte IV in front, which HasIvMarker and OpenPayload use to tell the forms apart.
 */
#include "sim/sim_crypto.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace devsim;

namespace {

// Reads two hexadecimal characters per byte and stops before a lone last character.
std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// NIST SP 800-38A, appendix F.2.5/F.2.6 (CBC-AES256), first two blocks.
TEST(SimCryptoTest, AesCbc256MatchesPublishedVector) {
    const auto key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
    const auto plain = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const auto cipher = Hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    std::vector<uint8_t> out(plain.size());
    ASSERT_TRUE(AesCbc256(true, key.data(), iv.data(), plain.data(), plain.size(), out.data()));
    EXPECT_EQ(out, cipher);
    ASSERT_TRUE(AesCbc256(false, key.data(), iv.data(), cipher.data(), cipher.size(), out.data()));
    EXPECT_EQ(out, plain);
    // 17 bytes are not a whole number of 16-byte blocks, so the call fails.
    EXPECT_FALSE(AesCbc256(true, key.data(), iv.data(), plain.data(), 17, out.data()));
}

TEST(SimCryptoTest, KeyTextsFollowTheMacText) {
    // The key text is the upper-cased MAC text followed by a fixed suffix, then padded with '0' or
    // cut to exactly 32 bytes; an empty MAC text gets a separate fixed text.
    EXPECT_EQ(KeyTextFor("001A2B3C4D5E"), "001A2B3C4D5ENQIHBV90839453BZMOOI");
    EXPECT_EQ(KeyTextFor("001a2b3c4d5e"), KeyTextFor("001A2B3C4D5E"));
    EXPECT_EQ(KeyTextFor(kBroadcastKeyText), "9E8B988193B6NQIHBV90839453BZMOOI");
    EXPECT_EQ(KeyTextFor(""), "Cjecui96445232#%Owaxpe20820027#%");
    EXPECT_EQ(KeyTextFor("AB"), "ABNQIHBV90839453BZMOOI0000000000");                 // padded with '0'
    EXPECT_EQ(KeyTextFor("00:1A:2B:3C:4D:5E"), "00:1A:2B:3C:4D:5ENQIHBV90839453B");  // cut at 32 bytes
}

TEST(SimCryptoTest, PayloadLengthsAndRoundTripsOfBothForms) {
    struct Case {
        size_t textLength;
        size_t zeroIvLength;
        size_t randomIvLength;
    };
    // Zero-IV lengths round the text up to a multiple of 16, with empty text still taking one
    // block and 16 bytes taking no extra one; the random-IV form adds 24 bytes, so 17 gives 32 +
    // 24 = 56.
    for (const Case c : {Case{0, 16, 40}, Case{16, 16, 40}, Case{17, 32, 56}, Case{1000, 1008, 1032}}) {
        const std::string text(c.textLength, 'x');
        for (PayloadForm form : {PayloadForm::ZeroIv, PayloadForm::RandomIv}) {
            std::vector<uint8_t> sealed;
            ASSERT_TRUE(SealPayload(text, "025E0A000001", form, sealed));
            EXPECT_EQ(sealed.size(), form == PayloadForm::ZeroIv ? c.zeroIvLength : c.randomIvLength);
            EXPECT_EQ(HasIvMarker(sealed.data(), sealed.size()), form == PayloadForm::RandomIv);
            std::string opened;
            PayloadForm seen{};
            // The MAC is given in lower case here and still opens, because KeyTextFor upper-cases
            // it.
            ASSERT_TRUE(OpenPayload(sealed.data(), sealed.size(), "025e0a000001", opened, seen));
            EXPECT_EQ(opened, text);
            EXPECT_EQ(seen, form);
        }
    }
}

TEST(SimCryptoTest, RandomIvFormCarriesMarkerAndTheIvItStartedWith) {
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(SealPayload("<Msg></Msg>", "", PayloadForm::RandomIv, sealed));
    ASSERT_EQ(std::memcmp(sealed.data(), "oxlu6600", 8), 0);
    // Decrypting the ciphertext by hand with the IV behind the marker gives the text.
    const std::string key = KeyTextFor("");
    std::vector<uint8_t> plain(16);
    ASSERT_TRUE(AesCbc256(false, reinterpret_cast<const uint8_t*>(key.data()), sealed.data() + 8, sealed.data() + 24,
                          16, plain.data()));
    // The string is read up to the first zero byte, so this holds only if the five bytes after the
    // 11 characters are zero padding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data())), "<Msg></Msg>");
    std::vector<uint8_t> again;
    ASSERT_TRUE(SealPayload("<Msg></Msg>", "", PayloadForm::RandomIv, again));
    // Two seals of the same text must start from different IVs.
    EXPECT_NE(std::vector<uint8_t>(sealed.begin() + 8, sealed.begin() + 24),
              std::vector<uint8_t>(again.begin() + 8, again.begin() + 24));
}

TEST(SimCryptoTest, WrongKeyGivesOtherBytesAndDamagedLengthsAreRefused) {
    std::vector<uint8_t> sealed;
    ASSERT_TRUE(SealPayload("<Msg><Type>x</Type></Msg>", "025E0A000001", PayloadForm::ZeroIv, sealed));
    std::string text;
    PayloadForm form{};
    // Opening with another MAC still succeeds, only into other bytes.
    ASSERT_TRUE(OpenPayload(sealed.data(), sealed.size(), "025E0A000002", text, form));
    EXPECT_EQ(text.find("<Msg>"), std::string::npos);

    EXPECT_FALSE(OpenPayload(sealed.data(), sealed.size() - 1, "025E0A000001", text, form));
    EXPECT_FALSE(OpenPayload(sealed.data(), 0, "025E0A000001", text, form));
    const uint8_t markerOnly[] = {'o', 'x', 'l', 'u', '6', '6', '0', '0', 1, 2, 3, 4, 5, 6, 7, 8};
    // 16 bytes hold the marker and half an IV with no ciphertext, so this is refused.
    EXPECT_FALSE(OpenPayload(markerOnly, sizeof markerOnly, "", text, form));
}
