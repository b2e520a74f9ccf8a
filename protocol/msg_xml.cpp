#include "protocol/msg_xml.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include <tinyxml2.h>

#include "protocol/key_search.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

namespace msg_xml {

namespace {

constexpr size_t kLineBytes = 1024;
// White space as the XML parser counts it: ASCII space, tab, line feed,
// vertical tab, form feed, carriage return.
bool IsXmlSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One decryption (or none) and parse of the payload as it now stands.
bool TryParse(tinyxml2::XMLDocument& document, uint8_t* payload, int payloadLength, bool decrypt,
              std::wstring_view macText) {
    int textLength = 0;
    if (decrypt) {
        if (DecryptPayload(payload, payload, macText, payloadLength, &textLength) != 0) return false;
    } else {
        textLength =
            static_cast<int>(strnlen(reinterpret_cast<const char*>(payload), static_cast<size_t>(payloadLength)));
    }
    // The parser itself reads CR LF and a lone CR as LF (in texts, where it
    // matters; elsewhere either is white space), so the text goes to it as it is.
    return document.Parse(reinterpret_cast<const char*>(payload), static_cast<size_t>(textLength)) ==
           tinyxml2::XML_SUCCESS;
}

}  // namespace

TextBuilder& TextBuilder::Line(const char* format, ...) {
    if (!m_ok) return *this;
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= sizeof line) {
        m_ok = false;
    } else {
        m_text.append(line, static_cast<size_t>(written));
    }
    return *this;
}

bool FieldToUtf8(const wchar_t* field, size_t width, std::string& out) {
    const size_t length = wcsnlen(field, width);
    if (length == width) return false;
    out = WideToUtf8String(std::wstring(field, length));
    return true;
}

int FinishPayload(const TextBuilder& text, uint8_t* output, int capacity, int* outputLength, std::wstring_view macText,
                  int mode) {
    if (!text.Ok() || (mode != ENC_ZERO_IV && mode != ENC_RANDOM_IV)) return -1;
    const std::string& body = text.Text();
    if (capacity <= 0 || body.size() >= static_cast<size_t>(capacity)) return -1;
    const int needed = EncryptedPayloadLength(static_cast<int>(body.size()), mode == ENC_RANDOM_IV) + 1;
    if (capacity < needed) return -1;
    memset(output, 0, static_cast<size_t>(capacity));
    memcpy(output, body.data(), body.size());
    int length = 0;
    if (EncryptPayload(output, output, macText, &length, mode == ENC_RANDOM_IV) != 0) {
        memset(output, 0, static_cast<size_t>(capacity));
        return -1;
    }
    *outputLength = length;
    return 0;
}

const tinyxml2::XMLElement* LoadMsgRoot(tinyxml2::XMLDocument& document, uint8_t* payload, int payloadLength,
                                        bool decrypt, std::wstring_view macText, CKeySearch* keySearch,
                                        const wchar_t* origin) {
    if (payloadLength < 0) payloadLength = 0;
    // Every key-search attempt starts from the payload exactly as received.
    std::vector<uint8_t> received;
    if (keySearch != nullptr) received.assign(payload, payload + payloadLength);

    bool parsed = TryParse(document, payload, payloadLength, decrypt, macText);
    // An empty payload has nothing a key could open.
    if (!parsed && keySearch != nullptr && payloadLength > 0) {
        const KeySearchResult result =
            keySearch->Search(received.data(), received.size(), [&](const std::wstring& deviceMac) {
                memcpy(payload, received.data(), received.size());
                return TryParse(document, payload, payloadLength, true, deviceMac);
            });
        parsed = result == KeySearchResult::Opened;
    }
    if (!parsed) {
        LogError(L"%s:XML LoadBuffer failed.", origin);
        return nullptr;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) {
        LogError(L"%s: ROOT Node is NULL", origin);
        return nullptr;
    }
    if (strcmp(root->Name(), "Msg") != 0) {
        LogError(L"%s: mismatched %s", origin, L"Msg");
        return nullptr;
    }
    return root;
}

bool NameIs(const tinyxml2::XMLElement& element, const char* name) { return strcmp(element.Name(), name) == 0; }

void WalkReply(const tinyxml2::XMLElement& root, const ElementVisitor& onProtocal, const ElementVisitor& onParam) {
    for (const tinyxml2::XMLElement* child = root.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (NameIs(*child, "Protocal")) {
            if (onProtocal) onProtocal(*child);
        } else if (NameIs(*child, "Params")) {
            for (const tinyxml2::XMLElement* param = child->FirstChildElement(); param != nullptr;
                 param = param->NextSiblingElement()) {
                onParam(*param);
            }
        }
    }
}

bool StoreText(const tinyxml2::XMLElement& element, wchar_t* field, int fillChars) {
    field[0] = L'\0';
    const char* text = element.GetText();
    if (text == nullptr || fillChars <= 0) return false;
    // A CDATA section is taken as written.
    const tinyxml2::XMLText* node = element.FirstChild() != nullptr ? element.FirstChild()->ToText() : nullptr;
    if (node != nullptr && node->CData()) {
        Utf8ToWide(text, field, fillChars);
        return text[0] != '\0';
    }
    // Devices that pretty-print wrap their values in line breaks and
    // indentation: the value is the text without the white space around it,
    // each inner run of white space one space. The text is decoded straight
    // into the field in the same pass (ASCII as it comes, other characters by
    // the UTF-8 decoder).
    const size_t room = static_cast<size_t>(fillChars) - 1;
    size_t used = 0;
    bool any = false;
    bool space = false;
    for (const char* p = text; *p != '\0';) {
        if (IsXmlSpace(*p)) {
            space = any;
            ++p;
            continue;
        }
        any = true;
        // The pending space, then this character (or this run of non-ASCII bytes).
        bool fits = !space || used < room;
        if (fits && space) field[used++] = L' ';
        space = false;
        if (fits && static_cast<unsigned char>(*p) < 0x80) {
            fits = used < room;
            if (fits) field[used++] = static_cast<wchar_t>(*p);
            ++p;
        } else if (fits) {
            const char* run = p;
            while (static_cast<unsigned char>(*p) >= 0x80) ++p;
            const size_t decoded = DecodeUtf8To(run, static_cast<size_t>(p - run), field + used, room - used);
            fits = decoded != SIZE_MAX;
            if (fits) used += decoded;
        }
        if (!fits) {
            // Too long for the field: it stays empty.
            wmemset(field, L'\0', room);
            return true;
        }
    }
    field[used] = L'\0';
    return any;
}

int ReadDecimalText(const char* text) {
    if (text == nullptr) return 0;
    const long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int ReadDecimal(const tinyxml2::XMLElement& element) { return ReadDecimalText(element.GetText()); }

}  // namespace msg_xml
