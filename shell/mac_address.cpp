/*
 * Parses MAC address text into the address bytes and prints them back as uppercase hex digits
 * without separators. The wide and narrow Parse overloads share one template. It accepts either 12
 * bare hex digits or 17 characters with ':' or '-' after each pair, and the third character fixes
 * which separator is used. FromBytes copies as many bytes as Bytes holds from a raw pointer, which
 * must point to that many. ToText widens the ASCII that ToUtf8 produces.
 */
#include "shell/mac_address.h"

#include <type_traits>

namespace {

// Gives the value of one hex digit in either letter case, or -1 for any other code.
int HexDigit(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// One rule for wide and narrow texts; `Code` gives a character's value
// (a narrow text's bytes above 0x7F are never digits).
template <typename View>
std::optional<MacAddress> ParseText(View text) {
    // Bare: 12 digits; separated: 17 characters, a separator after each pair.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return std::nullopt;
    const auto code = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(text[at]));
    };
    // The third character sets the separator, and every later gap must match it, so
    // "00:11-22:33:44:55" is refused.
    const uint32_t separator = separated ? code(2) : 0;
    if (separated && separator != ':' && separator != '-') return std::nullopt;
    MacAddress::Bytes bytes{};
    size_t pos = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // In the separated form, one separator character comes before each pair after the first,
        // and it is consumed here.
        if (separated && i > 0 && code(pos++) != separator) return std::nullopt;
        int value = 0;
        for (int k = 0; k < 2; ++k, ++pos) {
            const int digit = HexDigit(code(pos));
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    return MacAddress(bytes);
}

}  // namespace

MacAddress MacAddress::FromBytes(const uint8_t* bytes) {
    Bytes copy{};
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = bytes[i];
    return MacAddress(copy);
}

std::optional<MacAddress> MacAddress::Parse(std::wstring_view text) { return ParseText(text); }

std::optional<MacAddress> MacAddress::Parse(std::string_view text) { return ParseText(text); }

std::string MacAddress::ToUtf8() const {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(12);
    for (const uint8_t byte : m_bytes) {
        // High nibble first: the byte 0x3A prints as "3A".
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0F]);
    }
    return text;
}

std::wstring MacAddress::ToText() const {
    const std::string narrow = ToUtf8();
    return std::wstring(narrow.begin(), narrow.end());
}
