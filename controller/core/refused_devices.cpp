/*
 * Implements per-round Bloom filters in three slots, one per round modulo three. Each key maps to
 * four bit positions. Note sets those bits in its round's filter, and RefusedEarlier checks only
 * the filters of the two rounds before the one asked about.
 */
#include "controller/core/refused_devices.h"

#include <algorithm>
#include <functional>
#include <string>

std::array<size_t, 4> CRefusedDevices::Positions(std::string_view key) {
    // Double hashing: four positions from two independent hashes of the key.
    const uint64_t first = std::hash<std::string_view>{}(key);
    // `second` is forced odd, so with FILTER_BITS a power of two the steps i*second differ for i 0
    // to 3, giving four distinct positions.
    uint64_t second = first + 0x9E3779B97F4A7C15ull;
    second = (second ^ (second >> 30)) * 0xBF58476D1CE4E5B9ull;
    second = (second ^ (second >> 27)) * 0x94D049BB133111EBull;
    second = (second ^ (second >> 31)) | 1;
    std::array<size_t, 4> positions{};
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<size_t>((first + i * second) % FILTER_BITS);
    return positions;
}

bool CRefusedDevices::Holds(const FILTER_T& filter, const std::array<size_t, 4>& positions) {
    // An empty filter, default or cleared, never matches.
    if (filter.bits.empty()) return false;
    return std::all_of(positions.begin(), positions.end(),
                       [&](size_t bit) { return (filter.bits[bit / 64] >> (bit % 64) & 1) != 0; });
}

bool CRefusedDevices::RefusedEarlier(std::string_view key, uint64_t round) const {
    const std::array<size_t, 4> positions = Positions(key);
    for (const FILTER_T& filter : m_filters) {
        // For round 10 only the filters of rounds 8 and 9 count: round 10's own filter fails `<`,
        // and round 7 fails because 7+2 < 10.
        if (filter.round < round && filter.round + EARLIER_ROUNDS >= round && Holds(filter, positions)) return true;
    }
    return false;
}

void CRefusedDevices::Note(std::string_view key, uint64_t round) {
    // Round 11 reuses the slot of round 8, which by then is too old to count for any round from 11
    // on.
    FILTER_T& filter = m_filters[round % m_filters.size()];
    if (filter.round != round || filter.bits.empty()) {
        // The slot held a round too old to count: it starts again for this one.
        filter.round = round;
        // 2^23 bits is 131072 words (1 MiB), allocated only when a round first refuses a device.
        filter.bits.assign(FILTER_BITS / 64, 0);
    }
    for (size_t bit : Positions(key)) filter.bits[bit / 64] |= uint64_t{1} << (bit % 64);
}

void CRefusedDevices::Clear() {
    for (FILTER_T& filter : m_filters) filter = FILTER_T{};
}
