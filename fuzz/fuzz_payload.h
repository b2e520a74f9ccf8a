#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/key_search.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"

// Turns fuzzer bytes into a received payload for the parsers.
// Byte 0: bits 0-2 the header's encoding, bits 3-4 how the rest is sent
// (raw bytes, or sealed as text in mode 2, in mode 3, or with a known
// device's key so the key search runs), bits 5-6 the MAC text handed to the
// parser. Byte 1: a signed difference between the header's length and the
// bytes captured. The rest: the payload bytes or the text to seal.
namespace fuzz_payload {

inline const std::wstring kDeviceMac = L"001A2B3C4D5E";
inline const std::wstring kMacTexts[] = {L"", kDeviceMac, L"00:1a:2b:3c:4d:5e", L"A1B2C3D4E5F6"};

struct Input {
    int encoding = 0;
    std::wstring macText;
    std::vector<uint8_t> payload;
    int lengthDelta = 0;
};

inline bool Decode(const uint8_t* data, size_t size, Input& input) {
    if (size < 2) return false;
    input.encoding = data[0] & 0x07;
    const int form = (data[0] >> 3) & 0x03;
    input.macText = kMacTexts[(data[0] >> 5) & 0x03];
    input.lengthDelta = static_cast<int8_t>(data[1]);
    const uint8_t* body = data + 2;
    const size_t bodySize = size - 2;
    if (form == 0) {
        input.payload.assign(body, body + bodySize);
        return true;
    }
    // Sealed as a device would send it, so the XML layer is reached.
    const std::wstring key = form == 3 ? kDeviceMac : (input.macText.empty() ? BROADCAST_KEY_TEXT : input.macText);
    std::vector<uint8_t> text(body, body + bodySize);
    text.push_back(0);
    const size_t textLength = strlen(reinterpret_cast<const char*>(text.data()));
    input.payload.assign(static_cast<size_t>(EncryptedPayloadLength(static_cast<int>(textLength), true)) + 1, 0);
    int length = 0;
    if (EncryptPayload(text.data(), input.payload.data(), key, &length, form == 2) != 0) return false;
    input.payload.resize(static_cast<size_t>(length));
    return true;
}

// The key search over the known devices; the second one's key opens form 3.
inline CKeySearch* KnownDevices() {
    static CKeySearch search([] { return std::vector<std::wstring>{L"111111111111", kDeviceMac}; });
    return &search;
}

// An exactly sized heap copy: any access beyond the payload is caught by ASan.
inline std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& payload) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[payload.size()]);
    if (!payload.empty()) memcpy(copy.get(), payload.data(), payload.size());
    return copy;
}

// A received packet record with the payload behind its header; false when it does not fit.
inline bool FillPacket(const Input& input, MSG_PACKET_T& packet) {
    if (input.payload.size() > static_cast<size_t>(MSG_AREA_BYTES - MSG_HEADER_LEN)) return false;
    memset(&packet, 0, sizeof packet);
    packet.byMsg[0] = MSG_MAGIC_1;
    packet.byMsg[1] = MSG_MAGIC_2;
    if (!input.payload.empty()) memcpy(packet.byMsg + MSG_HEADER_LEN, input.payload.data(), input.payload.size());
    packet.nMsgLen = MSG_HEADER_LEN + static_cast<int>(input.payload.size());
    return true;
}

inline int ClaimedLength(const Input& input) { return static_cast<int>(input.payload.size()) + input.lengthDelta; }

}  // namespace fuzz_payload
