// Discovery's traffic, counted where the devices are, in scripts/lab labs
// (root only): fennick-devsim answers for 1,000 devices of the kind that
// reads one request form, and its state file counts the requests it read and
// the answers it sent. Measured:
//  - the main window (offscreen, the real controller and transport) open for
//    two minutes, on a lossless wire and on one that drops 20% of the frames
//    each way; beside it the traffic of asking both forms every five seconds
//    and nothing more (two requests and one answer per device a round), and
//    how long the window took to list every device;
//  - `fennickctl discover --seconds 3`: answers per device on a lossless
//    wire, and how many of the devices each of 9 runs listed at 20% loss.
// Goals: the window at most 1.1x that traffic lossless and 3x at 20% loss,
// every device listed within two rounds (10 s); discover at most 2 answers
// per device lossless, and every device listed in every lossy run.
//   gui_discovery_traffic_lab_bench [--window-seconds S] [--runs N]
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "bench/bench_lab.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/windows/main/main_wnd.h"

namespace {

using Json = nlohmann::json;

constexpr int DEVICES = 1000;
constexpr int ROUND_SECONDS = 5;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window child: runs the main window for `seconds` and prints when its
// list first held every device (ms after it opened, -1: never) and how many
// it listed at the end.
int RunWindow(int argc, char* argv[], int seconds) {
    QApplication app(argc, argv);
    MAIN_WND_SERVICES_T services = DefaultMainWndServices();
    services.markInstance = [](QWidget*) {};
    CMainWnd window(services);
    qint64 allListedMs = -1;
    int listed = 0;
    SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
        if (&shown != &window) return 2;  // no other dialog is expected
        QElapsedTimer open;
        open.start();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            listed = window.GetDeviceList() ? window.GetDeviceList()->GetCount() : -1;
            if (allListedMs < 0 && listed >= DEVICES) allListedMs = open.elapsed();
        });
        probe.start(100);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        return 0;
    });
    window.Run();
    SetModalAnswerHook(nullptr);
    std::printf("FIGURES %lld %d\n", static_cast<long long>(allListedMs), listed);
    return 0;
}

struct LAB_T {
    std::string script, name, dir, bin;
};

// Starts the simulator on the device side; its pid (0 when it did not start).
long StartSimulator(const LAB_T& lab) {
    const std::string state = lab.dir + "/state.json";
    std::remove(state.c_str());
    std::remove((lab.dir + "/sim.pid").c_str());
    const std::string command = lab.script + " exec " + lab.name + " dev sh -c '" + lab.bin +
                                "/fennick-devsim -i dev0 -n " + std::to_string(DEVICES) +
                                " --subnet 198.18.0.0/16 --random-iv-share 0 --seed 3 --state-file " + state + " >" +
                                lab.dir + "/sim.log 2>&1 & echo $! >" + lab.dir + "/sim.pid'";
    if (system(command.c_str()) != 0) return 0;
    for (int i = 0; i < 600; ++i) {
        if (ReadText(lab.dir + "/sim.log").find("answering for") != std::string::npos) {
            return std::atol(ReadText(lab.dir + "/sim.pid").c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

struct TRAFFIC_T {
    uint64_t requests = 0;  // frames the simulator read
    uint64_t answers = 0;   // discovery answers it sent
};

// Stops the simulator (it writes its final state) and reads its counts.
TRAFFIC_T StopSimulator(const LAB_T& lab, long pid) {
    TRAFFIC_T traffic;
    if (pid <= 0) return traffic;
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < 400 && kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Json state = Json::parse(ReadText(lab.dir + "/state.json"), nullptr, false);
    if (state.is_discarded()) return traffic;
    traffic.requests = state["stats"]["frames"].get<uint64_t>();
    for (const Json& device : state["devices"]) {
        traffic.answers += device["counters"]["discoveriesAnswered"].get<uint64_t>();
    }
    return traffic;
}

bool Up(LAB_T& lab, const std::string& script, int loss) {
    lab.script = script;
    lab.name = "btraffic" + std::to_string(getpid()) + "l" + std::to_string(loss);
    lab.dir = "/tmp/" + lab.name;
    lab.bin = WideToUtf8String(GetModulePath());
    return LabUp(script, lab.name, loss) && system(("mkdir -p " + lab.dir).c_str()) == 0;
}

void Down(const LAB_T& lab) {
    LabDown(lab.script, lab.name);
    if (system(("rm -rf " + lab.dir).c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", lab.dir.c_str());
}

// The window open `seconds` on a wire that loses `loss` percent each way.
bool WindowRun(const std::string& script, int loss, int seconds) {
    LAB_T lab;
    if (!Up(lab, script, loss)) {
        std::fprintf(stderr, "lab up failed\n");
        return false;
    }
    const long sim = StartSimulator(lab);
    const std::string out = lab.dir + "/window.out";
    const std::string window = lab.script + " exec " + lab.name + " tool sh -c 'QT_QPA_PLATFORM=offscreen " + lab.bin +
                               "/gui_discovery_traffic_lab_bench --window " + std::to_string(seconds) + " >" + out +
                               " 2>&1'";
    const bool ran = sim > 0 && system(window.c_str()) == 0;
    const TRAFFIC_T traffic = StopSimulator(lab, sim);
    long long allListedMs = -1;
    int listed = 0;
    const std::string text = ReadText(out);
    const size_t at = text.find("FIGURES ");
    const bool figures =
        at != std::string::npos && std::sscanf(text.c_str() + at + 8, "%lld %d", &allListedMs, &listed) == 2;
    Down(lab);
    if (!ran || !figures || traffic.requests == 0) {
        std::printf("window at %d%% loss: no figures (%s)\n", loss, text.c_str());
        return false;
    }
    const double rounds = static_cast<double>(seconds) / ROUND_SECONDS;
    const double plainRequests = 2 * rounds;
    const double plainAnswers = DEVICES * rounds;
    const double ratio = (static_cast<double>(traffic.requests + traffic.answers)) / (plainRequests + plainAnswers);
    const double goal = loss == 0 ? 1.1 : 3.0;
    std::printf(
        "window %d s at %d%% loss: %llu requests read (%.2fx two a round), %llu answers sent (%.2f per device a "
        "round, %.2fx one); all together %.2fx (goal <= %.1fx); every device listed after %.1f s (goal <= %d s), "
        "%d listed at the end\n",
        seconds, loss, static_cast<unsigned long long>(traffic.requests),
        static_cast<double>(traffic.requests) / plainRequests, static_cast<unsigned long long>(traffic.answers),
        static_cast<double>(traffic.answers) / DEVICES / rounds, static_cast<double>(traffic.answers) / plainAnswers,
        ratio, goal, static_cast<double>(allListedMs) / 1000.0, 2 * ROUND_SECONDS, listed);
    return ratio <= goal && allListedMs >= 0 && allListedMs <= 2 * ROUND_SECONDS * 1000 && listed == DEVICES;
}

// `runs` runs of `fennickctl discover --seconds 3 --json` at `loss` percent.
bool DiscoverRuns(const std::string& script, int loss, int runs) {
    LAB_T lab;
    if (!Up(lab, script, loss)) {
        std::fprintf(stderr, "lab up failed\n");
        return false;
    }
    std::vector<size_t> listed;
    std::vector<double> answersPerDevice;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        const long sim = StartSimulator(lab);
        const std::string out = lab.dir + "/discover.json";
        const std::string discover = lab.script + " exec " + lab.name + " tool sh -c '" + lab.bin +
                                     "/fennickctl discover --seconds 3 --json >" + out + " 2>/dev/null'";
        const bool ran = sim > 0 && system(discover.c_str()) == 0;
        const TRAFFIC_T traffic = StopSimulator(lab, sim);
        const Json json = Json::parse(ReadText(out), nullptr, false);
        size_t count = 0;
        if (!json.is_discarded()) count = json.is_array() ? json.size() : json.value("devices", Json::array()).size();
        listed.push_back(ran ? count : 0);
        answersPerDevice.push_back(static_cast<double>(traffic.answers) / DEVICES);
    }
    Down(lab);
    std::sort(answersPerDevice.begin(), answersPerDevice.end());
    const size_t whole = static_cast<size_t>(std::count(listed.begin(), listed.end(), static_cast<size_t>(DEVICES)));
    std::printf("discover --seconds 3 at %d%% loss: %zu of %d runs listed all %d devices (listed:", loss, whole, runs,
                DEVICES);
    for (size_t count : listed) std::printf(" %zu", count);
    std::printf("); answers per device: median %.2f, most %.2f%s\n", answersPerDevice[answersPerDevice.size() / 2],
                answersPerDevice.back(), loss == 0 ? " (goal <= 2)" : "");
    ok = whole == listed.size();
    if (loss == 0) ok = ok && answersPerDevice.back() <= 2.0;
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argc, argv, std::atoi(argv[2]));
    int seconds = 120;
    int runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--window-seconds") == 0) seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    const std::string script = FindLabScript();
    if (geteuid() != 0 || script.empty()) {
        std::fprintf(stderr, "needs root and scripts/lab\n");
        return 1;
    }
    bool ok = WindowRun(script, 0, seconds);
    ok = WindowRun(script, 20, seconds) && ok;
    ok = DiscoverRuns(script, 0, 3) && ok;
    ok = DiscoverRuns(script, 20, runs) && ok;
    return ok ? 0 : 1;
}
