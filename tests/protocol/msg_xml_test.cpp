/*
 * Checks the length limit of msg_xml's text builder and the log output of the parsers. LogViewer
 * binds the viewer port on loopback, and each MsgXmlLogTest case triggers parses through
 * CProtoCodec or CMsgHandle, then requires specific level and text pairs among the log packets the
 * channel sent. Each Lines call drains the socket, so each ExpectLines sees only lines logged
 * since the previous call.
 */
#include "protocol/msg_xml.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/msg_handle.h"
#include "protocol/proto_codec.h"
#include "shell/comm_control.h"
#include "shell/comm_udp.h"
#include "shell/log.h"
#include "shell/log_packet.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::Plain;
using protocol_test::Received;
using protocol_test::Seal;

TEST(MsgXmlTest, TextBuilderRefusesALineOf1024BytesOrMore) {
    msg_xml::TextBuilder fits;
    // This line is 1023 bytes: "<I>" and "</I>\r\n" take 9, plus 1014 x characters.
    fits.Line("<%s>%s</%s>\r\n", "I", std::string(1023 - 9, 'x').c_str(), "I");
    EXPECT_TRUE(fits.Ok());
    EXPECT_EQ(fits.Text().size(), 1023u);

    msg_xml::TextBuilder tooLong;
    // With 1015 x characters the middle line is 1024 bytes; the failure persists, since the later
    // "</Msg>" line does not make Ok true again.
    tooLong.Line("<Msg>\r\n").Line("<%s>%s</%s>\r\n", "I", std::string(1024 - 9, 'x').c_str(), "I").Line("</Msg>\r\n");
    EXPECT_FALSE(tooLong.Ok());
    uint8_t out[64] = {};
    int length = 0;
    // A builder in the failed state makes FinishPayload return -1.
    EXPECT_EQ(msg_xml::FinishPayload(tooLong, out, sizeof out, &length, L"", ENC_ZERO_IV), -1);
}

// Listens as the log viewer on 127.0.0.1:106 and collects what the channel sends.
class LogViewer {
public:
    LogViewer() {
        // The 200 ms receive timeout set below makes Lines stop once the channel has been quiet.
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(CCommUdp::VIEWER_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{0, 200 * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Opens the shared channel only when it has no local port yet, so an already open channel
        // is left as is.
        if (CCommControl::GetInstance()->Channel().LocalPort() == 0) CCommControl::GetInstance()->Open();
    }
    ~LogViewer() { close(m_fd); }
    bool Bound() const { return m_bound; }

    // Every line received until the channel has been quiet for a moment.
    std::vector<std::pair<int, std::wstring>> Lines() {
        std::vector<std::pair<int, std::wstring>> lines;
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            LOG_PACKET_T packet;
            std::string reason;
            if (DecodeLogPacket(buffer, static_cast<size_t>(n), packet, reason)) {
                lines.emplace_back(packet.level, packet.text);
            }
        }
        return lines;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

class MsgXmlLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed bind means another listener holds the port, so the test is skipped rather than
        // failed.
        if (!viewer_.Bound()) GTEST_SKIP() << "port 106 is in use by another log viewer";
        // Drains lines logged earlier so they cannot satisfy this test's expectations.
        viewer_.Lines();  // drop anything earlier
    }
    // Each expected pair must appear at least once among the received lines; order and extra lines
    // are ignored.
    void ExpectLines(const std::vector<std::pair<int, std::wstring>>& expected) {
        const auto lines = viewer_.Lines();
        for (const auto& line : expected) {
            bool found = false;
            for (const auto& got : lines) found = found || got == line;
            EXPECT_TRUE(found) << "missing log line (level " << line.first << "): " << line.second;
        }
    }
    LogViewer viewer_;
};

TEST_F(MsgXmlLogTest, ParseFailuresAreLoggedWithTheirOrigin) {
    CProtoCodec* codec = CProtoCodec::GetInstance();
    // The plain text is wrapped as a MSG_DISCOVER_ACK packet with encoding 1 and length 14, the
    // size of "not xml at all".
    auto garbage = std::make_unique<MSG_PACKET_T>(Received(Plain("not xml at all"), MSG_DISCOVER_ACK, 1, 14));
    DISCOVER_ACK_T discover{};
    EXPECT_EQ(codec->ParseDiscoverAckMsg(garbage.get(), &discover, 14, 1), -1);
    ExpectLines({{LOG_LEVEL_DEBUG, L"ParseDiscoverAckMsg 119"},
                 {LOG_LEVEL_ERROR, L"CMsgHandle::ParseDiscoverAckMsg:XML LoadBuffer failed."}});

    std::vector<uint8_t> noRoot = Plain("<!-- only a comment -->");
    ACK_MSG_T ack{};
    EXPECT_EQ(
        CMsgHandle::GetInstance()->ParseAckMsg(noRoot.data(), &ack, L"", static_cast<int>(noRoot.size()), 1, nullptr),
        -1);
    ExpectLines({{LOG_LEVEL_ERROR, L"CMsgHandle::ParseAckMsg: ROOT Node is NULL"}});

    // Sealed and opened with the same key, so decryption succeeds and only the lower-case root
    // name fails the check.
    std::vector<uint8_t> wrongRoot = Seal("<msg><Params/></msg>", L"001A2B3C4D5E", ENC_ZERO_IV);
    COMMON_ACK_T auth{};
    EXPECT_EQ(CMsgHandle::GetInstance()->ParseAuthenticateAck(wrongRoot.data(), &auth, L"001A2B3C4D5E",
                                                              static_cast<int>(wrongRoot.size()), nullptr),
              -1);
    ExpectLines({{LOG_LEVEL_ERROR, L"CMsgHandle::ParseAuthenticateAck: mismatched Msg"}});

    // Sealed with another device's key and opened with 001A2B3C4D5E, so loading the result as XML
    // fails.
    std::vector<uint8_t> unreadable = Seal("<Msg/>", L"A1B2C3D4E5F6", ENC_ZERO_IV);
    CONFIG_MSG_T config{};
    EXPECT_EQ(CMsgHandle::GetInstance()->ParseReportConfigMsg(unreadable.data(), &config, L"001A2B3C4D5E",
                                                              static_cast<int>(unreadable.size()), 2, nullptr),
              -1);
    ExpectLines({{LOG_LEVEL_ERROR, L"CMsgHandle::ParseReportConfigMsg:XML LoadBuffer failed."}});
}

TEST_F(MsgXmlLogTest, ReportDetailsAreLoggedAtDebugLevel) {
    // A report with a Protocal and one item, parsed through the codec; the debug lines must name
    // the protocol and slot 0.
    const std::vector<uint8_t> payload =
        Seal("<Msg><Protocal>2.0</Protocal><Params><Item>Config.Status.IP=192.0.2.5</Item></Params></Msg>",
             L"001A2B3C4D5E", ENC_ZERO_IV);
    const int length = static_cast<int>(payload.size());
    auto packet = std::make_unique<MSG_PACKET_T>(Received(payload, MSG_REPORT_CONFIG, 2, length));
    CONFIG_MSG_T config{};
    ASSERT_EQ(
        CProtoCodec::GetInstance()->ParseReportConfigMsg(packet.get(), &config, L"001A2B3C4D5E", length, 2, nullptr),
        0);
    ExpectLines({{LOG_LEVEL_DEBUG, L"ParseReportConfigMsg 100"},
                 {LOG_LEVEL_DEBUG, L"pReportConfigMsg->szProtocal = 2.0"},
                 {LOG_LEVEL_DEBUG, L"pReportConfigMsg->module.szItem[0]=Config.Status.IP=192.0.2.5"}});
}

}  // namespace
