/*
 * Checks the discovery exchange. BuildDiscoverMsg turns a DISCOVER_MSG_T into the exact XML
 * request sealed with BROADCAST_KEY_TEXT, and ParseDiscoverAckMsg reads a device's DiscoverAck
 * reply into a DISCOVER_ACK_T. The builder tests fill the output with 0xCC to prove that refused
 * calls write nothing and that a successful call zeroes the rest of the buffer. The parser tests
 * run one reply through every seal and encoding form, then run plain texts that each probe one
 * rule of element lookup, number conversion or field width.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_handle.h"
#include "protocol/msg_header.h"
#include "protocol/payload_crypto.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::Open;
using protocol_test::Plain;
using protocol_test::Seal;

// The exact request ControllerRequest must produce: Params children carry a single tab, empty Type
// and DeviceID are still written, MsgSeq 0 is padded to ten digits, and Spare does not appear.
const char kDiscoverText[] =
    "<Msg>\r\n"
    "\t<Type>Discover</Type>\r\n"
    "\t<Protocal>2.0</Protocal>\r\n"
    "\t<Params>\r\n"
    "\t<Type></Type>\r\n"
    "\t<DeviceID></DeviceID>\r\n"
    "\t<Extension>-1</Extension>\r\n"
    "\t<Flag>5</Flag>\r\n"
    "\t<MsgSeq>0000000000</MsgSeq>\r\n"
    "\t<SourceType>Fennick</SourceType>\r\n"
    "\t</Params>\r\n"
    "</Msg>\r\n";

// The values a controller sends; all other fields stay zero, so Type and DeviceID are empty
// strings and MsgSeq is 0.
DISCOVER_MSG_T ControllerRequest() {
    DISCOVER_MSG_T msg{};
    wcscpy(msg.Protocal, L"2.0");
    wcscpy(msg.Extension, L"-1");
    wcscpy(msg.Flag, L"5");
    wcscpy(msg.Spare, L"0");
    return msg;
}

// Builds into a 0xCC-filled buffer and returns the opened text. On failure it returns an empty
// string and reports the code only through rc, when rc is given.
std::string BuildAndOpen(const DISCOVER_MSG_T& msg, int mode, int* rc = nullptr) {
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0xCC);
    int length = 0;
    const int result =
        CMsgHandle::GetInstance()->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, mode);
    if (rc != nullptr) *rc = result;
    if (result != 0) return {};
    EXPECT_EQ(HasPayloadMarker(out.data(), length), mode == ENC_RANDOM_IV);
    return Open(out.data(), length, BROADCAST_KEY_TEXT);
}

TEST(MsgDiscoverTest, RequestTextIsExactInBothModes) {
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0xCC);
        int length = 0;
        const DISCOVER_MSG_T msg = ControllerRequest();
        ASSERT_EQ(CMsgHandle::GetInstance()->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, mode),
                  0);
        // The length is the encrypted size of the exact text: strlen(kDiscoverText) passed through
        // EncryptedPayloadLength, with the random-IV flag true only for ENC_RANDOM_IV.
        EXPECT_EQ(length, EncryptedPayloadLength(static_cast<int>(strlen(kDiscoverText)), mode == ENC_RANDOM_IV));
        EXPECT_EQ(Open(out.data(), length, BROADCAST_KEY_TEXT), kDiscoverText);
        // The rest of the area is zeroed, the payload followed by a zero byte.
        EXPECT_EQ(out[static_cast<size_t>(length)], 0);
        EXPECT_EQ(out.back(), 0);
    }
}

TEST(MsgDiscoverTest, RequestCarriesFieldsAsUtf8AndSequenceAsTenDigits) {
    DISCOVER_MSG_T msg = ControllerRequest();
    // 42 must be padded to ten digits.
    msg.MsgSeq = 42;
    // The non-ASCII character shows that wide text is converted to UTF-8, where ä becomes the two
    // bytes C3 A4.
    wcscpy(msg.DeviceID, L"Geb\u00e4ude-1");
    wcscpy(msg.Type, L"T");
    const std::string text = BuildAndOpen(msg, ENC_ZERO_IV);
    EXPECT_NE(text.find("\t<MsgSeq>0000000042</MsgSeq>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<DeviceID>Geb\xC3\xA4ude-1</DeviceID>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<Params>\r\n\t<Type>T</Type>\r\n"), std::string::npos);
    // ControllerRequest sets Spare to "0", yet it is never written.
    EXPECT_EQ(text.find("Spare"), std::string::npos);

    // A negative sequence keeps its sign in front of ten zero-padded digits, so -5 becomes
    // -0000000005.
    msg.MsgSeq = -5;
    EXPECT_NE(BuildAndOpen(msg, ENC_ZERO_IV).find("<MsgSeq>-0000000005</MsgSeq>"), std::string::npos);
}

TEST(MsgDiscoverTest, BuilderRefusesBadInputWithoutWriting) {
    const DISCOVER_MSG_T good = ControllerRequest();
    DISCOVER_MSG_T unterminated = good;
    wmemset(unterminated.DeviceID, L'x', 64);  // no terminator within the field
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0xCC);
    // Starts at 7 so the test can see that refused calls leave it untouched.
    int length = 7;
    CMsgHandle* handle = CMsgHandle::GetInstance();
    EXPECT_EQ(handle->BuildDiscoverMsg(nullptr, MSG_PAYLOAD_CAPACITY, &good, &length, ENC_ZERO_IV), -1);
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, nullptr, &length, ENC_ZERO_IV), -1);
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, &good, nullptr, ENC_ZERO_IV), -1);
    // A mode value of 1 is refused.
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, &good, &length, 1), -1);
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), MSG_PAYLOAD_CAPACITY, &unterminated, &length, ENC_ZERO_IV), -1);
    // The encrypted text and its trailing zero must fit the capacity.
    const int needed = EncryptedPayloadLength(static_cast<int>(strlen(kDiscoverText)), true) + 1;
    // One byte short of needed is refused with -1.
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), needed - 1, &good, &length, ENC_RANDOM_IV), -1);
    EXPECT_EQ(length, 7);
    for (uint8_t b : out) ASSERT_EQ(b, 0xCC);
    // With exactly needed bytes the build succeeds. The length excludes the trailing zero, so it
    // equals needed - 1.
    EXPECT_EQ(handle->BuildDiscoverMsg(out.data(), needed, &good, &length, ENC_RANDOM_IV), 0);
    EXPECT_EQ(length, needed - 1);
    // out[needed] lies past the capacity handed over and must still hold 0xCC, so the builder
    // writes nothing beyond its capacity.
    EXPECT_EQ(out[static_cast<size_t>(needed)], 0xCC);
}

// A complete reply holding every field ExpectFullReply checks; DeviceName carries ä as UTF-8 bytes
// and MsgSeq has leading zeros.
const char kReply[] =
    "<Msg>\r\n"
    "\t<Type>DiscoverAck</Type>\r\n"
    "\t<Protocal>2.0</Protocal>\r\n"
    "\t<Params>\r\n"
    "\t\t<MsgSeq>0000000042</MsgSeq>\r\n"
    "\t\t<Type>Indoor</Type>\r\n"
    "\t\t<DeviceID>1-1-101</DeviceID>\r\n"
    "\t\t<Extension>1</Extension>\r\n"
    "\t\t<IP>192.0.2.10</IP>\r\n"
    "\t\t<FW>110.30.1.23</FW>\r\n"
    "\t\t<DeviceName>Door Unit \xC3\xA4</DeviceName>\r\n"
    "\t\t<RTSP>rtsp://192.0.2.10/live</RTSP>\r\n"
    "\t\t<Flag>1</Flag>\r\n"
    "\t\t<DiscoverMethod>M</DiscoverMethod>\r\n"
    "\t\t<DeviceCode>X1</DeviceCode>\r\n"
    "\t\t<MAC>001A2B3C4D5E</MAC>\r\n"
    "\t\t<WorkMAC>00:1a:2b:3c:4d:5e</WorkMAC>\r\n"
    "\t\t<Model>ModelB</Model>\r\n"
    "\t</Params>\r\n"
    "</Msg>\r\n";

// Checks every field of kReply: MsgSeq becomes the number 42, all other fields stay text, and
// UTF-8 is decoded back to wide characters.
void ExpectFullReply(const DISCOVER_ACK_T& ack) {
    EXPECT_EQ(ack.MsgSeq, 42);
    EXPECT_STREQ(ack.Protocal, L"2.0");
    EXPECT_STREQ(ack.Type, L"Indoor");
    EXPECT_STREQ(ack.DeviceID, L"1-1-101");
    EXPECT_STREQ(ack.Extension, L"1");
    EXPECT_STREQ(ack.IP, L"192.0.2.10");
    EXPECT_STREQ(ack.FW, L"110.30.1.23");
    EXPECT_STREQ(ack.DeviceName, L"Door Unit \u00e4");
    EXPECT_STREQ(ack.RTSP, L"rtsp://192.0.2.10/live");
    EXPECT_STREQ(ack.Flag, L"1");
    EXPECT_STREQ(ack.DiscoverMethod, L"M");
    EXPECT_STREQ(ack.DeviceCode, L"X1");
    EXPECT_STREQ(ack.MAC, L"001A2B3C4D5E");
    EXPECT_STREQ(ack.WorkMAC, L"00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(ack.Model, L"ModelB");
}

// Discover replies take no mac text and no key search, so only the broadcast key or plain text can
// succeed.
int Parse(std::vector<uint8_t> payload, int encoding, DISCOVER_ACK_T& out) {
    return CMsgHandle::GetInstance()->ParseDiscoverAckMsg(payload.data(), &out, static_cast<int>(payload.size()),
                                                          encoding);
}

TEST(MsgDiscoverTest, ReplyParsesInEveryForm) {
    // For replies, encodings 2 and 7 both mean encrypted and 0 and 1 mean plain; both seal modes
    // open with the broadcast key.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int encoding;
    } cases[] = {
        {"mode 2", Seal(kReply, BROADCAST_KEY_TEXT, ENC_ZERO_IV), 2},
        {"mode 3", Seal(kReply, BROADCAST_KEY_TEXT, ENC_RANDOM_IV), 2},
        {"mode 3, encoding 7", Seal(kReply, BROADCAST_KEY_TEXT, ENC_RANDOM_IV), 7},
        {"plain", Plain(kReply), 1},
        {"plain, encoding 0", Plain(kReply), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DISCOVER_ACK_T ack;
        // Prefilled with 0x5A so any field left unset fails ExpectFullReply.
        memset(&ack, 0x5A, sizeof ack);
        ASSERT_EQ(Parse(c.payload, c.encoding, ack), 0);
        ExpectFullReply(ack);
    }
}

TEST(MsgDiscoverTest, ReplyInTheWrongFormIsRefused) {
    // Every case must return -1; a device key is refused because replies are opened only with the
    // broadcast key.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int encoding;
    } cases[] = {
        {"plain text said to be encrypted", Plain(kReply), 2},
        {"encrypted text said to be plain", Seal(kReply, BROADCAST_KEY_TEXT, ENC_ZERO_IV), 1},
        {"a device key", Seal(kReply, L"001A2B3C4D5E", ENC_ZERO_IV), 2},
        {"empty", {}, 2},
        {"not XML", Plain("hello"), 1},
        {"no root element", Plain("<!-- nothing -->"), 1},
        {"root in lower case", Plain("<msg><Params><IP>192.0.2.1</IP></Params></msg>"), 1},
        {"unclosed root", Plain("<Msg><Params>"), 1},
    };
    for (const auto& c : cases) {
        DISCOVER_ACK_T ack{};
        EXPECT_EQ(Parse(c.payload, c.encoding, ack), -1) << c.name;
        // IP is still empty after each refusal, so no reply data is left in the output on failure.
        EXPECT_STREQ(ack.IP, L"") << c.name;
    }
}

// Builds a compact reply without whitespace; rootExtra is placed between the root and Params, for
// elements directly under the root.
std::string Reply(const std::string& params, const std::string& rootExtra = "") {
    return "<Msg>" + rootExtra + "<Params>" + params + "</Params></Msg>";
}

TEST(MsgDiscoverTest, ReplyElementRules) {
    // 63 characters plus the terminator fit DeviceName; 64 do not.
    const std::string name63(63, 'n');
    const std::string name64(64, 'n');
    struct Case {
        const char* name;
        std::string text;
        // Each case pairs a plain text with a check of the fields it affects. MsgSeq cases show
        // the conversion: empty text or letters give 0, digits are read up to the first non-digit
        // (42abc gives 42), a leading space and a sign are accepted, and 99999999999999 clamps to
        // INT_MAX.
        void (*check)(const DISCOVER_ACK_T&);
    } cases[] = {
        {"reordered and unknown elements",
         "<Msg><Extra>x</Extra><Params><Model>M</Model><Unknown>u</Unknown><IP>192.0.2.7</IP>"
         "<MAC>AABBCCDDEEFF</MAC></Params><Protocal>2.0</Protocal></Msg>",
         [](const DISCOVER_ACK_T& a) {
             // Extra before Params and Protocal after it show that order does not matter; Unknown
             // is skipped without failing the parse.
             EXPECT_STREQ(a.Model, L"M");
             EXPECT_STREQ(a.IP, L"192.0.2.7");
             EXPECT_STREQ(a.MAC, L"AABBCCDDEEFF");
             EXPECT_STREQ(a.Protocal, L"2.0");
         }},
        {"empty MsgSeq", Reply("<MsgSeq></MsgSeq>"), [](const DISCOVER_ACK_T& a) { EXPECT_EQ(a.MsgSeq, 0); }},
        {"letters in MsgSeq", Reply("<MsgSeq>abc</MsgSeq>"), [](const DISCOVER_ACK_T& a) { EXPECT_EQ(a.MsgSeq, 0); }},
        {"digits then letters", Reply("<MsgSeq>42abc</MsgSeq>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_EQ(a.MsgSeq, 42); }},
        {"space and sign", Reply("<MsgSeq> -17</MsgSeq>"), [](const DISCOVER_ACK_T& a) { EXPECT_EQ(a.MsgSeq, -17); }},
        {"beyond the int range", Reply("<MsgSeq>99999999999999</MsgSeq>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_EQ(a.MsgSeq, INT_MAX); }},
        {"DeviceName of 63 characters", Reply("<DeviceName>" + name63 + "</DeviceName>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_EQ(wcslen(a.DeviceName), 63u); }},
        {"DeviceName of 64 characters", Reply("<DeviceName>" + name64 + "</DeviceName><IP>192.0.2.1</IP>"),
         [](const DISCOVER_ACK_T& a) {
             // An over-long DeviceName leaves the field empty but does not stop the IP after it
             // from being read.
             EXPECT_STREQ(a.DeviceName, L"");
             EXPECT_STREQ(a.IP, L"192.0.2.1");
         }},
        {"IP of 16 characters", Reply("<IP>192.168.100.2000</IP>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_STREQ(a.IP, L""); }},
        {"last occurrence wins", Reply("<IP>192.0.2.1</IP><IP>192.0.2.2</IP><MsgSeq>1</MsgSeq><MsgSeq>2</MsgSeq>"),
         [](const DISCOVER_ACK_T& a) {
             // Repeated elements overwrite, so the last IP and the last MsgSeq are kept.
             EXPECT_STREQ(a.IP, L"192.0.2.2");
             EXPECT_EQ(a.MsgSeq, 2);
         }},
        {"a later empty occurrence empties the field", Reply("<IP>192.0.2.1</IP><IP/>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_STREQ(a.IP, L""); }},
        {"first child not text", Reply("<IP><b/>192.0.2.1</IP>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_STREQ(a.IP, L""); }},
        {"names are case-sensitive", Reply("<ip>192.0.2.1</ip><Mac>AABBCCDDEEFF</Mac>"),
         [](const DISCOVER_ACK_T& a) {
             EXPECT_STREQ(a.IP, L"");
             EXPECT_STREQ(a.MAC, L"");
         }},
        {"Protocal counts only under the root", Reply("<Protocal>9.9</Protocal>", "<Type>x</Type>"),
         [](const DISCOVER_ACK_T& a) {
             // Protocal inside Params and Type directly under the root are both ignored: Protocal
             // is read only under the root, Type only under Params.
             EXPECT_STREQ(a.Protocal, L"");
             EXPECT_STREQ(a.Type, L"");
         }},
        {"lone CR line ends", "<Msg>\r<Params>\r<IP>192.0.2.3</IP>\r</Params>\r</Msg>\r",
         [](const DISCOVER_ACK_T& a) { EXPECT_STREQ(a.IP, L"192.0.2.3"); }},
        {"entities are read", Reply("<DeviceName>A&amp;B</DeviceName>"),
         [](const DISCOVER_ACK_T& a) { EXPECT_STREQ(a.DeviceName, L"A&B"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DISCOVER_ACK_T ack;
        memset(&ack, 0x5A, sizeof ack);
        // Every case is plain text with encoding 1 and must succeed; the rules only decide which
        // fields get values.
        ASSERT_EQ(Parse(Plain(c.text), 1, ack), 0);
        c.check(ack);
    }
}

}  // namespace
