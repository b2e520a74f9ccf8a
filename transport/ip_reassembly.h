#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

// Puts IPv4 datagrams that arrived as fragments together again, as a kernel
// socket would, so an answer larger than one frame reaches the parser whole.
// Bounded, since anything on the segment can send fragments: a datagram of
// at most MAX_DATAGRAM_BYTES, at most MAX_IN_FLIGHT datagrams waiting for
// their missing pieces, each for at most TIMEOUT; one given up (timed out,
// too large, overlapping pieces, no room) is counted. Not thread-safe: the
// owner serialises calls.
class CIpReassembly {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t MAX_DATAGRAM_BYTES = 65535;  // IPv4 total length, header included
    static constexpr size_t MAX_IN_FLIGHT = 8;
    static constexpr std::chrono::milliseconds TIMEOUT{2000};

    // Whether an Ethernet frame carries an IPv4 fragment (a piece of a larger datagram).
    static bool IsFragment(const uint8_t* frame, size_t length);

    enum class Result { Held, Complete, Refused };
    // Takes one fragment frame. Complete: `out` holds the whole datagram as
    // one unfragmented frame (the first piece's Ethernet header, a 20-byte
    // IPv4 header, the reassembled payload). Held: more pieces are awaited.
    // Refused: not a usable fragment, or the datagram was given up.
    Result Add(const uint8_t* frame, size_t length, std::vector<uint8_t>& out);

    // Datagrams given up since creation.
    uint64_t GivenUp() const { return m_givenUp; }
    size_t InFlight() const { return m_datagrams.size(); }

    // Time source for tests (null: the steady clock).
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

private:
    struct DATAGRAM_T {
        uint8_t srcIp[4];
        uint8_t dstIp[4];
        uint8_t protocol;
        uint16_t identification;
        Clock::time_point started;
        std::vector<uint8_t> firstHeaders;  // Ethernet + IPv4 header of the piece at offset 0
        std::vector<uint8_t> payload;
        std::vector<std::pair<size_t, size_t>> pieces;  // [begin, end) received
        size_t total = 0;                               // payload length, known from the last piece
        bool lastSeen = false;
    };

    Clock::time_point Now() const { return m_clock ? m_clock() : Clock::now(); }
    void ExpireOld(Clock::time_point now);
    void GiveUp(std::list<DATAGRAM_T>::iterator which);
    static bool IsWhole(const DATAGRAM_T& datagram);

    std::list<DATAGRAM_T> m_datagrams;  // oldest first
    uint64_t m_givenUp = 0;
    std::function<Clock::time_point()> m_clock;
};
