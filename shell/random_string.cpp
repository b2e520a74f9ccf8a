/*
 * Builds random strings from 62 letters and digits out of OpenSSL's RAND_bytes, discarding bytes
 * that would bias the draw. Bytes are drawn in batches a little larger than needed, and further
 * batches follow until the string is full. A failed draw yields an empty string.
 */
#include "shell/random_string.h"

#include <openssl/rand.h>

#include <vector>

namespace {

constexpr wchar_t ALPHABET[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned ALPHABET_SIZE = 62;
// Bytes at or above this bound are redrawn so every character is equally likely.
constexpr unsigned REJECT_FROM = 256 - (256 % ALPHABET_SIZE);

}  // namespace

std::wstring RandomString(int length) {
    std::wstring text;
    if (length <= 0) return text;
    text.reserve(static_cast<size_t>(length));
    // The 16 extra bytes make up for rejected ones, so one batch usually suffices.
    std::vector<unsigned char> bytes(static_cast<size_t>(length) + 16);
    while (text.size() < static_cast<size_t>(length)) {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return L"";
        for (unsigned char b : bytes) {
            if (b >= REJECT_FROM) continue;
            text.push_back(ALPHABET[b % ALPHABET_SIZE]);
            if (text.size() == static_cast<size_t>(length)) break;
        }
    }
    return text;
}
