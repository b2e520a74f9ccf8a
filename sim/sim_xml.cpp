/*
 * Reads decrypted request texts into a Request and writes reply documents. ParseRequest normalises
 * line ends and tries tinyxml2; on a <Msg> root it walks the children, otherwise it reads an
 * authentication request line by line. Either way, User, Pwd and UUID are then taken again from
 * raw lines that have the one-element-per-line form, overriding parsed values. Each Build function
 * emits a fixed tab-indented, CRLF-ended layout through AppendElement, which escapes every value.
 */
#include "sim/sim_xml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>

namespace devsim {

namespace {

// GetText gives null when the element has no text or starts with a child element; callers then get
// an empty string.
const char* TextOf(const tinyxml2::XMLElement* element) {
    const char* text = element->GetText();
    return text ? text : "";
}

int DecimalPrefix(const char* text) {
    // Leading white space, optional sign, digits up to the first other character.
    char* end = nullptr;
    // strtol saturates on overflow and gives 0 without digits; the clamp then fits int, so "
    // 42abc" gives 42 and "99999999999" gives 2147483647.
    long value = std::strtol(text, &end, 10);
    if (value > 2147483647L) value = 2147483647L;
    if (value < -2147483647L - 1) value = -2147483647L - 1;
    return static_cast<int>(value);
}

// Turns CR LF and lone CR into LF, as line ends are not significant.
std::string NormaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // A CR followed by LF counts once: "a\r\r\nb" becomes "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Credentials travel unescaped, one element per line, so a password may hold
// '<' or '&'. Reads the raw text of the first line "<Name>value</Name>"
// between the offsets `from` and `to`.
bool RawLineValue(const std::string& text, size_t from, size_t to, const char* name, std::string& value) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    // A `to` past the end is clamped, and a line that crosses `to` is cut there.
    to = std::min(to, text.size());
    size_t lineStart = from;
    while (lineStart < to) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos || lineEnd > to) lineEnd = to;
        // The search may run past this line; a blank line then yields an offset at or past lineEnd
        // and is skipped.
        const size_t first = text.find_first_not_of(" \t", lineStart);
        if (first < lineEnd) {
            size_t last = lineEnd;
            while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
            const size_t length = last - first;
            // The length test keeps the tags from overlapping, so a line "<Pwd></Pwd>" gives an
            // empty value and a bare "<Pwd>" matches nothing.
            if (length >= open.size() + close.size() && text.compare(first, open.size(), open) == 0 &&
                text.compare(last - close.size(), close.size(), close) == 0) {
                // The inner text is kept as written: "<Pwd>a&amp;<b</Pwd>" gives "a&amp;<b".
                value = text.substr(first + open.size(), length - open.size() - close.size());
                return true;
            }
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

void AppendElement(std::string& out, const char* indent, const char* name, const std::string& value) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    out += XmlEscape(value);
    out += "</";
    out += name;
    out += ">\r\n";
}

}  // namespace

// Other characters are copied unchanged; "a<b&c" becomes "a&lt;b&amp;c".
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool ParseRequest(const std::string& rawText, Request& request) {
    // Cleared first so no field from an earlier call survives, including on a false return.
    request = Request{};
    const std::string text = NormaliseLineEnds(rawText);
    // The first <Params> starts the raw-line search and, in the fallback path, ends the search for
    // the root <Type>.
    const size_t params = text.find("<Params>");
    // The last closing tag, so a password that spells "</Params>" cannot end the section early.
    size_t paramsEnd = text.rfind("</Params>");
    // Without a usable closing tag, the raw search runs to the end of the text.
    if (params == std::string::npos || paramsEnd == std::string::npos || paramsEnd < params) paramsEnd = text.size();

    tinyxml2::XMLDocument document;
    const bool parsed = document.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS;
    const tinyxml2::XMLElement* root = parsed ? document.RootElement() : nullptr;
    // A document that parses but has another root takes the fallback path, like one that does not
    // parse.
    if (root != nullptr && std::strcmp(root->Name(), "Msg") == 0) {
        for (auto* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char* name = child->Name();
            if (std::strcmp(name, "Type") == 0) {
                request.type = TextOf(child);
            } else if (std::strcmp(name, "Protocal") == 0) {
                request.protocol = TextOf(child);
            } else if (std::strcmp(name, "Params") == 0) {
                // Only direct children of <Params> are read; a repeated single element overrides
                // the earlier one, while <Item> texts accumulate.
                for (auto* item = child->FirstChildElement(); item; item = item->NextSiblingElement()) {
                    const char* itemName = item->Name();
                    if (std::strcmp(itemName, "Item") == 0)
                        request.items.emplace_back(TextOf(item));
                    else if (std::strcmp(itemName, "MsgSeq") == 0)
                        request.msgSeq = DecimalPrefix(TextOf(item));
                    else if (std::strcmp(itemName, "Type") == 0)
                        request.loginType = TextOf(item);
                    else if (std::strcmp(itemName, "User") == 0)
                        request.user = TextOf(item);
                    else if (std::strcmp(itemName, "Pwd") == 0)
                        request.password = TextOf(item);
                    else if (std::strcmp(itemName, "UUID") == 0)
                        request.uuid = TextOf(item);
                }
            }
        }
    } else {
        // Not well-formed: only an authentication request, whose credentials
        // are sent unescaped, is still read, line by line.
        const size_t rootAt = text.find("<Msg>");
        // The fallback needs a <Msg> with a later </Msg> and a UUID line inside <Params>; anything
        // else is rejected.
        if (rootAt == std::string::npos || text.find("</Msg>", rootAt) == std::string::npos) return false;
        if (params == std::string::npos || !RawLineValue(text, params, paramsEnd, "UUID", request.uuid)) return false;
        // Searching only up to <Params> keeps the login <Type> inside it from being read as the
        // command; a missing root <Type> leaves the command empty, and loginType is never set on
        // this path.
        RawLineValue(text, rootAt, params, "Type", request.type);
    }

    // The raw line text is what the user typed, entities and all.
    std::string raw;
    // Runs for both paths: a parsed "<Pwd>a&amp;b</Pwd>" yields "a&b", but the raw line value
    // "a&amp;b" replaces it, keeping what the user typed.
    if (params != std::string::npos) {
        if (RawLineValue(text, params, paramsEnd, "User", raw)) request.user = raw;
        if (RawLineValue(text, params, paramsEnd, "Pwd", raw)) request.password = raw;
        if (RawLineValue(text, params, paramsEnd, "UUID", raw)) request.uuid = raw;
    }
    return true;
}

// Elements follow a fixed order, each value escaped; with an empty model the <Model> line is left
// out.
std::string BuildDiscoverAnswer(const DiscoverAnswer& a) {
    std::string out = "<Msg>\r\n";
    AppendElement(out, "\t", "Type", "DiscoverAck");
    // Protocal is spelled as ParseRequest matches it.
    AppendElement(out, "\t", "Protocal", "2.0");
    out += "\t<Params>\r\n";
    AppendElement(out, "\t\t", "MsgSeq", std::to_string(a.msgSeq));
    AppendElement(out, "\t\t", "Type", a.deviceType);
    AppendElement(out, "\t\t", "DeviceID", a.deviceId);
    AppendElement(out, "\t\t", "Extension", a.extension);
    AppendElement(out, "\t\t", "IP", a.ip);
    AppendElement(out, "\t\t", "FW", a.fw);
    AppendElement(out, "\t\t", "DeviceName", a.deviceName);
    AppendElement(out, "\t\t", "RTSP", a.rtsp);
    AppendElement(out, "\t\t", "Flag", a.flag);
    AppendElement(out, "\t\t", "DiscoverMethod", a.discoverMethod);
    AppendElement(out, "\t\t", "DeviceCode", a.deviceCode);
    AppendElement(out, "\t\t", "MAC", a.mac);
    AppendElement(out, "\t\t", "WorkMAC", a.workMac);
    if (!a.model.empty()) AppendElement(out, "\t\t", "Model", a.model);
    out += "\t</Params>\r\n</Msg>\r\n";
    return out;
}

std::string BuildReport(const std::vector<std::string>& items) {
    std::string out = "<Msg>\r\n";
    AppendElement(out, "\t", "Type", "ReportConfig");
    AppendElement(out, "\t", "Protocal", "2.0");
    out += "\t<Params>\r\n";
    // One <Item> per entry in order; an empty list gives an empty <Params> block.
    for (const auto& item : items) AppendElement(out, "\t\t", "Item", item);
    out += "\t</Params>\r\n</Msg>\r\n";
    return out;
}

std::string BuildAck(int msgId, unsigned msgCrc, const std::string& result, const std::string& info) {
    std::string out = "<Msg>\r\n";
    AppendElement(out, "\t", "Type", "Ack");
    AppendElement(out, "\t", "Protocal", "2.0");
    out += "\t<Params>\r\n";
    AppendElement(out, "\t\t", "MsgID", std::to_string(msgId));
    // The CRC is written as an unsigned decimal number.
    AppendElement(out, "\t\t", "MsgCRC", std::to_string(msgCrc));
    AppendElement(out, "\t\t", "Result", result);
    AppendElement(out, "\t\t", "Info", info);
    out += "\t</Params>\r\n</Msg>\r\n";
    return out;
}

std::string BuildAuthenticateAnswer(int result, const std::string& uuid, const std::string& desc) {
    std::string out = "<Msg>\r\n";
    AppendElement(out, "\t", "Type", "AuthenticateAck");
    AppendElement(out, "\t", "Protocal", "2.0");
    out += "\t<Params>\r\n";
    AppendElement(out, "\t\t", "Result", std::to_string(result));
    AppendElement(out, "\t\t", "UUID", uuid);
    AppendElement(out, "\t\t", "Desc", desc);
    out += "\t</Params>\r\n</Msg>\r\n";
    return out;
}

std::string BuildBootUp(const std::string& mac, const std::string& ip) {
    std::string out = "<Msg>\r\n";
    AppendElement(out, "\t", "Type", "DeviceBootUp");
    AppendElement(out, "\t", "Protocal", "2.0");
    out += "\t<Params>\r\n";
    AppendElement(out, "\t\t", "MAC", mac);
    AppendElement(out, "\t\t", "IP", ip);
    out += "\t</Params>\r\n</Msg>\r\n";
    return out;
}

}  // namespace devsim
