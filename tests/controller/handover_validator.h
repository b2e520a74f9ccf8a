#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

// The reader of each format, run on a whole configuration around the export.
// CI installs them; a developer without them may set FENNICK_SKIP_VALIDATORS=1.
class HandoverValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fennick-handover-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Whether the tool is there; a missing one fails the test unless skipping is asked for.
    bool Have(const char* tool) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0) return true;
        const char* skip = std::getenv("FENNICK_SKIP_VALIDATORS");
        if (skip && std::string(skip) == "1") {
            skipReason = std::string(tool) + " is not installed (FENNICK_SKIP_VALIDATORS=1)";
            return false;
        }
        ADD_FAILURE() << tool << " is not installed: scripts/setup installs it (or set FENNICK_SKIP_VALIDATORS=1)";
        return false;
    }

    // The tool's exit code on the file written with `text` (the command ends
    // where the file's path goes); its output is kept for the failure message.
    int Check(const std::string& command, const std::string& file, const std::string& text) {
        std::ofstream(folder / file, std::ios::binary) << text;
        const std::string line =
            command + "'" + (folder / file).string() + "' >'" + (folder / "out.txt").string() + "' 2>&1";
        const int status = std::system(line.c_str());
        std::ifstream in(folder / "out.txt");
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder;
    std::string output;
    std::string skipReason;
};
