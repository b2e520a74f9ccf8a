#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"

// The whole inbound path: what any host on the segment can send, through the
// header checks, decryption (with the key search over the registry), every
// reply parser and the registry update, as the worker runs it.
//
// Byte 0, bits 0-1: how the rest becomes a datagram: 0 the raw message bytes
// (header included), 1 a text sealed with the discovery key, 2 sealed with
// the source device's key, 3 a plain text; bit 2: the random-IV form.
// Byte 1: the message id (one of the known ones, or bytes 2-3 as the id).
// Byte 2: the header's encoding (low 3 bits). Byte 3: the source MAC (one of
// the registered devices' WorkMACs, or an unknown one). Byte 4: a signed
// difference between the header's payload length and the bytes sent.
namespace {

struct DEVICE_T {
    const wchar_t* ip;
    const wchar_t* mac;
    const wchar_t* workMac;
    uint8_t source[6];
};

const DEVICE_T kDevices[] = {
    {L"192.0.2.10", L"02AA00000001", L"02AA00000001", {0x02, 0xAA, 0, 0, 0, 0x01}},
    {L"192.0.2.11", L"02:aa:00:00:00:02", L"02AA00000002", {0x02, 0xAA, 0, 0, 0, 0x02}},
    {L"192.0.2.12", L"02AA00000003", L"02BB00000003", {0x02, 0xBB, 0, 0, 0, 0x03}},  // wireless
};
const uint8_t kUnknownSource[6] = {0x02, 0xCC, 0, 0, 0, 0x09};
const int kIds[] = {MSG_DISCOVER_ACK,     MSG_REPORT_CONFIG, MSG_TO_DEVICE_ACK, MSG_FROM_DEVICE_ACK,
                    MSG_AUTHENTICATE_ACK, MSG_DEVICE_BOOTUP, MSG_UPDATE_CONFIG};

struct CountingObserver : CControlBaseNotify {
    void OnReportConfig(std::wstring, std::wstring, int, const std::vector<std::wstring>* items) override {
        if (items != nullptr) seen += items->size();
    }
    size_t seen = 0;
};

void ResetRegistry(CControl* control) {
    control->ClearDevices();
    for (const DEVICE_T& device : kDevices) {
        DEVICE_NODE_T node{};
        CopyText(node.IP, DEVICE_IP_CHARS, device.ip);
        CopyText(node.MAC, DEVICE_MAC_CHARS, device.mac);
        CopyText(node.WorkMAC, DEVICE_MAC_CHARS, device.workMac);
        control->UpdateDevice(node);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CountingObserver observer;
    static CControl* const control = [] {
        CControl* c = CControl::GetInstance();
        c->RegisterNotify(&observer);
        return c;
    }();
    if (size < 5) return 0;
    ResetRegistry(control);
    // One request of each kind waits, so every reply path is reached.
    CRequestTable& requests = control->Requests();
    struct CLEANUP_T {
        CRequestTable& table;
        std::vector<CRequestTable::Id> ids;
        ~CLEANUP_T() {
            for (CRequestTable::Id id : ids) table.Remove(id);
        }
    } waiting{requests,
              {requests.Add(ReplyKind::UpdateAck, kDevices[0].mac), requests.Add(ReplyKind::Report, kDevices[0].mac),
               requests.Add(ReplyKind::Authentication, L"0123456789abcdef0123456789abcdef")}};

    const int form = data[0] & 0x03;
    const bool randomIv = (data[0] & 0x04) != 0;
    const size_t idChoice = data[1] % (std::size(kIds) + 1);
    const int id = idChoice < std::size(kIds) ? kIds[idChoice] : ((data[2] | (data[3] << 8)) & MSG_ID_MASK);
    const int encoding = data[2] & 0x07;
    const size_t sourceChoice = data[3] % (std::size(kDevices) + 1);
    const uint8_t* source = sourceChoice < std::size(kDevices) ? kDevices[sourceChoice].source : kUnknownSource;
    const int lengthDelta = static_cast<int8_t>(data[4]);
    const uint8_t* body = data + 5;
    const size_t bodySize = size - 5;

    auto packet = std::make_unique<MSG_PACKET_T>();  // zeroed
    CopyText(packet->szPeerIP, PEER_IP_CHARS, L"192.0.2.10");
    memcpy(packet->byPeerMac, source, 6);
    packet->nPeerPort = DEVICE_PORT;
    if (form == 0) {
        if (bodySize > static_cast<size_t>(MSG_AREA_BYTES)) return 0;
        memcpy(packet->byMsg, body, bodySize);
        packet->nMsgLen = static_cast<int>(bodySize);
    } else {
        std::vector<uint8_t> payload(body, body + bodySize);
        int length = static_cast<int>(bodySize);
        if (form != 3) {
            // Sealed as a device would seal it, so the XML layer is reached.
            std::vector<uint8_t> text(body, body + bodySize);
            text.push_back(0);
            const int textLength = static_cast<int>(strlen(reinterpret_cast<const char*>(text.data())));
            payload.assign(static_cast<size_t>(EncryptedPayloadLength(textLength, true)) + 1, 0);
            const std::wstring key =
                form == 1 ? std::wstring(BROADCAST_KEY_TEXT)
                          : (sourceChoice < std::size(kDevices) ? kDevices[sourceChoice].mac : L"02CC00000009");
            if (EncryptPayload(text.data(), payload.data(), key, &length, randomIv) != 0) return 0;
        }
        if (length > MSG_AREA_BYTES - MSG_HEADER_LEN) return 0;
        const int claimed = length + lengthDelta;
        MSG_HEADER_T header{MSG_MAGIC_1,
                            MSG_MAGIC_2,
                            0,
                            MakeIdWord(id, encoding),
                            MSG_HEADER_LEN,
                            static_cast<uint16_t>(claimed < 0 ? 0 : claimed)};
        if (!WriteMsgHeader(header, packet->byMsg, MSG_AREA_BYTES)) return 0;
        if (length > 0) memcpy(packet->byMsg + MSG_HEADER_LEN, payload.data(), static_cast<size_t>(length));
        packet->nMsgLen = MSG_HEADER_LEN + length;
    }
    control->OnSocketMsg(packet.get());
    return 0;
}
