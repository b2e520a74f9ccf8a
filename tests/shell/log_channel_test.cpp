#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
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

TEST(LogChannelDeathTest, NoFreePortEndsTheProcessWithItsNotice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<BoundSocket>> taken;
            for (unsigned short port = 122; port <= 137; ++port) taken.push_back(std::make_unique<BoundSocket>(port));
            CCommUdp channel;
            channel.Open();
            _exit(3);  // not reached when the fatal path works
        },
        ::testing::ExitedWithCode(0), "CommUdp Socket init failed.");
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
