#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One scripts/lab lab for a test: created in the constructor's Up, always
// removed by Down (also from the destructor). The calling thread can step
// into either side with EnterTool/EnterDev and back with Leave; sockets and
// capture handles opened meanwhile stay in that side.
class CTestLab {
public:
    CTestLab() = default;
    ~CTestLab();
    CTestLab(const CTestLab&) = delete;
    CTestLab& operator=(const CTestLab&) = delete;

    // Empty when labs can run here; otherwise why not (for GTEST_SKIP).
    static std::string WhyUnavailable();
    // Empty when labs with a lossy wire can run here; otherwise why not.
    static std::string WhyNoLossyWire();
    // Removes labs left behind by test processes that no longer run.
    static void ReapStale();

    // A plain lab, or given `lossPercent` (`up --loss`), one whose wire drops
    // that share of the frames each way (0: the plain lab again).
    bool Up(int lossPercent = -1);
    void Down();
    const std::string& Name() const { return m_name; }
    std::string Value(const std::string& key) const;  // LAB_* line printed by `up`

    bool EnterTool() { return Enter(Value("LAB_TOOL_NS")); }
    bool EnterDev() { return Enter(Value("LAB_DEV_NS")); }
    void Leave();

    // Runs a shell command line inside one side; its exit status.
    int Exec(const std::string& side, const std::string& command) const;

private:
    bool Enter(const std::string& ns);

    std::string m_name;
    std::map<std::string, std::string> m_values;
    int m_homeFd = -1;
};

// The path of scripts/lab in the source tree.
std::string LabScript();

// Collects the process's log lines: opens the log channel and a viewer
// socket (127.0.0.1:106) inside a private network namespace of its own, so
// parallel test processes never see each other's lines. Root only.
class CLogCapture {
public:
    static CLogCapture& Instance();
    bool Ready() const { return m_ready; }
    void Clear();
    // Whether a line containing `text` arrived within `waitMs`.
    bool WaitFor(const std::wstring& text, int waitMs = 20000);
    std::vector<std::wstring> Lines();

private:
    CLogCapture();
    void Run();

    std::mutex m_lock;
    std::vector<std::wstring> m_lines;
    bool m_ready = false;
    int m_socket = -1;
    std::thread m_thread;
};
