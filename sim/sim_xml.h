#pragma once

#include <string>
#include <vector>

// The XML documents a device reads (requests) and writes (replies).

namespace devsim {

// What a device takes from a request. Element names are matched exactly.
struct Request {
    std::string type;      // root <Type>: the command of a remote-control message
    std::string protocol;  // root <Protocal>
    // <Params> of a discovery request
    int msgSeq = 0;
    // <Item> texts of <Params>, in document order
    std::vector<std::string> items;
    // <Params> of an authentication request
    std::string loginType;
    std::string user;
    std::string password;
    std::string uuid;
};

// Parses a decrypted request text. False when it is not a document whose
// root element is <Msg>.
bool ParseRequest(const std::string& text, Request& request);

struct DiscoverAnswer {
    int msgSeq = 0;
    std::string deviceType;
    std::string deviceId;
    std::string extension;
    std::string ip;
    std::string fw;
    std::string deviceName;
    std::string rtsp;
    std::string flag;
    std::string discoverMethod;
    std::string deviceCode;
    std::string mac;
    std::string workMac;
    std::string model;  // empty: no <Model> element at all
};

std::string BuildDiscoverAnswer(const DiscoverAnswer& answer);
std::string BuildReport(const std::vector<std::string>& items);
std::string BuildAck(int msgId, unsigned msgCrc, const std::string& result, const std::string& info);
std::string BuildAuthenticateAnswer(int result, const std::string& uuid, const std::string& desc);
std::string BuildBootUp(const std::string& mac, const std::string& ip);

// Text with &, <, >, " and ' written as entities.
std::string XmlEscape(const std::string& text);

}  // namespace devsim
