/*
 * Test helpers that drive the scripts/lab shell script to create and remove network-namespace
 * labs, keep the KEY=VALUE lines its `up` prints, move the calling thread into a lab namespace and
 * back, and run commands inside one side. CTestLab's Up must come before EnterTool, EnterDev or
 * Exec, which use the name and values Up stores; Down calls Leave before removing the namespaces.
 * CLogCapture is a process-wide singleton whose detached thread lives in a network namespace of
 * its own, receives log datagrams on loopback port 106 and keeps their decoded text for tests to
 * search.
 */
#include "tests/transport/lab.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/comm_control.h"
#include "shell/log_packet.h"

namespace {

// Numbers the labs made by this process, so repeated Up calls, even from several threads, get
// distinct names.
std::atomic<int> g_labCounter{0};

// Returns the command's whole standard output, read in chunks of up to 511 characters; `status` is
// pclose's wait status, or -1 if the pipe could not be opened.
std::string RunCapture(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) output += chunk.data();
    status = pclose(pipe);
    return output;
}

}  // namespace

std::string LabScript() { return std::string(FENNICK_SOURCE_DIR) + "/scripts/lab"; }

// Checked in order, reporting the first unmet need; an empty string means all were met.
std::string CTestLab::WhyUnavailable() {
    if (geteuid() != 0) return "lab tests need root (network namespaces and capture handles)";
    if (access(LabScript().c_str(), X_OK) != 0) return "scripts/lab is missing";
    if (system("command -v ip >/dev/null 2>&1") != 0) return "iproute2 (ip) is not installed";
    return "";
}

std::string CTestLab::WhyNoLossyWire() {
    const std::string why = WhyUnavailable();
    if (!why.empty()) return why;
    // nft is checked only once the plain lab's needs are met.
    if (system("command -v nft >/dev/null 2>&1") != 0) return "nftables (nft) is not installed";
    return "";
}

void CTestLab::ReapStale() {
    // Test labs are named "t<pid>x<n>"; a lab whose process is gone is removed.
    DIR* dir = opendir("/run/netns");
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        int pid = 0;
        int n = 0;
        char side[8] = {};
        // Matches namespace names of the form fnk-t<pid>x<n>-<side>; anything else, `.` and `..`
        // included, does not yield three fields and is skipped. Every side's namespace matches, so
        // one lab can be listed more than once.
        if (sscanf(entry->d_name, "fnk-t%dx%d-%7s", &pid, &n, side) != 3) continue;
        // Signal 0 only probes; ESRCH means no such process, while other errors such as EPERM mean
        // it exists and the lab is kept.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
            stale.push_back("t" + std::to_string(pid) + "x" + std::to_string(n));
        }
    }
    // Names are collected first and removed after the directory is closed, so /run/netns is never
    // changed while being read.
    closedir(dir);
    for (const auto& name : stale) {
        const std::string command = LabScript() + " down " + name + " >/dev/null 2>&1";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove stale lab %s\n", name.c_str());
    }
}

CTestLab::~CTestLab() { Down(); }

bool CTestLab::Up(int lossPercent) {
    // Pid plus counter keeps names unique across parallel test processes and within one, in the
    // shape ReapStale parses back.
    m_name = "t" + std::to_string(getpid()) + "x" + std::to_string(g_labCounter++);
    int status = 0;
    // The default negative lossPercent leaves out --loss entirely.
    const std::string loss = lossPercent >= 0 ? " --loss " + std::to_string(lossPercent) : "";
    const std::string output = RunCapture(LabScript() + " up " + m_name + loss, status);
    if (status != 0) {
        // Removes whatever part of the lab the failed `up` left behind.
        Down();
        return false;
    }
    std::istringstream lines(output);
    std::string line;
    // Only lines containing '=' are kept, split at the first one; a later line with the same key
    // overwrites an earlier one.
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m_values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Success also requires the tool namespace name, which EnterTool depends on.
    return !Value("LAB_TOOL_NS").empty();
}

void CTestLab::Down() {
    // The thread is brought home before its namespaces are deleted.
    Leave();
    // An empty name means no lab is up, so a second Down, or the destructor after Down, does
    // nothing more.
    if (m_name.empty()) return;
    const std::string command = LabScript() + " down " + m_name + " >/dev/null";
    if (system(command.c_str()) != 0) fprintf(stderr, "lab %s: down failed\n", m_name.c_str());
    m_name.clear();
    m_values.clear();
}

std::string CTestLab::Value(const std::string& key) const {
    const auto it = m_values.find(key);
    return it == m_values.end() ? "" : it->second;
}

bool CTestLab::Enter(const std::string& ns) {
    // The home namespace is saved only on the first Enter, so after entering one side and then the
    // other, Leave still returns to where the thread began; /proc/thread-self and setns act on the
    // calling thread alone.
    if (m_homeFd < 0) m_homeFd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // On failure the thread stays where it was, and the saved home handle is kept for Leave.
    if (fd < 0) return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

void CTestLab::Leave() {
    if (m_homeFd < 0) return;
    // A failed setns is only reported; the handle is closed either way, so a later Leave does
    // nothing.
    if (setns(m_homeFd, CLONE_NEWNET) != 0) perror("setns home");
    close(m_homeFd);
    m_homeFd = -1;
}

int CTestLab::Exec(const std::string& side, const std::string& command) const {
    std::string quoted = "'";
    // Each embedded single quote becomes quote, backslash-quote, quote inside the outer quotes, so
    // sh receives the command unchanged as one argument; the result is system's wait status, where
    // exit code 1 reads as 256.
    for (char c : command) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string line = LabScript() + " exec " + m_name + " " + side + " sh -c " + quoted;
    return system(line.c_str());
}

CLogCapture& CLogCapture::Instance() {
    // Allocated once and never deleted, so the object the detached thread uses is never destroyed.
    static CLogCapture* capture = new CLogCapture();
    return *capture;
}

CLogCapture::CLogCapture() {
    std::mutex readyLock;
    std::condition_variable readyCv;
    bool started = false;
    // The lambda captures the constructor's locals by reference; the constructor waits below for
    // `started`, so they outlive every use.
    m_thread = std::thread([&] {
        // A namespace of this thread alone: its loopback carries only our log lines.
        bool ok = unshare(CLONE_NEWNET) == 0;
        if (ok) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            ifreq request{};
            strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
            // A new network namespace's loopback starts down; its flags are read, IFF_UP added and
            // written back.
            ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
            request.ifr_flags |= IFF_UP;
            ok = ok && ioctl(s, SIOCSIFFLAGS, &request) == 0;
            if (s >= 0) close(s);
        }
        if (ok) {
            m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(106);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            // Opened on this thread after unshare, so any sockets it creates belong to the private
            // namespace.
            ok = ok && CCommControl::GetInstance()->Open() == 0;
        }
        {
            // Notified under the lock: the constructor's locals live until it sees `started`.
            std::lock_guard<std::mutex> lock(readyLock);
            m_ready = ok;
            started = true;
            readyCv.notify_one();
        }
        // After any setup failure m_ready stays false and the thread ends without reading.
        if (ok) Run();
    });
    std::unique_lock<std::mutex> lock(readyLock);
    readyCv.wait(lock, [&] { return started; });
    m_thread.detach();  // reads for the life of the process
}

void CLogCapture::Run() {
    uint8_t buffer[2048];
    for (;;) {
        // Blocks for one datagram; EINTR retries, any other error ends the thread for good, and
        // datagrams DecodeLogPacket rejects are dropped.
        const ssize_t n = recv(m_socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        LOG_PACKET_T packet;
        std::string reason;
        if (!DecodeLogPacket(buffer, static_cast<size_t>(n), packet, reason)) continue;
        std::lock_guard<std::mutex> lock(m_lock);
        // Appended under m_lock, the same lock Clear, Lines and WaitFor take.
        m_lines.push_back(packet.text);
    }
}

void CLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

std::vector<std::wstring> CLogCapture::Lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    // A copy made under the lock, so the caller can read it while lines keep arriving.
    return m_lines;
}

bool CLogCapture::WaitFor(const std::wstring& text, int waitMs) {
    // Searches every line kept since the last Clear, at least once even when waitMs is zero, then
    // every 10 ms until the deadline; the lock is released while sleeping so Run can append.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (const auto& line : m_lines) {
                if (line.find(text) != std::wstring::npos) return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
