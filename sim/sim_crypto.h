#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Payload protection of the device protocol: AES-256-CBC over the XML text
// padded with zero bytes, in two forms. The zero-IV form is the bare
// ciphertext; the random-IV form puts an 8-byte marker and the IV in front.

namespace devsim {

enum class PayloadForm { ZeroIv = 2, RandomIv = 3 };

// Key used when no MAC text is given.
inline constexpr char kFixedKeyText[] = "Cjecui96445232#%Owaxpe20820027#%";
// Appended to a MAC text to make a device's key text.
inline constexpr char kKeySuffix[] = "Nqihbv90839453Bzmooi";
// Stands in for a MAC text where no device is meant: discovery and the
// to-device acknowledgement.
inline constexpr char kBroadcastKeyText[] = "9E8B988193B6";
inline constexpr char kIvMarker[] = "oxlu6600";
inline constexpr size_t kIvMarkerLength = 8;
inline constexpr size_t kIvLength = 16;

// One AES-256-CBC pass without padding over whole 16-byte blocks.
bool AesCbc256(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t length,
               uint8_t* out);

// The 32-byte key text for a MAC text: MAC text + suffix, ASCII letters
// upper-cased, cut or padded with '0' to 32 bytes; the fixed key for "".
std::string KeyTextFor(const std::string& macText);

// True when the payload starts with the random-IV marker.
bool HasIvMarker(const uint8_t* data, size_t length);

// Encrypts `text` (without terminator) with the key of `macText`.
// Returns false only when the cipher library fails.
bool SealPayload(const std::string& text, const std::string& macText, PayloadForm form, std::vector<uint8_t>& out);

// Decrypts a received payload with the key of `macText`; the form follows
// from the marker. The text ends at the first zero byte. Returns false for a
// payload that cannot be ciphertext of either form (empty, or a length that
// is not a whole number of blocks); a wrong key still "succeeds" and yields
// bytes that are not XML, as the cipher cannot tell.
bool OpenPayload(const uint8_t* data, size_t length, const std::string& macText, std::string& text, PayloadForm& form);

}  // namespace devsim
