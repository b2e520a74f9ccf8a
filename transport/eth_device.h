#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFramePort;

constexpr int ETH_NAME_CHARS = 256;
constexpr int ETH_DESCRIPTION_CHARS = 132;
constexpr int ETH_IP_CHARS = 16;

// One IPv4 address of one adapter, with the capture handle bound to it.
struct ETH_DEVICE_T {
    wchar_t Name[ETH_NAME_CHARS];  // interface name, e.g. "eth0"
    wchar_t Description[ETH_DESCRIPTION_CHARS];
    wchar_t IP[ETH_IP_CHARS];  // dotted IPv4 text
    uint8_t MAC[6];
    CFramePort* pHandle;  // null until the transport binds one; owned by the transport
};

constexpr int ADAPTER_DESCRIPTION_CHARS = 64;
constexpr int ADAPTER_NAME_CHARS = 260;

// One adapter of the plain adapter list shown by the windows.
struct ADAPTER_ITEM_T {
    wchar_t Description[ADAPTER_DESCRIPTION_CHARS];  // empty when the description has 64 characters or more
    wchar_t Name[ADAPTER_NAME_CHARS];
    std::vector<std::wstring> IPs;  // every IPv4 address text, "0.0.0.0" included
};
