#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

std::wstring IpToText(uint32_t hostOrderAddress);
// The address rule of the whole program (ParseIpv4 below); false for null.
bool IsValidIp(const wchar_t* text);
// Reads the first 12 characters as six hexadecimal pairs; separators are not skipped.
int MacTextToBytes(const char* text, uint8_t mac[6]);

// A MAC address as text: 12 hexadecimal digits, either bare or in six pairs
// split by one kind of separator (':' or '-') throughout. The bytes, or
// nullopt for anything else.
[[nodiscard]] std::optional<std::array<uint8_t, 6>> ParseMacText(const std::wstring& text);
// The 12 upper-case digits of a MAC text with its separators (':' or '-')
// taken out; a text that is no MAC address only loses its separators and has
// its letters upper-cased, so it never equals a real MAC's form by accident.
std::wstring NormalizeMac(const std::wstring& text);
// A MAC text as the program shows it: the 12 upper-case digits of a MAC
// address, whatever separators and letter case the device reported; any
// other text as it is (the caller escapes it where it shows it).
std::wstring MacForDisplay(const std::wstring& text);

// The one address rule for every IPv4 text the program takes (arguments,
// forms, plans, device answers): four decimal groups of 1 to 3 digits, each
// at most 255 and without a leading zero ("010.1.1.1" and "192.0.2.0100" are
// refused: a device may read "010" as octal), nothing else, not even a NUL.
// The address in host order, or nullopt. "0.0.0.0" and the like pass; what
// an address may be is the caller's to judge.
[[nodiscard]] std::optional<uint32_t> ParseIpv4(const std::wstring& text);
