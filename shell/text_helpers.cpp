#include "shell/text_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The program's formats follow the convention where "%s" and "%c" in a wide
// format take wide arguments. glibc reads them as narrow, so each such
// conversion gets an explicit 'l'; "%hs"/"%hc" become the narrow forms.
std::wstring TranslateFormat(const wchar_t* format) {
    std::wstring out;
    out.reserve(wcslen(format) + 8);
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        out.push_back(*p);
        if (*p != L'%') continue;
        if (p[1] == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        // Flags, width, precision.
        while (p[1] != L'\0' && wcschr(L"-+ #0123456789.*'", p[1]) != nullptr) out.push_back(*++p);
        if (p[1] == L'h' && (p[2] == L's' || p[2] == L'c')) {
            ++p;  // drop 'h': plain %s in a wide format is narrow in glibc
            continue;
        }
        if (p[1] == L's' || p[1] == L'c') out.push_back(L'l');
    }
    return out;
}

}  // namespace

int CopyText(wchar_t* destination, int capacity, const wchar_t* source) {
    if (destination == nullptr || source == nullptr) return -1;
    const size_t length = wcslen(source);
    if (capacity <= 0 || length >= static_cast<size_t>(capacity)) return -1;
    wmemcpy(destination, source, length + 1);
    return 0;
}

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

// The UTF-16 code units of one character: one, or a surrogate pair above
// U+FFFF. A value that is no character (beyond U+10FFFF) becomes U+FFFD.
int Utf16Of(wchar_t c, uint16_t units[2]) {
    uint32_t code = static_cast<uint32_t>(c);
    if (code > 0x10FFFF) code = REPLACEMENT;
    if (code <= 0xFFFF) {
        units[0] = static_cast<uint16_t>(code);
        return 1;
    }
    code -= 0x10000;
    units[0] = static_cast<uint16_t>(0xD800 + (code >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
    return 2;
}

// Walks a terminated wide text one UTF-16 code unit at a time.
class Utf16Reader {
public:
    explicit Utf16Reader(const wchar_t* text) : m_text(text) {}
    // The next unit; 0 at the terminator.
    uint16_t Next() {
        if (m_pending < m_count) return m_units[m_pending++];
        if (*m_text == L'\0') return 0;
        m_count = Utf16Of(*m_text++, m_units);
        m_pending = 1;
        return m_units[0];
    }

private:
    const wchar_t* m_text;
    uint16_t m_units[2] = {};
    int m_count = 0;
    int m_pending = 0;
};

}  // namespace

int CompareText(const wchar_t* a, const wchar_t* b) {
    if (a == nullptr || b == nullptr) return -1;
    // Ordinal comparison of UTF-16 code units, as the system's texts compare.
    Utf16Reader ra(a);
    Utf16Reader rb(b);
    for (;;) {
        const uint16_t ua = ra.Next();
        const uint16_t ub = rb.Next();
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) return 0;
    }
}

std::vector<uint16_t> ToUtf16Units(const std::wstring& text) {
    std::vector<uint16_t> out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        uint16_t units[2];
        const int count = Utf16Of(c, units);
        out.insert(out.end(), units, units + count);
    }
    return out;
}

std::wstring FromUtf16Units(const std::vector<uint16_t>& units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(REPLACEMENT));  // half of a pair
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out;
}

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& delimiter) {
    std::vector<std::wstring> pieces;
    if (delimiter.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    while (start <= text.size()) {
        const size_t at = text.find(delimiter, start);
        const size_t end = at == std::wstring::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::wstring::npos) break;
        start = at + delimiter.size();
    }
    return pieces;
}

std::wstring FormatTextV(const wchar_t* format, va_list args) {
    if (format == nullptr) return L"";
    const std::wstring translated = TranslateFormat(format);
    // vswprintf cannot tell how much room it needs; grow until the text fits.
    std::wstring buffer(256, L'\0');
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int written = vswprintf(buffer.data(), buffer.size(), translated.c_str(), copy);
        va_end(copy);
        if (written >= 0) {
            buffer.resize(static_cast<size_t>(written));
            return buffer;
        }
        if (buffer.size() >= (1u << 20)) return L"";  // a format that never fits (or an encoding error)
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring FormatText(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::wstring IntToText(int value) { return FormatText(L"%d", value); }

std::wstring UIntToText(unsigned int value) { return FormatText(L"%u", value); }

size_t EncodeUtf8Char(wchar_t c, char out[4]) {
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

namespace {

// UTF-8 decoding/encoding by hand: independent of the process locale, and
// replaces malformed input with U+FFFD rather than failing. The decoder
// hands each character to `put`, which returns false to stop early.
template <class Put>
void DecodeUtf8(const char* s, size_t n, Put&& put) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (!put(static_cast<wchar_t>(c))) return;
            ++i;
            continue;
        }
        uint32_t cp;
        size_t extra;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            if (!put(static_cast<wchar_t>(0xFFFD))) return;
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            if (!put(static_cast<wchar_t>(0xFFFD))) return;
            ++i;
            continue;
        }
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (!put(static_cast<wchar_t>(cp))) return;
        i += extra + 1;
    }
}

void DecodeUtf8(const char* s, size_t n, std::wstring& out) {
    out.reserve(out.size() + n);
    DecodeUtf8(s, n, [&out](wchar_t c) {
        out.push_back(c);
        return true;
    });
}

void EncodeUtf8(const wchar_t* s, size_t n, std::string& out) {
    out.reserve(out.size() + n);
    char bytes[4];
    for (size_t i = 0; i < n; ++i) out.append(bytes, EncodeUtf8Char(s[i], bytes));
}

}  // namespace

size_t DecodeUtf8To(const char* source, size_t length, wchar_t* destination, size_t room) {
    size_t written = 0;
    bool fits = true;
    DecodeUtf8(source, length, [&](wchar_t c) {
        if (written == room) return fits = false;
        destination[written++] = c;
        return true;
    });
    return fits ? written : SIZE_MAX;
}

int Utf8ToWide(const char* source, wchar_t* destination, int capacity) {
    if (source == nullptr || destination == nullptr || capacity <= 0) return -1;
    // Straight into the field (every reply's fields come this way): the
    // conversion either fits whole with its terminator or leaves an empty text.
    const size_t room = static_cast<size_t>(capacity) - 1;
    const size_t written = DecodeUtf8To(source, strlen(source), destination, room);
    // A text that does not fit takes back what it had written.
    if (written == SIZE_MAX) wmemset(destination, L'\0', room);
    destination[written == SIZE_MAX ? 0 : written] = L'\0';
    return 0;
}

int WideToUtf8(const wchar_t* source, char* destination, int capacity) {
    if (source == nullptr || destination == nullptr || capacity <= 0) return -1;
    std::string narrow;
    EncodeUtf8(source, wcslen(source), narrow);
    if (narrow.size() + 1 > static_cast<size_t>(capacity)) {
        destination[0] = '\0';
        return 0;
    }
    memcpy(destination, narrow.c_str(), narrow.size() + 1);
    return static_cast<int>(narrow.size() + 1);
}

std::string WideToUtf8String(const std::wstring& text) {
    std::string narrow;
    EncodeUtf8(text.data(), text.size(), narrow);
    return narrow;
}

std::wstring Utf8ToWideString(const std::string& text) {
    std::wstring wide;
    DecodeUtf8(text.data(), text.size(), wide);
    return wide;
}

int TextToIntA(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    return atoi(text);
}
