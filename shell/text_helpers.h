#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Fixed-capacity wide texts: a text is stored only when it fits with its
// terminator; it is never cut.
int CopyText(wchar_t* destination, int capacity, const wchar_t* source);
int CompareText(const wchar_t* a, const wchar_t* b);

// A text as UTF-16 code units (surrogate pairs above U+FFFF) and back; a
// lone half of a pair reads back as U+FFFD.
std::vector<uint16_t> ToUtf16Units(const std::wstring& text);
std::wstring FromUtf16Units(const std::vector<uint16_t>& units);
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& delimiter);

// printf-style wide formatting where "%s" and "%c" take wide arguments
// ("%hs" a narrow text), so the program's formats read the same everywhere.
std::wstring FormatText(const wchar_t* format, ...);
std::wstring FormatTextV(const wchar_t* format, va_list args);
std::wstring IntToText(int value);
std::wstring UIntToText(unsigned int value);

int Utf8ToWide(const char* source, wchar_t* destination, int capacity);
// Decodes `length` bytes of UTF-8 into at most `room` wide characters at
// `destination` (no terminator); returns how many it wrote, or SIZE_MAX when
// the text needs more (what was written then is to be discarded).
size_t DecodeUtf8To(const char* source, size_t length, wchar_t* destination, size_t room);
// The UTF-8 bytes of one character (U+FFFD for a surrogate half or a value
// beyond U+10FFFF); returns how many of `out` it wrote (1 to 4).
size_t EncodeUtf8Char(wchar_t c, char out[4]);
int WideToUtf8(const wchar_t* source, char* destination, int capacity);
std::string WideToUtf8String(const std::wstring& text);
std::wstring Utf8ToWideString(const std::string& text);
int TextToIntA(const char* text);
