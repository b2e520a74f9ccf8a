/*
 * Tests CIpReassembly by building one whole Ethernet/IPv4/UDP frame, cutting its IP payload into
 * fragment frames and feeding them through Add with an injected clock. The checks cover reassembly
 * in either order with a repeated piece, refusal and counting of inconsistent or oversized pieces,
 * time-out of an unfinished datagram, and a flood of unrelated pieces that must stay within
 * MAX_IN_FLIGHT without pushing out a datagram whose first piece was already held. Within a test
 * one fixture instance serves every step, so InFlight and GivenUp accumulate across them.
 */
#include "transport/ip_reassembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/frame_format.h"

namespace {

using Result = CIpReassembly::Result;

// Byte i is seed + 7*i modulo 256, so two seeds give payloads that differ at every position, which
// the overlapping case relies on.
std::vector<uint8_t> Payload(size_t length, uint8_t seed) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

// The whole datagram as one frame, as a sender builds it before fragmenting
// (larger than the tool ever sends, so written here byte by byte).
std::vector<uint8_t> WholeFrame(const std::vector<uint8_t>& message, uint16_t identification) {
    // Ethernet header of two locally administered addresses followed by EtherType 0x0800 (IPv4).
    std::vector<uint8_t> frame = {0x02, 0xAA, 0, 0, 0, 1, 0x02, 0xAA, 0, 0, 0, 2, 0x08, 0x00};
    const size_t udpBytes = UDP_HEADER_BYTES + message.size();
    // For the 2842-byte messages used here the UDP part is 8 + 2842 = 2850 bytes and the IP total
    // length 20 + 2850 = 2870.
    const size_t total = IPV4_HEADER_BYTES + udpBytes;
    // 0x45 is version 4 with a 20-byte header; flags and offset are zero, TTL is 64, and the
    // checksum field stays zero until computed below.
    const uint8_t ip[IPV4_HEADER_BYTES] = {0x45,
                                           0,
                                           static_cast<uint8_t>(total >> 8),
                                           static_cast<uint8_t>(total),
                                           static_cast<uint8_t>(identification >> 8),
                                           static_cast<uint8_t>(identification),
                                           0,
                                           0,
                                           64,
                                           IP_PROTOCOL_UDP,
                                           0,
                                           0,
                                           192,
                                           0,
                                           2,
                                           10,
                                           192,
                                           0,
                                           2,
                                           1};
    frame.insert(frame.end(), ip, ip + IPV4_HEADER_BYTES);
    // Computed over the header while its checksum field is still zero, then stored big-endian in
    // bytes 10 and 11.
    const uint16_t checksum = InternetChecksum(frame.data() + ETH_HEADER_BYTES, IPV4_HEADER_BYTES);
    frame[ETH_HEADER_BYTES + 10] = static_cast<uint8_t>(checksum >> 8);
    frame[ETH_HEADER_BYTES + 11] = static_cast<uint8_t>(checksum);
    // UDP length is udpBytes and the checksum is zero, which in IPv4 means none was computed.
    const uint8_t udp[UDP_HEADER_BYTES] = {
        0x21, 0x34, 0x21, 0x39, static_cast<uint8_t>(udpBytes >> 8), static_cast<uint8_t>(udpBytes), 0, 0};
    frame.insert(frame.end(), udp, udp + UDP_HEADER_BYTES);
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

// One fragment of `whole` carrying IP payload bytes [begin, end).
std::vector<uint8_t> Piece(const std::vector<uint8_t>& whole, size_t begin, size_t end, bool more) {
    // Both headers are copied from the whole frame, so each piece keeps its identification,
    // addresses and protocol; only the length and fragment fields change below.
    const size_t ipPayload = ETH_HEADER_BYTES + IPV4_HEADER_BYTES;
    std::vector<uint8_t> frame(whole.begin(), whole.begin() + static_cast<long>(ipPayload));
    frame.insert(frame.end(), whole.begin() + static_cast<long>(ipPayload + begin),
                 whole.begin() + static_cast<long>(ipPayload + end));
    uint8_t* ip = frame.data() + ETH_HEADER_BYTES;
    // The first piece in these tests, [0, 1480), gets total length 20 + 1480 = 1500.
    const size_t total = IPV4_HEADER_BYTES + (end - begin);
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    // 0x2000 is More Fragments and the low 13 bits hold begin in 8-byte units, so begin must be a
    // multiple of 8 to be stated exactly; begin 1480 gives offset 185.
    const uint16_t flags = static_cast<uint16_t>((more ? 0x2000 : 0) | (begin / 8));
    ip[6] = static_cast<uint8_t>(flags >> 8);
    ip[7] = static_cast<uint8_t>(flags);
    return frame;
}

class IpReassemblyTest : public testing::Test {
protected:
    void SetUp() override {
        // Time comes only from the fixture's `now`, which the tests advance by hand, so time-outs
        // are exact.
        reassembly.SetClock([this] { return now; });
    }
    Result Add(const std::vector<uint8_t>& frame) {
        // Cleared first so `out` holds only what the latest Add produced.
        out.clear();
        return reassembly.Add(frame.data(), frame.size(), out);
    }

    CIpReassembly::Clock::time_point now{};
    CIpReassembly reassembly;
    std::vector<uint8_t> out;
};

TEST_F(IpReassemblyTest, TwoPiecesInEitherOrderGiveTheWholeDatagramAsOneFrame) {
    const std::vector<uint8_t> whole = WholeFrame(Payload(2842, 3), 0x1234);
    const size_t udp = whole.size() - ETH_HEADER_BYTES - IPV4_HEADER_BYTES;  // 2850 bytes of UDP
    // The first piece ends at 1480, a multiple of 8, with More Fragments set; the second runs to
    // the end without it.
    const auto first = Piece(whole, 0, 1480, true);
    const auto second = Piece(whole, 1480, udp, false);
    EXPECT_TRUE(CIpReassembly::IsFragment(first.data(), first.size()));
    EXPECT_TRUE(CIpReassembly::IsFragment(second.data(), second.size()));
    EXPECT_FALSE(CIpReassembly::IsFragment(whole.data(), whole.size()));

    // Both orders run on the same instance, so the first pass must leave nothing in flight for
    // identification 0x1234 to start afresh.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        EXPECT_EQ(Add(reversed ? second : first), Result::Held);
        // In forward order this re-adds the already held first piece; in reversed order it is the
        // piece that completes the datagram.
        EXPECT_EQ(Add(first), reversed ? Result::Complete : Result::Held);  // a repeated piece is no harm
        if (!reversed) {
            EXPECT_EQ(Add(second), Result::Complete);
        }
        ASSERT_EQ(out.size(), whole.size());
        // Byte for byte the unfragmented frame, but for the header checksum being recomputed.
        EXPECT_EQ(memcmp(out.data(), whole.data(), ETH_HEADER_BYTES + 10), 0);
        EXPECT_EQ(memcmp(out.data() + ETH_HEADER_BYTES + 12, whole.data() + ETH_HEADER_BYTES + 12,
                         whole.size() - ETH_HEADER_BYTES - 12),
                  0);
        EXPECT_EQ(InternetChecksum(out.data() + ETH_HEADER_BYTES, IPV4_HEADER_BYTES), 0);
        EXPECT_EQ(reassembly.InFlight(), 0u);
    }
    EXPECT_EQ(reassembly.GivenUp(), 0u);
}

TEST_F(IpReassemblyTest, BadOrStalePiecesAreGivenUpAndCounted) {
    const std::vector<uint8_t> whole = WholeFrame(Payload(2842, 9), 7);
    const size_t udp = whole.size() - ETH_HEADER_BYTES - IPV4_HEADER_BYTES;
    // Overlapping: the second piece starts at 1472 inside the first and carries another seed's
    // bytes. Disagreeing: two final pieces claim different ends. Past the end: a final piece ends
    // the datagram at 1488, then a piece with More Fragments starts there.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> pieces;
    } cases[] = {
        {"overlapping pieces with other bytes",
         {Piece(whole, 0, 1480, true), Piece(WholeFrame(Payload(2842, 77), 7), 1472, udp, false)}},
        {"two last pieces that disagree", {Piece(whole, 1480, udp, false), Piece(whole, 1480, udp - 8, false)}},
        {"a middle piece not a multiple of eight", {Piece(whole, 0, 1481, true)}},
        {"a piece past the last one's end", {Piece(whole, 1480, 1488, false), Piece(whole, 1488, 1496, true)}},
    };
    // Each refused case must add exactly one to GivenUp and leave nothing held, so the next case,
    // reusing identification 7, starts fresh.
    uint64_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result last = Result::Held;
        for (const auto& piece : c.pieces) last = Add(piece);
        EXPECT_EQ(last, Result::Refused);
        EXPECT_EQ(reassembly.GivenUp(), ++expected);
        EXPECT_EQ(reassembly.InFlight(), 0u);
    }

    // A datagram larger than IPv4 allows: the piece that would end past 64 KiB.
    std::vector<uint8_t> far = Piece(whole, 0, 8, false);
    far[ETH_HEADER_BYTES + 6] = 0x1F;  // offset 8191 * 8 = 65528, plus 8 bytes
    far[ETH_HEADER_BYTES + 7] = 0xFF;
    EXPECT_EQ(Add(far), Result::Refused);
    EXPECT_EQ(reassembly.GivenUp(), ++expected);

    // A first piece whose rest never comes is given up after the time-out.
    EXPECT_EQ(Add(Piece(whole, 0, 1480, true)), Result::Held);
    // One millisecond past TIMEOUT, so the held piece is stale when the next Add comes; that Add
    // gives it up and holds its own piece as a new datagram, leaving one in flight.
    now += CIpReassembly::TIMEOUT + std::chrono::milliseconds(1);
    EXPECT_EQ(Add(Piece(whole, 1480, udp, false)), Result::Held);  // too late: starts a datagram of its own
    EXPECT_EQ(reassembly.GivenUp(), ++expected);
    EXPECT_EQ(reassembly.InFlight(), 1u);
}

TEST_F(IpReassemblyTest, AFloodOfPiecesHoldsFewDatagramsAndLetsTheProtocolsOwnComplete) {
    const std::vector<uint8_t> answer = WholeFrame(Payload(2842, 1), 1);
    const size_t udp = answer.size() - ETH_HEADER_BYTES - IPV4_HEADER_BYTES;
    // Held before the flood begins, so the test expects this datagram to survive the eviction that
    // follows.
    EXPECT_EQ(Add(Piece(answer, 0, 1480, true)), Result::Held);
    // Later pieces of other datagrams (their first pieces were never taken) crowd in.
    for (uint16_t id = 100; id < 400; ++id) {
        // Each flood piece is a final piece of a distinct identification, so each starts a
        // datagram that can never complete.
        EXPECT_EQ(Add(Piece(WholeFrame(Payload(2842, 5), id), 1480, udp, false)), Result::Held);
        ASSERT_LE(reassembly.InFlight(), CIpReassembly::MAX_IN_FLIGHT);
    }
    EXPECT_EQ(Add(Piece(answer, 1480, udp, false)), Result::Complete);
    EXPECT_EQ(out.size(), answer.size());
    // The answer's datagram plus at most MAX_IN_FLIGHT - 1 flood datagrams fit, so all but
    // MAX_IN_FLIGHT - 1 of the 300 are given up; with a limit of 16 that would be 285.
    EXPECT_EQ(reassembly.GivenUp(), 300u - (CIpReassembly::MAX_IN_FLIGHT - 1));
}

}  // namespace
