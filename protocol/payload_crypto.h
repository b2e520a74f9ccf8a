#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// AES-256-CBC payload encryption in the two forms devices speak:
//   mode 2 (ENC_ZERO_IV): ciphertext only, all-zero IV;
//   mode 3 (ENC_RANDOM_IV): "oxlu6600" + 16-byte random IV + ciphertext.
// The plaintext is the text without its terminator, zero-padded to whole
// 16-byte blocks. The key comes from a device's MAC text (see PayloadKey).

// Stands in for a MAC text where no device is known (discovery, and
// acknowledgements that name no device).
inline constexpr wchar_t BROADCAST_KEY_TEXT[] = L"9E8B988193B6";
inline constexpr char PAYLOAD_MARKER[] = "oxlu6600";
constexpr int PAYLOAD_MARKER_BYTES = 8;
constexpr int PAYLOAD_IV_BYTES = 16;
constexpr int PAYLOAD_PREFIX_BYTES = PAYLOAD_MARKER_BYTES + PAYLOAD_IV_BYTES;  // 24
constexpr int PAYLOAD_BLOCK_BYTES = 16;
constexpr int PAYLOAD_KEY_BYTES = 32;

// Encrypted length of a text of `textLength` bytes: rounded up to whole
// blocks (an empty text takes one block), plus 24 with the IV.
int EncryptedPayloadLength(int textLength, bool withIv);

// The 32 key bytes for a MAC text: the fixed key for an empty text, else the
// MAC text followed by the key suffix, in UTF-8, cut at 32 bytes, ASCII
// letters upper-cased, padded with '0' to 32 bytes.
std::string PayloadKey(std::wstring_view macText);

// Encrypts the NUL-terminated `input`. `*length` receives the encrypted length.
// `output` needs EncryptedPayloadLength(strlen(input), withIv) + 1 bytes and
// receives the payload followed by one zero byte; it may be `input` itself.
// Returns -1 for a null argument or when no random IV can be drawn, else 0.
[[nodiscard]] int EncryptPayload(const uint8_t* input, uint8_t* output, std::wstring_view macText, int* length,
                                 bool withIv);

// Decrypts `length` received bytes (the form is told by the marker) and
// writes the plaintext up to and including its first zero byte to `output`,
// which may be `input`. Nothing is read or written beyond `length` bytes:
// a ciphertext that is not whole blocks is decrypted up to its last whole
// block, a marker without a full IV gives an empty text, and a plaintext
// without a zero byte fills `length` bytes unterminated. `*textLength`
// (optional) receives the text length without the terminator.
// Returns -1 for a null input or output, else 0.
[[nodiscard]] int DecryptPayload(const uint8_t* input, uint8_t* output, std::wstring_view macText, int length,
                                 int* textLength = nullptr);

// True when the payload starts with the mode 3 marker.
bool HasPayloadMarker(const uint8_t* payload, int length);
