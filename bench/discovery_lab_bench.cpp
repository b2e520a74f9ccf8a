// Discovery of 1,000 simulated devices in a scripts/lab lab (root only): the
// time from one discovery request until every device is in the registry, and
// how many answers never arrived. fennick-devsim answers on the device side;
// this process is the tool on the tool side. A thousand devices need more
// addresses than the three documentation /24s hold, so their addresses come
// from the range reserved for benchmarking (198.18.0.0/15); like every lab
// frame they never leave the lab's two namespaces.
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_lab.h"

#include "controller/core/control.h"
#include "shell/comm_control.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr int DEVICES = 1000;
constexpr auto WAIT_LIMIT = std::chrono::seconds(5);

std::string g_lab;
std::string g_script;

void TearDownLab() { LabDown(g_script, g_lab); }

// Lab up, the simulator answering on the device side, this thread on the tool side.
bool SetUpLab(std::string& error) {
    g_script = FindLabScript();
    if (geteuid() != 0 || g_script.empty()) {
        error = "needs root and scripts/lab";
        return false;
    }
    g_lab = "bdisc" + std::to_string(getpid());
    if (!LabUp(g_script, g_lab)) {
        error = "lab up failed";
        return false;
    }
    const std::string bin = WideToUtf8String(GetModulePath());
    const std::string log = "/tmp/" + g_lab + "-devsim.log";
    const std::string start =
        g_script + " exec " + g_lab + " dev sh -c '" + bin + "/fennick-devsim -i dev0 -n " + std::to_string(DEVICES) +
        " --seed 3 --random-iv-share 0.5 --wlan-share 0.2 --subnet 198.18.0.0/22 --foreign-share 0"
        " --state-file \"\" >" +
        log + " 2>&1 &'";
    if (system(start.c_str()) != 0) {
        error = "simulator did not start";
        return false;
    }
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("answering for") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

void BM_DiscoverThousandDevices(benchmark::State& state) {
    CControl* control = CControl::GetInstance();
    std::vector<DEVICE_ITEM_T> devices;
    double lost = 0;
    double slowest = 0;
    for (auto _ : state) {
        control->ClearDevices();
        // One request in the zero-IV form, which every device reads; no repeat,
        // so a lost answer stays lost.
        const auto start = std::chrono::steady_clock::now();
        control->MulticastDiscoveryMsg();
        auto elapsed = std::chrono::steady_clock::duration::zero();
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            control->GetDeviceList(devices);
            elapsed = std::chrono::steady_clock::now() - start;
        } while (devices.size() < DEVICES && elapsed < WAIT_LIMIT);
        const double seconds = std::chrono::duration<double>(elapsed).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        lost += DEVICES - static_cast<double>(devices.size());
        control->MulticastDiscoveryMsg();  // the random-IV form: keeps the two forms alternating per run
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    state.counters["lost_answers"] = lost;
    state.counters["slowest_s"] = slowest;
}

}  // namespace

BENCHMARK(BM_DiscoverThousandDevices)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string error;
    if (!SetUpLab(error)) {
        fprintf(stderr, "discovery_lab_bench: %s\n", error.c_str());
        TearDownLab();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CMacProtoControl::GetInstance()->Stop();
    CControl::GetInstance()->StopThreads();
    TearDownLab();
    return 0;
}
