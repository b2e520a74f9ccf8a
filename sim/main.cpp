#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "sim/sim_capture.h"
#include "sim/sim_engine.h"
#include "sim/sim_log.h"
#include "sim/sim_population.h"
#include "sim/sim_runner.h"
#include "sim/sim_state_file.h"

namespace {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool ParseSubnets(const std::vector<std::string>& texts, std::vector<devsim::Subnet>& subnets, std::string& error) {
    for (const auto& text : texts) {
        devsim::Subnet subnet;
        if (!devsim::ParseSubnet(text, subnet)) {
            error = "not a subnet: " + text + " (expected for example 192.0.2.0/24)";
            return false;
        }
        subnets.push_back(subnet);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    devsim::PopulationOptions population;
    std::string interfaceName;
    // No state file unless asked for: a simulator started by hand leaves nothing in the current folder.
    std::string statePath;
    std::string controlPath;
    std::string cataloguePath = ProgramFolder() + "/config/ModelName.ini";
    std::vector<std::string> subnetTexts;
    std::vector<std::string> foreignTexts;
    int replyDelayMs = 0;
    int replyJitterMs = 0;
    double rebootSeconds = 3.0;
    double lossIn = 0;
    double lossOut = 0;
    bool verbose = false;
    bool quiet = false;
    bool dryRun = false;

    CLI::App app{"fennick-devsim: answers for many simulated intercom devices on one interface"};
    app.add_option("-i,--interface", interfaceName, "Interface to capture and answer on");
    app.add_option("-n,--count", population.count, "Number of devices")->capture_default_str();
    app.add_option("--seed", population.seed, "Seed; the same seed and options give the same devices")
        ->capture_default_str();
    app.add_option("--wlan-share", population.wlanShare, "Share of devices on their wireless interface")
        ->capture_default_str();
    app.add_option("--random-iv-share", population.randomIvShare, "Share of devices using the random-IV form")
        ->capture_default_str();
    app.add_option("--no-model-share", population.noModelShare, "Share of devices that send no Model")
        ->capture_default_str();
    app.add_option("--to-device-ack-share", population.toDeviceAckShare,
                   "Share of devices acknowledging updates with id 11 (the others use 257)")
        ->capture_default_str();
    app.add_option("--dhcp-share", population.dhcpShare, "Share of devices starting in DHCP mode")
        ->capture_default_str();
    app.add_option("--foreign-share", population.foreignShare, "Share of devices placed in the foreign subnets")
        ->capture_default_str();
    app.add_option("--silent", population.silentCount, "Number of devices that answer discovery but nothing else")
        ->capture_default_str();
    app.add_option("--silent-list", population.silentList, "Devices (index or MAC) that answer discovery only")
        ->delimiter(',');
    app.add_option("--reply-delay-ms", replyDelayMs, "Delay before every answer")->capture_default_str();
    app.add_option("--reply-jitter-ms", replyJitterMs,
                   "Spread each discovery answer over a further random delay of up to this long")
        ->capture_default_str();
    app.add_option("--loss-in", lossIn,
                   "Percent of the frames received that are lost (decided from --seed, the same on every run)")
        ->capture_default_str();
    app.add_option("--loss-out", lossOut,
                   "Percent of the answers that are lost instead of sent (decided from --seed, the same on every run)")
        ->capture_default_str();
    app.add_option("--reboot-seconds", rebootSeconds, "How long a reboot keeps a device silent")->capture_default_str();
    app.add_option("--subnet", subnetTexts, "Subnet(s) for device addresses (default 192.0.2.0/24)")->delimiter(',');
    app.add_option("--foreign-subnet", foreignTexts,
                   "Subnet(s) outside the tool's own for --foreign-share (default 198.51.100.0/24)")
        ->delimiter(',');
    app.add_option("--control-file", controlPath,
                   "On SIGHUP, apply this file's commands, one a line: move DEVICE IP, unplug DEVICE, plug DEVICE "
                   "(DEVICE: index or MAC)");
    app.add_option("--state-file", statePath,
                   "JSON file with every device's state (default none; with --dry-run, standard output)");
    app.add_option("--user", population.user, "User name every device accepts")->capture_default_str();
    app.add_option("--password", population.password, "Password every device accepts")->capture_default_str();
    app.add_option("--catalogue", cataloguePath, "Model catalogue whose codes the devices without Model use")
        ->capture_default_str();
    app.add_option("--fw-codes", population.fwCodes,
                   "Firmware codes for devices without Model (instead of the catalogue)")
        ->delimiter(',');
    app.add_flag("--dry-run", dryRun, "Make the devices, write the state file and stop");
    app.add_flag("-v,--verbose", verbose, "Log every request and answer");
    app.add_flag("-q,--quiet", quiet, "Log errors only");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    SetSimVerbosity(quiet ? 0 : verbose ? 2 : 1);

    std::string error;
    if (subnetTexts.empty()) subnetTexts = {"192.0.2.0/24"};
    if (foreignTexts.empty()) foreignTexts = {"198.51.100.0/24"};
    if (!ParseSubnets(subnetTexts, population.subnets, error) ||
        !ParseSubnets(foreignTexts, population.foreignSubnets, error)) {
        std::fprintf(stderr, "fennick-devsim: %s\n", error.c_str());
        return 2;
    }
    if (replyDelayMs < 0 || replyJitterMs < 0 || replyJitterMs > 60000 ||
        !(rebootSeconds >= 0 && rebootSeconds <= 3600)) {
        std::fprintf(
            stderr,
            "fennick-devsim: the delays must not be negative (jitter at most 60000 ms, reboot at most 3600 s)\n");
        return 2;
    }
    if (!(lossIn >= 0 && lossIn <= 100) || !(lossOut >= 0 && lossOut <= 100)) {
        std::fprintf(stderr, "fennick-devsim: --loss-in and --loss-out are percentages from 0 to 100\n");
        return 2;
    }
    if (interfaceName.empty() && !dryRun) {
        std::fprintf(stderr, "fennick-devsim: --interface is required\n");
        return 2;
    }
    if (population.fwCodes.empty()) {
        population.fwCodes = devsim::ReadCatalogueCodes(cataloguePath);
        if (population.fwCodes.empty())
            SimLog(1, "no model codes in %s; devices without Model use %s", cataloguePath.c_str(), "110, 120 and 130");
    }

    std::vector<devsim::Device> devices;
    if (!devsim::BuildPopulation(population, devices, error)) {
        std::fprintf(stderr, "fennick-devsim: %s\n", error.c_str());
        return 2;
    }
    devsim::EngineOptions engineOptions;
    engineOptions.replyDelay = std::chrono::milliseconds(replyDelayMs);
    engineOptions.replyJitter = std::chrono::milliseconds(replyJitterMs);
    engineOptions.jitterSeed = static_cast<uint32_t>(population.seed);
    engineOptions.rebootTime = std::chrono::milliseconds(static_cast<int64_t>(rebootSeconds * 1000));
    engineOptions.lossInPercent = lossIn;
    engineOptions.lossOutPercent = lossOut;
    engineOptions.lossSeed = population.seed;
    devsim::CSimEngine engine(std::move(devices), engineOptions);
    devsim::RunStats stats;

    if (dryRun) {
        const std::string state = devsim::StateJson(engine.Devices(), engine.Stats(), stats, interfaceName);
        if (statePath.empty()) {
            const bool written = std::fwrite(state.data(), 1, state.size(), stdout) == state.size();
            if (std::fflush(stdout) != 0 || !written) {
                std::perror("fennick-devsim: standard output");
                return 1;
            }
            return 0;
        }
        if (!devsim::WriteFileAtomically(statePath, state, error)) {
            std::fprintf(stderr, "fennick-devsim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    // Signals arrive through a descriptor the loop waits on, so stopping is
    // an ordinary event rather than an interruption.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("fennick-devsim: signalfd");
        return 1;
    }

    // SIGHUP applies the control file's commands (tests change the site under a running tool).
    int controlFd = -1;
    if (!controlPath.empty()) {
        sigset_t controlSignals;
        sigemptyset(&controlSignals);
        sigaddset(&controlSignals, SIGHUP);
        sigprocmask(SIG_BLOCK, &controlSignals, nullptr);
        controlFd = signalfd(-1, &controlSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (controlFd < 0) {
            std::perror("fennick-devsim: signalfd");
            return 1;
        }
    }
    devsim::RunnerConfig runner{interfaceName, statePath, controlFd, [&] {
                                    std::ifstream file(controlPath);
                                    if (!file) SimLog(0, "cannot read the control file %s", controlPath.c_str());
                                    for (std::string line; std::getline(file, line);) {
                                        if (line.empty() || line[0] == '#') continue;
                                        const std::string why = engine.Control(line);
                                        if (why.empty()) {
                                            SimLog(1, "control: %s", line.c_str());
                                        } else {
                                            SimLog(0, "control: %s: %s", line.c_str(), why.c_str());
                                        }
                                    }
                                }};

    devsim::CSimCapture capture;
    if (!capture.Open(interfaceName, error)) {
        std::fprintf(stderr, "fennick-devsim: %s\n", error.c_str());
        return 1;
    }
    const int result = devsim::RunSimulator(engine, capture, runner, stopFd, stats);
    const devsim::EngineStats& totals = engine.Stats();
    SimLog(1,
           "stopped: %llu frames read, %llu dropped by the capture, %llu answers sent, %llu send failures, "
           "%llu frames lost in and %llu answers lost out by the seeded loss",
           static_cast<unsigned long long>(totals.frames), static_cast<unsigned long long>(stats.captureDrops),
           static_cast<unsigned long long>(stats.sent), static_cast<unsigned long long>(stats.injectFailures),
           static_cast<unsigned long long>(totals.lostIn), static_cast<unsigned long long>(totals.lostOut));
    ::close(stopFd);
    if (controlFd >= 0) ::close(controlFd);
    return result;
}
