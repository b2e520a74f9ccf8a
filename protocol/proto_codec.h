#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"

class CKeySearch;

// Turns request records into ready-to-send packet records (header + encrypted
// XML) and hands received packet records to the XML parsers. Keeps, per
// device MAC text, whether the device speaks the random-IV form.
// Every operation returns 0 on success and -1 on failure.
class CProtoCodec {
public:
    static CProtoCodec* GetInstance();

    // Writes the 10-byte header at the start of the packet's message area;
    // the CRC field is left as it is. -1 for a null packet, or a payload
    // length outside 0..MSG_AREA_BYTES-10.
    [[nodiscard]] int WriteHeader(MSG_PACKET_T* packet, int id, int encoding, int payloadLength);

    // Each zeroes the packet, builds the payload and writes the header;
    // the caller then sets peer IP, MAC and port. Discovery takes its mode
    // from the caller; the others from the IV mode table entry of `macText`,
    // unless given one (ENC_ZERO_IV or ENC_RANDOM_IV; -1: the table's).
    [[nodiscard]] int BuildDiscoverMsg(MSG_PACKET_T* packet, const DISCOVER_MSG_T* msg, int mode);
    [[nodiscard]] int BuildRequestConfigMsg(MSG_PACKET_T* packet, const CONFIG_MSG_T* msg, std::wstring macText,
                                            int mode = -1);
    [[nodiscard]] int BuildUpdateConfigMsg(MSG_PACKET_T* packet, const CONFIG_MSG_T* msg, std::wstring ipText,
                                           std::wstring macText, int mode = -1);
    [[nodiscard]] int BuildRemoteControlMsg(MSG_PACKET_T* packet, const REMOTE_CONTROL_MSG_T* msg,
                                            std::wstring macText);
    [[nodiscard]] int BuildRequestAuthenticate(MSG_PACKET_T* packet, const AUTHENTICATE_MSG_T* msg,
                                               std::wstring macText, int mode = -1);

    // Parse a received message. `header` is the start of a packet record's
    // message area; the payload behind it is decrypted in place.
    // `payloadLength` is the header's, already limited by the caller to the
    // bytes captured; it is never taken beyond the message area. `keySearch`
    // as in CMsgHandle (null: only `macText`'s key is tried).
    [[nodiscard]] int ParseDiscoverAckMsg(uint8_t* header, DISCOVER_ACK_T* out, int payloadLength, int encoding);
    [[nodiscard]] int ParseReportConfigMsg(uint8_t* header, CONFIG_MSG_T* out, std::wstring macText, int payloadLength,
                                           int encoding, CKeySearch* keySearch);
    [[nodiscard]] int ParseAckMsg(uint8_t* header, ACK_MSG_T* out, std::wstring macText, int payloadLength,
                                  int encoding, CKeySearch* keySearch);
    [[nodiscard]] int ParseAuthenticateAck(uint8_t* header, COMMON_ACK_T* out, std::wstring macText, int payloadLength,
                                           CKeySearch* keySearch);

    // The same for a whole packet record: the payload length is limited to
    // what the record holds (nMsgLen), so a header that claims more bytes
    // than were captured reads no further.
    [[nodiscard]] int ParseDiscoverAckMsg(MSG_PACKET_T* packet, DISCOVER_ACK_T* out, int payloadLength, int encoding);
    [[nodiscard]] int ParseReportConfigMsg(MSG_PACKET_T* packet, CONFIG_MSG_T* out, std::wstring macText,
                                           int payloadLength, int encoding, CKeySearch* keySearch);
    [[nodiscard]] int ParseAckMsg(MSG_PACKET_T* packet, ACK_MSG_T* out, std::wstring macText, int payloadLength,
                                  int encoding, CKeySearch* keySearch);
    [[nodiscard]] int ParseAuthenticateAck(MSG_PACKET_T* packet, COMMON_ACK_T* out, std::wstring macText,
                                           int payloadLength, CKeySearch* keySearch);

    // IV mode table: 1 when the device answered discovery in the random-IV
    // form, else 0. Keys are MAC texts compared exactly. GetIvMode gives 0
    // for a missing entry (without adding one, so asking costs no memory).
    // Safe from any thread.
    void SetIvMode(std::wstring macText, int flag);
    // The key a discovery answer records its mode under: the answer's MAC
    // text without its colons, letter case and any other character kept.
    // Messages look the mode up by the device's MAC text as reported, so a
    // device that reports colons is answered in the zero-IV form.
    static std::wstring IvModeKey(std::wstring_view reportedMac);
    int GetIvMode(std::wstring macText);
    // The table's size, and dropping every entry whose key `keep` refuses
    // (the controller bounds the table by its registry this way).
    size_t IvModeCount();
    bool HasIvMode(const std::wstring& macText);
    void KeepIvModes(const std::function<bool(const std::wstring& macText)>& keep);
    // The encryption mode messages to the device are built with.
    int ModeForDevice(const std::wstring& macText);

private:
    CProtoCodec() = default;
    CProtoCodec(const CProtoCodec&) = delete;
    CProtoCodec& operator=(const CProtoCodec&) = delete;

    // Written on the controller's worker thread, read while requests are
    // built on the user-interface thread.
    std::mutex m_ivModeLock;
    std::map<std::wstring, int> m_ivModes;
};
