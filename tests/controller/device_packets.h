#pragma once

#include <cstring>
#include <string>

#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"

// Builds the packets a device sends, as the controller receives them.
namespace device_packets {

struct Answer {
    std::wstring ip = L"192.0.2.10";
    std::wstring mac = L"02AA00000001";
    std::wstring workMac = L"02AA00000001";
    std::wstring model = L"DoorUnit";
    std::wstring fw = L"110.2.3";
    std::wstring deviceId = L"1-1-101";
};

inline std::string DiscoverAnswerXml(const Answer& a) {
    return "<Msg>\r\n\t<Type>DiscoverAck</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n"
           "\t\t<IP>" +
           WideToUtf8String(a.ip) + "</IP>\r\n\t\t<MAC>" + WideToUtf8String(a.mac) + "</MAC>\r\n\t\t<WorkMAC>" +
           WideToUtf8String(a.workMac) + "</WorkMAC>\r\n" +
           (a.model.empty() ? std::string() : "\t\t<Model>" + WideToUtf8String(a.model) + "</Model>\r\n") + "\t\t<FW>" +
           WideToUtf8String(a.fw) + "</FW>\r\n\t\t<DeviceID>" + WideToUtf8String(a.deviceId) +
           "</DeviceID>\r\n\t</Params>\r\n</Msg>\r\n";
}

inline std::string AckXml(const char* result) {
    return std::string(
               "<Msg>\r\n\t<Type>Ack</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n"
               "\t\t<MsgID>4</MsgID>\r\n\t\t<MsgCRC>0</MsgCRC>\r\n\t\t<Result>") +
           result + "</Result>\r\n\t\t<Info></Info>\r\n\t</Params>\r\n</Msg>\r\n";
}

// The items a static setting sends for a device on its `form` ("LAN" or
// "WLAN"), with the gateway, mask and primary DNS the static IP tests use.
inline std::vector<std::string> StaticItems(const char* form, const char* ip, const char* dns2) {
    const std::string prefix = std::string("Config.Network.") + form + ".";
    return {prefix + "Type=2",
            prefix + "StaticIP=" + ip,
            prefix + "DefaultGateway=192.0.2.1",
            prefix + "SubnetMask=255.255.255.0",
            prefix + "PrimaryDNS=192.0.2.53",
            prefix + "SecondaryDNS=" + dns2};
}

inline std::string ReportXml(const std::vector<std::string>& items) {
    std::string xml = "<Msg>\r\n\t<Type>ReportConfig</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n";
    for (const std::string& item : items) xml += "\t\t<Item>" + item + "</Item>\r\n";
    return xml + "\t</Params>\r\n</Msg>\r\n";
}

// A packet from `sourceMac` carrying `xml` encrypted with the key of
// `keyMac` (mode 3 when `randomIv`), or plain when `plain`.
inline MSG_PACKET_T Packet(int id, const std::string& xml, const std::wstring& keyMac, const uint8_t sourceMac[6],
                           bool randomIv = false, bool plain = false) {
    MSG_PACKET_T packet{};
    CopyText(packet.szPeerIP, PEER_IP_CHARS, L"192.0.2.10");
    memcpy(packet.byPeerMac, sourceMac, 6);
    packet.nPeerPort = DEVICE_PORT;
    uint8_t* payload = packet.byMsg + MSG_HEADER_LEN;
    int length = static_cast<int>(xml.size());
    memcpy(payload, xml.c_str(), xml.size() + 1);
    // A packet that could not be sealed carries nothing, so a test sees it fail.
    if (!plain && EncryptPayload(payload, payload, keyMac, &length, randomIv) != 0) return MSG_PACKET_T{};
    MSG_HEADER_T header{
        MSG_MAGIC_1, MSG_MAGIC_2, 0, MakeIdWord(id, plain ? 1 : 2), MSG_HEADER_LEN, static_cast<uint16_t>(length)};
    if (!WriteMsgHeader(header, packet.byMsg, MSG_AREA_BYTES)) return MSG_PACKET_T{};
    packet.nMsgLen = MSG_HEADER_LEN + length;
    return packet;
}

}  // namespace device_packets
