// fennickctl on a wire that loses frames, in scripts/lab labs (root only):
// 1,000 simulated devices on the device side of a lab whose wire drops 0%,
// 10%, 20% and 50% of the frames each way, and fennickctl run on the tool side
// as a user would run it:
//  - BM_LossStaticIp: `fennickctl static-ip --all --json` (the devices start
//    on DHCP, so a device holds its static address only if the batch set it);
//  - BM_LossApply: `fennickctl apply PLAN --json` with a 1,000-row plan by MAC
//    moving every device from 198.18.0.0/16 to 198.19.0.0/16.
// Each run starts a fresh simulator (the same devices every time) and reads
// its state file after the command ends: `configured` counts the devices that
// hold the settings sent, `untruthful` the reported results that disagree
// with it (Success for a device that does not hold them, Failed for one that
// does; "Not confirmed" claims neither and is counted as `unconfirmed`). The time is from the command's start to its
// last result (its exit, discovery included); the exit code is kept. A table of medians follows the benchmark's own
// lines. Addresses come from 198.18.0.0/15, the range reserved for benchmarking; nothing leaves the labs.
//   --runs=N          runs per operation and loss (default 9)
//   --loss=A,B,...    the losses in percent (default 0,10,20,50)
//   FENNICK_LAB_SCRIPT=/path/to/scripts/lab overrides the lab script's place.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/bench_lab.h"

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"

namespace {

using Json = nlohmann::json;

constexpr int DEVICES = 1000;
constexpr auto COMMAND_LIMIT = std::chrono::minutes(10);

std::string g_script;
std::string g_bin;
std::filesystem::path g_dir;
int g_runs = 9;
std::vector<int> g_losses = {0, 10, 20, 50};

struct RunOutcome {
    size_t configured = 0;
    size_t reported = 0;  // devices with a result in the command's output
    size_t succeeded = 0;
    size_t untruthful = 0;
    size_t unconfirmed = 0;
    double seconds = 0;
    int exitCode = -1;
};

// Outcomes by operation (in the order run) and loss, for the table at the end.
const char* const OPERATIONS[] = {"static-ip --all", "apply (1,000 rows)"};
std::map<std::pair<int, int>, std::vector<RunOutcome>> g_outcomes;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` inside namespace `ns` with its output in files; its pid.
pid_t Spawn(const std::string& ns, const std::vector<std::string>& argv, const std::filesystem::path& out,
            const std::filesystem::path& err) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (!EnterNamespace(ns)) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Waits for `pid` up to `limit` (then kills it); its exit code, -1 when it did not exit by itself.
int WaitFor(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A simulator answering for the devices on the device side of `lab`.
class CSimulator {
public:
    bool Start(const std::string& lab) {
        const std::filesystem::path log = g_dir / "sim.log";
        m_pid =
            Spawn("fnk-" + lab + "-dev",
                  {g_bin + "/fennick-devsim", "-i", "dev0", "-n", std::to_string(DEVICES), "--seed", "3", "--subnet",
                   "198.18.0.0/16", "--foreign-share", "0", "--dhcp-share", "1", "--state-file", StatePath()},
                  g_dir / "sim.out", log);
        for (int i = 0; i < 1000; ++i) {
            if (ReadText(log).find("answering for") != std::string::npos) return true;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fprintf(stderr, "the simulator did not start: %s\n", ReadText(log).c_str());
        return false;
    }
    // Stops it; its state file then holds the final state.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (WaitFor(m_pid, std::chrono::seconds(20)) != 0) fprintf(stderr, "the simulator did not stop cleanly\n");
        m_pid = -1;
    }
    ~CSimulator() { Stop(); }
    std::string StatePath() const { return (g_dir / "state.json").string(); }
    Json State() const { return Json::parse(ReadText(StatePath()), nullptr, false); }

private:
    pid_t m_pid = -1;
};

// Runs fennickctl on the tool side; its output and the run's time and exit code.
std::string Ctl(const std::string& lab, const std::vector<std::string>& args, RunOutcome& outcome) {
    std::vector<std::string> argv = {g_bin + "/fennickctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn("fnk-" + lab + "-tool", argv, g_dir / "ctl.out", g_dir / "ctl.err");
    outcome.exitCode = WaitFor(pid, COMMAND_LIMIT);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ReadText(g_dir / "ctl.out");
}

std::string InterfacePrefix(const Json& device) {
    return device["onWlan"].get<bool>() ? "Config.Network.WLAN." : "Config.Network.LAN.";
}

// Compares each reported result with what the device holds.
void Tally(const Json& rows, const std::map<std::string, bool>& holds, RunOutcome& outcome) {
    for (const auto& [mac, held] : holds) outcome.configured += held;
    if (!rows.is_array()) return;
    for (const Json& row : rows) {
        if (!row.contains("result")) continue;
        ++outcome.reported;
        const bool success = row["result"] == "Success";
        outcome.succeeded += success;
        if (row["result"] == "Not confirmed") {
            ++outcome.unconfirmed;
            continue;
        }
        const auto found = holds.find(row["mac"].get<std::string>());
        const bool held = found != holds.end() && found->second;
        if (success != held) {
            ++outcome.untruthful;
            fprintf(stderr, "untruthful: %s reported %s but %s the settings sent\n",
                    row["mac"].get<std::string>().c_str(), row["result"].get<std::string>().c_str(),
                    held ? "holds" : "does not hold");
        }
    }
}

RunOutcome StaticIpRun(const std::string& lab) {
    RunOutcome outcome;
    CSimulator simulator;
    if (!simulator.Start(lab)) return outcome;
    const Json before = simulator.State();
    const std::string out = Ctl(lab, {"static-ip", "--all", "--json"}, outcome);
    simulator.Stop();
    const Json after = simulator.State();
    if (!before.is_object() || !after.is_object()) return outcome;
    // Configured: static now, at the address it had (every device started on DHCP).
    std::map<std::string, bool> holds;
    for (size_t i = 0; i < after["devices"].size(); ++i) {
        const Json& device = after["devices"][i];
        const std::string prefix = InterfacePrefix(device);
        holds[device["mac"]] = device["config"][prefix + "Type"] == "2" &&
                               device["config"][prefix + "StaticIP"] == before["devices"][i]["ip"];
    }
    Tally(Json::parse(out, nullptr, false), holds, outcome);
    return outcome;
}

std::string PlannedIp(size_t index) {
    return "198.19." + std::to_string(index / 200) + "." + std::to_string(10 + index % 200);
}

RunOutcome ApplyRun(const std::string& lab) {
    RunOutcome outcome;
    CSimulator simulator;
    if (!simulator.Start(lab)) return outcome;
    const Json before = simulator.State();
    if (!before.is_object()) return outcome;
    const std::filesystem::path plan = g_dir / "plan.csv";
    {
        std::ofstream csv(plan, std::ios::binary);
        csv << "MAC,IP,MASK,GATEWAY,DNS1,DNS2\r\n";
        for (size_t i = 0; i < before["devices"].size(); ++i) {
            csv << before["devices"][i]["mac"].get<std::string>() << ',' << PlannedIp(i)
                << ",255.255.0.0,198.19.0.1,198.19.0.53,\r\n";
        }
    }
    const std::string out = Ctl(lab, {"apply", plan.string(), "--json"}, outcome);
    simulator.Stop();
    const Json after = simulator.State();
    if (!after.is_object()) return outcome;
    std::map<std::string, bool> holds;
    for (size_t i = 0; i < after["devices"].size(); ++i) {
        const Json& device = after["devices"][i];
        const std::string prefix = InterfacePrefix(device);
        const Json& config = device["config"];
        holds[device["mac"]] =
            device["ip"] == PlannedIp(i) && config[prefix + "Type"] == "2" &&
            config[prefix + "StaticIP"] == PlannedIp(i) && config[prefix + "SubnetMask"] == "255.255.0.0" &&
            config[prefix + "DefaultGateway"] == "198.19.0.1" && config[prefix + "PrimaryDNS"] == "198.19.0.53";
    }
    const Json report = Json::parse(out, nullptr, false);
    Tally(report.is_object() ? report["devices"] : Json(), holds, outcome);
    return outcome;
}

template <typename T>
T Median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void RunLossy(benchmark::State& state, int operation, RunOutcome (*run)(const std::string&)) {
    const int loss = static_cast<int>(state.range(0));
    const std::string lab = "bloss" + std::to_string(getpid()) + "p" + std::to_string(loss);
    if (!LabUp(g_script, lab, loss)) {
        state.SkipWithError("lab up failed");
        return;
    }
    std::vector<RunOutcome>& outcomes = g_outcomes[{operation, loss}];
    for (auto _ : state) {
        const RunOutcome outcome = run(lab);
        state.SetIterationTime(outcome.seconds);
        outcomes.push_back(outcome);
    }
    LabDown(g_script, lab);
    std::vector<double> configured;
    double untruthful = 0;
    double unconfirmed = 0;
    double failedExits = 0;
    for (const RunOutcome& o : outcomes) {
        configured.push_back(static_cast<double>(o.configured));
        untruthful += static_cast<double>(o.untruthful);
        unconfirmed += static_cast<double>(o.unconfirmed);
        failedExits += o.exitCode != 0;
    }
    state.counters["configured_median"] = Median(configured);
    state.counters["untruthful"] = untruthful;
    state.counters["unconfirmed"] = unconfirmed;
    state.counters["nonzero_exits"] = failedExits;
}

void BM_LossStaticIp(benchmark::State& state) { RunLossy(state, 0, StaticIpRun); }
void BM_LossApply(benchmark::State& state) { RunLossy(state, 1, ApplyRun); }

void PrintTable() {
    printf("\n%-20s %5s %5s  %-30s %-26s %-10s %-11s %s\n", "operation", "loss", "runs", "configured: median (min-max)",
           "seconds: median (min-max)", "untruthful", "unconfirmed", "exit codes");
    for (const auto& [key, outcomes] : g_outcomes) {
        if (outcomes.empty()) continue;
        std::vector<size_t> configured;
        std::vector<double> seconds;
        size_t untruthful = 0;
        size_t unconfirmed = 0;
        std::string codes;
        for (const RunOutcome& o : outcomes) {
            configured.push_back(o.configured);
            seconds.push_back(o.seconds);
            untruthful += o.untruthful;
            unconfirmed += o.unconfirmed;
            codes += (codes.empty() ? "" : ",") + std::to_string(o.exitCode);
        }
        char configuredText[64];
        char secondsText[64];
        snprintf(configuredText, sizeof configuredText, "%zu of %d (%zu-%zu)", Median(configured), DEVICES,
                 *std::min_element(configured.begin(), configured.end()),
                 *std::max_element(configured.begin(), configured.end()));
        snprintf(secondsText, sizeof secondsText, "%.2f (%.2f-%.2f)", Median(seconds),
                 *std::min_element(seconds.begin(), seconds.end()), *std::max_element(seconds.begin(), seconds.end()));
        printf("%-20s %4d%% %5zu  %-30s %-26s %-10zu %-11zu %s\n", OPERATIONS[key.first], key.second, outcomes.size(),
               configuredText, secondsText, untruthful, unconfirmed, codes.c_str());
    }
}

// Takes this benchmark's own options out of argv; false on a bad one.
bool ParseOwnOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0) {
            g_runs = atoi(arg.c_str() + 7);
            if (g_runs < 1 || g_runs > 100) return false;
        } else if (arg.rfind("--loss=", 0) == 0) {
            g_losses.clear();
            std::stringstream list(arg.substr(7));
            std::string item;
            while (std::getline(list, item, ',')) {
                const int loss = atoi(item.c_str());
                if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || loss > 100)
                    return false;
                g_losses.push_back(loss);
            }
            if (g_losses.empty()) return false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseOwnOptions(argc, argv)) {
        fprintf(stderr, "loss_lab_bench: --runs=N (1-100) and --loss=A,B,... (percent, 0-100)\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    g_script = FindLabScript();
    if (geteuid() != 0 || g_script.empty()) {
        fprintf(stderr, "loss_lab_bench: needs root and scripts/lab\n");
        return 1;
    }
    g_bin = WideToUtf8String(GetModulePath());
    g_dir = std::filesystem::temp_directory_path() / ("fennick-loss-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    for (int loss : g_losses) {
        benchmark::RegisterBenchmark("BM_LossStaticIp", BM_LossStaticIp)
            ->ArgName("loss")
            ->Arg(loss)
            ->UseManualTime()
            ->Iterations(g_runs)
            ->Unit(benchmark::kSecond);
    }
    for (int loss : g_losses) {
        benchmark::RegisterBenchmark("BM_LossApply", BM_LossApply)
            ->ArgName("loss")
            ->Arg(loss)
            ->UseManualTime()
            ->Iterations(g_runs)
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    std::filesystem::remove_all(g_dir);
    return 0;
}
