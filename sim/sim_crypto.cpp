/*
 * Implements the payload cipher of the device protocol. SealPayload pads the text with zero bytes,
 * optionally puts the marker and a random IV in front, and encrypts. OpenPayload tells the form
 * from the marker, decrypts, and cuts the text at the first zero byte. Both take their key from
 * KeyTextFor and run one unpadded AES-256-CBC pass through AesCbc256, using OpenSSL's EVP
 * interface.
 */
#include "sim/sim_crypto.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace devsim {

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kKeyLength = 32;

// Lets a unique_ptr free the OpenSSL context on every return path, including the early failures.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Uses the first 32 bytes of keyText as the raw key. KeyTextFor resizes a key made from a MAC text
// to exactly 32 bytes.
bool RunCbc(bool encrypt, const std::string& keyText, const uint8_t* iv, const uint8_t* in, size_t length,
            uint8_t* out) {
    return AesCbc256(encrypt, reinterpret_cast<const uint8_t*>(keyText.data()), iv, in, length, out);
}

}  // namespace

bool AesCbc256(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t length,
               uint8_t* out) {
    // Padding is off, so the input must already be whole blocks. For example, 40 bytes are refused
    // and 48 bytes are three blocks.
    if (length % kBlock != 0) return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
    // With padding disabled, the output is as long as the input and no padding block is added or
    // stripped. Callers handle the zero padding themselves.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1) return false;
    // Checks that every input byte produced an output byte, so out holds exactly length bytes.
    return static_cast<size_t>(written + tail) == length;
}

std::string KeyTextFor(const std::string& macText) {
    if (macText.empty()) return kFixedKeyText;
    std::string key = macText + kKeySuffix;
    for (char& c : key) {
        // Only a–z are changed; digits and all other characters stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    key.resize(kKeyLength, '0');
    return key;
}

bool HasIvMarker(const uint8_t* data, size_t length) {
    return data != nullptr && length >= kIvMarkerLength && std::memcmp(data, kIvMarker, kIvMarkerLength) == 0;
}

bool SealPayload(const std::string& text, const std::string& macText, PayloadForm form, std::vector<uint8_t>& out) {
    // Zero padding to whole blocks; an empty text still takes one block.
    const size_t padded = text.empty() ? kBlock : (text.size() + kBlock - 1) / kBlock * kBlock;
    // For example, 17 bytes of text give 32 bytes and 16 bytes give 16. The bytes after the text
    // stay zero.
    std::vector<uint8_t> plain(padded, 0);
    std::copy(text.begin(), text.end(), plain.begin());

    uint8_t iv[kIvLength] = {};
    // The random-IV form reserves 8 marker bytes plus the 16-byte IV, so 24 bytes come before the
    // ciphertext. The zero-IV form leaves iv all zero and has no prefix.
    const size_t lead = form == PayloadForm::RandomIv ? kIvMarkerLength + kIvLength : 0;
    if (form == PayloadForm::RandomIv && RAND_bytes(iv, sizeof iv) != 1) return false;

    out.assign(lead + padded, 0);
    if (form == PayloadForm::RandomIv) {
        std::memcpy(out.data(), kIvMarker, kIvMarkerLength);
        std::memcpy(out.data() + kIvMarkerLength, iv, kIvLength);
    }
    return RunCbc(true, KeyTextFor(macText), iv, plain.data(), padded, out.data() + lead);
}

bool OpenPayload(const uint8_t* data, size_t length, const std::string& macText, std::string& text, PayloadForm& form) {
    text.clear();
    if (data == nullptr || length == 0) return false;
    uint8_t iv[kIvLength] = {};
    const uint8_t* cipher = data;
    size_t cipherLength = length;
    form = PayloadForm::ZeroIv;
    if (HasIvMarker(data, length)) {
        // A marker without a full IV behind it is refused outright, not read as zero-IV
        // ciphertext.
        if (length < kIvMarkerLength + kIvLength) return false;
        form = PayloadForm::RandomIv;
        std::memcpy(iv, data + kIvMarkerLength, kIvLength);
        cipher = data + kIvMarkerLength + kIvLength;
        cipherLength = length - kIvMarkerLength - kIvLength;
    }
    if (cipherLength == 0 || cipherLength % kBlock != 0) return false;
    std::vector<uint8_t> plain(cipherLength);
    if (!RunCbc(false, KeyTextFor(macText), iv, cipher, cipherLength, plain.data())) return false;
    // The first zero byte ends the text, which strips the padding added by SealPayload. If there
    // is no zero byte, the whole plaintext is kept.
    const auto* end = static_cast<const uint8_t*>(std::memchr(plain.data(), 0, plain.size()));
    const size_t textLength = end ? static_cast<size_t>(end - plain.data()) : plain.size();
    text.assign(reinterpret_cast<const char*>(plain.data()), textLength);
    return true;
}

}  // namespace devsim
