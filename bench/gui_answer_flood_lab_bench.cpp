// Memory under a flood of made-up devices, in a scripts/lab lab (root only):
// fennick-flood sends valid-looking discovery answers from ever-changing
// devices (20,000 a second for 60 s) while fennick-devsim answers for 20 real
// ones, first to `fennickctl discover --seconds 60`, then to the main window
// (offscreen, the real controller and transport). For each: the peak and the
// final resident memory, how many devices were listed and refused; for the
// window also the longest stall of its event loop (its responsiveness) and
// its memory after the refresh button emptied the list.
// Goals: fennickctl under 128 MB, the window under 300 MB.
//   gui_answer_flood_lab_bench [--rate N] [--seconds S]
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_lab.h"
#include "controller/core/control.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A field of /proc/PID/status in KiB, -1 once the process is gone.
long StatusKib(long pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

double OwnResidentMb() { return static_cast<double>(StatusKib(getpid(), "VmRSS:")) / 1024.0; }

// The window child: runs the main window for `seconds`, then empties the
// list with the refresh button, and prints its figures on one line.
int RunWindow(int argc, char* argv[], int seconds) {
    QApplication app(argc, argv);
    MAIN_WND_SERVICES_T services = DefaultMainWndServices();
    services.markInstance = [](QWidget*) {};
    CMainWnd window(services);
    double peakMb = 0, floodEndMb = 0, clearedMb = 0;
    qint64 longestStallMs = 0;
    int listed = 0;
    SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
        if (&shown != &window) return 2;  // no other dialog is expected
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.restart() - 100);
            peakMb = std::max(peakMb, OwnResidentMb());
        });
        probe.start(100);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        floodEndMb = OwnResidentMb();
        listed = window.GetDeviceList() != nullptr ? window.GetDeviceList()->GetCount() : -1;
        if (auto* refresh = window.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("btn_refresh"))) {
            refresh->click();
        }
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        clearedMb = OwnResidentMb();
        return 0;
    });
    window.Run();
    SetModalAnswerHook(nullptr);
    std::printf("FIGURES %d %llu %.1f %.1f %.1f %lld\n", listed,
                static_cast<unsigned long long>(CControl::GetInstance()->RefusedDeviceCount()), peakMb, floodEndMb,
                clearedMb, static_cast<long long>(longestStallMs));
    return 0;
}

struct RUN_T {
    long peakKib = 0;
    std::string out;
    std::string floodLog;
};

// Starts the flood and `command` on the tool side, samples the command's
// memory until it ends, and returns what it printed.
RUN_T RunUnderFlood(const std::string& script, const std::string& lab, const std::string& dir, const std::string& bin,
                    const std::string& command, double rate, int seconds) {
    RUN_T run;
    const std::string floodLog = dir + "/flood.log";
    const std::string out = dir + "/out";
    const std::string pidFile = dir + "/pid";
    std::remove(pidFile.c_str());
    const std::string flood = script + " exec " + lab + " dev sh -c '" + bin + "/fennick-flood -i dev0 --mode answers" +
                              " --rate " + std::to_string(static_cast<long>(rate)) + " --seconds " +
                              std::to_string(seconds) + " --source-subnet 198.51.100.0 >" + floodLog + " 2>&1 &'";
    const std::string subject =
        script + " exec " + lab + " tool sh -c '" + command + " >" + out + " 2>&1 & echo $! >" + pidFile + "'";
    if (system(flood.c_str()) != 0 || system(subject.c_str()) != 0) return run;
    long pid = 0;
    for (int i = 0; i < 100 && pid == 0; ++i) {
        pid = std::atol(ReadText(pidFile).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (pid > 0) {
        const long hwm = StatusKib(pid, "VmHWM:");
        if (hwm < 0) break;
        run.peakKib = std::max(run.peakKib, hwm);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int i = 0; i < 200 && ReadText(floodLog).find("frames sent") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.out = ReadText(out);
    run.floodLog = ReadText(floodLog);
    return run;
}

std::string FloodSummary(const std::string& log) {
    const size_t at = log.rfind("fennick-flood: ");
    if (at == std::string::npos) return "flood: no summary";
    std::string line = log.substr(at);
    return line.substr(0, line.find('\n'));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argc, argv, std::atoi(argv[2]));
    double rate = 20000;
    int seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    }
    const std::string script = FindLabScript();
    if (geteuid() != 0 || script.empty()) {
        std::fprintf(stderr, "needs root and scripts/lab\n");
        return 1;
    }
    const std::string lab = "bflood" + std::to_string(getpid());
    if (!LabUp(script, lab)) {
        std::fprintf(stderr, "lab up failed\n");
        return 1;
    }
    const std::string dir = "/tmp/" + lab;
    std::string mkdir = "mkdir -p " + dir;
    int status = system(mkdir.c_str());
    const std::string bin = WideToUtf8String(GetModulePath());
    const std::string sim = script + " exec " + lab + " dev sh -c '" + bin +
                            "/fennick-devsim -i dev0 -n 20 --seed 7 --state-file \"\" >" + dir + "/sim.log 2>&1 &'";
    status = status == 0 ? system(sim.c_str()) : status;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    bool ok = status == 0;

    std::printf("flood of made-up devices: %.0f answers a second for %d s, 20 real devices\n", rate, seconds);
    // The JSON goes to out, the warnings with it: the sampled process is fennickctl itself.
    const RUN_T cli = RunUnderFlood(
        script, lab, dir, bin, bin + "/fennickctl discover --json --seconds " + std::to_string(seconds), rate, seconds);
    std::printf("fennickctl: peak %.1f MB (goal < 128 MB); %s\n", static_cast<double>(cli.peakKib) / 1024.0,
                FloodSummary(cli.floodLog).c_str());
    // The warnings that count (the made-up devices share addresses too, one long line per address).
    std::istringstream lines(cli.out);
    size_t shared = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("share the IP address") != std::string::npos) {
            ++shared;
        } else if (line.rfind("fennickctl: warning", 0) == 0 || line.find("\"refused_full\"") != std::string::npos ||
                   line.find("\"total\"") != std::string::npos) {
            std::printf("  %s\n", line.c_str());
        }
    }
    std::printf("  (%zu warnings of shared addresses)\n", shared);
    ok = ok && cli.peakKib > 0 && cli.peakKib < 128 * 1024;

    const RUN_T gui = RunUnderFlood(
        script, lab, dir, bin,
        "QT_QPA_PLATFORM=offscreen " + bin + "/gui_answer_flood_lab_bench --window " + std::to_string(seconds + 10),
        rate, seconds);
    int listed = 0, stall = 0;
    unsigned long long refused = 0;
    double peakMb = 0, endMb = 0, clearedMb = 0;
    const size_t at = gui.out.find("FIGURES ");
    const bool figures =
        at != std::string::npos && std::sscanf(gui.out.c_str() + at + 8, "%d %llu %lf %lf %lf %d", &listed, &refused,
                                               &peakMb, &endMb, &clearedMb, &stall) == 6;
    std::printf(
        "window: peak %.1f MB (sampled by the parent: %.1f MB; goal < 300 MB), %.1f MB when the flood "
        "ended, %.1f MB after the refresh emptied the list; %d listed, %llu answers refused; longest "
        "event-loop stall %d ms; %s\n",
        peakMb, static_cast<double>(gui.peakKib) / 1024.0, endMb, clearedMb, listed, refused, stall,
        FloodSummary(gui.floodLog).c_str());
    if (!figures) std::printf("window output: %s\n", gui.out.c_str());
    ok = ok && figures && gui.peakKib < 300 * 1024;

    LabDown(script, lab);
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return ok ? 0 : 1;
}
