#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "protocol/msg_handle.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_xml.h"
#include "protocol/payload_crypto.h"

using msg_xml::NameIs;
using msg_xml::StoreText;

namespace {

// The one login type the program uses, and its Type text.
constexpr int kLoginTypeWeb = 0;
constexpr char kLoginTypeWebText[] = "Web";

}  // namespace

int CMsgHandle::BuildRequestAuthenticate(uint8_t* output, int capacity, const AUTHENTICATE_MSG_T* msg,
                                         int* outputLength, std::wstring macText, int mode) {
    if (output == nullptr || msg == nullptr || outputLength == nullptr) return -1;
    if (msg->LoginType != kLoginTypeWeb) return -1;
    std::string user, pwd, uuid;
    if (!msg_xml::FieldToUtf8(msg->User, user) || !msg_xml::FieldToUtf8(msg->Pwd, pwd) ||
        !msg_xml::FieldToUtf8(msg->UUID, uuid)) {
        return -1;
    }
    // No Protocal element here, and the credentials go out exactly as typed:
    // devices read the raw characters, so nothing is escaped.
    msg_xml::TextBuilder text;
    text.Line("<%s>\r\n", "Msg")
        .Line("\t<%s>%s</%s>\r\n", "Type", "Authenticate", "Type")
        .Line("\t<%s>\r\n", "Params")
        .Line("\t<Type>%s</Type>\r\n", kLoginTypeWebText)
        .Line("\t<User>%s</User>\r\n", user.c_str())
        .Line("\t<Pwd>%s</Pwd>\r\n", pwd.c_str())
        .Line("\t<UUID>%s</UUID>\r\n", uuid.c_str())
        .Line("\t</%s>\r\n", "Params")
        .Line("</%s>\r\n", "Msg");
    return msg_xml::FinishPayload(text, output, capacity, outputLength, macText, mode);
}

int CMsgHandle::BuildRemoteControlMsg(uint8_t* output, int capacity, const REMOTE_CONTROL_MSG_T* msg, int* outputLength,
                                      std::wstring macText, int mode) {
    if (output == nullptr || msg == nullptr || outputLength == nullptr) return -1;
    std::string type, protocal;
    if (!msg_xml::FieldToUtf8(msg->Type, type) || !msg_xml::FieldToUtf8(msg->Protocal, protocal)) return -1;
    msg_xml::TextBuilder text;
    text.Line("<%s>\r\n", "Msg")
        .Line("\t<%s>%s</%s>\r\n", "Type", type.c_str(), "Type")
        .Line("\t<%s>%s</%s>\r\n", "Protocal", protocal.c_str(), "Protocal");
    // Params only when there is at least one item; the items end at the first empty one.
    if (msg->Item[0][0] != L'\0') {
        text.Line("\t<%s>\r\n", "Params");
        for (int i = 0; i < REMOTE_CONTROL_ITEM_COUNT && msg->Item[i][0] != L'\0'; ++i) {
            std::string item;
            if (!msg_xml::FieldToUtf8(msg->Item[i], item)) return -1;
            text.Line("\t\t<%s>%s</%s>\r\n", "Item", item.c_str(), "Item");
        }
        text.Line("\t</%s>\r\n", "Params");
    }
    text.Line("</%s>\r\n", "Msg");
    return msg_xml::FinishPayload(text, output, capacity, outputLength, macText, mode);
}

int CMsgHandle::ParseAuthenticateAck(uint8_t* payload, COMMON_ACK_T* out, std::wstring macText, int payloadLength,
                                     CKeySearch* keySearch) {
    if (payload == nullptr || out == nullptr) return -1;
    if (macText.empty()) macText = BROADCAST_KEY_TEXT;
    memset(out, 0, sizeof *out);
    // Always decrypted: the answer carries no encoding of its own here.
    tinyxml2::XMLDocument document;  // white space is collapsed where texts are stored (StoreText)
    const tinyxml2::XMLElement* root = msg_xml::LoadMsgRoot(document, payload, payloadLength, true, macText, keySearch,
                                                            L"CMsgHandle::ParseAuthenticateAck");
    if (root == nullptr) return -1;
    // The answer has no Protocal of its own.
    msg_xml::WalkReply(*root, nullptr, [out](const tinyxml2::XMLElement& param) {
        if (NameIs(param, "Result")) {
            out->Result = msg_xml::ReadDecimal(param);
        } else if (NameIs(param, "UUID")) {
            StoreText(param, out->UUID);
        } else if (NameIs(param, "Desc")) {
            StoreText(param, out->Desc);
        }
    });
    return 0;
}
