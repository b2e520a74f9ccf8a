#include "protocol/proto_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/msg_handle.h"
#include "shell/log.h"

namespace {

constexpr int kHeaderLength = MSG_HEADER_LEN;
constexpr int kMaxPayload = MSG_AREA_BYTES - MSG_HEADER_LEN;

// A payload length taken no further than the message area behind the header.
int AreaPayloadLength(int payloadLength) { return std::clamp(payloadLength, 0, kMaxPayload); }

// The header's payload length, limited to the bytes the record actually holds.
int CapturedPayloadLength(const MSG_PACKET_T* packet, int payloadLength) {
    const int captured = std::clamp(packet->nMsgLen, 0, MSG_AREA_BYTES) - kHeaderLength;
    return std::clamp(payloadLength, 0, std::max(captured, 0));
}

}  // namespace

CProtoCodec* CProtoCodec::GetInstance() {
    static CProtoCodec* const instance = new CProtoCodec();
    return instance;
}

int CProtoCodec::WriteHeader(MSG_PACKET_T* packet, int id, int encoding, int payloadLength) {
    if (packet == nullptr || payloadLength < 0 || payloadLength > kMaxPayload) return -1;
    MSG_HEADER_T header{};
    // Keeps the CRC field as it is; a record without the magic yet reads as zeros.
    static_cast<void>(ReadMsgHeader(packet->byMsg, sizeof packet->byMsg, header));
    header.byMagic1 = MSG_MAGIC_1;
    header.byMagic2 = MSG_MAGIC_2;
    header.nIdWord = MakeIdWord(id, encoding);
    header.nHeaderLen = static_cast<uint16_t>(kHeaderLength);
    header.nPayloadLen = static_cast<uint16_t>(payloadLength);
    return WriteMsgHeader(header, packet->byMsg, sizeof packet->byMsg) ? 0 : -1;
}

namespace {

// The steps every builder shares, around the XML builder `build`.
template <typename Build>
int BuildPacket(CProtoCodec& codec, MSG_PACKET_T* packet, int id, Build build) {
    memset(packet, 0, sizeof *packet);
    int payloadLength = 0;
    // The XML text and its encrypted form stay within the payload area.
    if (build(packet->byMsg + kHeaderLength, MSG_PAYLOAD_CAPACITY, &payloadLength) < 0) return -1;
    if (codec.WriteHeader(packet, id, MSG_ENCODING_ENCRYPTED, payloadLength) != 0) return -1;
    packet->nMsgLen = payloadLength + kHeaderLength;
    return 0;
}

}  // namespace

int CProtoCodec::BuildDiscoverMsg(MSG_PACKET_T* packet, const DISCOVER_MSG_T* msg, int mode) {
    if (packet == nullptr || msg == nullptr) return -1;
    return BuildPacket(*this, packet, MSG_DISCOVER, [&](uint8_t* out, int capacity, int* length) {
        return CMsgHandle::GetInstance()->BuildDiscoverMsg(out, capacity, msg, length, mode);
    });
}

int CProtoCodec::BuildRequestConfigMsg(MSG_PACKET_T* packet, const CONFIG_MSG_T* msg, std::wstring macText, int mode) {
    if (packet == nullptr || msg == nullptr) return -1;
    if (mode < 0) mode = ModeForDevice(macText);
    return BuildPacket(*this, packet, MSG_REQUEST_CONFIG, [&](uint8_t* out, int capacity, int* length) {
        return CMsgHandle::GetInstance()->BuildRequestConfigMsg(out, capacity, msg, length, macText, mode);
    });
}

int CProtoCodec::BuildUpdateConfigMsg(MSG_PACKET_T* packet, const CONFIG_MSG_T* msg, std::wstring /*ipText*/,
                                      std::wstring macText, int mode) {
    if (packet == nullptr || msg == nullptr) return -1;
    if (mode < 0) mode = ModeForDevice(macText);
    return BuildPacket(*this, packet, MSG_UPDATE_CONFIG, [&](uint8_t* out, int capacity, int* length) {
        return CMsgHandle::GetInstance()->BuildUpdateConfigMsg(out, capacity, msg, length, macText, mode);
    });
}

int CProtoCodec::BuildRemoteControlMsg(MSG_PACKET_T* packet, const REMOTE_CONTROL_MSG_T* msg, std::wstring macText) {
    if (packet == nullptr || msg == nullptr) return -1;
    const int mode = ModeForDevice(macText);
    return BuildPacket(*this, packet, MSG_REMOTE_CONTROL, [&](uint8_t* out, int capacity, int* length) {
        return CMsgHandle::GetInstance()->BuildRemoteControlMsg(out, capacity, msg, length, macText, mode);
    });
}

int CProtoCodec::BuildRequestAuthenticate(MSG_PACKET_T* packet, const AUTHENTICATE_MSG_T* msg, std::wstring macText,
                                          int mode) {
    if (packet == nullptr || msg == nullptr) return -1;
    if (mode < 0) mode = ModeForDevice(macText);
    return BuildPacket(*this, packet, MSG_AUTHENTICATE, [&](uint8_t* out, int capacity, int* length) {
        return CMsgHandle::GetInstance()->BuildRequestAuthenticate(out, capacity, msg, length, macText, mode);
    });
}

int CProtoCodec::ParseDiscoverAckMsg(uint8_t* header, DISCOVER_ACK_T* out, int payloadLength, int encoding) {
    if (header == nullptr || out == nullptr) return -1;
    LogDebug(L"ParseDiscoverAckMsg %d", 119);
    return CMsgHandle::GetInstance()->ParseDiscoverAckMsg(header + kHeaderLength, out, AreaPayloadLength(payloadLength),
                                                          encoding) < 0
               ? -1
               : 0;
}

int CProtoCodec::ParseReportConfigMsg(uint8_t* header, CONFIG_MSG_T* out, std::wstring macText, int payloadLength,
                                      int encoding, CKeySearch* keySearch) {
    if (header == nullptr || out == nullptr) return -1;
    LogDebug(L"ParseReportConfigMsg %d", 100);
    return CMsgHandle::GetInstance()->ParseReportConfigMsg(header + kHeaderLength, out, macText,
                                                           AreaPayloadLength(payloadLength), encoding, keySearch) < 0
               ? -1
               : 0;
}

int CProtoCodec::ParseAckMsg(uint8_t* header, ACK_MSG_T* out, std::wstring macText, int payloadLength, int encoding,
                             CKeySearch* keySearch) {
    if (header == nullptr || out == nullptr) return -1;
    return CMsgHandle::GetInstance()->ParseAckMsg(header + kHeaderLength, out, macText,
                                                  AreaPayloadLength(payloadLength), encoding, keySearch) < 0
               ? -1
               : 0;
}

int CProtoCodec::ParseAuthenticateAck(uint8_t* header, COMMON_ACK_T* out, std::wstring macText, int payloadLength,
                                      CKeySearch* keySearch) {
    if (header == nullptr || out == nullptr) return -1;
    return CMsgHandle::GetInstance()->ParseAuthenticateAck(header + kHeaderLength, out, macText,
                                                           AreaPayloadLength(payloadLength), keySearch) < 0
               ? -1
               : 0;
}

int CProtoCodec::ParseDiscoverAckMsg(MSG_PACKET_T* packet, DISCOVER_ACK_T* out, int payloadLength, int encoding) {
    if (packet == nullptr) return -1;
    return ParseDiscoverAckMsg(packet->byMsg, out, CapturedPayloadLength(packet, payloadLength), encoding);
}

int CProtoCodec::ParseReportConfigMsg(MSG_PACKET_T* packet, CONFIG_MSG_T* out, std::wstring macText, int payloadLength,
                                      int encoding, CKeySearch* keySearch) {
    if (packet == nullptr) return -1;
    return ParseReportConfigMsg(packet->byMsg, out, std::move(macText), CapturedPayloadLength(packet, payloadLength),
                                encoding, keySearch);
}

int CProtoCodec::ParseAckMsg(MSG_PACKET_T* packet, ACK_MSG_T* out, std::wstring macText, int payloadLength,
                             int encoding, CKeySearch* keySearch) {
    if (packet == nullptr) return -1;
    return ParseAckMsg(packet->byMsg, out, std::move(macText), CapturedPayloadLength(packet, payloadLength), encoding,
                       keySearch);
}

int CProtoCodec::ParseAuthenticateAck(MSG_PACKET_T* packet, COMMON_ACK_T* out, std::wstring macText, int payloadLength,
                                      CKeySearch* keySearch) {
    if (packet == nullptr) return -1;
    return ParseAuthenticateAck(packet->byMsg, out, std::move(macText), CapturedPayloadLength(packet, payloadLength),
                                keySearch);
}

std::wstring CProtoCodec::IvModeKey(std::wstring_view reportedMac) {
    std::wstring key;
    for (const wchar_t c : reportedMac) {
        if (c != L':') key.push_back(c);
    }
    return key;
}

void CProtoCodec::SetIvMode(std::wstring macText, int flag) {
    std::lock_guard<std::mutex> lock(m_ivModeLock);
    m_ivModes[macText] = flag;
}

int CProtoCodec::GetIvMode(std::wstring macText) {
    std::lock_guard<std::mutex> lock(m_ivModeLock);
    const auto found = m_ivModes.find(macText);
    return found == m_ivModes.end() ? 0 : found->second;
}

bool CProtoCodec::HasIvMode(const std::wstring& macText) {
    std::lock_guard<std::mutex> lock(m_ivModeLock);
    return m_ivModes.count(macText) != 0;
}

size_t CProtoCodec::IvModeCount() {
    std::lock_guard<std::mutex> lock(m_ivModeLock);
    return m_ivModes.size();
}

void CProtoCodec::KeepIvModes(const std::function<bool(const std::wstring& macText)>& keep) {
    std::lock_guard<std::mutex> lock(m_ivModeLock);
    std::erase_if(m_ivModes, [&](const auto& entry) { return !keep(entry.first); });
}

int CProtoCodec::ModeForDevice(const std::wstring& macText) {
    return GetIvMode(macText) != 0 ? ENC_RANDOM_IV : ENC_ZERO_IV;
}
