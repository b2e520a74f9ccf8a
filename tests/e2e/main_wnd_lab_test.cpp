/*
 * Starts the simulator for 36 devices on the lab's device side, then runs a separate GUI child
 * offscreen on the tool side that writes a CSV export, then runs fennickctl discover there. It
 * compares the two device lists after sorting both by MAC. ReadFile and CsvFields read the child's
 * export, and the CLI's JSON is reshaped into the same five columns so the rows compare directly.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "tests/transport/lab.h"

using Json = nlohmann::json;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of one CSV line: a number, then quoted values with doubled quotes.
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = line.find(',');
    fields.push_back(line.substr(0, i));
    while (i != std::string::npos && i + 1 < line.size() && line[i + 1] == '"') {
        std::string value;
        size_t j = i + 2;
        for (; j < line.size(); ++j) {
            if (line[j] == '"' && j + 1 < line.size() && line[j + 1] == '"') {
                value += '"';
                ++j;
            } else if (line[j] == '"') {
                break;
            } else {
                value += line[j];
            }
        }
        fields.push_back(value);
        // Moves i to the character after the closing quote, which should be the next comma; at the
        // end of the line it becomes npos and the loop stops.
        i = j + 1 < line.size() ? j + 1 : std::string::npos;
    }
    return fields;
}

// The GUI, offscreen on the lab's tool side, lists what fennick-devsim
// answers on the device side; its CSV export holds the same devices as
// fennickctl finds there.
TEST(MainWndLabTest, GuiListsTheSimulatedDevicesAndExportsWhatTheCliFinds) {
    const std::string why = CTestLab::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    CTestLab::ReapStale();
    CTestLab lab;
    ASSERT_TRUE(lab.Up());
    const std::string bin = WideToUtf8String(GetModulePath());
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fennick-gui-e2e-" + lab.Name());
    std::filesystem::create_directories(dir);
    constexpr int COUNT = 36;

    const std::string simLog = (dir / "sim.log").string();
    ASSERT_EQ(lab.Exec("dev", bin + "/fennick-devsim -i " + lab.Value("LAB_DEV_IF") + " -n " + std::to_string(COUNT) +
                                  " --seed 5 --wlan-share 0.3 --random-iv-share 0.4 >" + simLog + " 2>&1 &"),
              0);
    // Polls up to 3000 times at 10 ms each, about 30 seconds, for the simulator's ready line.
    for (int i = 0; i < 3000 && ReadFile(simLog).find("answering for") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ReadFile(simLog).find("answering for"), std::string::npos) << ReadFile(simLog);

    const std::string csv = (dir / "devices.csv").string();
    const std::string guiOut = (dir / "gui.out").string();
    const int gui = lab.Exec("tool", "QT_QPA_PLATFORM=offscreen " + bin + "/main_wnd_lab_child " + csv + " " +
                                         std::to_string(COUNT) + " >" + guiOut + " 2>&1");
    // Exec returns a wait status, so the child counts as passing only if it exited normally with
    // code 0.
    EXPECT_TRUE(WIFEXITED(gui) && WEXITSTATUS(gui) == 0) << ReadFile(guiOut);

    const std::string ctlOut = (dir / "ctl.json");
    ASSERT_EQ(lab.Exec("tool", bin + "/fennickctl discover --seconds 3 --json >" + ctlOut + " 2>/dev/null"), 0);
    const Json listed = Json::parse(ReadFile(ctlOut));
    std::vector<std::vector<std::string>> fromCli;
    // Takes the same columns in the CSV's order after ID, so a CLI row and a GUI row are equal
    // vectors.
    for (const Json& d : listed) fromCli.push_back({d["ip"], d["mac"], d["model"], d["room"], d["firmware"]});

    std::vector<std::vector<std::string>> fromGui;
    std::istringstream lines(ReadFile(csv));
    std::string line;
    int number = 0;
    ASSERT_TRUE(std::getline(lines, line));
    // getline strips only '\n', so every line still carries the '\r' of its CRLF ending.
    EXPECT_EQ(line, "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r");
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        std::vector<std::string> fields = CsvFields(line);
        ASSERT_EQ(fields.size(), 6u) << line;
        // IDs must run 1, 2, 3 and so on, in file order.
        EXPECT_EQ(fields[0], std::to_string(++number));
        fromGui.emplace_back(fields.begin() + 1, fields.end());
    }
    // Index 1 is the MAC in both lists, once the CSV's ID is dropped, so the comparison does not
    // depend on listing order.
    auto byMac = [](const std::vector<std::string>& a, const std::vector<std::string>& b) { return a[1] < b[1]; };
    std::sort(fromCli.begin(), fromCli.end(), byMac);
    std::sort(fromGui.begin(), fromGui.end(), byMac);
    EXPECT_EQ(fromGui.size(), static_cast<size_t>(COUNT));
    EXPECT_EQ(fromGui, fromCli);

    // Reached only if no ASSERT above returned early.
    lab.Down();
    std::filesystem::remove_all(dir);
}

}  // namespace
