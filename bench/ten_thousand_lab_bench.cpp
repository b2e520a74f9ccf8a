// Large sites in a scripts/lab lab (root only). fennick-devsim answers on the
// device side; this process is the tool on the tool side.
//  - BM_DiscoverTenThousand/burst and /jitter: one discovery in both forms
//    (repeated after a second while the answers are handled, as fennickctl
//    does), timed until all 10,000 devices are listed; `listed_in_2s` counts
//    the devices listed 2 s after the first request, `lost` what the capture
//    and the queue reported lost. Addresses come from 198.18.0.0/15, the
//    range reserved for benchmarking; nothing leaves the lab.
//  - BM_DiscoverThousandUnderFlood: 1,000 devices while other hosts on the
//    segment send 20,000 undecryptable configuration reports a second, each
//    from a new source (flood:1) or all from one (flood:2), and the same
//    without the flood (flood:0), so the difference is the added latency.
//  - The peak resident memory of this process (the same core as fennickctl)
//    is printed at the end with 10,000 devices known.
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place.
#include <pcap/pcap.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_lab.h"

#include "controller/core/control.h"
#include "protocol/key_search.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "shell/comm_control.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "transport/frame_format.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr auto LISTED_WITHIN = std::chrono::seconds(2);
constexpr auto WAIT_LIMIT = std::chrono::seconds(10);
constexpr int FLOOD_PER_SECOND = 20000;

std::string g_lab;
std::string g_script;
std::string g_simPidFile;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void StopSimulator() {
    const std::string pid = ReadText(g_simPidFile);
    if (!pid.empty()) {
        kill(std::stoi(pid), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    unlink(g_simPidFile.c_str());
}

// Starts the simulator with `options` and waits until it answers.
bool StartSimulator(int devices, const std::string& options) {
    StopSimulator();
    const std::string bin = WideToUtf8String(GetModulePath());
    const std::string log = "/tmp/" + g_lab + "-devsim.log";
    unlink(log.c_str());
    const std::string start = g_script + " exec " + g_lab + " dev sh -c '" + bin + "/fennick-devsim -i dev0 -n " +
                              std::to_string(devices) + " --seed 3 --subnet 198.18.0.0/16 --foreign-share 0 " +
                              options + " --state-file \"\" >" + log + " 2>&1 & echo $! >" + g_simPidFile + "'";
    if (system(start.c_str()) != 0) return false;
    for (int i = 0; i < 1000; ++i) {
        if (ReadText(log).find("answering for") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void TearDownLab() {
    StopSimulator();
    LabDown(g_script, g_lab);
}

bool SetUpLab(std::string& error) {
    g_script = FindLabScript();
    if (geteuid() != 0 || g_script.empty()) {
        error = "needs root and scripts/lab";
        return false;
    }
    g_lab = "b10k" + std::to_string(getpid());
    g_simPidFile = "/tmp/" + g_lab + "-devsim.pid";
    if (!LabUp(g_script, g_lab)) {
        error = "lab up failed";
        return false;
    }
    if (!EnterNamespace("fnk-" + g_lab + "-tool")) {
        error = "cannot enter the tool side";
        return false;
    }
    CCommControl::GetInstance()->Open();
    CControl::GetInstance()->StartThreads();
    CControl::GetInstance()->ConnectTransport();
    return CMacProtoControl::GetInstance()->Init() == 0;
}

// Sends undecryptable configuration reports from other hosts on the device
// side at `perSecond`, until `stop`: from a new source each time, or all from
// one host (`oneSource`).
void Flood(const std::atomic<bool>& stop, int perSecond, bool oneSource, std::atomic<uint64_t>& sent) {
    if (!EnterNamespace("fnk-" + g_lab + "-dev")) return;
    char errors[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_live("dev0", 64, 0, 1, errors);
    if (handle == nullptr) return;
    std::mt19937 random(7);
    uint8_t message[10 + 512];
    uint8_t frame[FRAME_MAX_BYTES];
    const auto start = std::chrono::steady_clock::now();
    uint64_t count = 0;
    while (!stop.load()) {
        MSG_HEADER_T header{MSG_MAGIC_1, MSG_MAGIC_2, 0, MakeIdWord(MSG_REPORT_CONFIG, MSG_ENCODING_ENCRYPTED),
                            10,          512};
        if (!WriteMsgHeader(header, message, sizeof message)) break;
        for (size_t i = 10; i < sizeof message; ++i) message[i] = static_cast<uint8_t>(random());
        // Other hosts: the sender's MAC and address change with every datagram.
        const uint64_t host = oneSource ? 7 : count;
        FRAME_ADDRESS_T address{{0x02, 0xFE, 0x00, 0x00, 0x00, 0x01},
                                {0x02, 0x77, 0, 0, static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)},
                                {198, 19, static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)},
                                {192, 0, 2, 1},
                                8500,
                                8505};
        const int length =
            BuildUdpFrame(address, static_cast<uint16_t>(count), message, sizeof message, frame, sizeof frame);
        if (length > 0 && pcap_inject(handle, frame, static_cast<size_t>(length)) == length) ++count;
        const auto due = start + std::chrono::microseconds(count * 1000000 / perSecond);
        std::this_thread::sleep_until(due);
    }
    sent = count;
    pcap_close(handle);
}

struct RunResult {
    double secondsToAll;
    size_t listedIn2s;
};

// One discovery as fennickctl makes it: both forms, again after a second.
RunResult DiscoverRun(size_t devices) {
    CControl* control = CControl::GetInstance();
    control->ClearDevices();
    std::vector<DEVICE_ITEM_T> list;
    const auto start = std::chrono::steady_clock::now();
    auto lastSend = start;
    control->MulticastDiscoveryMsg();
    control->MulticastDiscoveryMsg();
    RunResult result{-1, 0};
    bool counted = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        control->GetDeviceList(list);
        if (!counted && now - start >= LISTED_WITHIN) {
            result.listedIn2s = list.size();
            counted = true;
        }
        if (list.size() >= devices) {
            result.secondsToAll = std::chrono::duration<double>(now - start).count();
            if (!counted) result.listedIn2s = list.size();
            break;
        }
        if (now - start >= WAIT_LIMIT) break;
        if (now - lastSend >= std::chrono::seconds(1) && control->GetQueueStats().queuedEvents < 64) {
            control->MulticastDiscoveryMsg();
            control->MulticastDiscoveryMsg();
            lastSend = now;
        }
    }
    // Let the answers of the last request drain before the next run.
    for (int i = 0; i < 400 && control->GetQueueStats().queuedEvents > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return result;
}

void Report(benchmark::State& state, size_t devices) {
    double complete = 0;
    double worstListed = static_cast<double>(devices);
    double slowest = 0;
    const DROP_COUNTS_T before = CControl::GetInstance()->GetDropCounts();
    for (auto _ : state) {
        const RunResult run = DiscoverRun(devices);
        const double seconds =
            run.secondsToAll < 0 ? std::chrono::duration<double>(WAIT_LIMIT).count() : run.secondsToAll;
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        worstListed = std::min(worstListed, static_cast<double>(run.listedIn2s));
        if (run.listedIn2s >= devices) ++complete;
    }
    const DROP_COUNTS_T after = CControl::GetInstance()->GetDropCounts();
    state.counters["runs_complete_in_2s"] = complete;
    state.counters["fewest_listed_in_2s"] = worstListed;
    state.counters["slowest_s"] = slowest;
    state.counters["lost"] = static_cast<double>(after.Total() - before.Total());
    state.counters["junk_dropped"] = static_cast<double>(after.junk - before.junk);
    state.counters["queue_peak_MiB"] =
        static_cast<double>(CControl::GetInstance()->GetQueueStats().peakQueuedBytes) / (1 << 20);
}

void BM_DiscoverTenThousand(benchmark::State& state) {
    const int jitterMs = static_cast<int>(state.range(0));
    if (!StartSimulator(10000, "--random-iv-share 0.5 --reply-jitter-ms " + std::to_string(jitterMs))) {
        state.SkipWithError("simulator did not start");
        return;
    }
    Report(state, 10000);
}

void BM_DiscoverThousandUnderFlood(benchmark::State& state) {
    if (!StartSimulator(1000, "--random-iv-share 0.5")) {
        state.SkipWithError("simulator did not start");
        return;
    }
    // The registry knows the thousand devices, so every junk payload costs a full key search.
    DiscoverRun(1000);
    CControl::GetInstance()->KeySearch().Reset();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread flood;
    const bool oneSource = state.range(0) == 2;
    if (state.range(0) != 0) flood = std::thread([&] { Flood(stop, FLOOD_PER_SECOND, oneSource, sent); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Report(state, 1000);
    stop = true;
    if (flood.joinable()) flood.join();
    const KEY_SEARCH_STATS_T search = CControl::GetInstance()->KeySearch().Stats();
    state.counters["flood_sent"] = static_cast<double>(sent.load());
    state.counters["searches"] = static_cast<double>(search.searches);
    state.counters["skipped_over_budget"] = static_cast<double>(search.skippedOverBudget);
}

}  // namespace

BENCHMARK(BM_DiscoverTenThousand)
    ->ArgName("jitter_ms")
    ->Arg(0)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
// flood: 0 none, 1 from ever-changing sources, 2 from one host.
BENCHMARK(BM_DiscoverThousandUnderFlood)
    ->ArgName("flood")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string error;
    if (!SetUpLab(error)) {
        fprintf(stderr, "ten_thousand_lab_bench: %s\n", error.c_str());
        TearDownLab();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<DEVICE_ITEM_T> known;
    CControl::GetInstance()->GetDeviceList(known);
    const std::string status = ReadText("/proc/self/status");
    const size_t peak = status.find("VmHWM:");
    const size_t now = status.find("VmRSS:");
    printf("devices known at the end: %zu\n%s%s", known.size(),
           status.substr(peak, status.find('\n', peak) - peak + 1).c_str(),
           status.substr(now, status.find('\n', now) - now + 1).c_str());
    CMacProtoControl::GetInstance()->Stop();
    CControl::GetInstance()->StopThreads();
    TearDownLab();
    return 0;
}
