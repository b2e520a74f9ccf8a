/*
 * Converts between IPv4 dotted-decimal text and the 32-bit Ipv4Address value. Both Parse overloads
 * share one template that reads each character as an unsigned code, so narrow bytes and wide
 * characters follow the same rule. ParseReported strips leading zeros from short groups and passes
 * the rewritten text to Parse, so the strict rule still decides. ToText widens the ASCII that
 * ToUtf8 produces.
 */
#include "shell/ipv4_address.h"

#include <type_traits>

namespace {

template <typename View>
std::optional<Ipv4Address> ParseText(View text) {
    // Through the unsigned type, a narrow byte such as 0xE9 becomes 233 rather than a negative
    // value, so only '0' to '9' count as digits.
    const auto code = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(text[at]));
    };
    const auto isDigit = [&](size_t at) { return code(at) >= '0' && code(at) <= '9'; };
    uint32_t address = 0;
    size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && (pos >= text.size() || code(pos++) != '.')) return std::nullopt;
        const size_t start = pos;
        uint32_t value = 0;
        // At most four digits are taken, one more than allowed, so "1234" stops here and fails the
        // count check below instead of growing value without bound.
        while (pos < text.size() && isDigit(pos) && pos - start < 4) {
            value = value * 10 + (code(pos) - '0');
            ++pos;
        }
        const size_t digits = pos - start;
        // "010" is refused rather than read: some devices take a leading zero for octal.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && code(start) == '0')) return std::nullopt;
        address = (address << 8) | value;
    }
    if (pos != text.size()) return std::nullopt;
    return Ipv4Address(address);
}

}  // namespace

std::optional<Ipv4Address> Ipv4Address::Parse(std::wstring_view text) { return ParseText(text); }

std::optional<Ipv4Address> Ipv4Address::Parse(std::string_view text) { return ParseText(text); }

std::optional<Ipv4Address> Ipv4Address::ParseReported(std::wstring_view text) {
    std::wstring plain;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find(L'.', start);
        const size_t end = dot == std::wstring_view::npos ? text.size() : dot;
        size_t first = start;
        // A group of at most 4 characters loses its leading zeros; a longer one stays refused.
        while (end - start <= 4 && first + 1 < end && text[first] == L'0') ++first;
        plain.append(text.substr(first, end - first));
        if (dot == std::wstring_view::npos) break;
        plain.push_back(L'.');
        start = dot + 1;
    }
    return Parse(plain);
}

std::string Ipv4Address::ToUtf8() const {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) text.push_back('.');
        // Each group is taken from the top byte down, with shifts of 24, 16, 8 and 0.
        text += std::to_string((m_value >> shift) & 0xFF);
    }
    return text;
}

std::wstring Ipv4Address::ToText() const {
    const std::string narrow = ToUtf8();
    return std::wstring(narrow.begin(), narrow.end());
}
