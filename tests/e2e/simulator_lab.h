#pragma once

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "tests/transport/lab.h"
#include "tests/wait_until.h"

// A lab with fennick-devsim on the device side and fennickctl run on the tool
// side, where the lab's veth end is the only adapter; what the command-line
// lab tests share.

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CtlRun {
    int code;
    std::string out;
    std::string err;
};

class SimulatorLabTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        if (m_lossPercent >= 0) {
            const std::string noWire = CTestLab::WhyNoLossyWire();
            if (!noWire.empty()) GTEST_SKIP() << noWire;
        }
        CTestLab::ReapStale();
        ASSERT_TRUE(m_lab.Up(m_lossPercent));
        m_bin = WideToUtf8String(GetModulePath());
        m_dir = std::filesystem::temp_directory_path() / ("fennick-e2e-" + m_lab.Name());
        std::filesystem::create_directories(m_dir);
        // The programs run here keep their journal and adapter locks in the
        // test's folder, not in the user's.
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        m_lab.Down();  // ends the simulator with the namespace
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    // Starts the simulator with its state file in the test's folder and waits until it answers.
    void StartSimulator(const std::string& options) {
        const std::string log = (m_dir / "sim.log").string();
        ASSERT_EQ(m_lab.Exec("dev", m_bin + "/fennick-devsim -i " + m_lab.Value("LAB_DEV_IF") + " --state-file " +
                                        StatePath() + " " + options + " >" + log + " 2>&1 & echo $! >" +
                                        (m_dir / "sim.pid").string()),
                  0);
        WaitUntil([&] {
            return ReadWholeFile(log).find("answering for") != std::string::npos &&
                   std::filesystem::exists(StatePath());
        });
        ASSERT_NE(ReadWholeFile(log).find("answering for"), std::string::npos) << ReadWholeFile(log);
    }
    std::string StatePath() const { return (m_dir / "state.json").string(); }
    // The simulator's process (for signals to it; never found by name).
    pid_t SimulatorPid() const { return static_cast<pid_t>(std::stol(ReadWholeFile(m_dir / "sim.pid"))); }
    Json State() const { return Json::parse(ReadWholeFile(StatePath())); }

    // Runs fennickctl on the tool side with `input` on its standard input;
    // standard output goes to `outPath` when one is given (its text is then "").
    CtlRun Ctl(const std::string& args, const std::string& input = "", const std::string& outPath = "") {
        const std::string in = (m_dir / "in").string();
        const std::string out = outPath.empty() ? (m_dir / "out").string() : outPath;
        const std::string err = (m_dir / "err").string();
        std::ofstream(in, std::ios::binary) << input;
        const int status = m_lab.Exec("tool", m_bin + "/fennickctl " + args + " <" + in + " >" + out + " 2>" + err);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, outPath.empty() ? ReadWholeFile(out) : "",
                ReadWholeFile(err)};
    }

    int m_lossPercent = -1;  // set by a fixture for a lab whose wire loses frames
    CTestLab m_lab;
    std::string m_bin;
    std::filesystem::path m_dir;
};
