#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 address as a value: its 32 bits in host order, compared and hashed
// as that number (so addresses sort as numbers, not as texts).
class Ipv4Address {
public:
    constexpr Ipv4Address() = default;
    constexpr explicit Ipv4Address(uint32_t hostOrder) : m_value(hostOrder) {}

    // The one address rule for every IPv4 text the program takes (arguments,
    // forms, plans, files, device answers): four decimal groups of 1 to 3
    // digits, each at most 255 and without a leading zero ("010.1.1.1" and
    // "192.0.2.0100" are refused: a device may read "010" as octal), nothing
    // else, not even a NUL. "0.0.0.0" and the like pass; what an address may
    // be is the caller's to judge.
    [[nodiscard]] static std::optional<Ipv4Address> Parse(std::wstring_view text);
    [[nodiscard]] static std::optional<Ipv4Address> Parse(std::string_view text);
    // A device's report, read as the device shows it: a group written with
    // leading zeros ("10.9.16.002") is its decimal value (a group of at most
    // 4 characters; a longer one stays refused). Only reports are read so;
    // what the program sends has passed Parse.
    [[nodiscard]] static std::optional<Ipv4Address> ParseReported(std::wstring_view text);

    constexpr uint32_t Value() const { return m_value; }
    // Dotted decimal, most significant group first ("192.0.2.10").
    std::wstring ToText() const;
    std::string ToUtf8() const;

    constexpr bool IsZero() const { return m_value == 0; }
    constexpr bool IsBroadcast() const { return m_value == 0xFFFFFFFFu; }
    // 224.0.0.0/4.
    constexpr bool IsMulticast() const { return (m_value >> 28) == 0xE; }
    // 127.0.0.0/8.
    constexpr bool IsLoopback() const { return (m_value >> 24) == 127; }
    // As a subnet mask: its prefix length (0 to 32) when its ones are
    // contiguous from the top, nullopt otherwise ("255.0.255.0").
    constexpr std::optional<int> MaskPrefix() const {
        const uint32_t hosts = ~m_value;
        if ((hosts & (hosts + 1)) != 0) return std::nullopt;
        int prefix = 0;
        for (uint32_t bits = m_value; bits != 0; bits <<= 1) ++prefix;
        return prefix;
    }

    friend constexpr auto operator<=>(const Ipv4Address&, const Ipv4Address&) = default;

private:
    uint32_t m_value = 0;
};

template <>
struct std::hash<Ipv4Address> {
    size_t operator()(const Ipv4Address& address) const noexcept { return std::hash<uint32_t>{}(address.Value()); }
};
