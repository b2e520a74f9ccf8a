#include <cwctype>
#include <cwchar>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/payload_crypto.h"
#include "protocol/proto_codec.h"
#include "shell/address_helpers.h"
#include "shell/ipv4_address.h"
#include "shell/mac_address.h"
#include "shell/log.h"
#include "shell/text_helpers.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr const wchar_t* ORIGIN = L"CControl::OnSocketMsg";

bool IsMessageType(const wchar_t* type, const wchar_t* expected) {
    for (; *type != L'\0' && *expected != L'\0'; ++type, ++expected) {
        if (std::towlower(*type) != std::towlower(*expected)) return false;
    }
    return *type == *expected;
}

// Why an answer cannot come from a device, or null when it may. Anything on
// the segment can seal a datagram with the discovery key; an answer that
// names no single real interface, or an address no device can have, would
// only become a row that every command sends to the wrong place.
const wchar_t* WhyNotADevice(const DISCOVER_ACK_T& answer) {
    // A device answers with the answer's Type, or with none.
    if (answer.MsgType[0] != L'\0' && !IsMessageType(answer.MsgType, L"DiscoverAck")) return L"not a discovery answer";
    const auto mac = MacAddress::Parse(std::wstring_view(answer.MAC));
    const auto ip = Ipv4Address::Parse(std::wstring_view(answer.IP));
    if (!mac || !ip) return L"without a valid MAC and IP";
    if (!mac->IsInterface()) return L"with a broadcast, multicast or zero MAC";
    if (answer.WorkMAC[0] != L'\0') {
        const auto workMac = MacAddress::Parse(std::wstring_view(answer.WorkMAC));
        if (workMac && !workMac->IsInterface()) return L"with a broadcast, multicast or zero WorkMAC";
    }
    if (ip->IsZero() || ip->IsBroadcast()) return L"with the address 0.0.0.0 or 255.255.255.255";
    if (ip->IsMulticast()) return L"with a multicast address";
    if (ip->IsLoopback()) return L"with a loopback address";
    if (CMacProtoControl::GetInstance()->IsOwnAddress(ip->Value())) return L"with this computer's own address";
    return nullptr;
}

}  // namespace

int CControl::OnSocketMsg(MSG_PACKET_T* packet) {
    if (packet == nullptr) return -1;
    const InboundOutcome outcome = HandleSocketMsg(packet);
    // The gate learns which sources send payloads that open and which only junk.
    m_gate.NoteOutcome(packet->byPeerMac, outcome);
    return outcome == InboundOutcome::Refused ? -1 : 0;
}

InboundOutcome CControl::HandleSocketMsg(MSG_PACKET_T* packet) {
    constexpr InboundOutcome REFUSED = InboundOutcome::Refused;
    // A record shorter than the header carries no message.
    if (packet->nMsgLen < MSG_HEADER_LEN || packet->nMsgLen > MSG_AREA_BYTES) return REFUSED;

    MSG_HEADER_T header{};
    if (!ReadMsgHeader(packet->byMsg, static_cast<size_t>(packet->nMsgLen), header)) return REFUSED;
    const int messageId = MsgIdOf(header.nIdWord);
    const int encoding = EncodingOf(header.nIdWord);
    // The codec's packet overloads trust this length only as far as the datagram goes.
    const int payloadLength = header.nPayloadLen;

    const std::wstring sourceMac = MacToText(packet->byPeerMac);
    std::wstring deviceKey = FindMacByWorkMac(sourceMac);
    if (deviceKey.empty()) deviceKey = sourceMac;

    wchar_t peerIp[PEER_IP_CHARS + 1] = {};
    wmemcpy(peerIp, packet->szPeerIP, PEER_IP_CHARS);  // terminated even if the record was not
    LogDebug(L"%s: (%s:%d)ID = 0x%X", ORIGIN, peerIp, packet->nPeerPort, messageId);

    CProtoCodec* codec = CProtoCodec::GetInstance();
    switch (messageId) {
    case MSG_AUTHENTICATE_ACK: {
        COMMON_ACK_T ack{};
        if (codec->ParseAuthenticateAck(packet, &ack, deviceKey, payloadLength, &m_keySearch) != 0) {
            LogError(L"%s: ParseAuthenticateAck failed.", ORIGIN);
            return REFUSED;
        }
        // The identifier the request carried names the request it answers.
        REPLY_T reply;
        reply.auth = ack;
        m_requests.Deliver(ReplyKind::Authentication, std::wstring(ack.UUID, wcsnlen(ack.UUID, 64)), reply);
        break;
    }
    case MSG_DEVICE_BOOTUP:
        LogInfo(L"%s:Device BootUp OK!", ORIGIN);
        // Whoever waits for the device to start again (after a reboot) is told.
        m_requests.Deliver(ReplyKind::BootUp, deviceKey, REPLY_T{});
        return InboundOutcome::Neutral;  // nothing in it to open
    case MSG_TO_DEVICE_ACK:
    case MSG_FROM_DEVICE_ACK: {
        const bool toDevice = messageId == MSG_TO_DEVICE_ACK;
        LogInfo(toDevice ? L"%s: MSG_TO_DEVICE_ACK." : L"%s: MSG_FROM_DEVICE_ACK.", ORIGIN);
        ACK_MSG_T ack{};
        // Acknowledgements of the first kind are sealed with the discovery key.
        if (codec->ParseAckMsg(packet, &ack, toDevice ? std::wstring() : deviceKey, payloadLength, encoding,
                               &m_keySearch) != 0) {
            LogError(L"%s: ParseAckMsg failed.", ORIGIN);
            return REFUSED;
        }
        REPLY_T reply;
        reply.ack = ack;
        m_requests.Deliver(ReplyKind::UpdateAck, deviceKey, reply);
        break;
    }
    case MSG_REPORT_CONFIG: {
        CONFIG_MSG_T config{};
        if (codec->ParseReportConfigMsg(packet, &config, deviceKey, payloadLength, encoding, &m_keySearch) != 0) {
            LogError(L"%s: ParseReportConfigMsg failed.", ORIGIN);
            return REFUSED;
        }
        NotifyReportConfig(deviceKey, peerIp, packet->nPeerPort, &config);
        REPLY_T reply;
        for (const auto& slot : config.module.szItem) {
            if (slot[0] != L'\0') reply.items.emplace_back(slot, wcsnlen(slot, CONFIG_ITEM_CHARS));
        }
        m_requests.Deliver(ReplyKind::Report, deviceKey, reply);
        break;
    }
    case MSG_DISCOVER_ACK:
        return HandleDiscoverAck(packet, encoding, payloadLength);
    default:
        return InboundOutcome::Neutral;
    }
    return InboundOutcome::Opened;
}

InboundOutcome CControl::HandleDiscoverAck(MSG_PACKET_T* packet, int encoding, int payloadLength) {
    // Parsing decrypts in place, so the marker is read first.
    const bool randomIv = HasPayloadMarker(packet->byMsg + MSG_HEADER_LEN, packet->nMsgLen - MSG_HEADER_LEN);

    DISCOVER_ACK_T answer{};
    if (CProtoCodec::GetInstance()->ParseDiscoverAckMsg(packet, &answer, payloadLength, encoding) != 0) {
        LogError(L"%s: ParseDiscoverAckMsg failed.", ORIGIN);
        return InboundOutcome::Refused;
    }
    if (const wchar_t* why = WhyNotADevice(answer)) {
        m_rejectedAnswers.fetch_add(1, std::memory_order_relaxed);
        LogError(L"%s: discovery answer %s refused (from %s).", ORIGIN, why, MacToText(packet->byPeerMac).c_str());
        return InboundOutcome::Refused;
    }
    // A further device beyond the full registry leaves no trace: no IV mode
    // entry, no model name. The payload opened, so its source is no junk.
    if (!RegistryTakes(answer.MAC)) return InboundOutcome::Opened;
    const std::wstring ivKey = CProtoCodec::IvModeKey(answer.MAC);
    BoundIvModes(ivKey);
    CProtoCodec::GetInstance()->SetIvMode(ivKey, randomIv ? 1 : 0);

    // The WorkMAC must equal the source MAC text of the device's packets.
    const std::wstring workMac = NormalizeMac(answer.WorkMAC);
    DEVICE_NODE_T node{};
    // Each copy stores the text only when it fits its field; otherwise the field stays empty.
    CopyText(node.IP, DEVICE_IP_CHARS, answer.IP);
    CopyText(node.MAC, DEVICE_MAC_CHARS, answer.MAC);
    CopyText(node.WorkMAC, DEVICE_MAC_CHARS, workMac.c_str());
    if (node.WorkMAC[0] == L'\0') CopyText(node.WorkMAC, DEVICE_MAC_CHARS, answer.MAC);
    CopyText(node.Model, DEVICE_MODEL_CHARS, GetModelName(answer.Model, answer.FW).c_str());
    CopyText(node.DeviceID, DEVICE_ID_CHARS, answer.DeviceID);
    CopyText(node.FW, DEVICE_FW_CHARS, answer.FW);
    uint64_t source = 0;
    for (int i = 0; i < 6; ++i) source = (source << 8) | packet->byPeerMac[i];
    UpdateDevice(node, source);
    return InboundOutcome::Opened;
}
