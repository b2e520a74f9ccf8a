/*
 * Gives the tests the tool's side of the simulated exchange. The XML builders produce request
 * texts in the tool's CRLF-and-tab layout. RequestFrame seals such a text with a device key, wraps
 * it in an encrypted message header and then a UDP frame sent from kTool by default. DecodeReply
 * undoes the same three layers for an answer frame. ParamText and ParamItems then read single
 * values and Item lists from the answer's Params element.
 */
#pragma once

#include <string>
#include <vector>

#include <tinyxml2.h>

#include "sim/sim_crypto.h"
#include "sim/sim_engine.h"
#include "sim/sim_frame.h"
#include "sim/sim_header.h"

// The tool's side of an exchange, written in the tests: request texts exactly
// as the tool formats them, request frames, and decoding of the answers.
namespace simtest {

// The tool's endpoint: its MAC, its IPv4 address as a 32-bit value and its source port 8505.
inline const devsim::Endpoint kTool{{0x02, 0x00, 0x00, 0x00, 0x77, 0x01}, 0xC0000201, 8505};  // 192.0.2.1
inline const devsim::Endpoint kGroup{devsim::kDiscoveryGroupMac, devsim::kDiscoveryGroupIp, 8500};

// Requests to one device go to its work MAC and IP on port 8500.
inline devsim::Endpoint EndpointOf(const devsim::Device& device) { return {device.workMac, device.ip, 8500}; }

// Discover request with MsgSeq zero and empty Type and DeviceID; tests replace the ten-digit
// sequence to vary it.
inline std::string DiscoverXml() {
    return "<Msg>\r\n\t<Type>Discover</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n\t<Type></Type>\r\n"
           "\t<DeviceID></DeviceID>\r\n\t<Extension>-1</Extension>\r\n\t<Flag>5</Flag>\r\n"
           "\t<MsgSeq>0000000000</MsgSeq>\r\n\t<SourceType>Fennick</SourceType>\r\n\t</Params>\r\n</Msg>\r\n";
}

// Each item becomes its own Item element under Params, in the given order and without escaping, so
// items reach the parser as raw text.
inline std::string ConfigXml(const char* type, const std::vector<std::string>& items) {
    std::string xml =
        std::string("<Msg>\r\n\t<Type>") + type + "</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n";
    for (const auto& item : items) xml += "\t\t<Item>" + item + "</Item>\r\n";
    return xml + "\t</Params>\r\n</Msg>\r\n";
}

// User, password and uuid are spliced in unescaped, so any markup inside them reaches the parser
// exactly as typed.
inline std::string AuthenticateXml(const std::string& user, const std::string& password, const std::string& uuid) {
    return "<Msg>\r\n\t<Type>Authenticate</Type>\r\n\t<Params>\r\n\t<Type>Web</Type>\r\n\t<User>" + user +
           "</User>\r\n\t<Pwd>" + password + "</Pwd>\r\n\t<UUID>" + uuid + "</UUID>\r\n\t</Params>\r\n</Msg>\r\n";
}

inline std::string RemoteControlXml(const std::string& command) {
    return "<Msg>\r\n\t<Type>" + command + "</Type>\r\n\t<Protocal>2.0</Protocal>\r\n</Msg>\r\n";
}

// Seals the XML with the key chosen by keyMac and form, frames it as an encrypted message carrying
// id and crc, then as a UDP frame from `from` to `to`.
inline std::vector<uint8_t> RequestFrame(int id, const std::string& xml, const std::string& keyMac,
                                         devsim::PayloadForm form, const devsim::Endpoint& to,
                                         const devsim::Endpoint& from = kTool, uint16_t crc = 0) {
    std::vector<uint8_t> payload;
    devsim::SealPayload(xml, keyMac, form, payload);
    const auto message = devsim::BuildMessage(id, devsim::kEncodingEncrypted, payload, crc);
    return devsim::BuildUdpFrame(from, to, 1, message.data(), message.size());
}

struct Reply {
    int id = 0;
    std::string xml;
    devsim::PayloadForm form = devsim::PayloadForm::ZeroIv;
    devsim::Endpoint from;
    devsim::Endpoint to;
};

// Decodes an answer frame with the key of `keyMac`; false when any layer fails.
inline bool DecodeReply(const std::vector<uint8_t>& frame, const std::string& keyMac, Reply& reply) {
    devsim::Datagram datagram;
    devsim::MessageHeader header;
    if (!devsim::ParseUdpFrame(frame.data(), frame.size(), datagram)) return false;
    if (!devsim::ReadHeader(datagram.payload, datagram.length, header)) return false;
    // Only an encrypted message is accepted whose 10-byte header is followed by exactly
    // payloadLength bytes, so a frame with extra or missing bytes is refused before decryption.
    if (header.encoding != devsim::kEncodingEncrypted || header.headerLength != 10 ||
        static_cast<size_t>(header.payloadLength) != datagram.length - 10)
        return false;
    reply.id = header.id;
    reply.from = datagram.source;
    reply.to = datagram.destination;
    // OpenPayload also reports the payload form the answer used, so tests can check that it
    // matches the request's form.
    return devsim::OpenPayload(datagram.payload + 10, header.payloadLength, keyMac, reply.xml, reply.form);
}

// Text of the first element `name` inside <Params>; "<missing>" when absent.
inline std::string ParamText(const std::string& xml, const char* name) {
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return "<unparsable>";
    // Only a Params element directly under the root is searched; an unparsable text gives
    // "<unparsable>" so a failing comparison shows the cause.
    const auto* params = document.RootElement() ? document.RootElement()->FirstChildElement("Params") : nullptr;
    const auto* element = params ? params->FirstChildElement(name) : nullptr;
    if (element == nullptr) return "<missing>";
    // A present but empty element yields "" rather than "<missing>".
    return element->GetText() ? element->GetText() : "";
}

// Returns the Item texts under Params in document order; an unparsable text or a missing Params
// gives an empty list, and an empty Item gives "".
inline std::vector<std::string> ParamItems(const std::string& xml) {
    std::vector<std::string> items;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return items;
    const auto* params = document.RootElement() ? document.RootElement()->FirstChildElement("Params") : nullptr;
    for (auto* item = params ? params->FirstChildElement("Item") : nullptr; item;
         item = item->NextSiblingElement("Item"))
        items.emplace_back(item->GetText() ? item->GetText() : "");
    return items;
}

}  // namespace simtest
