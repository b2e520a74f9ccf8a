/*
 * Packs a device node's six wide texts into one byte string, seven bits a byte, and records where
 * each field ends. Text decodes one field and Packed returns its raw bytes by slicing between
 * those offsets. RegistryKey packs a MAC text the same way, so an index key compares byte for byte
 * with Packed(MAC).
 */
#include "controller/core/registry_entry.h"

namespace {

// Seven bits a byte, the high bit set on every byte but the last.
void AppendPacked(std::string& out, const wchar_t* text, size_t capacity) {
    // Stops at the terminator or at `capacity`, so a field with no terminator contributes all its
    // characters.
    for (size_t i = 0; i < capacity && text[i] != L'\0'; ++i) {
        auto value = static_cast<uint32_t>(text[i]);
        // For example, L'é' (0xE9) becomes the bytes 0xE9 0x01: the low seven bits with the high
        // bit set, then the remaining 1.
        while (value >= 0x80) {
            out.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
    }
}

// Reverses AppendPacked: groups arrive low first, and a byte without the high bit completes a
// character. The byte count is an upper bound on the characters, which is why it is used for the
// reservation.
std::wstring Unpack(const std::string& packed, size_t begin, size_t end) {
    std::wstring text;
    text.reserve(end - begin);
    uint32_t value = 0;
    int shift = 0;
    for (size_t i = begin; i < end; ++i) {
        const auto byte = static_cast<uint8_t>(packed[i]);
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) != 0) {
            shift += 7;
            continue;
        }
        text.push_back(static_cast<wchar_t>(value));
        value = 0;
        shift = 0;
    }
    return text;
}

}  // namespace

CRegistryEntry::CRegistryEntry(const DEVICE_NODE_T& node) {
    // The node's fields are terminated within their size when they hold a text.
    const std::array<std::pair<const wchar_t*, size_t>, FIELD_COUNT> fields{{{node.IP, DEVICE_IP_CHARS},
                                                                             {node.MAC, DEVICE_MAC_CHARS},
                                                                             {node.WorkMAC, DEVICE_MAC_CHARS},
                                                                             {node.Model, DEVICE_MODEL_CHARS},
                                                                             {node.DeviceID, DEVICE_ID_CHARS},
                                                                             {node.FW, DEVICE_FW_CHARS}}};
    for (size_t i = 0; i < FIELD_COUNT; ++i) {
        AppendPacked(m_packed, fields[i].first, fields[i].second);
        // At most 208 characters of at most 5 bytes each: always within 16 bits.
        m_ends[i] = static_cast<uint16_t>(m_packed.size());
    }
    // Drops the slack from growing the string, since many entries are kept at once.
    m_packed.shrink_to_fit();
}

std::wstring CRegistryEntry::Text(Field field) const {
    // Field 0 starts at offset 0; every other field starts where the one before it ends.
    const size_t begin = field == 0 ? 0 : m_ends[field - 1];
    return Unpack(m_packed, begin, m_ends[field]);
}

std::string_view CRegistryEntry::Packed(Field field) const {
    const size_t begin = field == 0 ? 0 : m_ends[field - 1];
    // The view points into m_packed, so it is valid only while this entry lives unchanged.
    return std::string_view(m_packed).substr(begin, m_ends[field] - begin);
}

DEVICE_ITEM_T CRegistryEntry::Item() const {
    return DEVICE_ITEM_T{Text(IP), Text(MAC), Text(WORK_MAC), Text(MODEL), Text(DEVICE_ID), Text(FW)};
}

std::string RegistryKey(const std::wstring& text) {
    std::string key;
    // The whole string is the capacity, but an embedded null still ends the key early.
    AppendPacked(key, text.c_str(), text.size());
    return key;
}
