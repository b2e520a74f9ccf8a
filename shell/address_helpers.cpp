/*
 * Converts MAC address texts. MacTextToBytes reads fixed-position hexadecimal pairs into six
 * bytes, while NormalizeMac and MacForDisplay use MacAddress::Parse and fall back to simple text
 * rules.
 */
#include "shell/address_helpers.h"

#include "shell/mac_address.h"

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
            // After the terminator nothing more is read, so a short text never reads past its end.
            const char c = ended ? '\0' : text[pos];
            if (c == '\0') ended = true;
            const int d = HexDigit(c);
            // Once a pair meets a non-hex character, the rest of that pair is ignored. For
            // "0A:1B:", pair 0 gives 0x0A, ":1" gives 0 and "B:" gives 0x0B.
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

std::wstring NormalizeMac(const std::wstring& text) {
    if (const auto mac = MacAddress::Parse(text)) return mac->ToText();
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L':' || c == L'-') continue;
        out.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
    }
    return out;
}

std::wstring MacForDisplay(const std::wstring& text) {
    const auto mac = MacAddress::Parse(text);
    return mac ? mac->ToText() : text;
}
