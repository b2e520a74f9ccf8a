/*
 * Checks that the reply parsers read pretty-printed device answers as they would read compact
 * ones. Each test builds a reply text whose values sit between tabs, line breaks and spaces. It
 * seals that text as a device payload with Seal, hands the bytes to a CMsgHandle parser and
 * compares the wide-text fields. The discovery answer is tried in both IV modes under the
 * broadcast key. The report, acknowledgement and authentication answers are sealed with the kMac
 * key, and each parser is given kMac to open them.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_handle.h"
#include "protocol/payload_crypto.h"
#include "tests/protocol/protocol_test_support.h"

// Devices that pretty-print their answers put line breaks and indentation
// around element texts; every reply parser reads the text without the outer
// white space and with inner runs collapsed to one space.
namespace {

using protocol_test::Seal;

// The MAC text whose derived key seals the report, acknowledgement and authentication answers;
// each parser gets the same text so it derives the same key.
constexpr wchar_t kMac[] = L"001A2B3C4D5E";

// `<Name>value</Name>` with the value wrapped in a device's pretty-printing.
std::string Padded(const char* name, const char* value) {
    // The value also gets one leading and one trailing space beside the line breaks and tabs, so
    // both kinds of outer padding must go; "42" sits as "\r\n\t\t\t 42 \r\n\t\t" between its tags.
    return std::string("\t\t<") + name + ">\r\n\t\t\t " + value + " \r\n\t\t</" + name + ">\r\n";
}

std::string Msg(const std::string& params) {
    // Protocal is padded the same way outside Params, so the expected "2.0" checks stripping there
    // too.
    return "<Msg>\r\n\t<Protocal>\r\n\t\t2.0\r\n\t</Protocal>\r\n\t<Params>\r\n" + params + "\t</Params>\r\n</Msg>\r\n";
}

TEST(PaddedReplyTest, DiscoveryAnswerFieldsLoseTheirPadding) {
    const std::string text = Msg(Padded("IP", "192.0.2.10") + Padded("MAC", "001A2B3C4D5E") +
                                 Padded("WorkMAC", "00:1A:2B:3C:4D:5E") + Padded("Model", "Model  B") +
                                 Padded("DeviceID", "1-1-101") + Padded("FW", "110.30.1.23") + Padded("MsgSeq", "42"));
    // Both forms must give the same fields, so the parser has to tell the form from the payload
    // bytes alone.
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        std::vector<uint8_t> payload = Seal(text, BROADCAST_KEY_TEXT, mode);
        // Not value-initialised, so each checked field must have been written by the parser.
        DISCOVER_ACK_T ack;
        ASSERT_EQ(
            CMsgHandle::GetInstance()->ParseDiscoverAckMsg(payload.data(), &ack, static_cast<int>(payload.size()), 2),
            0);
        EXPECT_STREQ(ack.Protocal, L"2.0");
        EXPECT_STREQ(ack.IP, L"192.0.2.10");
        EXPECT_STREQ(ack.MAC, L"001A2B3C4D5E");
        EXPECT_STREQ(ack.WorkMAC, L"00:1A:2B:3C:4D:5E");
        EXPECT_STREQ(ack.Model, L"Model B");  // an inner run becomes one space
        EXPECT_STREQ(ack.DeviceID, L"1-1-101");
        EXPECT_STREQ(ack.FW, L"110.30.1.23");
        EXPECT_EQ(ack.MsgSeq, 42);
    }
}

TEST(PaddedReplyTest, ReportItemsAcknowledgementAndAuthenticationAnswerLoseTheirPadding) {
    std::vector<uint8_t> report = Seal(
        Msg(Padded("Item", "Config.Status.IPAddress=192.0.2.10") + Padded("Item", "Config.Status.Gateway = 192.0.2.1")),
        kMac, ENC_ZERO_IV);
    CONFIG_MSG_T config;
    ASSERT_EQ(CMsgHandle::GetInstance()->ParseReportConfigMsg(report.data(), &config, kMac,
                                                              static_cast<int>(report.size()), 2, nullptr),
              0);
    EXPECT_STREQ(config.szProtocal, L"2.0");
    EXPECT_STREQ(config.module.szItem[0], L"Config.Status.IPAddress=192.0.2.10");
    // A single space inside the value stays; only the outer padding is removed.
    EXPECT_STREQ(config.module.szItem[1], L"Config.Status.Gateway = 192.0.2.1");
    // config was not value-initialised, so this empty entry shows the parser writes at least the
    // slot after the last item.
    EXPECT_STREQ(config.module.szItem[2], L"");

    std::vector<uint8_t> ack = Seal(
        Msg(Padded("MsgID", "4") + Padded("MsgCRC", "0") + Padded("Result", "OK") + Padded("Info", "applied   now")),
        kMac, ENC_RANDOM_IV);
    ACK_MSG_T ackOut;
    ASSERT_EQ(
        CMsgHandle::GetInstance()->ParseAckMsg(ack.data(), &ackOut, kMac, static_cast<int>(ack.size()), 2, nullptr), 0);
    EXPECT_STREQ(ackOut.MsgID, L"4");
    EXPECT_STREQ(ackOut.MsgCRC, L"0");
    EXPECT_STREQ(ackOut.Result, L"OK");
    // Three spaces between the words become one.
    EXPECT_STREQ(ackOut.Info, L"applied now");

    std::vector<uint8_t> auth =
        Seal(Msg(Padded("Result", "0") + Padded("UUID", "AbCd") + Padded("Desc", "ok")), kMac, ENC_ZERO_IV);
    COMMON_ACK_T authOut;
    ASSERT_EQ(CMsgHandle::GetInstance()->ParseAuthenticateAck(auth.data(), &authOut, kMac,
                                                              static_cast<int>(auth.size()), nullptr),
              0);
    // Result is numeric here: the padded "0" must still convert to the integer 0.
    EXPECT_EQ(authOut.Result, 0);
    EXPECT_STREQ(authOut.UUID, L"AbCd");
    EXPECT_STREQ(authOut.Desc, L"ok");
}

}  // namespace
