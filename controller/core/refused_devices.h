#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Which devices the full registry refused in the last few discovery rounds,
// remembered in bounded memory (a Bloom filter per round). A flood of made-up
// devices from ever-changing MACs sends each one once; a real device that
// first answers while the list is full answers again to a later request. The
// registry lets a device that was refused in an earlier round and answers
// again into a small reserve beyond its cap, so it is listed all the same.
// Not thread-safe: the registry holds it under its own lock.
class CRefusedDevices {
public:
    // Rounds remembered before the current one: a device reads only one of the
    // two alternating request forms, so it answers every second request.
    static constexpr size_t EARLIER_ROUNDS = 2;
    // Bits of each round's filter (1 MiB): at 100,000 refusals a round, about
    // one lookup in 100,000 errs and lets a made-up device in.
    static constexpr size_t FILTER_BITS = size_t{1} << 23;

    // True when `key` was refused in one of the rounds before `round`.
    bool RefusedEarlier(std::string_view key, uint64_t round) const;
    // Notes that `key` was refused during `round`.
    void Note(std::string_view key, uint64_t round);
    // Forgets everything and frees the filters.
    void Clear();

private:
    struct FILTER_T {
        uint64_t round = 0;
        std::vector<uint64_t> bits;  // empty until the round refuses a device
    };
    static std::array<size_t, 4> Positions(std::string_view key);
    static bool Holds(const FILTER_T& filter, const std::array<size_t, 4>& positions);

    std::array<FILTER_T, EARLIER_ROUNDS + 1> m_filters;  // by round, modulo their number
};
