/*
 * Builds the RequestConfig and UpdateConfig payloads, and parses ReportConfig and ack payloads for
 * CMsgHandle. Both builders go through BuildConfigText, which writes Type, Protocal and one Item
 * line per filled slot, then hands the text to FinishPayload to encrypt it and set the length.
 * Each parser first zeroes the record. LoadMsgRoot then decrypts the payload when the encoding
 * asks for it and parses it. WalkReply passes the Protocal element to one callback and the
 * parameter elements to another, which store their texts into the record.
 */
#include <cstring>
#include <string>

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

// Request and update share one layout; only the Type text differs.
int BuildConfigText(const char* type, uint8_t* output, int capacity, const CONFIG_MSG_T* msg, int* outputLength,
                    const std::wstring& macText, int mode) {
    // Returns before anything is written, so output is untouched on these failures.
    if (output == nullptr || msg == nullptr || outputLength == nullptr) return -1;
    std::string protocal;
    if (!msg_xml::FieldToUtf8(msg->szProtocal, protocal)) return -1;
    msg_xml::TextBuilder text;
    text.Line("<%s>\r\n", "Msg")
        .Line("\t<%s>%s</%s>\r\n", "Type", type, "Type")
        .Line("\t<%s>%s</%s>\r\n", "Protocal", protocal.c_str(), "Protocal")
        .Line("\t<%s>\r\n", "Params");
    // The list ends at the first empty slot; an item that fills its whole
    // slot (more than 95 characters, no terminator) is refused.
    for (int slot = 0; slot < CONFIG_ITEM_COUNT && msg->module.szItem[slot][0] != L'\0'; ++slot) {
        std::string item;
        // One item that cannot be converted rejects the whole message rather than sending a
        // shortened list.
        if (!msg_xml::FieldToUtf8(msg->module.szItem[slot], item)) return -1;
        text.Line("\t\t<%s>%s</%s>\r\n", "Item", item.c_str(), "Item");
    }
    text.Line("\t</%s>\r\n", "Params").Line("</%s>\r\n", "Msg");
    return msg_xml::FinishPayload(text, output, capacity, outputLength, macText, mode);
}

}  // namespace

int CMsgHandle::BuildRequestConfigMsg(uint8_t* output, int capacity, const CONFIG_MSG_T* msg, int* outputLength,
                                      std::wstring macText, int mode) {
    return BuildConfigText("RequestConfig", output, capacity, msg, outputLength, macText, mode);
}

int CMsgHandle::BuildUpdateConfigMsg(uint8_t* output, int capacity, const CONFIG_MSG_T* msg, int* outputLength,
                                     std::wstring macText, int mode) {
    return BuildConfigText("UpdateConfig", output, capacity, msg, outputLength, macText, mode);
}

int CMsgHandle::ParseReportConfigMsg(uint8_t* payload, CONFIG_MSG_T* out, std::wstring macText, int payloadLength,
                                     int encoding, CKeySearch* keySearch) {
    if (payload == nullptr || out == nullptr) return -1;
    // Zeroed before loading: on a -1 return the record is empty, never left holding an earlier
    // message.
    memset(out, 0, sizeof *out);
    // Reports are decrypted from encoding 1 upwards; an empty MAC text means the fixed key.
    tinyxml2::XMLDocument document;  // white space is collapsed where texts are stored (StoreText)
    const tinyxml2::XMLElement* root =
        msg_xml::LoadMsgRoot(document, payload, payloadLength, encoding >= MSG_ENCODING_PLAIN, macText, keySearch,
                             L"CMsgHandle::ParseReportConfigMsg");
    if (root == nullptr) return -1;
    // Every Params element fills the slots from the first again.
    int count = 0;
    const tinyxml2::XMLElement* params = nullptr;
    auto onProtocal = [out](const tinyxml2::XMLElement& protocal) {
        StoreText(protocal, out->szProtocal);
        LogDebug(L"pReportConfigMsg->szProtocal = %s", out->szProtocal);
    };
    // Example: a Params with three Items, then a second Params with two. The second resets count
    // at its first item, so slots 0 and 1 hold its items while slot 2 keeps the first Params'
    // third.
    msg_xml::WalkReply(*root, onProtocal, [&](const tinyxml2::XMLElement& item) {
        if (item.Parent() != params) {
            params = item.Parent()->ToElement();
            count = 0;
        }
        // Items past the 32nd of one Params are dropped. Other elements are skipped without using
        // a slot, but the parent check above still runs for them and can reset count.
        if (count >= CONFIG_ITEM_COUNT || !NameIs(item, "Item")) return;
        StoreText(item, out->module.szItem[count]);
        LogDebug(L"pReportConfigMsg->module.szItem[%d]=%s", count, out->module.szItem[count]);
        ++count;
    });
    return 0;
}

int CMsgHandle::ParseAckMsg(uint8_t* payload, ACK_MSG_T* out, std::wstring macText, int payloadLength, int encoding,
                            CKeySearch* keySearch) {
    if (payload == nullptr || out == nullptr) return -1;
    // Unlike the report parser, an empty MAC text is replaced by the broadcast key text here
    // before loading.
    if (macText.empty()) macText = BROADCAST_KEY_TEXT;
    memset(out, 0, sizeof *out);
    tinyxml2::XMLDocument document;  // white space is collapsed where texts are stored (StoreText)
    const tinyxml2::XMLElement* root =
        msg_xml::LoadMsgRoot(document, payload, payloadLength, encoding >= MSG_ENCODING_ENCRYPTED, macText, keySearch,
                             L"CMsgHandle::ParseAckMsg");
    if (root == nullptr) return -1;
    // Each matching element overwrites its field, so with repeated names the last one decides;
    // other names are ignored.
    msg_xml::WalkReply(
        *root, [out](const tinyxml2::XMLElement& protocal) { StoreText(protocal, out->Protocal); },
        [out](const tinyxml2::XMLElement& param) {
            if (NameIs(param, "MsgID")) {
                StoreText(param, out->MsgID);
            } else if (NameIs(param, "MsgCRC")) {
                StoreText(param, out->MsgCRC);
            } else if (NameIs(param, "Result")) {
                StoreText(param, out->Result);
            } else if (NameIs(param, "Info")) {
                StoreText(param, out->Info);
            }
        });
    // Returns 0 even when none of the fields appeared; they stay empty.
    return 0;
}
