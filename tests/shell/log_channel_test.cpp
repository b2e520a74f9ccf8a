#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/comm_control.h"
#include "shell/comm_udp.h"
#include "shell/log.h"
#include "shell/log_packet.h"

namespace {

// A UDP socket bound to a loopback port, closed on destruction.
class BoundSocket {
public:
    explicit BoundSocket(unsigned short port) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{0, 300 * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~BoundSocket() { close(m_fd); }
    bool Bound() const { return m_bound; }

    // One datagram with its source port, or an empty vector after the time-out.
    std::vector<uint8_t> Receive(unsigned short* sourcePort = nullptr) {
        std::vector<uint8_t> buffer(4096);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return {};
        buffer.resize(static_cast<size_t>(n));
        if (sourcePort != nullptr) *sourcePort = ntohs(from.sin_port);
        return buffer;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

std::vector<uint8_t> Utf16(const std::wstring& text) {
    std::vector<uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace

// These tests run in order: the channel singleton is opened only by the third.
TEST(LogChannelTest, OpenFallsBackToTheFirstFreePort) {
    BoundSocket taken122(122);
    BoundSocket taken123(123);
    CCommUdp channel;
    ASSERT_EQ(channel.Open(), 0);
    EXPECT_EQ(channel.LocalPort(), 124);
}

TEST(LogChannelTest, LinesBeforeOpenAreDropped) {
    BoundSocket viewer(CCommUdp::VIEWER_PORT);
    ASSERT_TRUE(viewer.Bound()) << "port 106 is in use; the log channel tests need it";
    LogInfo(L"%s: never sent", L"Test");
    EXPECT_EQ(CCommControl::GetInstance()->Send("x", 1), -1);
    EXPECT_TRUE(viewer.Receive().empty());
}

TEST(LogChannelTest, DatagramsMatchTheWireFormat) {
    BoundSocket viewer(CCommUdp::VIEWER_PORT);
    ASSERT_TRUE(viewer.Bound());
    ASSERT_EQ(CCommControl::GetInstance()->Open(), 0);
    const unsigned short ownPort = CCommControl::GetInstance()->Channel().LocalPort();
    EXPECT_GE(ownPort, CCommUdp::FIRST_LOCAL_PORT);
    EXPECT_LE(ownPort, CCommUdp::LAST_LOCAL_PORT);

    LogInfo(L"%s:Device BootUp OK!", L"CControl::OnSocketMsg");
    unsigned short source = 0;
    const std::vector<uint8_t> datagram = viewer.Receive(&source);
    ASSERT_EQ(datagram.size(), 114u);
    EXPECT_EQ(source, ownPort);
    std::vector<uint8_t> expected = {0xBE, 0xBF, 0x06, 0x00};
    std::vector<uint8_t> tag = Utf16(L"Fennick");
    tag.resize(32, 0);
    expected.insert(expected.end(), tag.begin(), tag.end());
    const std::vector<uint8_t> text = Utf16(L"CControl::OnSocketMsg:Device BootUp OK!");
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(datagram, expected);

    LogError(L"");
    const std::vector<uint8_t> empty = viewer.Receive();
    ASSERT_EQ(empty.size(), 36u);
    EXPECT_EQ(empty[2], 3);

    const std::wstring longLine(700, L'x');
    LogDebug(L"%s", longLine.c_str());
    const std::vector<uint8_t> cut = viewer.Receive();
    ASSERT_EQ(cut.size(), 36u + 2 * 511);
    EXPECT_EQ(cut[2], 7);
    EXPECT_EQ(cut.back(), 0);
    EXPECT_EQ(cut[cut.size() - 2], 'x');
}

// Writes lines with no viewer listening until the channel pauses, for up to
// two seconds.
static void SendUntilPaused(const std::function<void()>& send, const CCommUdp& channel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (channel.Accepting() && std::chrono::steady_clock::now() < deadline) {
        send();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Lines to a viewer that listens arrive unchanged and in order, none skipped.
TEST(LogChannelTest, EveryLineReachesAListeningViewerUnchanged) {
    BoundSocket viewer(CCommUdp::VIEWER_PORT);
    ASSERT_TRUE(viewer.Bound());
    CCommUdp channel;
    ASSERT_EQ(channel.Open(), 0);
    for (int i = 0; i < 50; ++i) {
        uint8_t datagram[LOG_MAX_PACKET_BYTES];
        const size_t length = EncodeLogPacket(LOG_LEVEL_INFO, L"line " + std::to_wstring(i), datagram, sizeof datagram);
        ASSERT_EQ(channel.Send(datagram, static_cast<int>(length)), static_cast<int>(length));
        EXPECT_EQ(viewer.Receive(), std::vector<uint8_t>(datagram, datagram + length)) << "line " << i;
    }
    EXPECT_EQ(channel.SkippedLines(), 0u);
}

// With no viewer the channel stops sending for a pause; a viewer started
// afterwards receives lines again once the pause is over.
TEST(LogChannelTest, AViewerStartedAfterSkippedLinesReceivesLinesAgain) {
    CCommUdp channel;
    ASSERT_EQ(channel.Open(), 0);
    const std::vector<uint8_t> line = {0xBE, 0xBF, 0x06, 0x00, 'n', 0, 'o', 0};
    {
        BoundSocket probe(CCommUdp::VIEWER_PORT);  // makes sure nobody listens, then leaves
        ASSERT_TRUE(probe.Bound()) << "port 106 is in use; the log channel tests need it";
    }
    // A line goes out and the kernel refuses it; the next one learns it. The
    // kernel's refusals share a host-wide rate limit with every other closed
    // port, so under load a few lines may pass unanswered first.
    SendUntilPaused([&] { channel.Send(line.data(), static_cast<int>(line.size())); }, channel);
    ASSERT_FALSE(channel.Accepting());
    EXPECT_EQ(channel.Send(line.data(), static_cast<int>(line.size())), -1);
    const uint64_t skipped = channel.SkippedLines();
    EXPECT_GE(skipped, 2u);

    BoundSocket viewer(CCommUdp::VIEWER_PORT);
    ASSERT_TRUE(viewer.Bound());
    // Lines written while the pause lasts are skipped without a send; the
    // first one after it reaches the viewer.
    std::vector<uint8_t> received;
    for (int i = 0; i < 100 && received.empty(); ++i) {
        if (channel.Send(line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size())) {
            received = viewer.Receive();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(CCommUdp::NO_LISTENER_PAUSE_MS / 10));
        }
    }
    EXPECT_EQ(received, line);
    EXPECT_TRUE(channel.Accepting());
    EXPECT_GT(channel.SkippedLines(), skipped);
}

// The level functions skip lines while the process's channel pauses, and
// resume when a viewer listens again.
TEST(LogChannelTest, LevelFunctionsSkipLinesWhileNobodyListens) {
    CCommUdp& channel = CCommControl::GetInstance()->Channel();
    ASSERT_NE(channel.LocalPort(), 0) << "opened by DatagramsMatchTheWireFormat";
    SendUntilPaused([] { LogInfo(L"%s: nobody listens", L"Test"); }, channel);
    ASSERT_FALSE(channel.Accepting());
    const uint64_t skipped = channel.SkippedLines();
    LogError(L"%s: skipped %d", L"Test", 1);
    EXPECT_EQ(channel.SkippedLines(), skipped + 1);

    BoundSocket viewer(CCommUdp::VIEWER_PORT);
    ASSERT_TRUE(viewer.Bound());
    std::vector<uint8_t> received;
    for (int i = 0; i < 100 && received.empty(); ++i) {
        if (channel.Accepting()) {
            LogInfo(L"%s:Device BootUp OK!", L"CControl::OnSocketMsg");
            received = viewer.Receive();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(CCommUdp::NO_LISTENER_PAUSE_MS / 10));
        }
    }
    ASSERT_EQ(received.size(), 114u);
    const std::vector<uint8_t> text = Utf16(L"CControl::OnSocketMsg:Device BootUp OK!");
    EXPECT_TRUE(std::equal(text.begin(), text.end(), received.begin() + 36));
}

// The channel reports the failure with its notice; the program decides to end.
TEST(LogChannelTest, NoFreePortIsAFailureWithItsNotice) {
    std::vector<std::unique_ptr<BoundSocket>> taken;
    for (unsigned short port = 122; port <= 137; ++port) taken.push_back(std::make_unique<BoundSocket>(port));
    CCommUdp channel;
    EXPECT_EQ(channel.Open(), -1);
    EXPECT_EQ(channel.LocalPort(), 0);
    EXPECT_EQ(channel.OpenFailure().caption, L"ERROR");
    EXPECT_EQ(channel.OpenFailure().text.rfind(L"CommUdp Socket init failed.", 0), 0u) << channel.OpenFailure().text;
    EXPECT_EQ(channel.Send("x", 1), -1);
}

// A service or cron job may start the program with standard input closed; the
// channel's socket is then descriptor 0, which is a socket like any other.
TEST(LogChannelDeathTest, DescriptorZeroIsAWorkingSocket) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BoundSocket viewer(CCommUdp::VIEWER_PORT);
            close(0);
            CCommUdp channel;
            if (channel.Open() != 0 || fcntl(0, F_GETFD) < 0) _exit(4);
            if (channel.Send("x", 1) != 1) _exit(5);
            if (viewer.Bound() && viewer.Receive().size() != 1) _exit(6);
            channel.Close();
            _exit(fcntl(0, F_GETFD) < 0 ? 0 : 7);  // closed again by Close
        },
        ::testing::ExitedWithCode(0), "");
}
