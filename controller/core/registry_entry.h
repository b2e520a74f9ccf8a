#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "controller/core/device_item.h"

// One device of the registry as it is stored: the node's six texts packed
// one after another in a single string. A typical device takes about 130
// bytes this way instead of the 832 of the fixed-size node, so a registry at
// its cap (tens of thousands of entries under a flood of made-up answers)
// costs megabytes rather than tens of megabytes. Each wide character is kept
// as a variable-length number (one byte for ASCII), so every text comes
// back exactly as the device sent it, whatever its characters.
class CRegistryEntry {
public:
    enum Field : uint8_t { IP, MAC, WORK_MAC, MODEL, DEVICE_ID, FW, FIELD_COUNT };

    CRegistryEntry() = default;
    explicit CRegistryEntry(const DEVICE_NODE_T& node);

    std::wstring Text(Field field) const;
    // A text as stored: for the MAC fields, the registry's key of it (RegistryKey).
    std::string_view Packed(Field field) const;
    DEVICE_ITEM_T Item() const;
    bool operator==(const CRegistryEntry&) const = default;

private:
    std::string m_packed;
    std::array<uint16_t, FIELD_COUNT> m_ends{};  // where each text ends in m_packed
};

// A MAC text as the registry's indexes key it: packed like the entries' texts
// (12 bytes for the usual form, held without an allocation of its own).
std::string RegistryKey(const std::wstring& text);
