/*
 * Checks the exact XML text CMsgHandle builds for authentication and remote-control requests, and
 * how ParseAuthenticateAck reads an AuthenticateAck answer into a COMMON_ACK_T. The builders write
 * into a buffer of MSG_PAYLOAD_CAPACITY bytes and report the length. The test-support Open
 * decrypts that output with the MAC key, so the text can be compared byte for byte. Answers are
 * sealed with Seal and handed to the parser, optionally together with a key search for when the
 * given MAC text's key does not open them.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_handle.h"
#include "protocol/payload_crypto.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::KnownDevices;
using protocol_test::Open;
using protocol_test::Plain;
using protocol_test::Seal;

// The device key text used to seal and open every message, unless a case names another.
constexpr wchar_t kMac[] = L"001A2B3C4D5E";

TEST(MsgAuthTest, AuthenticationRequestTextIsExactAndUnescaped) {
    AUTHENTICATE_MSG_T msg{};
    wcscpy(msg.User, L"admin");
    // The expected text shows these characters written raw, not escaped, and the non-ASCII letter
    // encoded as UTF-8 (é becomes C3 A9).
    wcscpy(msg.Pwd, L"p<&>\u00e9");
    wcscpy(msg.UUID, L"AbCdEfGhIjKlMnOpQrStUvWxYz012345");
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0xCC);
        int length = 0;
        ASSERT_EQ(CMsgHandle::GetInstance()->BuildRequestAuthenticate(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length,
                                                                      kMac, mode),
                  0);
        // Only ENC_RANDOM_IV output carries the payload marker; ENC_ZERO_IV output has none.
        EXPECT_EQ(HasPayloadMarker(out.data(), length), mode == ENC_RANDOM_IV);
        EXPECT_EQ(Open(out.data(), length, kMac),
                  "<Msg>\r\n"
                  "\t<Type>Authenticate</Type>\r\n"
                  "\t<Params>\r\n"
                  "\t<Type>Web</Type>\r\n"
                  "\t<User>admin</User>\r\n"
                  "\t<Pwd>p<&>\xC3\xA9</Pwd>\r\n"
                  "\t<UUID>AbCdEfGhIjKlMnOpQrStUvWxYz012345</UUID>\r\n"
                  "\t</Params>\r\n"
                  "</Msg>\r\n");
    }
    msg.LoginType = 1;  // no Type text exists for any other login type
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0);
    int length = 0;
    EXPECT_EQ(CMsgHandle::GetInstance()->BuildRequestAuthenticate(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length, kMac,
                                                                  ENC_ZERO_IV),
              -1);
}

// Builds a remote-control message with ENC_ZERO_IV and returns its decrypted text, or an empty
// string when the builder fails. When rc is given, it receives the builder's return code.
std::string BuildRemote(const REMOTE_CONTROL_MSG_T& msg, int* rc = nullptr) {
    std::vector<uint8_t> out(MSG_PAYLOAD_CAPACITY, 0);
    int length = 0;
    const int result = CMsgHandle::GetInstance()->BuildRemoteControlMsg(out.data(), MSG_PAYLOAD_CAPACITY, &msg, &length,
                                                                        kMac, ENC_ZERO_IV);
    if (rc != nullptr) *rc = result;
    return result == 0 ? Open(out.data(), length, kMac) : std::string();
}

TEST(MsgAuthTest, RemoteControlTextsAreExact) {
    REMOTE_CONTROL_MSG_T msg{};
    wcscpy(msg.Protocal, L"2.0");
    wcscpy(msg.Type, L"Reboot");
    // With no items set, Protocal follows Type and no Params element is written at all.
    EXPECT_EQ(BuildRemote(msg), "<Msg>\r\n\t<Type>Reboot</Type>\r\n\t<Protocal>2.0</Protocal>\r\n</Msg>\r\n");
    wcscpy(msg.Type, L"ResetToFactory");
    EXPECT_EQ(BuildRemote(msg), "<Msg>\r\n\t<Type>ResetToFactory</Type>\r\n\t<Protocal>2.0</Protocal>\r\n</Msg>\r\n");

    wcscpy(msg.Item[0], L"a");
    wcscpy(msg.Item[1], L"b");
    // Items are sent in order up to the first empty one: Item[2] is empty, so Item[3] is left out
    // even though it holds text.
    wcscpy(msg.Item[3], L"never sent");
    EXPECT_EQ(BuildRemote(msg),
              "<Msg>\r\n\t<Type>ResetToFactory</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n"
              "\t\t<Item>a</Item>\r\n\t\t<Item>b</Item>\r\n\t</Params>\r\n</Msg>\r\n");

    int rc = 0;
    wmemset(msg.Item[1], L'x', REMOTE_CONTROL_ITEM_CHARS);  // fills its field without a terminator
    BuildRemote(msg, &rc);
    // The unterminated item makes the whole build fail with -1, and BuildRemote then returns an
    // empty string.
    EXPECT_EQ(rc, -1);
}

// Wraps params in an AuthenticateAck message; rootExtra is inserted at the root between Type and
// Params.
std::string AuthAck(const std::string& params, const std::string& rootExtra = "") {
    return "<Msg>\r\n\t<Type>AuthenticateAck</Type>\r\n" + rootExtra + "\t<Params>\r\n" + params +
           "\t</Params>\r\n</Msg>\r\n";
}

// Fills out with 0x5A bytes before parsing, so a field the parser leaves unwritten cannot pass as
// zero or empty.
int ParseAuth(std::vector<uint8_t> payload, const std::wstring& mac, COMMON_ACK_T& out, CKeySearch* search = nullptr) {
    memset(&out, 0x5A, sizeof out);
    return CMsgHandle::GetInstance()->ParseAuthenticateAck(payload.data(), &out, mac, static_cast<int>(payload.size()),
                                                           search);
}

TEST(MsgAuthTest, AuthenticationAnswerResultReadings) {
    struct Case {
        const char* result;
        int expected;
    } cases[] = {{"<Result>0</Result>", 0},
                 {"<Result>-3</Result>", -3},
                 {"<Result></Result>", 0},
                 {"<Result/>", 0},
                 {"", 0},
                 {"<Result> 12abc</Result>", 12},
                 {"<Result>+7</Result>", 7},
                 {"<Result>x1</Result>", 0},
                 {"<Result>-99999999999</Result>", INT_MIN},
                 {"<Result>1</Result><Result>2</Result>", 2}};
    // Result is read as a leading integer. Missing or empty gives 0, a leading space or sign is
    // accepted, trailing text is ignored (" 12abc" gives 12), a non-digit start gives 0,
    // -99999999999 clamps to INT_MIN, and of two Result elements the last one counts.
    for (const auto& c : cases) {
        COMMON_ACK_T out;
        const std::string text = AuthAck(std::string(c.result) + "<UUID>u-1</UUID><Desc>d</Desc>");
        // Every case parses with 0; only Result changes, and UUID and Desc are still read.
        ASSERT_EQ(ParseAuth(Seal(text, kMac, ENC_ZERO_IV), kMac, out), 0) << c.result;
        EXPECT_EQ(out.Result, c.expected) << c.result;
        EXPECT_STREQ(out.UUID, L"u-1");
        EXPECT_STREQ(out.Desc, L"d");
    }
}

TEST(MsgAuthTest, AuthenticationAnswerKeysAndShapes) {
    const std::string text = AuthAck("<Result>0</Result><UUID>AbCd</UUID><Desc>accepted</Desc>");
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::wstring mac;
        int expected;
    } cases[] = {
        {"mode 3", Seal(text, kMac, ENC_RANDOM_IV), kMac, 0},
        {"empty mac text means the broadcast key", Seal(text, BROADCAST_KEY_TEXT, ENC_ZERO_IV), L"", 0},
        {"Protocal at the root is ignored",
         Seal(AuthAck("<Result>0</Result><UUID>AbCd</UUID><Desc>accepted</Desc>", "\t<Protocal>2.0</Protocal>\r\n"),
              kMac, ENC_ZERO_IV),
         kMac, 0},
        {"always decrypted: plain text is refused", Plain(text), kMac, -1},
        {"wrong root", Seal("<Answer><Params><Result>0</Result></Params></Answer>", kMac, ENC_ZERO_IV), kMac, -1},
        {"truncated to part of a block",
         [&] {
             std::vector<uint8_t> v = Seal(text, kMac, ENC_ZERO_IV);
             // Cutting 20 bytes off the end leaves a partial block, which the parser must refuse.
             v.resize(v.size() - 20);
             return v;
         }(),
         kMac, -1},
    };
    for (const auto& c : cases) {
        COMMON_ACK_T out;
        EXPECT_EQ(ParseAuth(c.payload, c.mac, out), c.expected) << c.name;
        // Fields are compared only on success, since a failed parse need not have written them.
        if (c.expected == 0) {
            EXPECT_EQ(out.Result, 0) << c.name;
            EXPECT_STREQ(out.UUID, L"AbCd") << c.name;
            EXPECT_STREQ(out.Desc, L"accepted") << c.name;
        }
    }
    // Three known keys, with kMac last; passed as the search, they let the parser open a message
    // whose stated MAC does not match its key.
    KnownDevices devices({L"A1B2C3D4E5F6", L"B1B2C3D4E5F6", kMac});
    COMMON_ACK_T out;
    // Without a search only DEADBEEF0001's own key is tried, and it cannot open a message sealed
    // with kMac.
    EXPECT_EQ(ParseAuth(Seal(text, kMac, ENC_ZERO_IV), L"DEADBEEF0001", out), -1) << "no search, no key";
    EXPECT_EQ(ParseAuth(Seal(text, kMac, ENC_ZERO_IV), L"DEADBEEF0001", out, &devices), 0);
    EXPECT_STREQ(out.UUID, L"AbCd");
}

}  // namespace
