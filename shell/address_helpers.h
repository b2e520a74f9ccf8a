#pragma once

#include <cstdint>
#include <string>

// The address texts' value types are MacAddress and Ipv4Address
// (shell/mac_address.h, shell/ipv4_address.h); these are the few text
// operations over them that many callers share.

// Reads the first 12 characters as six hexadecimal pairs at fixed positions;
// separators are not skipped. How a device's WorkMAC text becomes the
// destination address of the frames sent to it.
int MacTextToBytes(const char* text, uint8_t mac[6]);

// A MAC text as a key: the program's spelling of a MAC address (12 upper-case
// digits, MacAddress::ToText); a text that is no MAC address only loses its
// separators (':' and '-') and has its letters upper-cased (the form a
// device's WorkMAC is kept in).
std::wstring NormalizeMac(const std::wstring& text);
// A MAC text as the program shows it: the program's spelling of a MAC
// address, whatever separators and letter case the device reported; any
// other text as it is (the caller escapes it where it shows it).
std::wstring MacForDisplay(const std::wstring& text);
