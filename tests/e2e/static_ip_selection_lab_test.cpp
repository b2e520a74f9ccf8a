#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

#include "controller/core/control.h"
#include "shell/address_helpers.h"
#include "tests/e2e/simulator_lab.h"
#include "transport/mac_proto_control.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/main/device_list_item.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"

// The static IP selection dialog against fennick-devsim, with the main window
// running on the lab's tool side as the program runs it: every device the
// main window counts is offered, also one that has gone silent since it was
// found (marked as missing); ticked, a silent one ends Failed.

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "static_ip_selection_lab_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Runs the event loop (the windows' timers included) until `done` or the time is up.
bool WaitWithEvents(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void Click(WindowImplBase& window, const char* name) {
    auto* button = window.GetPaintManager()->FindControl<QAbstractButton>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// The MACs of the rows the main window lists now (12 upper-case digits).
std::set<std::wstring> MainWindowMacs(CMainWnd& window) {
    std::set<std::wstring> macs;
    CVirtualListUI* list = window.GetDeviceList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        if (auto* row = list->GetItemAt(i)->GetTagPointer<CDeviceListItem>()) {
            macs.insert(NormalizeMac(row->GetDevice().MAC));
        }
    }
    return macs;
}

int MainWindowCount(CMainWnd& window) {
    auto* label = window.GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_device_count"));
    return label ? label->text().toInt() : -1;
}

class StaticIpSelectionLabTest : public SimulatorLabTest {
protected:
    void SetUp() override {
        App();
        SimulatorLabTest::SetUp();
    }
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        if (m_inTool) {
            CMacProtoControl::GetInstance()->Stop();
            CControl::GetInstance()->StopThreads();
            m_lab.Leave();
        }
        SimulatorLabTest::TearDown();
    }

    // The program's own services on the lab's veth end (the window does not
    // take over the running copy's place); the test keeps a copy to read the
    // inventory's missing devices as the window reads them.
    MAIN_WND_SERVICES_T Services() {
        MAIN_WND_SERVICES_T services = DefaultMainWndServices();
        const std::wstring tool = Utf8ToWideString(m_lab.Value("LAB_TOOL_IF"));
        services.initControl = [tool, init = services.initControl] {
            NET_SETTING_T only;
            only.Interface = tool;
            only.AdapterName = tool;
            CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
            return init();
        };
        services.countAdapters = [] { return size_t{1}; };
        services.markInstance = [](QWidget*) {};
        return services;
    }
    void EnterTool() {
        ASSERT_TRUE(m_lab.EnterTool());
        m_inTool = true;
    }
    void Control(const std::string& commands) {
        std::ofstream(m_dir / "control") << commands;
        ASSERT_EQ(kill(SimulatorPid(), SIGHUP), 0);
    }

    bool m_inTool = false;
};

}  // namespace

TEST_F(StaticIpSelectionLabTest, FoundDevicesThatFallSilentAreListedMarkedAndEndFailed) {
    constexpr int DEVICES = 12;
    ASSERT_NO_FATAL_FAILURE(
        StartSimulator("-n 12 --seed 5 --foreign-share 0 --control-file " + (m_dir / "control").string()));
    // Devices 3 and 8 will fall silent (the simulator writes its state a little after it starts).
    Json state;
    ASSERT_TRUE(WaitUntil([&] {
        state = Json::parse(ReadWholeFile(StatePath()), nullptr, false);
        return !state.is_discarded() && state.contains("devices") && state["devices"].size() == 12;
    }));
    std::set<std::wstring> unplugged;
    for (const Json& device : state["devices"]) {
        const int index = device["index"].get<int>();
        if (index == 3 || index == 8)
            unplugged.insert(NormalizeMac(Utf8ToWideString(device["mac"].get<std::string>())));
    }
    ASSERT_EQ(unplugged.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(EnterTool());

    MAIN_WND_SERVICES_T services = Services();
    bool listed = false;
    bool missingSeen = false;
    std::vector<STATIC_IP_ROW_T> rows;
    bool allTicked = false;
    std::map<std::wstring, QString> statusByMac;
    QString summary;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (auto* main = dynamic_cast<CMainWnd*>(&window)) {
            listed = WaitWithEvents([&] { return MainWindowCount(*main) == DEVICES; }, 60000);
            if (listed) {
                Control("unplug 3\nunplug 8\n");
                // The window's inventory holds them as missing once they went unheard long enough.
                missingSeen = WaitWithEvents(
                    [&] {
                        auto missing = services.getMissingDevices();
                        return missing && missing->size() == 2;
                    },
                    120000);
                Click(*main, "btn_static_ip");
            }
            return 2;
        }
        if (dynamic_cast<MessageBoxDlg*>(&window)) return IDNO;
        if (auto* selection = dynamic_cast<CSetStaticIPDlg*>(&window)) {
            rows = selection->Selection().Rows();
            allTicked = selection->Selection().IsAllSelected();
            Click(*selection, "btn_ok");
            return std::nullopt;
        }
        if (auto* progress = dynamic_cast<CSetStaticIPDetailDlg*>(&window)) {
            WaitWithEvents([&] { return progress->Progress().Done(); }, 120000);
            auto* list = progress->GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
            for (int i = 0; list && i < list->GetCount(); ++i) {
                CVirtualListItem* row = list->GetItemAt(i);
                statusByMac[NormalizeMac(row->GetText(QStringLiteral("lab_mac")).toStdWString())] =
                    row->GetText(QStringLiteral("lab_status"));
            }
            summary = progress->GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_summary"))->text();
            Click(*progress, "btn_ok");
            return std::nullopt;
        }
        return 2;
    });
    {
        CMainWnd window(services);
        window.Run();
    }
    ASSERT_TRUE(listed);
    ASSERT_TRUE(missingSeen);
    // Every device found is offered, the silent ones marked, and select-all takes them all.
    ASSERT_EQ(rows.size(), static_cast<size_t>(DEVICES));
    EXPECT_TRUE(allTicked);
    std::set<std::wstring> marked;
    for (const STATIC_IP_ROW_T& row : rows) {
        if (!row.missing) continue;
        marked.insert(NormalizeMac(row.device.MAC));
        EXPECT_EQ(row.lastSeen.rfind(L"last seen ", 0), 0u) << row.lastSeen;
    }
    EXPECT_EQ(marked, unplugged);
    // Ticked, a silent device ends Failed; the others are set.
    ASSERT_EQ(statusByMac.size(), static_cast<size_t>(DEVICES));
    for (const auto& [mac, status] : statusByMac) {
        EXPECT_EQ(status, marked.count(mac) ? QStringLiteral("Failed") : QStringLiteral("Success"))
            << WideToUtf8String(mac);
    }
    EXPECT_EQ(summary, QStringLiteral("Done: 10 succeeded, 2 failed of 12 devices."));
}

class LossySelectionLabTest : public StaticIpSelectionLabTest {
protected:
    LossySelectionLabTest() { m_lossPercent = 20; }
};

// On a wire that drops a fifth of the frames each way the inventory's view of
// who answered lately flickers; the dialog, opened at moments the test does
// not choose, still lists every device the main window counts.
TEST_F(LossySelectionLabTest, TheSelectionListsEveryDeviceTheMainWindowCounts) {
    constexpr int DEVICES = 30;
    ASSERT_NO_FATAL_FAILURE(StartSimulator("-n 30 --seed 9 --foreign-share 0"));
    ASSERT_NO_FATAL_FAILURE(EnterTool());

    struct LOOK_T {
        int counted = 0;
        std::set<std::wstring> shown;
        std::set<std::wstring> offered;
    };
    std::vector<LOOK_T> looks;
    bool listed = false;
    CMainWnd* mainWindow = nullptr;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (auto* main = dynamic_cast<CMainWnd*>(&window)) {
            mainWindow = main;
            listed = WaitWithEvents([&] { return MainWindowCount(*main) == DEVICES; }, 90000);
            // Five looks over about half a minute, each while the window keeps discovering.
            for (int look = 0; listed && look < 5; ++look) {
                WaitWithEvents([] { return false; }, 3000 + 1700 * look);
                Click(*main, "btn_static_ip");
            }
            return 2;
        }
        if (auto* selection = dynamic_cast<CSetStaticIPDlg*>(&window)) {
            LOOK_T look;
            look.counted = MainWindowCount(*mainWindow);
            look.shown = MainWindowMacs(*mainWindow);
            for (const STATIC_IP_ROW_T& row : selection->Selection().Rows()) {
                look.offered.insert(NormalizeMac(row.device.MAC));
            }
            looks.push_back(look);
            return 2;  // cancelled: nothing is sent
        }
        return 2;
    });
    {
        CMainWnd window(Services());
        window.Run();
    }
    ASSERT_TRUE(listed);
    ASSERT_EQ(looks.size(), 5u);
    for (const LOOK_T& look : looks) {
        EXPECT_EQ(look.counted, DEVICES);
        EXPECT_EQ(look.offered.size(), static_cast<size_t>(DEVICES));
        for (const std::wstring& mac : look.shown) EXPECT_EQ(look.offered.count(mac), 1u) << WideToUtf8String(mac);
    }
}
