#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/key_search.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"

// Shared by the protocol tests: payloads as a device would send them.
namespace protocol_test {

// `text` encrypted with the key of `macText`, in mode 2 or 3.
inline std::vector<uint8_t> Seal(const std::string& text, const std::wstring& macText, int mode) {
    std::vector<uint8_t> buffer(text.size() + 64, 0);
    memcpy(buffer.data(), text.data(), text.size());
    int length = 0;
    if (EncryptPayload(buffer.data(), buffer.data(), macText, &length, mode == ENC_RANDOM_IV) != 0) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// The text inside a payload, decrypted with the key of `macText`.
inline std::string Open(const uint8_t* payload, int length, const std::wstring& macText) {
    std::vector<uint8_t> copy(payload, payload + length);
    int textLength = 0;
    if (DecryptPayload(copy.data(), copy.data(), macText, length, &textLength) != 0) return "<decrypt failed>";
    return std::string(reinterpret_cast<const char*>(copy.data()), static_cast<size_t>(textLength));
}

inline std::vector<uint8_t> Plain(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A key search over a fixed list of known devices.
class KnownDevices : public CKeySearch {
public:
    explicit KnownDevices(std::vector<std::wstring> macs) : CKeySearch([macs] { return macs; }) {}
};

// A received packet record holding `payload` behind a header with the given
// id, encoding and claimed payload length; nMsgLen counts what was "captured".
inline MSG_PACKET_T Received(const std::vector<uint8_t>& payload, int id, int encoding, int claimedLength) {
    MSG_PACKET_T packet{};
    packet.byMsg[0] = MSG_MAGIC_1;
    packet.byMsg[1] = MSG_MAGIC_2;
    const int idWord = (id & 0x7FF) | (encoding << 11);
    packet.byMsg[4] = static_cast<uint8_t>(idWord & 0xFF);
    packet.byMsg[5] = static_cast<uint8_t>(idWord >> 8);
    packet.byMsg[7] = MSG_HEADER_LEN;
    packet.byMsg[8] = static_cast<uint8_t>(claimedLength >> 8);
    packet.byMsg[9] = static_cast<uint8_t>(claimedLength & 0xFF);
    memcpy(packet.byMsg + MSG_HEADER_LEN, payload.data(), payload.size());
    packet.nMsgLen = MSG_HEADER_LEN + static_cast<int>(payload.size());
    return packet;
}

}  // namespace protocol_test
