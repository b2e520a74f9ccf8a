/*
 * Runs the simulator program end to end. CLab builds two network namespaces joined by a veth pair,
 * and CToolPort captures and injects UDP frames on the tool's end. The SimLabTest fixture forks
 * the program into the device namespace and waits for its JSON state file. Each lab test sends
 * discovery or configuration requests, decodes the answers with the simtest helpers, and compares
 * them with the devices and counters in that file. The lab tests need root and skip without it;
 * one plain test runs the program by hand from an empty folder.
 */
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pcap/pcap.h>

#include "sim/sim_crypto.h"
#include "sim/sim_frame.h"
#include "sim/sim_header.h"
#include "sim_test_support.h"

using namespace devsim;
using Json = nlohmann::json;

namespace {

// Appends 2>&1 so the error text of a failing step ends up in the returned output. status gets the
// raw pclose wait status, so callers only compare it with zero. When the pipe cannot be opened, an
// empty string comes back and status is left untouched.
std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// Two namespaces joined by a veth pair, removed again on destruction.
class CLab {
public:
    CLab() {
        // The names carry the process id so that two runs on one host do not try to create the
        // same namespaces or links.
        const std::string tag = std::to_string(getpid());
        toolNs = "fsimt" + tag;
        devNs = "fsimd" + tag;
        toolIf = "fsvt" + tag;
        devIf = "fsvd" + tag;
    }
    ~CLab() { Down(); }

    bool Up(std::string& error) {
        const std::vector<std::string> steps = {
            "ip netns add " + toolNs,
            "ip netns add " + devNs,
            "ip link add " + toolIf + " netns " + toolNs + " type veth peer name " + devIf + " netns " + devNs,
            "ip -n " + toolNs + " link set lo up",
            "ip -n " + devNs + " link set lo up",
            "ip -n " + toolNs + " link set " + toolIf + " up",
            "ip -n " + devNs + " link set " + devIf + " up",
            "ip -n " + toolNs + " addr add 192.0.2.1/24 dev " + toolIf,
        };
        // Set before the first step, so a setup that fails halfway is still torn down by Down,
        // which deletes both namespaces whatever got made.
        m_created = true;
        for (const auto& step : steps) {
            int status = 0;
            const std::string out = RunCommand(step, &status);
            if (status != 0) {
                error = step + ": " + out;
                return false;
            }
        }
        return true;
    }

    void Down() {
        if (!m_created) return;
        // Deleting a namespace removes the veth end inside it, and with it the pair.
        RunCommand("ip netns del " + toolNs);
        RunCommand("ip netns del " + devNs);
        m_created = false;
    }

    std::string toolNs, devNs, toolIf, devIf;

private:
    bool m_created = false;
};

// Runs `action` with the calling thread inside a namespace.
bool InNamespace(const std::string& name, const std::function<void()>& action) {
    // The thread's own namespace is opened first so it can be entered again afterwards; setns
    // moves only the calling thread. If either open or the first setns fails, the action does not
    // run. False also comes back when the switch back fails, and the thread then stays in the
    // target namespace.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = own >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (ok) {
        action();
        ok = setns(own, CLONE_NEWNET) == 0;
    }
    if (own >= 0) close(own);
    if (target >= 0) close(target);
    return ok;
}

// The tool's side of the veth: a capture handle to send requests and read answers.
class CToolPort {
public:
    ~CToolPort() {
        if (m_handle) pcap_close(m_handle);
    }
    bool Open(const CLab& lab, std::string& error) {
        // All work on the interface runs inside the tool namespace, where the link exists. If the
        // switch fails the lambda never runs, so Open returns false with error still empty and no
        // handle.
        InNamespace(lab.toolNs, [&] {
            char text[PCAP_ERRBUF_SIZE] = {};
            m_handle = pcap_create(lab.toolIf.c_str(), text);
            if (!m_handle) {
                error = text;
                return;
            }
            // Immediate mode hands each frame over as it arrives instead of waiting for a buffer
            // to fill.
            pcap_set_immediate_mode(m_handle, 1);
            // The ring holds buffer / snapshot-length frames in immediate mode.
            pcap_set_buffer_size(m_handle, 16 * 1024 * 1024);
            pcap_set_snaplen(m_handle, 2048);
            pcap_set_promisc(m_handle, 1);
            // Zero-initialised so pcap_freecode has nothing to release when activation fails and
            // compile is never reached.
            bpf_program program{};
            // Only inbound UDP on port 8500 is kept, so the direction setting keeps the requests
            // this port injects out of Receive. Non-blocking mode lets Receive drain the queue
            // with pcap_next_ex until it returns 0.
            if (pcap_activate(m_handle) < 0 || pcap_compile(m_handle, &program, "udp port 8500", 1, 0) != 0 ||
                pcap_setfilter(m_handle, &program) != 0 || pcap_setdirection(m_handle, PCAP_D_IN) != 0 ||
                pcap_setnonblock(m_handle, 1, text) != 0) {
                error = pcap_geterr(m_handle);
            }
            pcap_freecode(&program);
            // Runs inside the namespace, so ip sees the tool interface. The JSON is parsed without
            // exceptions, and a discarded or empty result leaves endpoint.mac unset.
            const auto json = Json::parse(RunCommand("ip -j link show " + lab.toolIf), nullptr, false);
            if (!json.is_discarded() && !json.empty()) ParseMac(json[0].value("address", ""), endpoint.mac);
        });
        endpoint.ip = 0xC0000201;  // 192.0.2.1
        // Requests leave from this port; Exchange sends to devices on 8500, the port the capture
        // filter keeps.
        endpoint.port = 8505;
        return error.empty() && m_handle != nullptr;
    }

    bool Send(const std::vector<uint8_t>& frame) {
        // pcap_inject returns the number of bytes written, so anything short of the whole frame
        // counts as failure.
        return pcap_inject(m_handle, frame.data(), frame.size()) == static_cast<int>(frame.size());
    }

    // Collects frames until `enough` says so or the time is up.
    std::vector<std::vector<uint8_t>> Receive(
        std::chrono::milliseconds limit, const std::function<bool(const std::vector<std::vector<uint8_t>>&)>& enough) {
        // The predicate runs before every wait, once even with no frames, so a caller already
        // satisfied returns at once. The poll timeout adds a millisecond to cover what
        // duration_cast dropped. After each wake every queued frame is copied out, up to its
        // captured length.
        std::vector<std::vector<uint8_t>> frames;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!enough(frames)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{pcap_get_selectable_fd(m_handle), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            while (pcap_next_ex(m_handle, &header, &data) == 1) frames.emplace_back(data, data + header->caplen);
        }
        return frames;
    }

    pcap_stat Stats() {
        // ps_drop counts frames the kernel ring could not hold; the thousand-device test needs it
        // to stay zero.
        pcap_stat stats{};
        pcap_stats(m_handle, &stats);
        return stats;
    }

    Endpoint endpoint;

private:
    pcap_t* m_handle = nullptr;
};

class SimLabTest : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, since without root the namespace commands fail.
        if (geteuid() != 0) GTEST_SKIP() << "the lab needs root to create network namespaces";
        std::string error;
        if (!m_lab.Up(error)) GTEST_SKIP() << "cannot create the lab: " << error;
        // Once the lab exists, failing to open the capture is a real failure, not a skip.
        ASSERT_TRUE(m_tool.Open(m_lab, error)) << error;
        // A per-process path that is removed first, because StartSimulator takes the file's
        // appearance as the sign that the program is ready. A leftover file would end that wait at
        // once.
        m_statePath = testing::TempDir() + "/sim-lab-state-" + std::to_string(getpid()) + ".json";
        unlink(m_statePath.c_str());
    }

    void TearDown() override {
        // A simulator that a failed assertion left running is killed and reaped, so it does not
        // outlive the namespaces that Down deletes.
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        unlink(m_statePath.c_str());
    }

    // Starts the simulator inside the device namespace and waits until it is ready.
    void StartSimulator(const std::vector<std::string>& options) {
        // The program path is relative, so these tests run from the folder that holds
        // fennick-devsim. -i names the device end of the veth pair.
        std::vector<std::string> args = {"./fennick-devsim", "-i", m_lab.devIf, "--state-file", m_statePath, "-q"};
        args.insert(args.end(), options.begin(), options.end());
        m_child = fork();
        ASSERT_GE(m_child, 0);
        // The child enters the device namespace before execv, so the program sees devIf. On any
        // failure it leaves with _exit(127) instead of returning into the test framework.
        if (m_child == 0) {
            const int target = open(("/var/run/netns/" + m_lab.devNs).c_str(), O_RDONLY);
            if (target < 0 || setns(target, CLONE_NEWNET) != 0) _exit(127);
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Readiness means the state file is readable, checked every 20 ms for up to 30 s. WNOHANG
        // returns 0 while the child runs, so any other result means it ended before getting ready.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (access(m_statePath.c_str(), R_OK) != 0) {
            int status = 0;
            ASSERT_EQ(waitpid(m_child, &status, WNOHANG), 0) << "the simulator ended early";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the simulator did not get ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Stops it with SIGTERM; returns its exit status, -1 when it did not end in time.
    int StopSimulator() {
        // The exit code comes back only for a normal exit; death by a signal also gives -1. On a
        // timeout m_child is kept, so TearDown kills the process.
        kill(m_child, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    Json State() {
        // Parsed without exceptions: a missing or half-written file gives a discarded value, which
        // callers check with is_object.
        std::ifstream in(m_statePath);
        return Json::parse(in, nullptr, false);
    }

    std::vector<uint8_t> Discover(PayloadForm form) {
        // The discovery request is encrypted with the broadcast key text and sent to
        // simtest::kGroup from the tool's endpoint; form chooses the zero-IV or random-IV payload.
        return simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText, form, simtest::kGroup,
                                     m_tool.endpoint);
    }

    // Answers decoded with the discovery key, by the MAC element they carry.
    std::map<std::string, std::string> DiscoveryAnswers(size_t expected, std::chrono::milliseconds limit) {
        // The frames already seen number answers.size() + m_skipped, so each pass decodes only new
        // frames. For example, after 3 frames with one that is not a discovery answer, answers
        // holds 2, m_skipped is 1 and the next pass starts at index 3.
        std::map<std::string, std::string> answers;
        m_tool.Receive(limit, [&](const auto& frames) {
            for (size_t i = answers.size() + m_skipped; i < frames.size(); ++i) {
                simtest::Reply reply;
                if (simtest::DecodeReply(frames[i], kBroadcastKeyText, reply) && reply.id == kIdDiscoverAck)
                    answers[simtest::ParamText(reply.xml, "MAC")] = reply.xml;
                else
                    ++m_skipped;
            }
            return answers.size() >= expected;
        });
        // Receive starts every call with an empty frame list, so the skip count must start at zero
        // again.
        m_skipped = 0;
        return answers;
    }

    simtest::Reply Exchange(const Json& device, int id, const std::string& xml, const std::string& replyKey) {
        // The request goes to the device's work MAC and IP on port 8500, in the device's payload
        // form, with its MAC text as the key.
        Endpoint to;
        ParseMac(device["workMac"].get<std::string>(), to.mac);
        ParseIpv4(device["ip"].get<std::string>(), to.ip);
        to.port = 8500;
        const PayloadForm form = device["form"] == "random-iv" ? PayloadForm::RandomIv : PayloadForm::ZeroIv;
        EXPECT_TRUE(
            m_tool.Send(simtest::RequestFrame(id, xml, device["mac"].get<std::string>(), form, to, m_tool.endpoint)));
        simtest::Reply reply;
        // Only the newest frame is tried on each pass. If nothing decodes with replyKey within 30
        // s, a default Reply comes back.
        m_tool.Receive(std::chrono::seconds(30), [&](const auto& frames) {
            return !frames.empty() && simtest::DecodeReply(frames.back(), replyKey, reply);
        });
        return reply;
    }

    // m_lab is declared before m_tool, so the capture handle is closed before the lab's destructor
    // deletes the namespaces.
    CLab m_lab;
    CToolPort m_tool;
    std::string m_statePath;
    // -1 while no simulator runs; TearDown kills only a positive pid.
    pid_t m_child = -1;
    size_t m_skipped = 0;
};

}  // namespace

TEST_F(SimLabTest, ScriptedRequestsGetTheRightAnswersAndSigtermStopsCleanly) {
    // Seed 5 fixes the population, so the state file describes exactly the devices that answer.
    StartSimulator({"-n", "20", "--seed", "5", "--silent", "1", "--wlan-share", "0.3", "--random-iv-share", "0.5"});
    Json state = State();
    ASSERT_EQ(state["devices"].size(), 20u);

    ASSERT_TRUE(m_tool.Send(Discover(PayloadForm::ZeroIv)));
    // All 20 devices must answer the zero-IV discovery. Each answer's IP, work MAC, firmware and
    // device id must match the state entry with the same MAC.
    const auto answers = DiscoveryAnswers(20, std::chrono::seconds(30));
    ASSERT_EQ(answers.size(), 20u);
    size_t randomIv = 0;
    for (const auto& device : state["devices"]) {
        const auto found = answers.find(device["mac"].get<std::string>());
        ASSERT_NE(found, answers.end()) << device["mac"];
        EXPECT_EQ(simtest::ParamText(found->second, "IP"), device["ip"]);
        EXPECT_EQ(simtest::ParamText(found->second, "WorkMAC"), device["workMacText"]);
        EXPECT_EQ(simtest::ParamText(found->second, "FW"), device["fw"]);
        EXPECT_EQ(simtest::ParamText(found->second, "DeviceID"), device["deviceId"]);
        randomIv += device["form"] == "random-iv";
    }
    // Only the random-IV devices read this form: wait for all of them, then a
    // little more for any answer that should not come.
    ASSERT_TRUE(m_tool.Send(Discover(PayloadForm::RandomIv)));
    std::map<std::string, std::string> randomAnswers = DiscoveryAnswers(randomIv, std::chrono::seconds(30));
    // The short second call gathers any answer that comes after the expected count; merge keeps
    // existing keys, so only a new MAC can push the size above randomIv.
    randomAnswers.merge(DiscoveryAnswers(1, std::chrono::milliseconds(500)));
    EXPECT_EQ(randomAnswers.size(), randomIv);

    // A configuration report from a device on its wireless interface.
    Json wireless;
    for (const auto& device : state["devices"])
        if (device["onWlan"] == true && device["silent"] == false) wireless = device;
    ASSERT_FALSE(wireless.is_null());
    const std::string mac = wireless["mac"];
    // A request for two items is answered with a report of the same items in the same order, with
    // values from the device's config and its IP.
    simtest::Reply reply =
        Exchange(wireless, kIdRequestConfig,
                 simtest::ConfigXml("RequestConfig", {"Config.Network.WLAN.Type", "Config.Status.IP"}), mac);
    EXPECT_EQ(reply.id, kIdReportConfig);
    EXPECT_EQ(simtest::ParamItems(reply.xml),
              (std::vector<std::string>{
                  "Config.Network.WLAN.Type=" + wireless["config"]["Config.Network.WLAN.Type"].get<std::string>(),
                  "Config.Status.IP=" + wireless["ip"].get<std::string>()}));

    // An update is in the state file by the time its acknowledgement arrives.
    const std::string key = wireless["ackId"] == 11 ? std::string(kBroadcastKeyText) : mac;
    reply = Exchange(
        wireless, kIdUpdateConfig,
        simtest::ConfigXml("UpdateConfig", {"Config.Network.WLAN.Type=2", "Config.Network.WLAN.StaticIP=203.0.113.77",
                                            "Config.Network.WLAN.SubnetMask=255.255.255.0"}),
        key);
    EXPECT_EQ(reply.id, wireless["ackId"].get<int>());
    EXPECT_EQ(simtest::ParamText(reply.xml, "Result"), "OK");
    state = State();
    // The device is looked up by its index field as a position in the devices array.
    EXPECT_EQ(state["devices"][wireless["index"].get<int>()]["ip"], "203.0.113.77");

    // A SIGTERM stop must exit with 0 and leave final counters with no inject failures or capture
    // drops.
    EXPECT_EQ(StopSimulator(), 0);
    state = State();
    EXPECT_EQ(state["stats"]["injectFailures"], 0);
    EXPECT_EQ(state["stats"]["captureDrops"], 0);
}

// The program's seeded loss: a share of the answers is lost, the same ones
// for the same seed on the next run, and what is lost inbound is not answered.
TEST_F(SimLabTest, SeededLossLosesTheSameAnswersOnEveryRun) {
    std::vector<std::set<std::string>> answered;
    for (int run = 0; run < 2; ++run) {
        // Each run starts without a state file, so the readiness wait sees only the new program's
        // file.
        unlink(m_statePath.c_str());
        // 30% outbound loss of 200 answers is 60 on average, and the bounds 30 to 90 leave room
        // for the spread.
        StartSimulator({"-n", "200", "--seed", "4", "--loss-out", "30", "--foreign-share", "0"});
        ASSERT_TRUE(m_tool.Send(Discover(PayloadForm::ZeroIv)));
        // Every answer made is either sent or lost once the counters say so.
        Json state;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The file may be missing or half written between reads, hence the is_object check.
        // Polling stops once all 200 answers count as sent or lost, or after 10 s.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state = State();
        } while (
            std::chrono::steady_clock::now() < deadline &&
            (!state.is_object() || state["stats"]["sent"].get<int>() + state["stats"]["lostOut"].get<int>() < 200));
        const int lost = state["stats"]["lostOut"];
        EXPECT_GT(lost, 30);
        EXPECT_LT(lost, 90);
        // Only the answers that were not lost can arrive, so exactly 200 - lost are awaited.
        const auto answers = DiscoveryAnswers(200 - lost, std::chrono::seconds(10));
        EXPECT_EQ(answers.size(), static_cast<size_t>(200 - lost));
        std::set<std::string> macs;
        for (const auto& [mac, xml] : answers) macs.insert(mac);
        answered.push_back(macs);
        ASSERT_EQ(StopSimulator(), 0);
    }
    // Same seed, same losses: the sets of answering MACs from both runs must be equal.
    EXPECT_EQ(answered[0], answered[1]);

    unlink(m_statePath.c_str());
    // With every inbound frame lost, the single discovery is counted in lostIn and gets no answer.
    StartSimulator({"-n", "20", "--loss-in", "100"});
    ASSERT_TRUE(m_tool.Send(Discover(PayloadForm::ZeroIv)));
    EXPECT_TRUE(DiscoveryAnswers(1, std::chrono::milliseconds(500)).empty());
    ASSERT_EQ(StopSimulator(), 0);
    EXPECT_EQ(State()["stats"]["lostIn"], 1);
    EXPECT_EQ(State()["stats"]["answers"], 0);
}

// Started by hand without --state-file, it writes nothing into the current
// folder; --dry-run then prints the state, and bad loss shares are refused.
TEST(SimProgramTest, NoStateFileUnlessAskedAndLossSharesChecked) {
    char here[4096] = {};
    // The program is found through the working directory and then run from an empty temporary
    // folder.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string program = std::string(here) + "/fennick-devsim";
    const std::string folder = testing::TempDir() + "/sim-cwd-" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    // The output file sits beside the folder, not in it, so the emptiness check sees only what the
    // program wrote.
    const std::string out = folder + ".out";
    ASSERT_EQ(system(("cd " + folder + " && " + program + " --dry-run -n 3 --loss-in 20 >" + out).c_str()), 0);
    std::ifstream in(out);
    const Json printed = Json::parse(in, nullptr, false);
    ASSERT_TRUE(printed.is_object());
    EXPECT_EQ(printed["devices"].size(), 3u);
    // ls -A lists hidden files too, and test -z succeeds only when its output is empty.
    EXPECT_EQ(system(("test -z \"$(ls -A " + folder + ")\"").c_str()), 0) << "files left in the current folder";
    for (const char* bad : {"--loss-in 101", "--loss-out -1", "--loss-in nan", "--loss-out x"}) {
        // system returns a wait status, so the exit code 2 for a refused share is read through
        // WIFEXITED and WEXITSTATUS.
        const int status = system((program + " --dry-run " + bad + " >/dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
    ASSERT_EQ(system(("rm -rf " + folder + " " + out).c_str()), 0);
}

TEST_F(SimLabTest, ThousandDevicesAnswerOneDiscoveryWithoutLoss) {
    // A /16 subnet has room for 1000 addresses, which a /24 does not.
    StartSimulator({"-n", "1000", "--seed", "9", "--subnet", "198.18.0.0/16", "--foreign-share", "0"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_tool.Send(Discover(PayloadForm::ZeroIv)));
    const auto answers = DiscoveryAnswers(1000, std::chrono::seconds(30));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(answers.size(), 1000u);
    // With 2048-byte snapshots the 16 MiB ring holds about 8192 frames, well above 1000 answers.
    EXPECT_EQ(m_tool.Stats().ps_drop, 0u);
    // The elapsed time is recorded as a test property and printed, with no bound checked.
    RecordProperty("answers_ms", static_cast<int>(elapsed.count()));
    std::printf("1000 discovery answers in %lld ms\n", static_cast<long long>(elapsed.count()));
    ASSERT_EQ(StopSimulator(), 0);
    const Json state = State();
    EXPECT_EQ(state["stats"]["sent"], 1000);
    EXPECT_EQ(state["stats"]["injectFailures"], 0);
    EXPECT_EQ(state["stats"]["captureDrops"], 0);
}
