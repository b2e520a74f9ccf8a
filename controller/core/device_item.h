#pragma once

#include <string>

constexpr int DEVICE_IP_CHARS = 16;
constexpr int DEVICE_MAC_CHARS = 20;
constexpr int DEVICE_MODEL_CHARS = 24;
constexpr int DEVICE_ID_CHARS = 64;
constexpr int DEVICE_FW_CHARS = 64;

// One registry entry; texts are stored only when they fit their field.
struct DEVICE_NODE_T {
    wchar_t IP[DEVICE_IP_CHARS];
    wchar_t MAC[DEVICE_MAC_CHARS];
    wchar_t WorkMAC[DEVICE_MAC_CHARS];
    wchar_t Model[DEVICE_MODEL_CHARS];
    wchar_t DeviceID[DEVICE_ID_CHARS];
    wchar_t FW[DEVICE_FW_CHARS];
};

// A found device as the user interface sees it.
struct DEVICE_ITEM_T {
    std::wstring IP;
    std::wstring MAC;
    std::wstring WorkMAC;
    std::wstring Model;
    std::wstring DeviceID;
    std::wstring FW;

    bool operator==(const DEVICE_ITEM_T&) const = default;
};
