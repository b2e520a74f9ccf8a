#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "protocol/msg_handle.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_xml.h"
#include "protocol/payload_crypto.h"
#include "shell/log.h"

using msg_xml::NameIs;
using msg_xml::StoreText;

namespace {

// Names this tool as the sender of a discovery request.
constexpr char kSourceType[] = "Fennick";

// DeviceName is stored with at most 64 characters (terminator included)
// although its field is wider.
constexpr int kDeviceNameFill = 64;

void StoreDiscoverParam(const tinyxml2::XMLElement& element, DISCOVER_ACK_T& out) {
    // Compared as views: names of another length are passed over at once.
    const std::string_view name = element.Name();
    if (name == "MsgSeq") {
        out.MsgSeq = msg_xml::ReadDecimal(element);
    } else if (name == "Type") {
        StoreText(element, out.Type);
    } else if (name == "DeviceID") {
        StoreText(element, out.DeviceID);
    } else if (name == "Extension") {
        StoreText(element, out.Extension);
    } else if (name == "IP") {
        StoreText(element, out.IP);
    } else if (name == "FW") {
        StoreText(element, out.FW);
    } else if (name == "DeviceName") {
        StoreText(element, out.DeviceName, kDeviceNameFill);
    } else if (name == "RTSP") {
        StoreText(element, out.RTSP);
    } else if (name == "Flag") {
        StoreText(element, out.Flag);
    } else if (name == "DiscoverMethod") {
        StoreText(element, out.DiscoverMethod);
    } else if (name == "DeviceCode") {
        StoreText(element, out.DeviceCode);
    } else if (name == "MAC") {
        StoreText(element, out.MAC);
    } else if (name == "WorkMAC") {
        StoreText(element, out.WorkMAC);
    } else if (name == "Model") {
        StoreText(element, out.Model);
    }
}

}  // namespace

int CMsgHandle::BuildDiscoverMsg(uint8_t* output, int capacity, const DISCOVER_MSG_T* msg, int* outputLength,
                                 int mode) {
    if (output == nullptr || msg == nullptr || outputLength == nullptr) return -1;
    std::string protocal, type, deviceId, extension, flag;
    msg_xml::TextBuilder text;
    if (!msg_xml::FieldToUtf8(msg->Protocal, protocal) || !msg_xml::FieldToUtf8(msg->Type, type) ||
        !msg_xml::FieldToUtf8(msg->DeviceID, deviceId) || !msg_xml::FieldToUtf8(msg->Extension, extension) ||
        !msg_xml::FieldToUtf8(msg->Flag, flag)) {
        return -1;
    }
    text.Line("<%s>\r\n", "Msg")
        .Line("\t<%s>%s</%s>\r\n", "Type", "Discover", "Type")
        .Line("\t<%s>%s</%s>\r\n", "Protocal", protocal.c_str(), "Protocal")
        .Line("\t<%s>\r\n", "Params")
        .Line("\t<%s>%s</%s>\r\n", "Type", type.c_str(), "Type")
        .Line("\t<%s>%s</%s>\r\n", "DeviceID", deviceId.c_str(), "DeviceID")
        .Line("\t<%s>%s</%s>\r\n", "Extension", extension.c_str(), "Extension")
        .Line("\t<%s>%s</%s>\r\n", "Flag", flag.c_str(), "Flag")
        .Line("\t<%s>%.10d</%s>\r\n", "MsgSeq", static_cast<int>(msg->MsgSeq), "MsgSeq")
        .Line("\t<SourceType>%s</SourceType>\r\n", kSourceType)
        .Line("\t</%s>\r\n", "Params")
        .Line("</%s>\r\n", "Msg");
    return msg_xml::FinishPayload(text, output, capacity, outputLength, BROADCAST_KEY_TEXT, mode);
}

int CMsgHandle::ParseDiscoverAckMsg(uint8_t* payload, DISCOVER_ACK_T* out, int payloadLength, int encoding) {
    if (payload == nullptr || out == nullptr) return -1;
    memset(out, 0, sizeof *out);
    tinyxml2::XMLDocument document;  // white space is collapsed where texts are stored (StoreText)
    const tinyxml2::XMLElement* root =
        msg_xml::LoadMsgRoot(document, payload, payloadLength, encoding >= MSG_ENCODING_ENCRYPTED, BROADCAST_KEY_TEXT,
                             nullptr, L"CMsgHandle::ParseDiscoverAckMsg");
    if (root == nullptr) return -1;
    msg_xml::WalkReply(
        *root, [out](const tinyxml2::XMLElement& protocal) { StoreText(protocal, out->Protocal); },
        [out](const tinyxml2::XMLElement& param) { StoreDiscoverParam(param, *out); });
    // The message's own Type, kept so the controller can tell an answer from
    // another message sealed with the discovery key; the last one counts.
    for (const tinyxml2::XMLElement* child = root->FirstChildElement("Type"); child != nullptr;
         child = child->NextSiblingElement("Type")) {
        const bool hasText = StoreText(*child, out->MsgType);
        // A Type too long for the field still names some other message.
        if (out->MsgType[0] == L'\0' && hasText) wcscpy(out->MsgType, L"?");
    }
    return 0;
}
