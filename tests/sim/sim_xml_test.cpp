/*
 * Checks ParseRequest against request texts built as the tool sends them, and the answer builders
 * against a real XML reader. The parsing tests cover Discover with its numeric MsgSeq, ordered
 * configuration items and bare remote-control commands. They also cover raw credentials that
 * contain markup, and the refusal of texts that are not a Msg document. The building tests read
 * every answer field back through tinyxml2, so escaping of '<' and '&' is proven by the round
 * trip.
 */
#include "sim/sim_xml.h"

#include <gtest/gtest.h>

#include "sim_test_support.h"

using namespace devsim;

TEST(SimXmlTest, ReadsTheToolsDiscoveryRequest) {
    Request request;
    ASSERT_TRUE(ParseRequest(simtest::DiscoverXml(), request));
    EXPECT_EQ(request.type, "Discover");
    EXPECT_EQ(request.protocol, "2.0");
    // "0000000000" reads as 0 and "0000000042" below as 42, so the leading zeros are dropped.
    EXPECT_EQ(request.msgSeq, 0);
    EXPECT_TRUE(request.items.empty());

    std::string numbered = simtest::DiscoverXml();
    numbered.replace(numbered.find("0000000000"), 10, "0000000042");
    ASSERT_TRUE(ParseRequest(numbered, request));
    EXPECT_EQ(request.msgSeq, 42);
}

TEST(SimXmlTest, ReadsConfigurationItemsInOrder) {
    // The update example of the tool: switching the wired interface to DHCP.
    const std::string update =
        "<Msg>\r\n\t<Type>UpdateConfig</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n"
        "\t\t<Item>Config.Network.LAN.Type=0</Item>\r\n\t</Params>\r\n</Msg>\r\n";
    Request request;
    ASSERT_TRUE(ParseRequest(update, request));
    EXPECT_EQ(request.type, "UpdateConfig");
    EXPECT_EQ(request.items, std::vector<std::string>{"Config.Network.LAN.Type=0"});

    const std::vector<std::string> keys = {"Config.Network.WLAN.Type", "Config.Status.IP",
                                           "Config.Network.LAN.SecondaryDNS="};
    ASSERT_TRUE(ParseRequest(simtest::ConfigXml("RequestConfig", keys), request));
    EXPECT_EQ(request.items, keys);

    // A Params with no Item parses fine and yields an empty list rather than a failure.
    ASSERT_TRUE(ParseRequest(simtest::ConfigXml("RequestConfig", {}), request));
    EXPECT_TRUE(request.items.empty());
}

TEST(SimXmlTest, ReadsRemoteControlCommands) {
    Request request;
    // A command request has no Params; its Type alone names the command.
    ASSERT_TRUE(ParseRequest("<Msg>\r\n\t<Type>Reboot</Type>\r\n\t<Protocal>2.0</Protocal>\r\n</Msg>\r\n", request));
    EXPECT_EQ(request.type, "Reboot");
    ASSERT_TRUE(ParseRequest(simtest::RemoteControlXml("ResetToFactory"), request));
    EXPECT_EQ(request.type, "ResetToFactory");
}

TEST(SimXmlTest, CredentialsAreReadRawAsTheToolSendsThemUnescaped) {
    struct Case {
        const char* user;
        const char* password;
    };
    // The cases put entity text, a closing Pwd tag, a whole Msg tag and empty strings into the
    // credentials, and each must come back byte for byte.
    for (const Case c : {Case{"admin", "secret"}, Case{"admin", "p<ss&word"}, Case{"a&amp;b", "x</Pwd>y"},
                         Case{"admin", "<Msg>"}, Case{"", ""}}) {
        Request request;
        ASSERT_TRUE(
            ParseRequest(simtest::AuthenticateXml(c.user, c.password, "0123456789abcdefABCDEF0123456789"), request))
            << c.password;
        EXPECT_EQ(request.user, c.user);
        EXPECT_EQ(request.password, c.password);
        EXPECT_EQ(request.uuid, "0123456789abcdefABCDEF0123456789");
    }
}

TEST(SimXmlTest, RefusesWhatIsNotAMsgDocument) {
    Request request;
    // Refused inputs: an empty text, non-XML, a lower-case root (element names are
    // case-sensitive), another root name, and an unclosed Msg.
    for (const char* text : {"", "garbage", "<msg><Type>Discover</Type></msg>", "<Other/>", "<Msg><Type>x</Type>"}) {
        EXPECT_FALSE(ParseRequest(text, request)) << text;
    }
    // A bare empty Msg is still accepted; its fields simply stay empty.
    EXPECT_TRUE(ParseRequest("<Msg/>", request));
}

TEST(SimXmlTest, AnswersAreWellFormedAndEscaped) {
    DiscoverAnswer answer;
    answer.msgSeq = 7;
    answer.deviceId = "1-1203";
    answer.ip = "192.0.2.20";
    answer.fw = "110.30.1.23";
    answer.deviceName = "Hall <A&B>";
    answer.mac = "025E0A000001";
    answer.workMac = "0a:5e:0a:00:00:01";
    std::string xml = BuildDiscoverAnswer(answer);
    // The name holds '<' and '&', and reading it back intact through tinyxml2 shows that the
    // builder escaped both.
    EXPECT_EQ(simtest::ParamText(xml, "DeviceName"), "Hall <A&B>");
    EXPECT_EQ(simtest::ParamText(xml, "MsgSeq"), "7");
    EXPECT_EQ(simtest::ParamText(xml, "MAC"), "025E0A000001");
    EXPECT_EQ(simtest::ParamText(xml, "WorkMAC"), "0a:5e:0a:00:00:01");
    // Model is left out entirely while it is empty, and it appears once it is set.
    EXPECT_EQ(simtest::ParamText(xml, "Model"), "<missing>");
    answer.model = "Door Station D20";
    EXPECT_EQ(simtest::ParamText(BuildDiscoverAnswer(answer), "Model"), "Door Station D20");

    xml = BuildReport({"Config.Status.IP=192.0.2.20", "Config.Status.SecondaryDNS="});
    EXPECT_EQ(simtest::ParamItems(xml),
              (std::vector<std::string>{"Config.Status.IP=192.0.2.20", "Config.Status.SecondaryDNS="}));

    // The Ack arguments 4 and 513 are echoed as the MsgID and MsgCRC texts.
    xml = BuildAck(4, 513, "OK", "");
    EXPECT_EQ(simtest::ParamText(xml, "MsgID"), "4");
    EXPECT_EQ(simtest::ParamText(xml, "MsgCRC"), "513");
    EXPECT_EQ(simtest::ParamText(xml, "Result"), "OK");

    // The first argument prints as the Result "1", and the UUID "u<u" survives escaping.
    xml = BuildAuthenticateAnswer(1, "u<u", "no");
    EXPECT_EQ(simtest::ParamText(xml, "Result"), "1");
    EXPECT_EQ(simtest::ParamText(xml, "UUID"), "u<u");
}
