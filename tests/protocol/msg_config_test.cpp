/*
 * Checks the config messages of CMsgHandle in both directions. Request and update texts are built
 * from a CONFIG_MSG_T, sealed with the key taken from kMac, then opened again and compared as
 * exact XML. Report and acknowledgement payloads are sealed or left plain and parsed back into
 * structures. ParseReport and ParseAck fill the output with 0x5A first, so any field the parser
 * leaves alone shows up as garbage rather than as a plausible empty string. The table tests show
 * that reports and acknowledgements treat encoding 1 and an empty mac text differently.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_handle.h"
#include "protocol/payload_crypto.h"
#include "protocol/config_items.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::KnownDevices;
using protocol_test::Open;
using protocol_test::Plain;
using protocol_test::Seal;

// Device MAC text, used as the key text when sealing and opening and as the mac argument of the
// builders.
constexpr wchar_t kMac[] = L"001A2B3C4D5E";

// Sets protocol "2.0" and puts the given items in slots 0, 1, 2 and so on, in order; every other
// slot stays zero from the value-initialised message, so the first empty slot comes right after
// the last item.
CONFIG_MSG_T Config(std::initializer_list<const wchar_t*> items) {
    CONFIG_MSG_T msg{};
    wcscpy(msg.szProtocal, L"2.0");
    int slot = 0;
    for (const wchar_t* item : items) wcscpy(msg.module.szItem[slot++], item);
    return msg;
}

// Selects which of the two builders Build calls; both take the same arguments.
enum class Kind { Request, Update };

// Runs one builder into a zeroed buffer of MSG_PAYLOAD_CAPACITY and, only on success, checks that
// the payload marker is present exactly in ENC_RANDOM_IV mode and decrypts the result into text
// with kMac's key. On failure text keeps its old value, so callers must check the returned code
// before reading it.
int Build(Kind kind, const CONFIG_MSG_T& msg, int mode, std::string& text) {
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0);
    int length = 0;
    CMsgHandle* handle = CMsgHandle::GetInstance();
    const int rc = kind == Kind::Request
                       ? handle->BuildRequestConfigMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, kMac, mode)
                       : handle->BuildUpdateConfigMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, kMac, mode);
    if (rc == 0) {
        EXPECT_EQ(HasPayloadMarker(out.data(), length), mode == ENC_RANDOM_IV);
        text = Open(out.data(), length, kMac);
    }
    return rc;
}

TEST(MsgConfigTest, RequestAndUpdateTextsAreExact) {
    CONFIG_MSG_T request = Config({L"Config.Status.IP", L"Config.Status.Gateway"});
    // Slots behind the first empty one are never sent.
    wcscpy(request.module.szItem[3], L"Config.Network.LAN.Type");
    // Slot 31 is the last slot; because slot 2 is empty, neither it nor slot 3 appears in either
    // mode.
    wcscpy(request.module.szItem[31], L"Config.Status.Netmask");
    std::string text;
    // Both modes must decrypt to the same text, so the IV choice changes only the wire bytes and
    // the marker.
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        ASSERT_EQ(Build(Kind::Request, request, mode, text), 0);
        EXPECT_EQ(text,
                  "<Msg>\r\n"
                  "\t<Type>RequestConfig</Type>\r\n"
                  "\t<Protocal>2.0</Protocal>\r\n"
                  "\t<Params>\r\n"
                  "\t\t<Item>Config.Status.IP</Item>\r\n"
                  "\t\t<Item>Config.Status.Gateway</Item>\r\n"
                  "\t</Params>\r\n"
                  "</Msg>\r\n");
    }
    // An update uses the same layout with Type UpdateConfig; the item text, including its "=0", is
    // sent unchanged.
    ASSERT_EQ(Build(Kind::Update, Config({L"Config.Network.LAN.Type=0"}), ENC_ZERO_IV, text), 0);
    EXPECT_EQ(text,
              "<Msg>\r\n"
              "\t<Type>UpdateConfig</Type>\r\n"
              "\t<Protocal>2.0</Protocal>\r\n"
              "\t<Params>\r\n"
              "\t\t<Item>Config.Network.LAN.Type=0</Item>\r\n"
              "\t</Params>\r\n"
              "</Msg>\r\n");
    // With no items the Params element is still written, opening and closing on consecutive lines.
    ASSERT_EQ(Build(Kind::Request, Config({}), ENC_ZERO_IV, text), 0);
    EXPECT_EQ(text,
              "<Msg>\r\n\t<Type>RequestConfig</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n\t</Params>\r\n</"
              "Msg>\r\n");
}

TEST(MsgConfigTest, ItemsUpToTheirWidthAreSentLongerOnesRefused) {
    std::string text;
    CONFIG_MSG_T msg = Config({});
    // 95 characters plus the terminator fill a slot of CONFIG_ITEM_CHARS. Every one of the
    // CONFIG_ITEM_COUNT slots is filled, so the longest possible item list must still be built in
    // ENC_RANDOM_IV mode within MSG_PAYLOAD_CAPACITY.
    for (int slot = 0; slot < CONFIG_ITEM_COUNT; ++slot) wmemset(msg.module.szItem[slot], L'k', 95);
    ASSERT_EQ(Build(Kind::Update, msg, ENC_RANDOM_IV, text), 0);
    EXPECT_NE(text.find("<Item>" + std::string(95, 'k') + "</Item>"), std::string::npos);

    // Filled with 0xCC so the check at the end can prove that none of the three refused calls
    // wrote a byte.
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0xCC);
    int length = 0;
    wmemset(msg.module.szItem[7], L'k', CONFIG_ITEM_CHARS);  // 96 characters: no terminator in its slot
    EXPECT_EQ(CMsgHandle::GetInstance()->BuildUpdateConfigMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, kMac,
                                                              ENC_ZERO_IV),
              -1);
    // Resets to one valid item, then gives the protocol field 16 non-zero characters; the request
    // builder must refuse this protocol text even though the items are valid.
    msg = Config({L"Config.Status.IP"});
    wmemset(msg.szProtocal, L'9', 16);
    EXPECT_EQ(CMsgHandle::GetInstance()->BuildRequestConfigMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, kMac,
                                                               ENC_ZERO_IV),
              -1);
    // A null message is refused with -1.
    EXPECT_EQ(CMsgHandle::GetInstance()->BuildRequestConfigMsg(out.data(), MSG_PAYLOAD_CAPACITY, nullptr, &length, kMac,
                                                               ENC_ZERO_IV),
              -1);
    for (uint8_t b : out) ASSERT_EQ(b, 0xCC);
}

// Wraps params in the ReportConfig envelope; params must carry its own tabs and line ends.
std::string Report(const std::string& params) {
    return "<Msg>\r\n\t<Type>ReportConfig</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n" + params +
           "\t</Params>\r\n</Msg>\r\n";
}

// The payload is taken by value, so each call works on its own copy of the bytes and the caller's
// vector is unaffected. search defaults to null, so no known-device keys are offered.
int ParseReport(std::vector<uint8_t> payload, const std::wstring& mac, int encoding, CONFIG_MSG_T& out,
                CKeySearch* search = nullptr) {
    memset(&out, 0x5A, sizeof out);
    return CMsgHandle::GetInstance()->ParseReportConfigMsg(payload.data(), &out, mac, static_cast<int>(payload.size()),
                                                           encoding, search);
}

TEST(MsgConfigTest, ReportFillsSlotsInOrderUpTo32) {
    std::string forty;
    // Forty items, eight more than the slots, each named Key<i>=v so the content of a slot shows
    // which item reached it.
    for (int i = 0; i < 40; ++i) forty += "\t\t<Item>Key" + std::to_string(i) + "=v</Item>\r\n";
    CONFIG_MSG_T out;
    ASSERT_EQ(ParseReport(Seal(Report(forty), kMac, ENC_ZERO_IV), kMac, 2, out), 0);
    EXPECT_STREQ(out.szProtocal, L"2.0");
    // Slot i holds the i-th item; items 32 to 39 are dropped without failing the parse.
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        EXPECT_EQ(std::wstring(out.module.szItem[i]), L"Key" + std::to_wstring(i) + L"=v");
    }

    // Only elements named exactly Item fill slots; Other and the lower-case item are skipped and
    // take no slot.
    const std::string interleaved =
        "<Item>A=1</Item><Other>x</Other><Item>B=2</Item><item>lower</item><Item>C=3</Item>";
    ASSERT_EQ(ParseReport(Seal(Report(interleaved), kMac, ENC_RANDOM_IV), kMac, 2, out), 0);
    EXPECT_STREQ(out.module.szItem[0], L"A=1");
    EXPECT_STREQ(out.module.szItem[1], L"B=2");
    EXPECT_STREQ(out.module.szItem[2], L"C=3");
    // Slot 3 reads empty although ParseReport filled it with 0x5A, so the parser clears the slots
    // it does not fill.
    EXPECT_STREQ(out.module.szItem[3], L"");

    // An item that does not fit its slot leaves the slot empty but still counts.
    const std::string tooLong = "<Item>" + std::string(96, 'k') + "</Item><Item>D=4</Item>";
    // Encoding 0 with Plain means no decryption; the 96-character item has no room for its
    // terminator in a slot.
    ASSERT_EQ(ParseReport(Plain(Report(tooLong)), kMac, 0, out), 0);
    EXPECT_STREQ(out.module.szItem[0], L"");
    EXPECT_STREQ(out.module.szItem[1], L"D=4");

    // Each Params element counts from slot 0 again.
    const std::string twoParams =
        "<Msg><Params><Item>A=1</Item><Item>B=2</Item></Params>"
        "<Params><Item>C=3</Item></Params></Msg>";
    // C=3 overwrites slot 0 while B=2 from the first Params stays in slot 1, so a second Params
    // element restarts the slot count without clearing the slots.
    ASSERT_EQ(ParseReport(Plain(twoParams), kMac, 0, out), 0);
    EXPECT_STREQ(out.module.szItem[0], L"C=3");
    EXPECT_STREQ(out.module.szItem[1], L"B=2");
}

TEST(MsgConfigTest, ReportDecryptionFollowsEncodingAndMacText) {
    const std::string text = Report("\t\t<Item>Config.Status.IP=192.0.2.20</Item>\r\n");
    // Each case seals the same report or leaves it plain, and gives the mac text and header
    // encoding handed to the parser. For reports, encodings 1 and 2 both mean encrypted and 0
    // means plain. An empty mac text selects a fixed key that differs from BROADCAST_KEY_TEXT, and
    // the letter case of the mac text does not change the key.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::wstring mac;
        int encoding;
        int expected;
    } cases[] = {
        {"encoding 1 is decrypted", Seal(text, kMac, ENC_ZERO_IV), kMac, 1, 0},
        {"mac text in lower case gives the same key", Seal(text, kMac, ENC_ZERO_IV), L"001a2b3c4d5e", 2, 0},
        {"empty mac text means the fixed key", Seal(text, L"", ENC_RANDOM_IV), L"", 2, 0},
        {"the fixed key is not the broadcast key", Seal(text, BROADCAST_KEY_TEXT, ENC_ZERO_IV), L"", 2, -1},
        {"encoding 0 is plain", Plain(text), kMac, 0, 0},
        {"plain text said to be encoding 1", Plain(text), kMac, 1, -1},
        {"another device's key", Seal(text, L"A1B2C3D4E5F6", ENC_ZERO_IV), kMac, 2, -1},
        {"wrong root", Seal("<Report><Params><Item>a</Item></Params></Report>", kMac, ENC_ZERO_IV), kMac, 2, -1},
    };
    // Only the cases that succeed check the item; failed parses are checked for their -1 alone.
    for (const auto& c : cases) {
        CONFIG_MSG_T out;
        EXPECT_EQ(ParseReport(c.payload, c.mac, c.encoding, out), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_STREQ(out.module.szItem[0], L"Config.Status.IP=192.0.2.20") << c.name;
        }
    }
}

TEST(MsgConfigTest, KeySearchFindsTheThirdKnownDevice) {
    const std::string text = Report("\t\t<Item>Config.Status.Gateway=192.0.2.1</Item>\r\n");
    // Four candidate MAC texts; the parser must try them when the key from the given mac does not
    // open the payload.
    KnownDevices devices({L"111111111111", L"222222222222", L"333333333333", L"444444444444"});
    // The search must succeed for both seal modes.
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        CONFIG_MSG_T out;
        // Keyed by the sender's source MAC, which opens nothing; the third device's key does.
        ASSERT_EQ(ParseReport(Seal(text, L"333333333333", mode), L"DEADBEEF0001", 2, out, &devices), 0) << mode;
        EXPECT_STREQ(out.module.szItem[0], L"Config.Status.Gateway=192.0.2.1");
        // Also when the header said plain: each attempt decrypts the payload as received.
        ASSERT_EQ(ParseReport(Seal(text, L"333333333333", mode), L"DEADBEEF0001", 0, out, &devices), 0) << mode;
    }
    CONFIG_MSG_T out;
    // A key from a device not in the list opens nothing, so the parse ends with -1.
    EXPECT_EQ(ParseReport(Seal(text, L"555555555555", ENC_ZERO_IV), L"DEADBEEF0001", 2, out, &devices), -1);
    // A zero-length payload is refused even with the device list available.
    uint8_t nothing = 0;
    EXPECT_EQ(CMsgHandle::GetInstance()->ParseReportConfigMsg(&nothing, &out, L"DEADBEEF0001", 0, 2, &devices), -1);
}

// Same pattern as ParseReport, for acknowledgements: 0x5A prefill, payload copy, no search by
// default.
int ParseAck(std::vector<uint8_t> payload, const std::wstring& mac, int encoding, ACK_MSG_T& out,
             CKeySearch* search = nullptr) {
    memset(&out, 0x5A, sizeof out);
    return CMsgHandle::GetInstance()->ParseAckMsg(payload.data(), &out, mac, static_cast<int>(payload.size()), encoding,
                                                  search);
}

// Builds an acknowledgement with MsgID 4, MsgCRC 0, Info "applied" and an unknown Extra element;
// only Result varies.
std::string Ack(const std::string& result) {
    return "<Msg>\r\n\t<Type>Ack</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n\t\t<MsgID>4</MsgID>\r\n"
           "\t\t<MsgCRC>0</MsgCRC>\r\n\t\t<Result>" +
           result + "</Result>\r\n\t\t<Info>applied</Info>\r\n\t\t<Extra>x</Extra>\r\n\t</Params>\r\n</Msg>\r\n";
}

// MsgID and MsgCRC come back as text rather than numbers, and the Extra element is ignored.
TEST(MsgConfigTest, AcknowledgementFieldsAreReadAsText) {
    ACK_MSG_T out;
    ASSERT_EQ(ParseAck(Seal(Ack("OK"), kMac, ENC_RANDOM_IV), kMac, 2, out), 0);
    EXPECT_STREQ(out.Protocal, L"2.0");
    EXPECT_STREQ(out.MsgID, L"4");
    EXPECT_STREQ(out.MsgCRC, L"0");
    EXPECT_STREQ(out.Result, L"OK");
    EXPECT_STREQ(out.Info, L"applied");

    ASSERT_EQ(ParseAck(Seal(Ack("ok"), kMac, ENC_ZERO_IV), kMac, 2, out), 0);
    EXPECT_STREQ(out.Result, L"ok");  // no folding of case: only "OK" means applied
}

TEST(MsgConfigTest, AcknowledgementKeysAndEncodings) {
    const std::string text = Ack("OK");
    // For acknowledgements, unlike reports, an empty mac text selects BROADCAST_KEY_TEXT rather
    // than the fixed key, and encoding 1 means plain, so an encrypted payload labelled 1 is
    // refused.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::wstring mac;
        int encoding;
        int expected;
    } cases[] = {
        {"empty mac text means the broadcast key", Seal(text, BROADCAST_KEY_TEXT, ENC_ZERO_IV), L"", 2, 0},
        {"device key", Seal(text, kMac, ENC_ZERO_IV), kMac, 2, 0},
        {"encoding 1 is plain", Plain(text), kMac, 1, 0},
        {"encoding 1 is not decrypted", Seal(text, kMac, ENC_ZERO_IV), kMac, 1, -1},
        {"fixed key is not used for an empty mac text", Seal(text, L"", ENC_ZERO_IV), L"", 2, -1},
    };
    for (const auto& c : cases) {
        ACK_MSG_T out;
        EXPECT_EQ(ParseAck(c.payload, c.mac, c.encoding, out), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_STREQ(out.Result, L"OK") << c.name;
        }
    }
    // An acknowledgement that opens only with a known device's key is accepted.
    KnownDevices devices({L"A1B2C3D4E5F6", kMac});
    ACK_MSG_T out;
    // The mac text is empty and the payload is sealed with kMac's key, the second device in the
    // list, so only the search can open it.
    EXPECT_EQ(ParseAck(Seal(text, kMac, ENC_RANDOM_IV), L"", 2, out, &devices), 0);
    EXPECT_STREQ(out.Result, L"OK");
}

}  // namespace
