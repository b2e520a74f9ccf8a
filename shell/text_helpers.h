#pragma once

#include <cstdarg>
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
int WideToUtf8(const wchar_t* source, char* destination, int capacity);
std::string WideToUtf8String(const std::wstring& text);
std::wstring Utf8ToWideString(const std::string& text);
int TextToIntA(const char* text);
