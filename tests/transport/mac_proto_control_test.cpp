/*
 * Tests the transport singleton that sends and receives UDP messages as raw Ethernet frames
 * through a capture library. With a lab present, its own frames are captured on the device side
 * and checked against tshark's decoder, and frames injected from or sent by the device side must
 * arrive as MSG_PACKET_T records at the installed sink. Fake capture libraries and ports drive the
 * failure, rebinding, retry and backpressure paths, and AdapterSkipTest runs with no lab at all.
 * Every test shares the one CMacProtoControl instance, so the sink, library, pressure and
 * overrides must be installed before Init. TearDown stops it and resets each of them, so no later
 * test inherits them.
 */
#include "transport/mac_proto_control.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include "controller/core/control.h"
#include "protocol/msg_packet.h"
#include "shell/file_helpers.h"
#include "shell/notice.h"
#include "tests/transport/lab.h"
#include "tests/wait_until.h"
#include "transport/frame_format.h"
#include "transport/frame_port.h"
#include "transport/net_settings.h"

namespace {

using namespace std::chrono_literals;

// Both MACs have 0x02 in the first octet, which marks them as locally administered unicast
// addresses. Frames built here go from DEV_MAC to TOOL_MAC, and the tests also expect these
// addresses in the captured and received data.
const uint8_t TOOL_MAC[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01};
const uint8_t DEV_MAC[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x02};

// Records what the receive threads post.
class Collector {
public:
    // Called from the transport's receive thread; notify_all wakes any WaitCount caller so it can
    // check its count again.
    void Add(const MSG_PACKET_T& packet) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_packets.push_back(packet);
        m_cv.notify_all();
    }
    // Returns true once at least `count` records have arrived in total, not `count` new ones, so
    // callers pass a running total. Returns false if 20 s pass first.
    bool WaitCount(size_t count, std::chrono::milliseconds wait = 20000ms) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, wait, [&] { return m_packets.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller can read it while the receive thread
    // keeps adding.
    std::vector<MSG_PACKET_T> Packets() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_packets;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<MSG_PACKET_T> m_packets;
};

// A port fed by the test: frames pushed into it are handed over by ReadFrames.
class FakePort : public CFramePort {
public:
    // The eventfd acts as the readable descriptor the transport waits on. Its counter goes above
    // zero whenever frames are pending.
    explicit FakePort(std::atomic<int>* destroyed, bool broken = false)
        : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_destroyed(destroyed), m_broken(broken) {
        if (broken) Wake();  // always readable, never readable data
    }
    // Counting destructions lets tests check when the transport released a port, for example on
    // rebinding or on Stop.
    ~FakePort() override {
        close(m_fd);
        if (m_destroyed != nullptr) ++*m_destroyed;
    }
    int SendFrame(const uint8_t*, int) override { return 0; }
    int SelectableFd() const override { return m_fd; }
    // Each call counts as a read, so tests can tell how often the transport polled. A broken port
    // returns -1 before draining the counter, so it never stops being readable.
    int ReadFrames(const FrameSink& sink) override {
        ++reads;
        if (m_broken) return -1;
        uint64_t count = 0;
        // The descriptor is non-blocking, so a zero counter makes read fail instead of waiting,
        // and the call reports no frames.
        if (read(m_fd, &count, sizeof count) < 0) return 0;
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Swapping the queue out under the lock lets Push keep adding while the sink runs
            // without the lock.
            frames.swap(m_frames);
        }
        for (const auto& frame : frames) {
            // Both length arguments get the full frame size, as if each frame were captured whole.
            sink(frame.data(), static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size()));
        }
        return static_cast<int>(frames.size());
    }
    std::wstring LastError() const override { return L"link gone"; }
    // The frame is queued before Wake, so a reader woken by the eventfd always finds it in
    // m_frames.
    void Push(std::vector<uint8_t> frame) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_frames.push_back(std::move(frame));
        }
        Wake();
    }
    // Public and atomic because the test thread reads it while the transport's thread increments
    // it.
    std::atomic<int> reads{0};

private:
    // Adds 1 to the eventfd counter, which makes SelectableFd readable until ReadFrames drains it.
    void Wake() {
        const uint64_t one = 1;
        if (write(m_fd, &one, sizeof one) < 0) ADD_FAILURE() << "eventfd write";
    }
    int m_fd;
    std::atomic<int>* m_destroyed;
    bool m_broken;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_frames;
};

// A capture library whose devices and open results the test chooses.
class FakeLibrary : public CCaptureLibrary {
public:
    // Tests set these plain fields before handing the library to the transport with
    // SetCaptureLibrary. They are not guarded, so they must not change while Init runs.
    bool loads = true;
    bool lists = true;
    std::vector<std::string> devices{"tool0"};
    OpenResult result = OpenResult::Ok;
    std::map<std::string, OpenResult> resultOf;  // per device, before `result`
    bool brokenPorts = false;
    // Raw pointers to ports now owned by the transport. They are only valid until `destroyed`
    // shows that port has been released.
    std::vector<FakePort*> opened;
    // Shared with every port this library creates, so it counts destroyed ports across all
    // devices.
    std::atomic<int> destroyed{0};

    bool Load() override { return loads; }
    int ListDevices(std::vector<CAPTURE_DEVICE_T>& out, std::wstring& error) override {
        if (!lists) {
            error = L"no devices here";
            return -1;
        }
        for (const auto& name : devices) out.push_back({name, ""});
        return 0;
    }
    // Looks up resultOf by device name and falls back to `result`. Any failure sets the permission
    // message for PermissionDenied and "bad filter" for every other result, and then returns
    // without creating a port.
    OpenResult Open(const CAPTURE_DEVICE_T& device, std::unique_ptr<CFramePort>& port, std::wstring& error) override {
        const auto own = resultOf.find(device.name);
        const OpenResult answer = own != resultOf.end() ? own->second : result;
        if (answer != OpenResult::Ok) {
            error = answer == OpenResult::PermissionDenied ? L"You don't have permission to perform this capture"
                                                           : L"bad filter";
            return answer;
        }
        // brokenPorts applies to every port opened after it is set, making each one fail every
        // read.
        auto fake = std::make_unique<FakePort>(&destroyed, brokenPorts);
        opened.push_back(fake.get());
        port = std::move(fake);
        return OpenResult::Ok;
    }
};

std::vector<uint8_t> MakeFrame(uint16_t srcPort, uint16_t dstPort, const std::vector<uint8_t>& message) {
    FRAME_ADDRESS_T address{};
    memcpy(address.dstMac, TOOL_MAC, 6);
    memcpy(address.srcMac, DEV_MAC, 6);
    const uint8_t src[4] = {192, 0, 2, 2};
    const uint8_t dst[4] = {192, 0, 2, 1};
    memcpy(address.srcIp, src, 4);
    memcpy(address.dstIp, dst, 4);
    address.srcPort = srcPort;
    address.dstPort = dstPort;
    // Starts at FRAME_MAX_BYTES as scratch space, then shrinks to what BuildUdpFrame wrote; a
    // negative result leaves an empty frame.
    std::vector<uint8_t> frame(FRAME_MAX_BYTES);
    const int length =
        BuildUdpFrame(address, 1, message.data(), static_cast<int>(message.size()), frame.data(), frame.size());
    frame.resize(static_cast<size_t>(std::max(length, 0)));
    return frame;
}

std::vector<uint8_t> Message(size_t length) {
    std::vector<uint8_t> message(length);
    // Each byte is (i*13+5) mod 256, so a misplaced or shifted copy shows up in memcmp. For
    // example, byte 2 is 31 and byte 20 is 9.
    for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i * 13 + 5);
    // The first two bytes are overwritten with the magic pair that received frames are checked
    // for. A message shorter than 2 bytes keeps the pattern only.
    if (length >= 2) {
        message[0] = MSG_MAGIC_1;
        message[1] = MSG_MAGIC_2;
    }
    return message;
}

MSG_PACKET_T Discovery(size_t length) {
    MSG_PACKET_T packet{};
    wcscpy(packet.szPeerIP, L"238.8.8.1");
    const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};
    memcpy(packet.byPeerMac, group, 6);
    packet.nPeerPort = DEVICE_PORT;
    const auto message = Message(length);
    packet.nMsgLen = static_cast<int32_t>(length);
    memcpy(packet.byMsg, message.data(), length);
    return packet;
}

// Reads a big-endian 16-bit field. Offset 18 is the IPv4 identification, which comes after the
// 14-byte Ethernet header and 4 bytes of IP header.
uint16_t At16(const std::vector<uint8_t>& frame, size_t offset) {
    return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
}

class MacProtoControlTest : public testing::Test {
protected:
    // ReapStale runs once per suite and only when a lab can be built; otherwise every SetUp skips
    // anyway.
    static void SetUpTestSuite() {
        if (CTestLab::WhyUnavailable().empty()) CTestLab::ReapStale();
    }

    // Each test gets a fresh lab, an empty log capture and its own program folder. The sink is
    // installed before any Init so no received record is missed.
    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(CLogCapture::Instance().Ready()) << "log capture namespace could not be set up";
        CLogCapture::Instance().Clear();
        ASSERT_TRUE(m_lab.Up()) << "scripts/lab up failed";

        // The program folder of this test: config/ and a stand-in installer that leaves a mark.
        m_dir = std::filesystem::temp_directory_path() / ("fennick-transport-" + m_lab.Name());
        // config/ holds SystemSetting.ini, which WriteSettings creates. With no file in it, the
        // no-file settings case applies.
        std::filesystem::create_directories(m_dir / "config");
        std::filesystem::create_directories(m_dir / "Tools-Install");
        // The script writes a file named "ran" beside itself. That file is how the installer tests
        // tell whether StartCaptureLibraryInstaller actually launched it.
        std::ofstream(m_dir / "Tools-Install" / "install-pcap.sh")
            << "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n";
        // Points the transport's program folder at m_dir, so its config and installer lookups use
        // this test's files. TearDown resets it to empty.
        OverrideModulePath(m_dir.wstring());

        Transport()->SetPacketSink([this](const MSG_PACKET_T& packet) { m_collector.Add(packet); });
        // SetUp leaves the thread on the tool side, which is where every test starts.
        ASSERT_TRUE(m_lab.EnterTool());
    }

    void TearDown() override {
        // Stop runs first so no receive thread still uses the library, sink or pressure callback
        // while they are cleared. Clearing them keeps later tests from inheriting this test's
        // fakes.
        Transport()->Stop();
        Transport()->SetCaptureLibrary(nullptr);
        Transport()->SetPacketSink(nullptr);
        Transport()->SetConsumerPressure(nullptr, -1);
        // The device-side handle and sockets are closed before the lab is taken down.
        if (m_devCapture != nullptr) pcap_close(m_devCapture);
        for (int fd : m_sockets) close(fd);
        OverrideModulePath(L"");
        m_lab.Down();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    static CMacProtoControl* Transport() { return CMacProtoControl::GetInstance(); }

    void WriteSettings(const std::string& text) { std::ofstream(m_dir / "config" / "SystemSetting.ini") << text; }

    // Init, noting the failure's notice ("caption|text") and whether the
    // capture library's installer may help.
    int InitNotingFailure() {
        NO_ADAPTER_T failure;
        // On failure, `failure` holds the notice and whether the capture library was missing. The
        // notice is recorded as "caption|text" so tests can check both parts with one compare.
        const int result = Transport()->Init(&failure);
        if (result != 0) {
            m_notices.push_back(failure.notice.caption + L"|" + failure.notice.text);
            m_installerMayHelp = failure.captureLibraryMissing;
        }
        return result;
    }

    // A capture handle on the device side that sees what the tool sends.
    void OpenDevCapture() {
        // The handle is created while on the device side. EnterTool at the end puts the thread
        // back on the tool side for the rest of the test.
        ASSERT_TRUE(m_lab.EnterDev());
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        m_devCapture = pcap_create("dev0", errbuf);
        ASSERT_NE(m_devCapture, nullptr) << errbuf;
        pcap_set_snaplen(m_devCapture, FRAME_MAX_BYTES);  // small slots: the ring holds thousands
        pcap_set_immediate_mode(m_devCapture, 1);
        // An 8 MiB buffer with immediate mode keeps all 400 frames of the concurrency test, even
        // though they are only read after every sender has finished.
        pcap_set_buffer_size(m_devCapture, 8 << 20);
        ASSERT_GE(pcap_activate(m_devCapture), 0) << pcap_geterr(m_devCapture);
        bpf_program program{};
        // Only port 8500 traffic is kept, so unrelated lab traffic does not fill the frames the
        // tests count.
        ASSERT_EQ(pcap_compile(m_devCapture, &program, "udp port 8500", 1, 0), 0);
        ASSERT_EQ(pcap_setfilter(m_devCapture, &program), 0);
        pcap_freecode(&program);
        // Non-blocking mode lets ReadDevFrames drain with pcap_next_ex and return at its deadline
        // instead of blocking.
        ASSERT_EQ(pcap_setnonblock(m_devCapture, 1, errbuf), 0);
        ASSERT_TRUE(m_lab.EnterTool());
    }

    // Returns up to `count` frames in arrival order. It may return fewer when the deadline passes,
    // so callers assert the size.
    std::vector<std::vector<uint8_t>> ReadDevFrames(size_t count, std::chrono::milliseconds wait = 20000ms) {
        std::vector<std::vector<uint8_t>> frames;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
            // The 50 ms poll bounds each wait, so the deadline is checked at least that often.
            pollfd fd{pcap_get_selectable_fd(m_devCapture), POLLIN, 0};
            poll(&fd, 1, 50);
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            // Drains everything now available before polling again. A return of 0 means the
            // non-blocking handle is empty for now.
            while (frames.size() < count && pcap_next_ex(m_devCapture, &header, &data) == 1) {
                frames.emplace_back(data, data + header->caplen);
            }
        }
        return frames;
    }

    // Sends the raw frame out of the device side, so the tool's capture sees it exactly as built.
    void InjectFromDev(const std::vector<uint8_t>& frame) {
        ASSERT_EQ(pcap_sendpacket(m_devCapture, frame.data(), static_cast<int>(frame.size())), 0)
            << pcap_geterr(m_devCapture);
    }

    // A UDP socket of the device side's own stack, bound to `port`.
    int DevSocket(uint16_t port) {
        // The socket is created between the two switches, so it belongs to the device side's stack
        // while the thread returns to the tool side.
        EXPECT_TRUE(m_lab.EnterDev());
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_TRUE(m_lab.EnterTool());
        if (fd < 0) return -1;
        m_sockets.push_back(fd);
        const int on = 1;
        // SO_REUSEADDR lets the device socket bind 8500 while the device capture also watches that
        // port.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    CTestLab m_lab;
    std::filesystem::path m_dir;
    Collector m_collector;
    std::vector<std::wstring> m_notices;
    bool m_installerMayHelp = false;  // the last failure's
    pcap_t* m_devCapture = nullptr;
    std::vector<int> m_sockets;
};

// Checks that the frames really leave the wire correctly: the lengths, addresses and payload in
// the captured bytes, and then tshark confirms both headers and checksums.
TEST_F(MacProtoControlTest, SentFramesReachTheDeviceSideAndDecodeCleanlyInTshark) {
    // Init with no settings file binds the lab's single adapter.
    ASSERT_EQ(Transport()->Init(), 0);
    ASSERT_EQ(Transport()->AdapterList().size(), 1u);
    OpenDevCapture();

    const MSG_PACKET_T packet = Discovery(250);
    const MSG_PACKET_T before = packet;
    EXPECT_EQ(Transport()->SendPacket(&packet), 1);  // one frame per bound address
    // The second send gives two frames, so the check on successive IP identifications has two
    // values to compare.
    EXPECT_EQ(Transport()->SendPacket(&packet), 1);
    EXPECT_EQ(memcmp(&before, &packet, sizeof packet), 0);  // the caller's record is left as it was
    const auto frames = ReadDevFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    // The expected size of 292 is 14 bytes of Ethernet header, 20 of IPv4, 8 of UDP and 250 of
    // message. The same sum gives ip.len 278 (20+8+250) and udp.length 258 (8+250) in the tshark
    // line.
    EXPECT_EQ(frames[0].size(), 292u);
    // Offset 6 is the Ethernet source address.
    EXPECT_EQ(memcmp(frames[0].data() + 6, TOOL_MAC, 6), 0);
    // Offset 42 is the first payload byte, right after the 14+20+8 header bytes.
    EXPECT_EQ(memcmp(frames[0].data() + 42, packet.byMsg, 250), 0);
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CMacProtoControl::Send: send succeeded."));

    // An independent decoder reads both headers and checks both checksums.
    const std::string file = (m_dir / "frames.pcap").string();
    // A dead handle only provides the link type (Ethernet) for the dump file the frames are
    // written to.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, file.c_str());
    ASSERT_NE(dumper, nullptr);
    for (const auto& frame : frames) {
        pcap_pkthdr header{};
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    const std::string command = "tshark -r " + file +
                                " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields -e ip.id -e ip.len"
                                " -e ip.ttl -e udp.srcport -e udp.dstport -e udp.length -e ip.checksum.status"
                                " -e udp.checksum.status -e ip.src -e ip.dst 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    // A non-zero exit status, for example tshark missing from the machine, fails here instead of
    // at the output compare.
    ASSERT_EQ(pclose(pipe), 0) << "tshark failed";
    // Status 1 is "Good" for both checksums; identifications follow on from 29181 (0x71fd).
    EXPECT_EQ(output,
              "0x71fd\t278\t64\t8505\t8500\t258\t1\t1\t192.0.2.1\t238.8.8.1\n"
              "0x71fe\t278\t64\t8505\t8500\t258\t1\t1\t192.0.2.1\t238.8.8.1\n");
}

// Real UDP datagrams from the device side's kernel must arrive as records carrying the sender's
// address, MAC and source port.
TEST_F(MacProtoControlTest, DatagramsFromTheDeviceSideArriveWithTheirPeer) {
    ASSERT_EQ(Transport()->Init(), 0);
    struct Case {
        uint16_t from;
        uint16_t to;
    };
    // The first case has 8500 as the destination port and the second as the source port. A record
    // is expected in both cases.
    const Case cases[] = {{40000, 8500}, {8500, 40001}};
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Each case binds its own source port, so nPeerPort can be checked against c.from.
        const int fd = DevSocket(c.from);
        ASSERT_GE(fd, 0);
        const auto message = Message(22);
        sockaddr_in tool{};
        tool.sin_family = AF_INET;
        tool.sin_port = htons(c.to);
        inet_pton(AF_INET, "192.0.2.1", &tool.sin_addr);
        ASSERT_EQ(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool), 22);
        ++expected;
        // `expected` is a running total because WaitCount counts every record collected so far.
        ASSERT_TRUE(m_collector.WaitCount(expected));
        const MSG_PACKET_T received = m_collector.Packets().back();
        EXPECT_STREQ(received.szPeerIP, L"192.0.2.2");
        EXPECT_EQ(memcmp(received.byPeerMac, DEV_MAC, 6), 0);
        EXPECT_EQ(received.nPeerPort, c.from);
        EXPECT_EQ(received.nMsgLen, 22);
        EXPECT_EQ(memcmp(received.byMsg, message.data(), 22), 0);
    }
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(
        L"MacProtoRecvThread:Recv Multicast/UDP from(192.0.2.2:40000,MAC:02FE00000002) 22 bytes"));
}

// A datagram larger than the link's frames leaves the device side's kernel
// as IPv4 fragments; the capture takes them all and the record holds the whole.
TEST_F(MacProtoControlTest, ADatagramSentAsFragmentsArrivesWhole) {
    // A 2842-byte datagram is larger than one frame, so the device side's kernel sends it as IPv4
    // fragments. The transport must put them back together into one record.
    ASSERT_EQ(Transport()->Init(), 0);
    const int fd = DevSocket(8500);
    ASSERT_GE(fd, 0);
    const auto message = Message(2842);
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_port = htons(TOOL_PORT);
    inet_pton(AF_INET, "192.0.2.1", &tool.sin_addr);
    ASSERT_EQ(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool), 2842);
    ASSERT_TRUE(m_collector.WaitCount(1));
    const MSG_PACKET_T received = m_collector.Packets().back();
    EXPECT_STREQ(received.szPeerIP, L"192.0.2.2");
    EXPECT_EQ(received.nPeerPort, 8500);
    ASSERT_EQ(received.nMsgLen, 2842);
    EXPECT_EQ(memcmp(received.byMsg, message.data(), message.size()), 0);
    // fragmentsGivenUp stays 0, so no fragment set was dropped along the way.
    EXPECT_EQ(Transport()->GetCounts().fragmentsGivenUp, 0u);
}

TEST_F(MacProtoControlTest, ReceivedRecordsReachTheControllerQueueThroughTheSinkItInstalls) {
    // The controller installs its own sink in place of the fixture's collector. From then on,
    // received records go into the controller's event queue.
    CControl::GetInstance()->ConnectTransport();
    ASSERT_EQ(Transport()->Init(), 0);
    OpenDevCapture();
    InjectFromDev(MakeFrame(8500, 8505, Message(26)));
    // Waiting for the receive log means the record has been handed on before ProcessEvents runs.
    ASSERT_TRUE(CLogCapture::Instance().WaitFor(L"Recv Multicast/UDP from(192.0.2.2:8500,MAC:02FE00000002) 26 bytes"));

    std::vector<MSG_PACKET_T> dispatched;
    // The observer copies each EVENT_SOCKET event's data back into a record, so the test can check
    // what was queued.
    CControl::GetInstance()->SetDispatchObserver([&](int code, int, int, const uint8_t* data, EventRoute) {
        if (code == EVENT_SOCKET && data != nullptr) {
            MSG_PACKET_T packet{};
            memcpy(&packet, data, sizeof packet);
            dispatched.push_back(packet);
        }
    });
    CControl::GetInstance()->ProcessEvents();  // the event is queued already: returns after dispatching it
    CControl::GetInstance()->SetDispatchObserver(nullptr);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_STREQ(dispatched[0].szPeerIP, L"192.0.2.2");
    EXPECT_EQ(dispatched[0].nPeerPort, 8500);
    EXPECT_EQ(dispatched[0].nMsgLen, 26);
    EXPECT_EQ(memcmp(dispatched[0].byPeerMac, DEV_MAC, 6), 0);
}

// Of the four injected frames, only the last one has a header and a message starting with the
// magic bytes. The log checks show that the other three were seen, yet only that one reached the
// sink.
TEST_F(MacProtoControlTest, ShortFramesAndFramesWithoutTheHeaderBytesAreDropped) {
    ASSERT_EQ(Transport()->Init(), 0);
    OpenDevCapture();
    // 41 bytes is one short of the 42 bytes of Ethernet, IPv4 and UDP headers.
    std::vector<uint8_t> tooShort = MakeFrame(8500, 8500, {});
    tooShort.resize(41);
    // The first byte is replaced, so the message no longer starts with the magic pair.
    std::vector<uint8_t> foreign = Message(20);
    foreign[0] = 'h';
    InjectFromDev(tooShort);
    InjectFromDev(MakeFrame(8500, 8500, {}));  // 42 bytes: empty message
    InjectFromDev(MakeFrame(8500, 8500, foreign));
    InjectFromDev(MakeFrame(8500, 8500, Message(30)));  // the one that counts
    ASSERT_TRUE(m_collector.WaitCount(1));
    // The extra 100 ms gives any wrongly accepted frame time to reach the collector, where the
    // size check would then catch it.
    std::this_thread::sleep_for(100ms);
    const auto packets = m_collector.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].nMsgLen, 30);
    auto& log = CLogCapture::Instance();
    EXPECT_TRUE(log.WaitFor(L"MacProtoRecvThread failed: too short length."));
    EXPECT_TRUE(log.WaitFor(L"Recv Multicast/UDP from(192.0.2.2:8500,MAC:02FE00000002) 0 bytes"));
    EXPECT_TRUE(log.WaitFor(L"Recv Multicast/UDP from(192.0.2.2:8500,MAC:02FE00000002) 20 bytes"));
}

TEST_F(MacProtoControlTest, TwoAddressesOfOneAdapterShareOneHandleAndEachSends) {
    // Adds a second address labelled tool0:1 on tool0, and a veth pair with no address, to the
    // tool side.
    ASSERT_EQ(
        m_lab.Exec("tool",
                   "ip addr add 203.0.113.1/24 dev tool0 label tool0:1 && ip link add dum0 type veth peer name dum1"),
        0);
    ASSERT_EQ(Transport()->Init(), 0);
    const auto& list = Transport()->AdapterList();
    ASSERT_EQ(list.size(), 2u);  // dum0 and dum1 have no address and give no entry
    EXPECT_STREQ(list[0]->Name, L"tool0");
    EXPECT_STREQ(list[1]->Name, L"tool0");
    EXPECT_STREQ(list[0]->IP, L"192.0.2.1");
    EXPECT_STREQ(list[1]->IP, L"203.0.113.1");
    EXPECT_EQ(memcmp(list[1]->MAC, TOOL_MAC, 6), 0);
    ASSERT_NE(list[0]->pHandle, nullptr);
    // Both addresses of tool0 share one capture handle, and CaptureCount confirms that only one
    // was opened.
    EXPECT_EQ(list[0]->pHandle, list[1]->pHandle);
    EXPECT_EQ(Transport()->CaptureCount(), 1u);

    // GetAdapterList lists adapters rather than addresses: tool0 appears once with both IPs, and
    // each veth end shows 0.0.0.0.
    const auto items = GetAdapterList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0].Name, L"tool0");
    EXPECT_EQ(items[0].IPs, (std::vector<std::wstring>{L"192.0.2.1", L"203.0.113.1"}));
    EXPECT_EQ(items[1].IPs, (std::vector<std::wstring>{L"0.0.0.0"}));
    EXPECT_EQ(items[2].IPs, (std::vector<std::wstring>{L"0.0.0.0"}));

    OpenDevCapture();
    const MSG_PACKET_T packet = Discovery(40);
    // SendPacket returns the number of frames it sent, one for each bound address, here 2.
    EXPECT_EQ(Transport()->SendPacket(&packet), 2);
    const auto frames = ReadDevFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    // Bytes 26 to 29 are the IPv4 source address (14-byte Ethernet header plus 12). Each frame
    // carries the address it was sent for.
    EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 26, frames[0].begin() + 30),
              (std::vector<uint8_t>{192, 0, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(frames[1].begin() + 26, frames[1].begin() + 30),
              (std::vector<uint8_t>{203, 0, 113, 1}));
    // The identification counter is shared across addresses, so the second frame's is one more
    // than the first's.
    EXPECT_EQ(At16(frames[1], 18), At16(frames[0], 18) + 1);
}

// Runs Init under each settings case. A missing settings file, "All", or naming the lab adapter
// binds it; naming an absent adapter makes Init fail with a notice.
TEST_F(MacProtoControlTest, SettingsChooseTheAdapterOrInitFailsWithTheReason) {
    struct Case {
        const char* settings;  // null: no settings file
        bool bound;
    };
    const Case cases[] = {
        {nullptr, true},
        {"[NET_CONN_SETTING]\nInterface=All\nAdapterName=All\nIP=192.0.2.1\n", true},
        {"[NET_CONN_SETTING]\nInterface=tool0\nAdapterName=tool0\nIP=192.0.2.1\n", true},
        {"[NET_CONN_SETTING]\nInterface=eth9 (igb)\nAdapterName=eth9\nIP=10.1.1.1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings != nullptr ? c.settings : "no file");
        // Each case starts with no settings file and no installer mark, so what an earlier case
        // left behind cannot affect it.
        std::filesystem::remove(m_dir / "config" / "SystemSetting.ini");
        std::filesystem::remove(m_dir / "Tools-Install" / "ran");
        if (c.settings != nullptr) WriteSettings(c.settings);
        m_notices.clear();
        const int result = InitNotingFailure();
        if (c.bound) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(Transport()->AdapterList().size(), 1u);
            EXPECT_NE(Transport()->AdapterList()[0]->pHandle, nullptr);
            EXPECT_TRUE(m_notices.empty());
        } else {
            // Init returns -1, with nothing in the list and one notice naming the adapter.
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(Transport()->AdapterList().empty());
            ASSERT_EQ(m_notices.size(), 1u);
            EXPECT_NE(m_notices[0].find(L"The chosen adapter eth9 has no IPv4 address or is missing."),
                      std::wstring::npos)
                << m_notices[0];
            // The library answers: its installer would not help.
            EXPECT_FALSE(m_installerMayHelp);
            // Nothing stays open after this failure.
            EXPECT_EQ(Transport()->CaptureCount(), 0u);
        }
        // Stop between cases makes the next Init bind from scratch, instead of returning early the
        // way a repeated Init does.
        Transport()->Stop();
    }
}

// Each case fails a different step of the fake library, from loading through setting the filter.
// Init must return -1, log the step, and give one notice.
TEST_F(MacProtoControlTest, CaptureLibraryFailuresAreLoggedAndReturnedWithTheirReason) {
    struct Case {
        const char* what;
        bool loads;
        bool lists;
        OpenResult result;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"library", false, true, OpenResult::Ok, L"Couldn't load Npcap\n"},
        {"listing", true, false, OpenResult::Ok, L"CMacProtoControl::Init: pcap_findalldevs failed.[no devices here]"},
        {"open", true, true, OpenResult::OpenFailed, L"CMacProtoControl::Init: pcap_open_live(tool0) 失败: bad filter"},
        {"link", true, true, OpenResult::NotEthernet, L"CMacProtoControl::Init: 设备 tool0 不支持以太网"},
        {"compile", true, true, OpenResult::CompileFailed,
         L"CMacProtoControl::Init: pcap_compile(tool0) 失败: bad filter"},
        {"setfilter", true, true, OpenResult::SetFilterFailed,
         L"CMacProtoControl::Init: pcap_setfilter(tool0) 失败: bad filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library for each case resets `opened` and `destroyed`. Stop at the end of the
        // case releases its ports before this library goes out of scope.
        FakeLibrary library;
        library.loads = c.loads;
        library.lists = c.lists;
        library.result = c.result;
        Transport()->SetCaptureLibrary(&library);
        m_notices.clear();
        std::filesystem::remove(m_dir / "Tools-Install" / "ran");
        EXPECT_EQ(InitNotingFailure(), -1);
        ASSERT_EQ(m_notices.size(), 1u);
        EXPECT_TRUE(CLogCapture::Instance().WaitFor(c.line));
        // Only a library that failed to load marks the failure as captureLibraryMissing.
        EXPECT_EQ(m_installerMayHelp, !c.loads);
        if (!c.loads) {
            // Only for a library that does not answer may its installer help; it runs on by itself.
            EXPECT_EQ(m_notices[0], L"Fennick|No network adapter detected, please install npcap firstly.");
            // The script runs on by itself, so the loop polls for its mark for up to 500 × 10 ms,
            // which is 5 s.
            StartCaptureLibraryInstaller();
            bool ran = false;
            for (int i = 0; i < 500 && !ran; ++i) {
                ran = std::filesystem::exists(m_dir / "Tools-Install" / "ran");
                if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(ran) << "installer not started";
        } else {
            // Otherwise the user reads the library's own reason.
            EXPECT_NE(m_notices[0].find(c.lists ? L"tool0: " : L"no devices here"), std::wstring::npos) << m_notices[0];
        }
        // This Stop must come before the library is destroyed at the end of the iteration.
        Transport()->Stop();
    }
    // These lines are logged during the cases above. WaitFor finds them in the capture after the
    // loop, because Clear only runs in SetUp.
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"Can't find wpcap.dll"));
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CMacProtoControl::Init: Find Device Name=tool0, Description="));
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CMacProtoControl::Init: 匹配到适配器 Name=tool0, IP=192.0.2.1"));
}

// Two listed devices with the same name both open. The later handle replaces the earlier one,
// which is released during Init, and only the later one is read from.
TEST_F(MacProtoControlTest, RebindingEndsTheEarlierThreadBeforeItsHandleCloses) {
    FakeLibrary library;
    library.devices = {"tool0", "tool0"};
    Transport()->SetCaptureLibrary(&library);
    ASSERT_EQ(Transport()->Init(), 0);
    ASSERT_EQ(library.opened.size(), 2u);
    // The first port is destroyed inside Init, after its thread has ended.
    EXPECT_EQ(library.destroyed.load(), 1);
    EXPECT_EQ(Transport()->CaptureCount(), 1u);
    // The adapter now holds the second port, so a frame pushed there must reach the sink.
    EXPECT_EQ(Transport()->AdapterList()[0]->pHandle, library.opened[1]);
    EXPECT_TRUE(
        CLogCapture::Instance().WaitFor(L"CMacProtoControl::Init: 关闭重复的pcap句柄，设备: tool0, IP: 192.0.2.1"));
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CMacProtoControl::Init: 绑定pcap句柄到设备: tool0, IP: 192.0.2.1"));

    library.opened[1]->Push(MakeFrame(8500, 8505, Message(12)));
    ASSERT_TRUE(m_collector.WaitCount(1));
    // A repeated Init returns 0 without opening anything, because opened.size() stays 2.
    EXPECT_EQ(Transport()->Init(), 0);  // a second call changes nothing
    EXPECT_EQ(library.opened.size(), 2u);
    Transport()->Stop();
    // Stop releases the remaining port, bringing the total to 2.
    EXPECT_EQ(library.destroyed.load(), 2);
}

// A port whose every read fails must not be read in a tight loop, and Stop must still end its
// thread and release it.
TEST_F(MacProtoControlTest, FailingHandleIsRetriedWithoutSpinningAndStops) {
    FakeLibrary library;
    library.brokenPorts = true;
    Transport()->SetCaptureLibrary(&library);
    ASSERT_EQ(Transport()->Init(), 0);
    // Waits until the thread has read once, so the measured interval starts with the thread
    // running.
    ASSERT_TRUE(WaitUntil([&] { return library.opened[0]->reads.load() >= 1; }));
    // Retried once a second: a spinning thread would read thousands of times
    // in the same while; a slow machine only reads fewer.
    const int before = library.opened[0]->reads.load();
    std::this_thread::sleep_for(1500ms);
    // At one retry a second, 1500 ms allows about 1 or 2 more reads, so a limit of 3 leaves room
    // for timing jitter.
    EXPECT_LE(library.opened[0]->reads.load() - before, 3);
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"MacProtoRecvThread failed: link gone"));
    Transport()->Stop();
    // The one broken port is released on Stop.
    EXPECT_EQ(library.destroyed.load(), 1);
}

// While the consumer is behind, frames wait in the capture; they come once it
// has caught up, and a stop still ends the thread while it waits.
TEST_F(MacProtoControlTest, FramesWaitInTheCaptureWhileTheConsumerIsBehind) {
    // The pressure callback reads `behind` from the receive thread; caughtUp is the descriptor
    // that thread waits on while behind.
    std::atomic<bool> behind{true};
    const int caughtUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // readable exactly while not behind
    Transport()->SetConsumerPressure([&] { return behind.load(); }, caughtUp);
    FakeLibrary library;
    Transport()->SetCaptureLibrary(&library);
    ASSERT_EQ(Transport()->Init(), 0);
    // Taken after Init, since the port only exists once Init has opened it.
    FakePort* port = library.opened[0];

    port->Push(MakeFrame(8500, 8505, Message(12)));
    // The first frame is read while `behind` is already true, so the thread hands on that batch
    // before it checks the pressure.
    ASSERT_TRUE(m_collector.WaitCount(1));  // the batch is handed on, then the thread waits
    port->Push(MakeFrame(8500, 8505, Message(13)));
    // The 300 ms gives a thread that ignored the pressure time to read the second frame, which
    // would then show up in `reads`.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(port->reads.load(), 1) << "read while the consumer was behind";
    EXPECT_EQ(m_collector.Packets().size(), 1u);

    // `behind` is cleared before caughtUp becomes readable, so the woken thread sees that it has
    // caught up.
    behind = false;
    const uint64_t one = 1;
    ASSERT_EQ(write(caughtUp, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    ASSERT_TRUE(m_collector.WaitCount(2));
    EXPECT_EQ(m_collector.Packets()[1].nMsgLen, 13);

    // Behind again: the thread waits (after this frame or already before it),
    // and a stop still ends it.
    uint64_t value = 0;
    // Draining the counter makes caughtUp unreadable again, as it must be while `behind` is true.
    ASSERT_EQ(read(caughtUp, &value, sizeof value), static_cast<ssize_t>(sizeof value));
    behind = true;
    port->Push(MakeFrame(8500, 8505, Message(14)));
    // The thread is waiting on caughtUp rather than the port here. Stop must still end it, and the
    // check below shows the port was released.
    Transport()->Stop();
    EXPECT_EQ(library.destroyed.load(), 1);
    close(caughtUp);
}

// Send is called directly, and returns 0 on success or -1 for a null record, a null device, an
// unbound device, an oversized message or a malformed peer IP.
TEST_F(MacProtoControlTest, SendRefusesWhatCannotGoOut) {
    ASSERT_EQ(Transport()->Init(), 0);
    ETH_DEVICE_T* bound = Transport()->AdapterList()[0].get();
    MSG_PACKET_T packet = Discovery(100);
    EXPECT_EQ(Transport()->Send(&packet, bound), 0);
    EXPECT_EQ(Transport()->Send(nullptr, bound), -1);
    EXPECT_EQ(Transport()->Send(&packet, nullptr), -1);

    // A copy of the bound device with a null handle, so the real list entry is left untouched.
    ETH_DEVICE_T unbound = *bound;
    unbound.pHandle = nullptr;
    EXPECT_EQ(Transport()->Send(&packet, &unbound), -1);

    // One byte over the limit; the log line shows that this is 2049 bytes.
    packet.nMsgLen = FRAME_MAX_MESSAGE + 1;
    EXPECT_EQ(Transport()->Send(&packet, bound), -1);
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CMacProtoControl::Send: message of 2049 bytes refused"));

    packet.nMsgLen = 100;
    // "238.8.8" has only three parts, so it does not parse as an IPv4 address.
    wcscpy(packet.szPeerIP, L"238.8.8");
    EXPECT_EQ(Transport()->Send(&packet, bound), -1);
}

TEST_F(MacProtoControlTest, ConcurrentSendersNeverShareAnIdentification) {
    ASSERT_EQ(Transport()->Init(), 0);
    OpenDevCapture();
    const MSG_PACKET_T packet = Discovery(20);
    // 4 × 100 = 400 frames, far below the 65536 values a 16-bit identification can take, so a
    // repeated value can only come from two sends sharing one.
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) Transport()->SendPacket(&packet);
        });
    }
    for (auto& sender : senders) sender.join();
    // Frames are read only after every sender has joined, so the device capture's buffer has to
    // hold all 400.
    const auto frames = ReadDevFrames(kThreads * kEach);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kThreads * kEach));
    std::set<uint16_t> identifications;
    for (const auto& frame : frames) identifications.insert(At16(frame, 18));
    // The set drops duplicates, so its size matches the frame count only if every identification
    // is unique.
    EXPECT_EQ(identifications.size(), frames.size());
}

}  // namespace

// Without a lab: the system's adapters and the capture library are both made up.
class AdapterSkipTest : public testing::Test {
protected:
    // Injects two made-up system adapters and a fake library listing both. The "All" setting
    // override makes Init try every adapter, without a settings file or a lab.
    void SetUp() override {
        std::vector<SYSTEM_ADAPTER_T> adapters;
        for (const char* name : {"eth0", "eth1"}) {
            SYSTEM_ADAPTER_T adapter{};
            adapter.name = name;
            adapter.description = name;
            adapter.ips = {name[3] == '0' ? "192.0.2.1" : "198.51.100.1"};
            adapters.push_back(adapter);
        }
        m_library.devices = {"eth0", "eth1"};
        Transport()->SetSystemAdapters(adapters);
        Transport()->SetCaptureLibrary(&m_library);
        Transport()->SetNetSettingOverride(NET_SETTING_T{L"All", L"All", L""});
        // A sink that discards records, so nothing received is queued anywhere.
        Transport()->SetPacketSink([](const MSG_PACKET_T&) {});
    }
    void TearDown() override {
        Transport()->Stop();
        // Passing std::nullopt hands the adapters and settings back to the real system, so later
        // suites see the real ones.
        Transport()->SetSystemAdapters(std::nullopt);
        Transport()->SetNetSettingOverride(std::nullopt);
        Transport()->SetCaptureLibrary(nullptr);
        Transport()->SetPacketSink(nullptr);
    }
    static CMacProtoControl* Transport() { return CMacProtoControl::GetInstance(); }
    // Records only the notice text, because these tests match parts of it and not the caption.
    int InitNotingFailure() {
        NO_ADAPTER_T failure;
        const int result = Transport()->Init(&failure);
        if (result != 0) m_notices.push_back(failure.notice.text);
        return result;
    }

    // Lives as long as the fixture, which outlasts every Init in a test, and is detached in
    // TearDown.
    FakeLibrary m_library;
    std::vector<std::wstring> m_notices;
};

TEST_F(AdapterSkipTest, ABrokenAdapterBesideAWorkingOneIsSkipped) {
    // Each failure kind on eth0 is tried in turn, with eth1 left to open normally.
    for (OpenResult broken : {OpenResult::OpenFailed, OpenResult::InterfaceDown, OpenResult::PermissionDenied}) {
        m_library.resultOf = {{"eth0", broken}};
        // One working adapter is enough for Init to succeed without any notice.
        ASSERT_EQ(InitNotingFailure(), 0);
        EXPECT_EQ(Transport()->CaptureCount(), 1u);
        const auto& list = Transport()->AdapterList();
        ASSERT_EQ(list.size(), 2u);
        // The adapter that failed stays in the list with a null handle, while only eth1's capture
        // counts.
        EXPECT_EQ(list[0]->pHandle, nullptr);  // eth0
        EXPECT_NE(list[1]->pHandle, nullptr);  // eth1
        EXPECT_TRUE(m_notices.empty());
        Transport()->Stop();
    }
}

// When no adapter opens, the single notice explains why. Permission denial gives a setcap or
// run-as-root hint, and other failures are listed per device.
TEST_F(AdapterSkipTest, WhenNoneOpensTheUserReadsTheRealReason) {
    struct Case {
        const char* what;
        OpenResult eth0, eth1;
        std::vector<const wchar_t*> expected;
    } cases[] = {
        {"no rights",
         OpenResult::PermissionDenied,
         OpenResult::PermissionDenied,
         {L"setcap cap_net_raw,cap_net_admin,cap_net_bind_service+ep ", L"or run it as root"}},
        {"down",
         OpenResult::InterfaceDown,
         OpenResult::OpenFailed,
         {L"eth0: the interface is down", L"eth1: bad filter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake sets "bad filter" as the error for InterfaceDown too, yet the expected notice
        // says eth0's interface is down. eth1's line carries the library's own text.
        m_library.resultOf = {{"eth0", c.eth0}, {"eth1", c.eth1}};
        m_notices.clear();
        EXPECT_EQ(InitNotingFailure(), -1);
        ASSERT_EQ(m_notices.size(), 1u);
        for (const wchar_t* part : c.expected) EXPECT_NE(m_notices[0].find(part), std::wstring::npos) << m_notices[0];
        // Nothing stays open after Init fails, and Stop resets state before the next case.
        EXPECT_EQ(Transport()->CaptureCount(), 0u);
        Transport()->Stop();
    }
}
