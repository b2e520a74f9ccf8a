// The Ansible collection against three sites of 100 simulated devices each
// (scripts/sites-lab: every site machine a network namespace with its own
// SSH server, fennickctl and fennick-devsim; root only):
//  - BM_SingleSiteApply: `fennickctl apply PLAN --yes --json` run on each
//    site machine by itself, one site after the other, as the collection's
//    plan module runs it; the time of an iteration is the slowest site's;
//  - BM_ThreeSitesOnePlay: one play (strategy free) whose one task is
//    fennick.site.plan, run by ansible-playbook in the office against the
//    three sites at once; the time is the whole ansible-playbook run.
// Every operation moves every device: the plans alternate between two address
// ranges (198.51.100.0/24 and 192.0.2.110-209), so no device ever holds what
// it is asked already. An operation counts only when every device reports
// success. A table of medians follows, with the play's median over the
// slowest single site's median (the goal: at most 1.5).
//   --runs=N   iterations of each (default 5)
//   FENNICK_BIN_DIR=DIR   the programs of another build (default: beside this one)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "tests/ansible/sites_lab.h"

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int SITES = 3;
constexpr int DEVICES = 100;

int g_runs = 5;
std::string g_bin;  // fennickctl and fennick-devsim
CSitesLab* g_lab = nullptr;
CAnsibleHome* g_home = nullptr;
int g_plan = 0;                             // 0: plan A next, 1: plan B next
std::vector<double> g_single;               // slowest site per iteration, seconds
std::map<int, std::vector<double>> g_site;  // per site, seconds
std::vector<double> g_play;
int g_failedOps = 0;

std::string PlanName(int which) { return which == 0 ? "A" : "B"; }

// Device i of every site: plan A 198.51.100.(10 + i), plan B 192.0.2.(110 + i).
void WritePlans() {
    const std::filesystem::path plans = g_lab->Inventory() / "plans";
    std::filesystem::create_directories(plans);
    for (int site = 1; site <= SITES; ++site) {
        std::string a = "MAC,IP,MASK,GATEWAY,DNS1\n", b = a;
        int i = 0;
        const Json state = g_lab->State(site);
        for (const Json& device : state["devices"]) {
            const std::string mac = device["mac"];
            a += mac + ",198.51.100." + std::to_string(10 + i) + ",255.255.255.0,198.51.100.1,198.51.100.1\n";
            b += mac + ",192.0.2." + std::to_string(110 + i) + ",255.255.255.0,192.0.2.1,192.0.2.1\n";
            ++i;
        }
        WriteText(plans / ("A-site" + std::to_string(site) + ".csv"), a);
        WriteText(plans / ("B-site" + std::to_string(site) + ".csv"), b);
    }
    WriteText(g_lab->Dir() / "plan.yml",
              "- name: Apply each site's plan\n"
              "  hosts: sites\n"
              "  gather_facts: false\n"
              "  strategy: free\n"
              "  tasks:\n"
              "    - name: The plan\n"
              "      fennick.site.plan:\n"
              "        src: \"{{ inventory_dir }}/plans/{{ bench_plan }}-{{ inventory_hostname }}.csv\"\n"
              "        fennickctl: \"{{ fennick_fennickctl }}\"\n"
              "        interface: \"{{ fennick_interface }}\"\n");
}

// fennickctl apply on site `site`'s machine, with the environment its SSH server gives a session.
bool ApplyOnSite(int site, const std::string& plan, double& seconds) {
    const std::string dir = (g_lab->Dir() / ("s" + std::to_string(site))).string();
    const std::string& bin = g_bin;
    const auto start = Clock::now();
    const ShellRun run =
        RunShell("ip netns exec " + g_lab->Value("SITE" + std::to_string(site) + "_TOOL_NS") + " env HOME=" + dir +
                 "/home XDG_DATA_HOME=" + dir + "/data XDG_CONFIG_HOME=" + dir + "/config XDG_RUNTIME_DIR=" + dir +
                 "/run " + bin + "/fennickctl apply " +
                 ShellWord((g_lab->Inventory() / "plans" / (plan + "-site" + std::to_string(site) + ".csv")).string()) +
                 " --interface tool0 --yes --json 2>/dev/null");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (run.code != 0) return false;
    const Json report = Json::parse(run.out, nullptr, false);
    if (report.is_discarded() || !report.contains("devices") || report["devices"].size() != DEVICES) return false;
    for (const Json& device : report["devices"]) {
        if (device.value("result", "") != "success") return false;
    }
    return true;
}

void BM_SingleSiteApply(benchmark::State& state) {
    for (auto _ : state) {
        const std::string plan = PlanName(g_plan);
        g_plan = 1 - g_plan;
        double slowest = 0;
        for (int site = 1; site <= SITES; ++site) {
            double seconds = 0;
            if (!ApplyOnSite(site, plan, seconds)) ++g_failedOps;
            g_site[site].push_back(seconds);
            slowest = std::max(slowest, seconds);
        }
        g_single.push_back(slowest);
        state.SetIterationTime(slowest);
    }
}

void BM_ThreeSitesOnePlay(benchmark::State& state) {
    for (auto _ : state) {
        const std::string plan = PlanName(g_plan);
        g_plan = 1 - g_plan;
        const auto start = Clock::now();
        const ShellRun run = g_lab->Playbook(*g_home, (g_lab->Dir() / "plan.yml").string(), "-e bench_plan=" + plan);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto recap = ParseRecap(run.out);
        bool whole = run.code == 0 && recap.size() == SITES;
        for (const auto& [host, counts] : recap) whole = whole && counts.changed == 1 && counts.failed == 0;
        if (!whole) {
            ++g_failedOps;
            fprintf(stderr, "%s\n", run.out.c_str());
        }
        g_play.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void PrintTable() {
    printf("\n%d sites of %d devices, %d runs each (medians)\n", SITES, DEVICES, g_runs);
    for (int site = 1; site <= SITES; ++site) {
        printf("  fennickctl apply, site %d alone       %6.2f s\n", site, Median(g_site[site]));
    }
    const double single = Median(g_single);
    const double play = Median(g_play);
    printf("  slowest single site per run          %6.2f s\n", single);
    printf("  one play, three sites in parallel    %6.2f s\n", play);
    printf("  play / slowest single site           %6.2f (goal: at most 1.50)\n", single > 0 ? play / single : 0);
    printf("  operations not wholly successful     %d\n", g_failedOps);
}

bool ParseOwnOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0) {
            g_runs = std::atoi(arg.c_str() + 7);
            if (g_runs < 1 || g_runs > 100) return false;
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
        fprintf(stderr, "ansible_sites_lab_bench: --runs=N (1-100)\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    const std::string why = WhyNoSitesLab();
    if (!why.empty()) {
        fprintf(stderr, "ansible_sites_lab_bench: %s\n", why.c_str());
        return 1;
    }
    const char* bin = getenv("FENNICK_BIN_DIR");
    g_bin = bin != nullptr ? bin : WideToUtf8String(GetModulePath());
    CSitesLab lab;
    CAnsibleHome home("bench");
    std::string failed;
    if (!lab.Up("ansb", SITES, DEVICES, g_bin, failed)) {
        fprintf(stderr, "ansible_sites_lab_bench: the sites lab did not come up: %s\n", failed.c_str());
        return 1;
    }
    g_lab = &lab;
    g_home = &home;
    WritePlans();
    benchmark::RegisterBenchmark("BM_SingleSiteApply", BM_SingleSiteApply)
        ->UseManualTime()
        ->Iterations(g_runs)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_ThreeSitesOnePlay", BM_ThreeSitesOnePlay)
        ->UseManualTime()
        ->Iterations(g_runs)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
