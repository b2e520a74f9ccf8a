// Transport figures in a scripts/lab lab (root only): frames sent per second
// by SendPacket, a burst of 1,000 device answers counted into the controller's
// queue, and the CPU an idle tool uses over 10 s.
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place
//   (default: found upwards from the executable's folder).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/bench_lab.h"

#include "controller/core/control.h"
#include "protocol/msg_packet.h"
#include "shell/comm_control.h"
#include "transport/frame_format.h"
#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"

namespace {

using namespace std::chrono_literals;

// Runs three Google Benchmark cases against a network lab that the lab script brings up in two
// network namespaces. main brings the lab up and opens a capture port on dev0 in the device
// namespace. It then enters the tool namespace and starts the log channel, the controller threads
// and the transport, with a packet sink that counts into g_posted each packet the controller queue
// accepts. The benchmarks run only if every step succeeded. Teardown stops the transport, then the
// threads, releases the device port, returns to the starting namespace and removes the lab.
constexpr int BURST_ANSWERS = 1000;
const uint8_t TOOL_MAC[6] = {0x02, 0xFE, 0x00, 0x00, 0x00, 0x01};

// Lab name "b<pid>", set in main and cleared by TearDownLab; g_script is the path FindLabScript
// returned.
std::string g_lab;
std::string g_script;
// Written by the packet sink and reset and read by the burst benchmark, which may run on different
// threads, hence atomic.
std::atomic<int> g_posted{0};
// Opened in the device namespace; reset before leaving it and before the lab is torn down.
std::unique_ptr<CFramePort> g_devPort;

// A record addressed to the group address at DEVICE_PORT, with a 250-byte message that is zero
// except for the two magic bytes.
MSG_PACKET_T DiscoveryRecord() {
    MSG_PACKET_T packet{};
    wcscpy(packet.szPeerIP, L"238.8.8.1");
    const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};
    memcpy(packet.byPeerMac, group, 6);
    packet.nPeerPort = DEVICE_PORT;
    packet.nMsgLen = 250;  // a discovery request's size
    packet.byMsg[0] = MSG_MAGIC_1;
    packet.byMsg[1] = MSG_MAGIC_2;
    return packet;
}

// The answer of simulated device i: its own MAC and an address of 198.51.100.0/24.
std::vector<uint8_t> AnswerFrame(int i) {
    FRAME_ADDRESS_T address{};
    memcpy(address.dstMac, TOOL_MAC, 6);
    // The last two MAC bytes are i's high and low byte, so each of i = 0..999 gets its own MAC;
    // e.g. i = 300 gives 0x01, 0x2C.
    const uint8_t mac[6] = {0x02, 0x5A, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    memcpy(address.srcMac, mac, 6);
    // The last address byte cycles 1..250: i = 0 and i = 250 both give .1, so addresses repeat
    // every 250 devices while the MACs stay distinct.
    const uint8_t src[4] = {198, 51, 100, static_cast<uint8_t>(1 + i % 250)};
    const uint8_t dst[4] = {192, 0, 2, 1};
    memcpy(address.srcIp, src, 4);
    memcpy(address.dstIp, dst, 4);
    address.srcPort = DEVICE_PORT;
    address.dstPort = TOOL_PORT;
    std::vector<uint8_t> message(600, 0x41);  // about a discovery answer's size
    message[0] = MSG_MAGIC_1;
    message[1] = MSG_MAGIC_2;
    std::vector<uint8_t> frame(FRAME_MAX_BYTES);
    const int length =
        BuildUdpFrame(address, 1, message.data(), static_cast<int>(message.size()), frame.data(), frame.size());
    // The buffer is trimmed to the length BuildUdpFrame reports writing.
    frame.resize(static_cast<size_t>(length));
    return frame;
}

void BM_SendPacketFrames(benchmark::State& state) {
    const MSG_PACKET_T packet = DiscoveryRecord();
    for (auto _ : state) CMacProtoControl::GetInstance()->SendPacket(&packet);
    // Items per second therefore equals SendPacket calls per second.
    state.SetItemsProcessed(state.iterations());  // one bound address: one frame per call
}
// Wall-clock time, since the sending thread's CPU time would not count time spent waiting in the
// send path.
BENCHMARK(BM_SendPacketFrames)->MinTime(2.0)->UseRealTime();

void BM_AnswerBurstReachesQueue(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> frames;
    // Frames are built once, outside the timed loop.
    for (int i = 0; i < BURST_ANSWERS; ++i) frames.push_back(AnswerFrame(i));
    int failedSends = 0;
    for (auto _ : state) {
        // Reset before each burst so the count covers only this burst.
        g_posted = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& frame : frames) {
            if (g_devPort->SendFrame(frame.data(), static_cast<int>(frame.size())) != 0) ++failedSends;
        }
        // Done when all arrived, or when nothing more arrived for 500 ms.
        int last = -1;
        auto lastChange = std::chrono::steady_clock::now();
        // lastChange starts right after the sends, so if nothing arrives the wait ends after about
        // 500 ms; a burst with losses always includes that trailing 500 ms in its time.
        while (g_posted < BURST_ANSWERS && std::chrono::steady_clock::now() - lastChange < 500ms) {
            if (g_posted != last) {
                last = g_posted;
                lastChange = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(1ms);
        }
        const auto done = std::chrono::steady_clock::now();
        // The time spans from the first send to the end of the wait.
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    }
    state.counters["sent"] = BURST_ANSWERS - failedSends;
    state.counters["queued"] = g_posted.load();
    // Counted against BURST_ANSWERS, so failed sends also show as lost.
    state.counters["lost"] = BURST_ANSWERS - g_posted.load();
}
// One burst per run, repeated three times, timed by SetIterationTime.
BENCHMARK(BM_AnswerBurstReachesQueue)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleToolCpu(benchmark::State& state) {
    for (auto _ : state) {
        rusage before{};
        rusage after{};
        // RUSAGE_SELF covers every thread of the process, so the transport and controller threads
        // are measured while this thread sleeps.
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        const double cpu =
            seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
        state.SetIterationTime(wall);
        // E.g. 0.05 s of CPU over 10 s of wall time gives 0.5 percent of one core.
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1000.0;
    }
}
BENCHMARK(BM_IdleToolCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void TearDownLab() {
    LabDown(g_script, g_lab);
    g_lab.clear();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize runs first so benchmark flags are consumed; without root the run ends with 0,
    // counting as skipped rather than failed.
    if (geteuid() != 0) {
        fprintf(stderr, "transport_lab_bench: skipped, needs root for the network lab\n");
        return 0;
    }
    g_script = FindLabScript();
    if (g_script.empty()) {
        fprintf(stderr, "transport_lab_bench: scripts/lab not found (set FENNICK_LAB_SCRIPT)\n");
        return 1;
    }
    // The process id keeps concurrent runs apart; the namespaces are "fnk-<lab>-dev" and
    // "fnk-<lab>-tool".
    g_lab = "b" + std::to_string(getpid());
    if (!LabUp(g_script, g_lab)) {
        fprintf(stderr, "transport_lab_bench: lab up failed\n");
        return 1;
    }
    // A handle to the starting namespace, used to return before teardown; if it is -1 no return is
    // attempted.
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);

    // The device side's handle: injects the answer bursts.
    std::wstring error;
    bool ok = EnterNamespace("fnk-" + g_lab + "-dev");
    std::vector<CAPTURE_DEVICE_T> devices;
    // The port is opened while in the device namespace, so dev0 is that namespace's interface.
    ok = ok && GetPcapLibrary()->Open({"dev0", ""}, g_devPort, error) == OpenResult::Ok;

    // The tool side as the program runs it: log channel, controller threads, transport.
    ok = ok && EnterNamespace("fnk-" + g_lab + "-tool");
    if (ok) {
        CCommControl::GetInstance()->Open();
        // The sink is installed before the threads start and before Init, so every packet the
        // transport delivers after Init is counted.
        CMacProtoControl::GetInstance()->SetPacketSink([](const MSG_PACKET_T& packet) {
            // Only packets PostEvent accepts (returns 0) are counted, so rejections by the queue
            // show as lost.
            if (CControl::GetInstance()->PostEvent(EVENT_SOCKET, 0, 0, &packet, sizeof packet) == 0) ++g_posted;
        });
        CControl::GetInstance()->StartThreads();
        ok = CMacProtoControl::GetInstance()->Init() == 0;
    }
    if (ok) benchmark::RunSpecifiedBenchmarks();

    // Cleanup runs even when setup failed partway, so Stop and StopThreads are called whether or
    // not the matching start happened.
    CMacProtoControl::GetInstance()->Stop();
    CControl::GetInstance()->StopThreads();
    g_devPort.reset();
    // The script runs from the starting namespace, not from inside the tool namespace being
    // removed.
    if (home >= 0 && setns(home, CLONE_NEWNET) != 0) perror("setns");
    TearDownLab();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
