/*
 * Folds only the 26 ASCII letters, by arithmetic on the code unit. CompareNoCase compares the
 * folded units as numbers and then by length, and EqualsNoCase builds on it.
 */
#include "ui/logic/text_fold.h"

namespace {

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::wstring ToUpperAscii(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return out;
}

// When one string is a prefix of the other, the shorter goes first: "ab" against "ABC" gives -1.
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = Lower(a[i]);
        const wchar_t y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    // The length check first means strings of different length are unequal without running the
    // loop.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}
