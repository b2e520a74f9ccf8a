/*
 * Rebuilds fragmented IPv4 datagrams from captured Ethernet frames into one unfragmented frame.
 * Add first drops stale entries, then checks the fragment and finds or creates the entry keyed by
 * source, destination, protocol and identification. It checks the fragment against the pieces
 * already held and stores its bytes. When the pieces cover the whole length and the first piece is
 * held, it writes a plain 20-byte header from the first piece's headers and returns the whole
 * frame. Entries stay in a list in start order, which expiry and eviction rely on. Each datagram
 * given up, and each bad fragment without an entry, raises m_givenUp.
 */
#include "transport/ip_reassembly.h"

#include <algorithm>
#include <cstring>

#include "transport/frame_format.h"

namespace {

// In the flags word, 0x2000 is "more fragments" and the low 13 bits are the offset in 8-byte
// units.
constexpr uint16_t MORE_FRAGMENTS = 0x2000;
constexpr uint16_t OFFSET_MASK = 0x1FFF;

uint16_t ReadU16(const uint8_t* data) { return static_cast<uint16_t>((data[0] << 8) | data[1]); }

// The IPv4 header of a frame, checked against what was captured.
struct IP_VIEW_T {
    const uint8_t* ip = nullptr;
    size_t headerBytes = 0;
    size_t totalBytes = 0;
    uint16_t flags = 0;
};

// Accepts only EtherType 0x0800, version 4, a header of at least 20 bytes, and a total length that
// fits in the captured bytes.
bool ReadIp(const uint8_t* frame, size_t length, IP_VIEW_T& view) {
    if (frame == nullptr || length < static_cast<size_t>(ETH_HEADER_BYTES + IPV4_HEADER_BYTES)) return false;
    if (frame[12] != 0x08 || frame[13] != 0x00) return false;
    const uint8_t* ip = frame + ETH_HEADER_BYTES;
    if ((ip[0] >> 4) != 4) return false;
    view.ip = ip;
    view.headerBytes = static_cast<size_t>(ip[0] & 0x0F) * 4;
    view.totalBytes = ReadU16(ip + 2);
    view.flags = ReadU16(ip + 6);
    // Because totalBytes bounds the payload, any Ethernet padding after the datagram is never
    // taken as fragment data.
    return view.headerBytes >= static_cast<size_t>(IPV4_HEADER_BYTES) && view.totalBytes >= view.headerBytes &&
           ETH_HEADER_BYTES + view.totalBytes <= length;
}

}  // namespace

bool CIpReassembly::IsFragment(const uint8_t* frame, size_t length) {
    IP_VIEW_T view;
    if (!ReadIp(frame, length, view)) return false;
    // The last fragment has "more fragments" clear but a nonzero offset, so both parts of the test
    // are needed.
    return (view.flags & (MORE_FRAGMENTS | OFFSET_MASK)) != 0;
}

CIpReassembly::Result CIpReassembly::Add(const uint8_t* frame, size_t length, std::vector<uint8_t>& out) {
    const Clock::time_point now = Now();
    // Expiry runs first, so a fragment never joins a datagram that has already timed out.
    ExpireOld(now);
    IP_VIEW_T view;
    if (!ReadIp(frame, length, view) || (view.flags & (MORE_FRAGMENTS | OFFSET_MASK)) == 0) return Result::Refused;
    const bool more = (view.flags & MORE_FRAGMENTS) != 0;
    // An offset field of 185 places the piece at byte 1480 of the payload.
    const size_t begin = static_cast<size_t>(view.flags & OFFSET_MASK) * 8;
    const size_t bytes = view.totalBytes - view.headerBytes;
    const size_t end = begin + bytes;
    const uint8_t* data = view.ip + view.headerBytes;

    auto found = std::find_if(m_datagrams.begin(), m_datagrams.end(), [&](const DATAGRAM_T& d) {
        return memcmp(d.srcIp, view.ip + 12, 4) == 0 && memcmp(d.dstIp, view.ip + 16, 4) == 0 &&
               d.protocol == view.ip[9] && d.identification == ReadU16(view.ip + 4);
    });
    // Every piece but the last carries a multiple of eight bytes; none makes
    // the datagram larger than IPv4 allows.
    const bool bad = (more && (bytes == 0 || bytes % 8 != 0)) || IPV4_HEADER_BYTES + end > MAX_DATAGRAM_BYTES;
    // A bad fragment also discards the datagram it belongs to, along with every piece held for it.
    if (bad) {
        if (found != m_datagrams.end()) {
            GiveUp(found);
        } else {
            ++m_givenUp;
        }
        return Result::Refused;
    }
    if (found == m_datagrams.end()) {
        // At most MAX_IN_FLIGHT datagrams are held; the new one displaces an older one rather than
        // being refused.
        if (m_datagrams.size() >= MAX_IN_FLIGHT) {
            // Room for the new one: the oldest whose first piece never came
            // goes first (pieces of some other port's datagrams), else the oldest.
            auto victim = std::find_if(m_datagrams.begin(), m_datagrams.end(),
                                       [](const DATAGRAM_T& d) { return d.firstHeaders.empty(); });
            // Entries are appended in start order, so begin() is the oldest and find_if finds the
            // oldest without a first piece.
            GiveUp(victim != m_datagrams.end() ? victim : m_datagrams.begin());
        }
        DATAGRAM_T datagram{};
        memcpy(datagram.srcIp, view.ip + 12, 4);
        memcpy(datagram.dstIp, view.ip + 16, 4);
        datagram.protocol = view.ip[9];
        datagram.identification = ReadU16(view.ip + 4);
        datagram.started = now;
        // Appending keeps the list in start order, which lets ExpireOld look only at the front.
        m_datagrams.push_back(std::move(datagram));
        found = std::prev(m_datagrams.end());
    }
    DATAGRAM_T& datagram = *found;

    // The last piece fixes the length; pieces that disagree with it, or
    // overlap one another with other bytes, make the datagram untrustworthy.
    if (!more) {
        // A second last piece with the same end is accepted; only a different end discards the
        // datagram.
        if (datagram.lastSeen && datagram.total != end) {
            GiveUp(found);
            return Result::Refused;
        }
        datagram.total = end;
        datagram.lastSeen = true;
    }
    // Checks pieces held from before the last piece arrived, which may reach past the length it
    // fixes.
    const bool beyondEnd = std::any_of(datagram.pieces.begin(), datagram.pieces.end(),
                                       [&](const auto& piece) { return piece.second > datagram.total; });
    if (datagram.lastSeen && (end > datagram.total || beyondEnd)) {
        GiveUp(found);
        return Result::Refused;
    }
    for (const auto& [pieceBegin, pieceEnd] : datagram.pieces) {
        // Touching ranges do not overlap: [0,8) and [8,16) pass this test.
        if (end <= pieceBegin || begin >= pieceEnd) continue;
        const bool repeat =
            pieceBegin == begin && pieceEnd == end && memcmp(&datagram.payload[begin], data, bytes) == 0;
        if (repeat) return Result::Held;
        GiveUp(found);
        return Result::Refused;
    }
    // The payload grows to the highest end seen; gaps stay zero until their pieces arrive.
    if (datagram.payload.size() < end) datagram.payload.resize(end);
    if (bytes > 0) memcpy(&datagram.payload[begin], data, bytes);
    datagram.pieces.emplace_back(begin, end);
    if (begin == 0) {
        // Only the Ethernet header and the first 20 IPv4 bytes are kept, so any IPv4 options are
        // dropped.
        datagram.firstHeaders.assign(frame, frame + ETH_HEADER_BYTES + IPV4_HEADER_BYTES);
    }
    if (!IsWhole(datagram)) return Result::Held;

    // One unfragmented frame: the first piece's headers, options dropped.
    out = datagram.firstHeaders;
    uint8_t* ip = out.data() + ETH_HEADER_BYTES;
    const size_t totalBytes = IPV4_HEADER_BYTES + datagram.total;
    // 0x45 sets the header length to five words, since options were dropped.
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>(totalBytes >> 8);
    ip[3] = static_cast<uint8_t>(totalBytes);
    // Clears the flags and offset so the rebuilt frame no longer looks like a fragment.
    ip[6] = 0;
    ip[7] = 0;
    // The checksum field is zeroed before the new header is summed.
    ip[10] = 0;
    ip[11] = 0;
    const uint16_t checksum = InternetChecksum(ip, IPV4_HEADER_BYTES);
    ip[10] = static_cast<uint8_t>(checksum >> 8);
    ip[11] = static_cast<uint8_t>(checksum);
    out.insert(out.end(), datagram.payload.begin(), datagram.payload.begin() + static_cast<long>(datagram.total));
    // Erased only after `out` holds its copy, because `found` refers to the entry's data until
    // then.
    m_datagrams.erase(found);
    return Result::Complete;
}

void CIpReassembly::ExpireOld(Clock::time_point now) {
    while (!m_datagrams.empty() && now - m_datagrams.front().started > TIMEOUT) GiveUp(m_datagrams.begin());
}

void CIpReassembly::GiveUp(std::list<DATAGRAM_T>::iterator which) {
    ++m_givenUp;
    m_datagrams.erase(which);
}

bool CIpReassembly::IsWhole(const DATAGRAM_T& datagram) {
    // Without the first piece's headers there is nothing to build the output frame from, even with
    // every byte present.
    if (!datagram.lastSeen || datagram.firstHeaders.empty()) return false;
    size_t covered = 0;
    for (const auto& piece : datagram.pieces) covered += piece.second - piece.first;
    return covered == datagram.total;  // pieces never overlap, so their sum is the covered length
}
