#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Helpers shared by the message units (msg_discover.cpp, msg_config.cpp,
// msg_auth.cpp). The XML library stays behind these declarations.

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class CKeySearch;

namespace msg_xml {

// Collects an outgoing XML text one formatted line at a time. A line of
// 1024 bytes or more fails the whole text rather than being cut.
class TextBuilder {
public:
    TextBuilder& Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    bool m_ok = true;
};

// UTF-8 of a fixed-width wide field; false when it is not terminated within its width.
bool FieldToUtf8(const wchar_t* field, size_t width, std::string& out);
template <size_t N>
bool FieldToUtf8(const wchar_t (&field)[N], std::string& out) {
    return FieldToUtf8(field, N, out);
}

// Puts a finished text into `output` and encrypts it there (mode 2 or 3).
// -1 when the text did not build, the mode is unknown, or the encrypted text
// and its trailing zero would not fit `capacity`.
int FinishPayload(const TextBuilder& text, uint8_t* output, int capacity, int* outputLength, std::wstring_view macText,
                  int mode);

// Decrypts the payload in place (when `decrypt`), turns CR LF and lone CR
// into LF and parses it. When that fails and `keySearch` is given, it tries
// each known device's key in turn on the payload as received. Returns the
// root element "Msg", or null after the Error log line that says why.
const tinyxml2::XMLElement* LoadMsgRoot(tinyxml2::XMLDocument& document, uint8_t* payload, int payloadLength,
                                        bool decrypt, std::wstring_view macText, CKeySearch* keySearch,
                                        const wchar_t* origin);

bool NameIs(const tinyxml2::XMLElement& element, const char* name);

// The one walk over a reply, in document order: `onProtocal` (when set) sees
// each "Protocal" child of the root, `onParam` every element inside each
// "Params" child. Other children of the root are ignored.
using ElementVisitor = std::function<void(const tinyxml2::XMLElement& element)>;
void WalkReply(const tinyxml2::XMLElement& root, const ElementVisitor& onProtocal, const ElementVisitor& onParam);

// The element's text into a field that takes `fillChars` characters with
// the terminator: without the white space around it, each inner run of white
// space one space (a CDATA section as written). No text, or a text that does
// not fit, leaves the field empty: records hold whole texts or none, as the
// registry's copies do. True when the element has a text, fitting or not.
bool StoreText(const tinyxml2::XMLElement& element, wchar_t* field, int fillChars);
template <size_t N>
bool StoreText(const tinyxml2::XMLElement& element, wchar_t (&field)[N]) {
    return StoreText(element, field, static_cast<int>(N));
}

// Decimal value of the element's text: leading white space, an optional
// sign, then digits up to the first other character; 0 without digits or
// text; values beyond the int range saturate.
int ReadDecimal(const tinyxml2::XMLElement& element);
int ReadDecimalText(const char* text);

}  // namespace msg_xml
