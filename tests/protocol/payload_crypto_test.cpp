#include "protocol/payload_crypto.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_packet.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::Open;
using protocol_test::Seal;

std::string Hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0xF]);
    }
    return hex;
}

std::string Hex(const std::string& text) { return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Runs the openssl command-line tool over `input` as an independent AES-256-CBC
// implementation; `direction` is "-e" or "-d".
bool RunOpenssl(const char* direction, const std::string& keyText, const std::string& ivHex,
                const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    const fs::path dir = fs::temp_directory_path() / ("fennick_openssl_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "in.bin";
    const fs::path out = dir / "out.bin";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    const std::string command = std::string("openssl enc ") + direction + " -aes-256-cbc -nopad -K " + Hex(keyText) +
                                " -iv " + ivHex + " -in " + in.string() + " -out " + out.string() + " 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::ifstream file(out, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    return ok;
}

const std::string kZeroIvHex(32, '0');

// Key texts written out by hand from the key rules, so a derivation fault
// cannot hide behind a round trip through our own code.
struct KeyCase {
    const wchar_t* macText;
    const char* keyText;
};
const KeyCase kKeyCases[] = {
    {L"", "Cjecui96445232#%Owaxpe20820027#%"},                   // fixed key, used as it stands
    {L"001a2b3c4d5e", "001A2B3C4D5ENQIHBV90839453BZMOOI"},       // MAC + suffix, upper-cased
    {L"001A2B3C4D5E", "001A2B3C4D5ENQIHBV90839453BZMOOI"},       // same key from either case
    {BROADCAST_KEY_TEXT, "9E8B988193B6NQIHBV90839453BZMOOI"},    // discovery key
    {L"00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5ENQIHBV90839453B"},  // too long: cut at 32 bytes
    {L"AB", "ABNQIHBV90839453BZMOOI0000000000"},                 // too short: padded with '0'
};

TEST(PayloadCryptoTest, KeysFollowTheKeyRules) {
    for (const auto& c : kKeyCases) EXPECT_EQ(PayloadKey(c.macText), c.keyText) << c.macText;
}

TEST(PayloadCryptoTest, OpensslDecryptsOurPayloadsInBothModes) {
    const std::string text = "<Msg>\r\n\t<Type>Discover</Type>\r\n</Msg>\r\n";  // 38 bytes: padded to 48
    for (const auto& c : kKeyCases) {
        for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
            const std::vector<uint8_t> payload = Seal(text, c.macText, mode);
            const size_t prefix = mode == ENC_RANDOM_IV ? PAYLOAD_PREFIX_BYTES : 0;
            ASSERT_EQ(payload.size(), prefix + 48);
            const std::string ivHex = mode == ENC_RANDOM_IV ? Hex(payload.data() + 8, 16) : kZeroIvHex;
            std::vector<uint8_t> plain;
            ASSERT_TRUE(RunOpenssl("-d", c.keyText, ivHex,
                                   std::vector<uint8_t>(payload.begin() + static_cast<long>(prefix), payload.end()),
                                   plain))
                << "openssl failed for " << c.keyText;
            std::string expected = text;
            expected.resize(48, '\0');  // zero padding to whole blocks
            EXPECT_EQ(std::string(plain.begin(), plain.end()), expected) << c.keyText << " mode " << mode;
        }
    }
}

TEST(PayloadCryptoTest, OursDecryptsOpensslCiphertext) {
    std::vector<uint8_t> padded(32, 0);
    const std::string text = "<Msg><Result>OK</Result></Msg>";
    memcpy(padded.data(), text.data(), text.size());
    const uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const auto& c : kKeyCases) {
        std::vector<uint8_t> cipher;
        ASSERT_TRUE(RunOpenssl("-e", c.keyText, kZeroIvHex, padded, cipher));
        EXPECT_EQ(Open(cipher.data(), static_cast<int>(cipher.size()), c.macText), text) << c.keyText;

        // Mode 3 as a device sends it: marker, IV, ciphertext made with that IV.
        ASSERT_TRUE(RunOpenssl("-e", c.keyText, Hex(iv, sizeof iv), padded, cipher));
        std::vector<uint8_t> payload(PAYLOAD_MARKER, PAYLOAD_MARKER + PAYLOAD_MARKER_BYTES);
        payload.insert(payload.end(), iv, iv + sizeof iv);
        payload.insert(payload.end(), cipher.begin(), cipher.end());
        EXPECT_EQ(Open(payload.data(), static_cast<int>(payload.size()), c.macText), text) << c.keyText;
    }
}

TEST(PayloadCryptoTest, EncryptedLengthsRoundUpToBlocksPlusPrefix) {
    struct Case {
        int textLength;
        int zeroIv;
        int randomIv;
    } cases[] = {{0, 16, 40}, {1, 16, 40}, {16, 16, 40}, {17, 32, 56}, {32, 32, 56}, {600, 608, 632}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncryptedPayloadLength(c.textLength, false), c.zeroIv) << c.textLength;
        EXPECT_EQ(EncryptedPayloadLength(c.textLength, true), c.randomIv) << c.textLength;
        const std::string text(static_cast<size_t>(c.textLength), 'x');
        EXPECT_EQ(Seal(text, L"001A2B3C4D5E", ENC_ZERO_IV).size(), static_cast<size_t>(c.zeroIv));
        EXPECT_EQ(Seal(text, L"001A2B3C4D5E", ENC_RANDOM_IV).size(), static_cast<size_t>(c.randomIv));
    }
}

TEST(PayloadCryptoTest, RoundTripsInPlaceAndEndsWithOneZeroByte) {
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        for (size_t length : {size_t{5}, size_t{16}, size_t{31}}) {
            const std::string text(length, 'a');
            std::vector<uint8_t> buffer(128, 0);
            memcpy(buffer.data(), text.data(), text.size());
            buffer[100] = 0x77;  // beyond what encryption may touch
            int encrypted = 0;
            ASSERT_EQ(EncryptPayload(buffer.data(), buffer.data(), L"A1B2C3D4E5F6", &encrypted, mode == ENC_RANDOM_IV),
                      0);
            EXPECT_EQ(buffer[static_cast<size_t>(encrypted)], 0) << "terminator behind the payload";
            EXPECT_EQ(buffer[100], 0x77);
            EXPECT_EQ(HasPayloadMarker(buffer.data(), encrypted), mode == ENC_RANDOM_IV);
            int textLength = -1;
            ASSERT_EQ(DecryptPayload(buffer.data(), buffer.data(), L"a1b2c3d4e5f6", encrypted, &textLength), 0);
            EXPECT_EQ(textLength, static_cast<int>(length));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), text);
        }
    }
}

TEST(PayloadCryptoTest, RandomIvDiffersBetweenMessagesWithTheSameText) {
    const std::string text = "<Msg><Type>Reboot</Type></Msg>";
    const std::vector<uint8_t> first = Seal(text, L"001A2B3C4D5E", ENC_RANDOM_IV);
    const std::vector<uint8_t> second = Seal(text, L"001A2B3C4D5E", ENC_RANDOM_IV);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(std::vector<uint8_t>(first.begin() + 8, first.begin() + 24),
              std::vector<uint8_t>(second.begin() + 8, second.begin() + 24));
    EXPECT_NE(first, second);
    // Mode 2 has no IV to vary: equal texts give equal payloads.
    EXPECT_EQ(Seal(text, L"001A2B3C4D5E", ENC_ZERO_IV), Seal(text, L"001A2B3C4D5E", ENC_ZERO_IV));
}

TEST(PayloadCryptoTest, MarkerDecidesTheFormOnReceipt) {
    const std::string text = "<Msg/>";
    const std::vector<uint8_t> randomIv = Seal(text, L"001A2B3C4D5E", ENC_RANDOM_IV);
    EXPECT_EQ(Open(randomIv.data(), static_cast<int>(randomIv.size()), L"001A2B3C4D5E"), text);
    // Without its marker the same bytes are read as mode 2 and give no text back.
    std::vector<uint8_t> withoutMarker = randomIv;
    withoutMarker[0] = 'X';
    EXPECT_NE(Open(withoutMarker.data(), static_cast<int>(withoutMarker.size()), L"001A2B3C4D5E"), text);
    // The wrong key decrypts as an operation but yields no such text.
    EXPECT_NE(Open(randomIv.data(), static_cast<int>(randomIv.size()), L"FFFFFFFFFFFF"), text);
}

TEST(PayloadCryptoTest, DamagedPayloadsStayWithinTheirBytes) {
    const std::string text(40, 'q');  // 48 bytes encrypted, no zero in the last block but padding
    const std::vector<uint8_t> sealed = Seal(text, L"", ENC_ZERO_IV);
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::string expected;
    } cases[] = {
        // A length that is not whole blocks is decrypted up to its last whole block.
        {"partial block", std::vector<uint8_t>(sealed.begin(), sealed.begin() + 40), std::string(32, 'q')},
        {"under one block", std::vector<uint8_t>(sealed.begin(), sealed.begin() + 15), ""},
        // The marker without a whole IV leaves nothing to decrypt.
        {"marker only", std::vector<uint8_t>(PAYLOAD_MARKER, PAYLOAD_MARKER + 8), ""},
        {"marker and part of an IV",
         [] {
             std::vector<uint8_t> v(PAYLOAD_MARKER, PAYLOAD_MARKER + 8);
             v.resize(23, 0xAB);
             return v;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        // An exactly sized heap copy, so any access beyond it is caught by the sanitizer builds.
        std::vector<uint8_t> exact = c.payload;
        int textLength = -1;
        ASSERT_EQ(DecryptPayload(exact.data(), exact.data(), L"", static_cast<int>(exact.size()), &textLength), 0)
            << c.name;
        EXPECT_EQ(textLength, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(exact.data()), static_cast<size_t>(textLength)), c.expected)
            << c.name;
    }
    // Nothing at all: nothing is written.
    uint8_t untouched = 0x42;
    int textLength = -1;
    EXPECT_EQ(DecryptPayload(&untouched, &untouched, L"", 0, &textLength), 0);
    EXPECT_EQ(textLength, 0);
    EXPECT_EQ(untouched, 0x42);
}

TEST(PayloadCryptoTest, PlaintextFillingEveryByteIsNotTerminatedBeyondIt) {
    const std::string text(32, 'z');  // a whole number of blocks: no padding, no zero
    const std::vector<uint8_t> sealed = Seal(text, L"001A2B3C4D5E", ENC_ZERO_IV);
    ASSERT_EQ(sealed.size(), 32u);
    std::vector<uint8_t> buffer(sealed);
    buffer.push_back(0x99);  // the byte behind the payload must stay as it is
    int textLength = 0;
    ASSERT_EQ(DecryptPayload(buffer.data(), buffer.data(), L"001A2B3C4D5E", 32, &textLength), 0);
    EXPECT_EQ(textLength, 32);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 32), text);
    EXPECT_EQ(buffer[32], 0x99);
}

TEST(PayloadCryptoTest, NullArgumentsAreRefused) {
    uint8_t buffer[64] = {'a', 0};
    int length = 0;
    EXPECT_EQ(EncryptPayload(nullptr, buffer, L"", &length, false), -1);
    EXPECT_EQ(EncryptPayload(buffer, nullptr, L"", &length, false), -1);
    EXPECT_EQ(EncryptPayload(buffer, buffer, L"", nullptr, false), -1);
    EXPECT_EQ(DecryptPayload(nullptr, buffer, L"", 16), -1);
    EXPECT_EQ(DecryptPayload(buffer, nullptr, L"", 16), -1);
}

}  // namespace
