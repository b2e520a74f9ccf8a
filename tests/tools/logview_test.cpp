/*
 * Tests the log viewer's formatting, its port parsing and its receive loop. FormatDatagram
 * prefixes each line with the given time and source port, followed by either the decoded level and
 * text or a MALFORMED reason. ParsePort accepts only plain decimal ports from 1 to 65535 and
 * leaves its output untouched otherwise. The last test opens the viewer on its default port and
 * runs it on a thread. It then sends two log lines through the program's own logging plus one
 * stray datagram, and checks that all three appear in the output after Stop.
 */
#include "log_viewer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "shell/comm_control.h"
#include "shell/log.h"
#include "shell/log_packet.h"

namespace {

// Every case uses source port 122 and a fixed time, so outputs compare as exact strings.
std::string Format(const std::vector<uint8_t>& bytes) {
    return CLogViewer::FormatDatagram(bytes.data(), bytes.size(), 122, "12:00:00.000");
}

}  // namespace

TEST(LogViewerTest, FormatsGoodDatagramsAndReportsMalformedOnes) {
    std::vector<uint8_t> good(LOG_MAX_PACKET_BYTES);
    // The buffer starts at the largest packet size and shrinks to the byte count that
    // EncodeLogPacket returns; level 3 prints as ERROR.
    good.resize(
        EncodeLogPacket(3, L"CControl::OnSocketMsg: ParseDiscoverAckMsg failed.\r\n", good.data(), good.size()));
    // The trailing CR LF of the logged text appears as two spaces at the end of the printed line.
    EXPECT_EQ(Format(good), "12:00:00.000 :122 ERROR CControl::OnSocketMsg: ParseDiscoverAckMsg failed.  ");

    // Dropping the last byte of a good packet leaves an odd number of text bytes, and long runs of
    // 0x41 or 0xBE bytes fail on the magic instead of the length.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {{}, "12:00:00.000 :122 MALFORMED too short (0 bytes)"},
        {{0xBE, 0xBF, 6}, "12:00:00.000 :122 MALFORMED too short (3 bytes)"},
        {std::vector<uint8_t>(good.begin(), good.end() - 1), "12:00:00.000 :122 MALFORMED odd text length"},
        {std::vector<uint8_t>(40, 0x41), "12:00:00.000 :122 MALFORMED bad magic"},
        {std::vector<uint8_t>(5000, 0xBE), "12:00:00.000 :122 MALFORMED bad magic"},
    };
    // rfind at position 0 checks that the output starts with the expected text, so anything
    // printed after the reason is ignored.
    for (const Case& c : cases) EXPECT_EQ(Format(c.bytes).rfind(c.expected, 0), 0u) << Format(c.bytes);
}

TEST(LogViewerTest, TakesOnlyAPortFrom1To65535) {
    // Leading zeros are accepted, as in "0106", while a sign, leading whitespace, trailing letters
    // and out-of-range values are refused.
    const struct {
        const char* text;
        int expected;  // -1: refused
    } cases[] = {{"106", 106},     {"1", 1},
                 {"65535", 65535}, {"0", -1},
                 {"65536", -1},    {"70000", -1},
                 {"abc", -1},      {"", -1},
                 {"12a", -1},      {"-1", -1},
                 {"+5", -1},       {" 5", -1},
                 {"0106", 106},    {"99999999999999999999", -1}};
    for (const auto& c : cases) {
        // The port starts at 7, so a refused text can be seen to leave it unchanged.
        unsigned short port = 7;
        const bool taken = CLogViewer::ParsePort(c.text, port);
        EXPECT_EQ(taken ? port : -1, c.expected) << '"' << c.text << '"';
        if (!taken) {
            EXPECT_EQ(port, 7) << "a refused text leaves the port alone: " << c.text;
        }
    }
}

TEST(LogViewerTest, PrintsWhatAProgramLogsAndStops) {
    std::ostringstream out;
    CLogViewer viewer(out);
    std::string error;
    ASSERT_TRUE(viewer.Open(CLogViewer::DEFAULT_PORT, error)) << error;
    std::thread runner([&] { viewer.Run(); });

    // Opens the program's log transport; the lines logged afterwards are expected to show up in
    // the viewer's output.
    ASSERT_EQ(CCommControl::GetInstance()->Open(), 0);
    LogInfo(L"%s:Device BootUp OK!", L"CControl::OnSocketMsg");
    // A stray datagram does not stop the viewer.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(CLogViewer::DEFAULT_PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The four-byte datagram must print as MALFORMED too short, and the loop must keep going so
    // the later debug line still arrives.
    sendto(raw, "junk", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(raw);
    LogDebug(L"last %d", 2);

    viewer.Stop();  // what was sent before the stop is still printed
    runner.join();
    const std::string printed = out.str();
    EXPECT_NE(printed.find("INFO CControl::OnSocketMsg:Device BootUp OK!\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("MALFORMED too short (4 bytes)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("DEBUG last 2\n"), std::string::npos) << printed;
}
