/*
 * Drives the real main window by clicks inside the lab's tool side, against a simulator answering
 * for 50 devices, 2 of them silent. SetModalAnswerHook hands each modal window to a test lambda as
 * it opens; the lambda clicks through it and records what it shows. The first test runs one
 * static-IP batch and checks the rows, the summary, the journal run and the simulator's state
 * file. The second runs the batch, then reverts it from History and checks that the state and the
 * journal's revert run agree. SetUp starts the simulator before entering the tool side, and
 * TearDown stops the transport and the controller before leaving it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "controller/core/control.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "tests/e2e/gui_lab_support.h"
#include "tests/transport/lab.h"
#include "transport/mac_proto_control.h"
#include "controller/records/journal.h"
#include "ui/windows/dialogs/history_dlg.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/toolkit/modal_hooks.h"

using Json = nlohmann::json;

namespace {

// Both constants feed the simulator's arguments and the expectations: 50 − 2 = 48 is the success
// count in the summary, the journal and the revert message.
constexpr int DEVICES = 50;
constexpr int SILENT = 2;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The GUI's batch against fennick-devsim: the test process runs the main
// window on the lab's tool side with the real controller and transport on its
// veth end; the simulator answers for 50 devices on the device side, 2 of
// which answer discovery only. Everything goes through clicks: btn_static_ip
// on the main window, then both dialogs.
class StaticIpGuiLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiLabApp();
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        CTestLab::ReapStale();
        ASSERT_TRUE(m_lab.Up());
        m_bin = WideToUtf8String(GetModulePath());
        m_dir = std::filesystem::temp_directory_path() / ("fennick-gui-e2e-" + m_lab.Name());
        std::filesystem::create_directories(m_dir);
        // A fresh folder per test means the journal that CJournal::DefaultPath opens later holds
        // only this test's runs, which the second test's count of 2 relies on.
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);  // the journal of this test's changes
        const std::string log = (m_dir / "sim.log").string();
        ASSERT_EQ(m_lab.Exec("dev", m_bin + "/fennick-devsim -i " + m_lab.Value("LAB_DEV_IF") + " -n " +
                                        std::to_string(DEVICES) + " --silent " + std::to_string(SILENT) +
                                        " --seed 7 --state-file " + StatePath() + " >" + log + " 2>&1 &"),
                  0);
        // Polls up to about 30 seconds for the simulator's ready line.
        for (int i = 0; i < 3000 && ReadFile(log).find("answering for") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(ReadFile(log).find("answering for"), std::string::npos) << ReadFile(log);

        // From here the test process itself sits on the tool side, so the controller and transport
        // it creates use the lab's veth end; m_started tells TearDown to undo this.
        ASSERT_TRUE(m_lab.EnterTool());
        m_started = true;
    }

    // The program's own services, on the lab's veth end; the window does not
    // take over the running copy's place.
    MAIN_WND_SERVICES_T Services() const {
        MAIN_WND_SERVICES_T services = DefaultMainWndServices();
        const std::wstring tool = Utf8ToWideString(m_lab.Value("LAB_TOOL_IF"));
        // Pins the transport to the one tool interface before CControl::Init, so discovery goes
        // only through the lab.
        services.initControl = [tool] {
            NET_SETTING_T only;
            only.Interface = tool;
            only.AdapterName = tool;
            CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
            return CControl::GetInstance()->Init();
        };
        services.countAdapters = [] { return size_t{1}; };
        services.markInstance = [](QWidget*) {};
        return services;
    }
    void TearDown() override {
        // Clears the hook first, since the lambda captures locals of a test body that has already
        // returned.
        SetModalAnswerHook(nullptr);
        if (m_started) {
            // The transport and the controller threads are stopped before leaving the tool side,
            // so none of them keeps running there afterwards.
            CMacProtoControl::GetInstance()->Stop();
            CControl::GetInstance()->StopThreads();
            m_lab.Leave();
        }
        // Runs even when SetUp skipped or failed, tearing down whatever the lab brought up.
        m_lab.Down();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    std::string StatePath() const { return (m_dir / "state.json").string(); }

    CTestLab m_lab;
    std::string m_bin;
    std::filesystem::path m_dir;
    bool m_started = false;
};

}  // namespace

TEST_F(StaticIpGuiLabTest, SelectAllAndTurnEveryDeviceStaticInOneBatch) {
    std::vector<QString> boxes;
    int listed = 0;
    bool done = false;
    std::map<std::wstring, QString> statusByMac;
    QString summary;
    QString title;
    int64_t run = 0;
    std::vector<DEVICE_ITEM_T> chosen;
    bool mainWindowBack = false;
    // The hook returns a result code for windows it answers itself, and nullopt for dialogs whose
    // own btn_ok it has already clicked.
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (auto* main = dynamic_cast<CMainWnd*>(&window)) {
            // Both dialogs run inside this click.
            Click(*main, "btn_static_ip");
            // Read after both dialogs have returned: an enabled window shows its mask was lifted.
            mainWindowBack = main->GetHWND()->isEnabled();
            return 2;
        }
        if (dynamic_cast<MessageBoxDlg*>(&window)) {
            boxes.push_back(window.GetPaintManager()->FindControl<QLabel>(QStringLiteral("label_msg"))->text());
            // Any box is declined and recorded; the test expects none.
            return IDNO;
        }
        if (auto* selection = dynamic_cast<CSetStaticIPDlg*>(&window)) {
            // A fresh discovery; the program's own timer asks again in the other form.
            Click(*selection, "btn_refresh");
            CControl::GetInstance()->MulticastDiscoveryMsg();
            // Waits up to 30 seconds for all 50 rows; listed holds the count actually reached.
            WaitWithEvents([&] { return selection->Selection().Count() >= DEVICES; }, 30000);
            listed = static_cast<int>(selection->Selection().Count());
            // Kept so that each MAC's discovered IP can be compared with the simulator's static
            // address afterwards.
            chosen = selection->Selection().Chosen();
            Click(*selection, "btn_ok");
            return std::nullopt;
        }
        if (auto* progress = dynamic_cast<CSetStaticIPDetailDlg*>(&window)) {
            // Its own timers drive the batch: collection, configuration, confirmation.
            done = WaitWithEvents([&] { return progress->Progress().Done(); }, 60000);
            auto* list = progress->GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
            for (int i = 0; list && i < list->GetCount(); ++i) {
                CVirtualListItem* row = list->GetItemAt(i);
                // Statuses are keyed by the row's MAC text, the same form the simulator's state
                // uses after widening.
                statusByMac[row->GetText(QStringLiteral("lab_mac")).toStdWString()] =
                    row->GetText(QStringLiteral("lab_status"));
            }
            summary = progress->GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_summary"))->text();
            title = progress->GetPaintManager()->FindControl<QLabel>(QStringLiteral("label_title"))->text();
            // The journal's run id, used for both the title check and the journal lookup.
            run = progress->RunNumber();
            Click(*progress, "btn_ok");
            return std::nullopt;
        }
        return 2;
    });

    {
        CMainWnd window(Services());
        // Run returns once the main window closes; the block destroys the window before the checks
        // open the journal.
        window.Run();
    }
    EXPECT_EQ(listed, DEVICES);
    ASSERT_EQ(chosen.size(), static_cast<size_t>(DEVICES));
    EXPECT_TRUE(mainWindowBack);  // the mask went with the dialogs
    EXPECT_TRUE(done);
    EXPECT_TRUE(boxes.empty());  // every row had finished: closing asked nothing
    EXPECT_EQ(summary, QStringLiteral("Done: 48 succeeded, 2 failed of 50 devices."));
    // The batch is a run of the journal, named in the title, with every change it sent.
    ASSERT_GT(run, 0);
    EXPECT_EQ(title, QStringLiteral("Static IP Progress - Run %1").arg(run));
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(CJournal::DefaultPath()), "");
        const auto recorded = journal.GetRun(run);
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->kind, "static-ip");
        EXPECT_EQ(recorded->program, "fennick");
        EXPECT_EQ(recorded->adapters, m_lab.Value("LAB_TOOL_IF"));
        // The silent devices get a Failed row but are not counted among the run's devices.
        EXPECT_EQ(recorded->devices, 48);  // the silent ones were sent nothing
        EXPECT_EQ(recorded->succeeded, 48);
        EXPECT_NE(recorded->finished, "");
    }
    ASSERT_EQ(statusByMac.size(), static_cast<size_t>(DEVICES));

    // The simulator agrees with every row: the answering devices are static
    // with the address they were discovered under, the silent ones untouched.
    std::map<std::wstring, std::wstring> discoveredIp;
    for (const DEVICE_ITEM_T& device : chosen) discoveredIp[device.MAC] = device.IP;
    Json state;
    // Polls up to 1500 times at 20 ms each, about 30 seconds, until the state file lists devices.
    for (int i = 0; i < 1500; ++i) {
        state = Json::parse(ReadFile(StatePath()));
        if (state.contains("devices")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int statics = 0;
    for (const Json& device : state["devices"]) {
        const std::wstring mac = Utf8ToWideString(device["mac"].get<std::string>());
        // onWlan chooses which key family the batch should have written, e.g.
        // Config.Network.WLAN.Type for a device on WLAN.
        const std::string form = device["onWlan"].get<bool>() ? "WLAN" : "LAN";
        const Json& config = device["config"];
        SCOPED_TRACE(device["mac"].get<std::string>());
        // Every simulated device, silent ones included, must have a row in the progress dialog.
        ASSERT_TRUE(statusByMac.count(mac));
        if (device["silent"].get<bool>()) {
            EXPECT_EQ(statusByMac[mac], QStringLiteral("Failed"));
            continue;
        }
        EXPECT_EQ(statusByMac[mac], QStringLiteral("Success"));
        EXPECT_EQ(config["Config.Network." + form + ".Type"], "2");
        EXPECT_EQ(Utf8ToWideString(config["Config.Network." + form + ".StaticIP"].get<std::string>()),
                  discoveredIp[mac]);
        // The device's live address must equal the address it was discovered under, as well as its
        // configured static one.
        EXPECT_EQ(Utf8ToWideString(device["ip"].get<std::string>()), discoveredIp[mac]);
        ++statics;
    }
    EXPECT_EQ(statics, DEVICES - SILENT);
}

// The History window sends the batch's devices back to their earlier settings
// after a confirmation, as a run of its own.
TEST_F(StaticIpGuiLabTest, HistoryRevertsABatchAfterAConfirmation) {
    Json original;
    // Snapshots the state before any change, polling up to about 2 seconds and skipping empty
    // reads.
    for (int i = 0; i < 100 && !original.contains("devices"); ++i) {
        const std::string text = ReadFile(StatePath());
        if (!text.empty()) original = Json::parse(text);
        if (!original.contains("devices")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(original.contains("devices"));

    std::vector<QString> boxes;
    bool batchDone = false;
    bool reverted = false;
    int64_t batchRun = 0;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (auto* main = dynamic_cast<CMainWnd*>(&window)) {
            // The batch runs entirely inside the first click, so History opens only after it has
            // finished.
            Click(*main, "btn_static_ip");
            Click(*main, "btn_history");
            return 2;
        }
        if (dynamic_cast<MessageBoxDlg*>(&window)) {
            const QString text = window.GetPaintManager()->FindControl<QLabel>(QStringLiteral("label_msg"))->text();
            boxes.push_back(text);
            // Only the revert confirmation gets IDYES; every other box, such as the revert's
            // result, gets IDOK.
            return text.startsWith(QStringLiteral("Send the devices of run")) ? IDYES : IDOK;
        }
        if (auto* selection = dynamic_cast<CSetStaticIPDlg*>(&window)) {
            Click(*selection, "btn_refresh");
            CControl::GetInstance()->MulticastDiscoveryMsg();
            WaitWithEvents([&] { return selection->Selection().Count() >= DEVICES; }, 10000);
            Click(*selection, "btn_ok");
            return std::nullopt;
        }
        if (auto* progress = dynamic_cast<CSetStaticIPDetailDlg*>(&window)) {
            batchDone = WaitWithEvents([&] { return progress->Progress().Done(); }, 30000);
            batchRun = progress->RunNumber();
            Click(*progress, "btn_ok");
            return std::nullopt;
        }
        if (auto* history = dynamic_cast<CHistoryDlg*>(&window)) {
            // Index 0 is the newest run, which here is the batch just finished.
            history->SelectRun(0);  // the newest run: the batch
            Click(*history, "btn_revert");
            // reverted stays false if the revert is still running after 40 seconds.
            reverted = WaitWithEvents([&] { return !history->History().IsReverting(); }, 40000);
            Click(*history, "btn_ok");
            return std::nullopt;
        }
        return 2;
    });
    {
        CMainWnd window(Services());
        window.Run();
    }
    ASSERT_TRUE(batchDone);
    ASSERT_TRUE(reverted);
    // Exactly two boxes are expected: the confirmation and the revert's result.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Send the devices of run %1 back").arg(batchRun)))
        << boxes[0].toStdString();
    EXPECT_NE(boxes[1].indexOf(QStringLiteral("reverting run %1: 48 sent back, 0 failed").arg(batchRun)), -1)
        << boxes[1].toStdString();

    // Every device that took the batch's settings holds its earlier ones again
    // (the simulator writes its state a little after a change).
    std::map<std::string, Json> before;
    // Keyed by MAC so each current device can be matched with its snapshot.
    for (const Json& device : original["devices"]) before[device["mac"]] = device;
    auto typeOf = [](const Json& device) {
        return device["config"]
                     ["Config.Network." + std::string(device["onWlan"].get<bool>() ? "WLAN" : "LAN") + ".Type"];
    };
    Json state;
    // Polls up to 250 times at 20 ms each, about 5 seconds, until every device's type matches its
    // snapshot.
    for (int i = 0; i < 250; ++i) {
        state = Json::parse(ReadFile(StatePath()));
        bool back = state.contains("devices");
        // back starts false when the file has no devices, so the poll goes on.
        for (const Json& device : state["devices"]) back = back && typeOf(device) == typeOf(before[device["mac"]]);
        if (back) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const Json& device : state["devices"]) {
        SCOPED_TRACE(device["mac"].get<std::string>());
        const std::string form = device["onWlan"].get<bool>() ? "WLAN" : "LAN";
        const std::string type = "Config.Network." + form + ".Type";
        EXPECT_EQ(device["config"][type], before[device["mac"]]["config"][type]);
        EXPECT_EQ(device["ip"], before[device["mac"]]["ip"]);
    }
    CJournal journal;
    ASSERT_EQ(journal.Open(CJournal::DefaultPath()), "");
    const auto runs = journal.ListRuns();
    // Two runs are expected: the batch and its revert, with the newest first.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].kind, "revert");
    // The revert run points back at the batch it undid.
    EXPECT_EQ(runs[0].reverts, batchRun);
    EXPECT_EQ(runs[0].succeeded, 48);
    EXPECT_NE(runs[0].finished, "");
}
