#pragma once

#include <cstdint>
#include <string>

std::wstring IpToText(uint32_t hostOrderAddress);
bool IsValidIp(const wchar_t* text);
// Reads the first 12 characters as six hexadecimal pairs; separators are not skipped.
int MacTextToBytes(const char* text, uint8_t mac[6]);
