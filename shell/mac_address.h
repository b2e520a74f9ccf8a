#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A MAC address as a value: six bytes, compared and hashed as bytes. The
// program spells it one way wherever it shows or keys it, 12 upper-case
// hexadecimal digits ("001A2B3C4D5E"). A device's MAC text as the device
// reported it is its identity on the wire (keys, messages); that text is kept
// as it came where the wire needs it, and this type is for reading,
// comparing, indexing and showing.
class MacAddress {
public:
    using Bytes = std::array<uint8_t, 6>;

    constexpr MacAddress() = default;
    constexpr explicit MacAddress(const Bytes& bytes) : m_bytes(bytes) {}
    // The six bytes at `bytes` (a frame's address field).
    static MacAddress FromBytes(const uint8_t* bytes);

    // 12 hexadecimal digits (either letter case), bare or in six pairs split by
    // one kind of separator (':' or '-') throughout; nothing else, not even a
    // NUL or a space. nullopt for any other text.
    [[nodiscard]] static std::optional<MacAddress> Parse(std::wstring_view text);
    [[nodiscard]] static std::optional<MacAddress> Parse(std::string_view text);

    const Bytes& GetBytes() const { return m_bytes; }
    // The program's spelling: 12 upper-case digits without separators.
    std::wstring ToText() const;
    std::string ToUtf8() const;

    // The group bit: set in multicast and broadcast addresses.
    bool IsMulticast() const { return (m_bytes[0] & 0x01) != 0; }
    bool IsBroadcast() const { return m_bytes == Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }
    bool IsZero() const { return m_bytes == Bytes{}; }
    // An address one network interface can have: no group, not all zeros.
    bool IsInterface() const { return !IsMulticast() && !IsZero(); }

    friend auto operator<=>(const MacAddress&, const MacAddress&) = default;

private:
    Bytes m_bytes{};
};

template <>
struct std::hash<MacAddress> {
    size_t operator()(const MacAddress& mac) const noexcept {
        uint64_t value = 0;
        for (const uint8_t byte : mac.GetBytes()) value = (value << 8) | byte;
        return std::hash<uint64_t>{}(value);
    }
};
