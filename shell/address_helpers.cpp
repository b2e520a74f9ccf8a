#include "shell/address_helpers.h"

#include "shell/text_helpers.h"

std::wstring IpToText(uint32_t hostOrderAddress) {
    return FormatText(L"%d.%d.%d.%d", static_cast<int>((hostOrderAddress >> 24) & 0xFF),
                      static_cast<int>((hostOrderAddress >> 16) & 0xFF),
                      static_cast<int>((hostOrderAddress >> 8) & 0xFF), static_cast<int>(hostOrderAddress & 0xFF));
}

bool IsValidIp(const wchar_t* text) { return text != nullptr && ParseIpv4(text).has_value(); }

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int MacTextToBytes(const char* text, uint8_t mac[6]) {
    if (text == nullptr || mac == nullptr) return -1;
    // Each pair yields the value of its hexadecimal prefix; the pairs are read
    // at fixed positions, and a short text yields zeros for what is missing.
    size_t pos = 0;
    bool ended = false;
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        bool prefix = true;
        for (int k = 0; k < 2; ++k, ++pos) {
            const char c = ended ? '\0' : text[pos];
            if (c == '\0') ended = true;
            const int d = HexDigit(c);
            if (!prefix || d < 0) {
                prefix = false;
                continue;
            }
            value = value * 16 + d;
        }
        mac[i] = static_cast<uint8_t>(value);
    }
    return 0;
}

std::optional<std::array<uint8_t, 6>> ParseMacText(const std::wstring& text) {
    // Bare: 12 digits; separated: 17 characters, a separator after each pair.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return std::nullopt;
    const wchar_t separator = separated ? text[2] : L'\0';
    if (separated && separator != L':' && separator != L'-') return std::nullopt;
    std::array<uint8_t, 6> mac{};
    size_t pos = 0;
    for (size_t i = 0; i < 6; ++i) {
        if (separated && i > 0 && text[pos++] != separator) return std::nullopt;
        int value = 0;
        for (int k = 0; k < 2; ++k, ++pos) {
            const wchar_t c = text[pos];
            const int digit = c < 0x80 ? HexDigit(static_cast<char>(c)) : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        mac[i] = static_cast<uint8_t>(value);
    }
    return mac;
}

std::wstring NormalizeMac(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L':' || c == L'-') continue;
        out.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
    }
    return out;
}

std::wstring MacForDisplay(const std::wstring& text) { return ParseMacText(text) ? NormalizeMac(text) : text; }

std::optional<uint32_t> ParseIpv4(const std::wstring& text) {
    uint32_t address = 0;
    size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && (pos >= text.size() || text[pos++] != L'.')) return std::nullopt;
        const size_t start = pos;
        uint32_t value = 0;
        while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9' && pos - start < 4) {
            value = value * 10 + static_cast<uint32_t>(text[pos] - L'0');
            ++pos;
        }
        const size_t digits = pos - start;
        // "010" is refused rather than read: some devices take a leading zero for octal.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == L'0')) return std::nullopt;
        address = (address << 8) | value;
    }
    if (pos != text.size()) return std::nullopt;
    return address;
}
