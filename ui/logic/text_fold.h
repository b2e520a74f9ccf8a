#pragma once

#include <string>

// Case folding of the device list: ASCII letters only, so that MAC addresses,
// model names and searches compare the same on every system locale.
std::wstring ToUpperAscii(const std::wstring& text);
// Character by character after folding ASCII letters to lower case.
int CompareNoCase(const std::wstring& a, const std::wstring& b);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
