/*
 * Drives the main window against fake services so tests control what the controller holds and see
 * what the window asks of it. Services() builds callbacks that read the fixture's fields when they
 * are called, and it records requests in calls and listReads. A test can therefore change
 * registry, contested or missing after Open() and the next Tick() picks up the change. SetUp
 * installs a temporary folder, the fake save prompt and a modal hook that records each message box
 * and answers it from answers. Tests then call Open(), drive the window with Tick() and Click(),
 * and read results through Shown, Text and SortState.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>

#include "tests/ui/ui_test_support.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

#include <gtest/gtest.h>

// The main window's test fixture, shared by its test files.
namespace main_wnd_test {

namespace fs = std::filesystem;

// Passes mac as both the second and the third field, so each test device carries one MAC in both
// places; room and fw default to the "101" and "V1.0" that rows and exports show.
inline DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* mac, const wchar_t* model, const wchar_t* room = L"101",
                            const wchar_t* fw = L"V1.0") {
    return DEVICE_ITEM_T{ip, mac, mac, model, room, fw};
}

// Answers the save-file prompt with a path, or cancels.
class CFakePrompt : public IFilePrompt {
public:
    // Every call is counted and its title and filter kept; an empty answer stands for cancel,
    // returns false and leaves path untouched.
    bool PromptSaveFile(QWidget*, const QString& title, const QString& filter, QString& path) override {
        ++asked;
        lastTitle = title;
        lastFilter = filter;
        if (answer.isEmpty()) return false;
        path = answer;
        return true;
    }
    QString answer;
    QString lastTitle, lastFilter;
    int asked = 0;
};

// One message box as shown: the caption comes from label_title and the text from label_msg.
struct BOX_T {
    QString caption;
    QString text;
};

// The main window over a made-up registry: the test says what the controller
// holds and counts what the window asks of it. Message boxes are answered
// from a queue and noted.
class MainWndTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. The hook
    // answers windows that are not message boxes with 2 and does not record them. Message boxes
    // are recorded, then answered from the front of answers, or with 1 once the queue is empty.
    void SetUp() override {
        TestApp();
        char pattern[] = "/tmp/fennick-mainwnd-XXXXXX";
        folder = mkdtemp(pattern);
        SetFilePrompt(&prompt);
        SetModalAnswerHook([this](WindowImplBase& box) -> std::optional<int> {
            if (!dynamic_cast<MessageBoxDlg*>(&box)) return 2;
            CPaintManagerUI* boxPm = box.GetPaintManager();
            boxes.push_back({boxPm->FindControl<QLabel>(QStringLiteral("label_title"))->text(),
                             boxPm->FindControl<QLabel>(QStringLiteral("label_msg"))->text()});
            if (answers.empty()) return 1;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    // The window is destroyed before the prompt and hook that point at this fixture are
    // uninstalled; the folder, with anything exported into it, is removed last.
    void TearDown() override {
        window.reset();
        SetModalAnswerHook(nullptr);
        SetFilePrompt(nullptr);
        fs::remove_all(folder);
    }

    // Every callback captures this, so the struct must not outlive the fixture.
    MAIN_WND_SERVICES_T Services() {
        MAIN_WND_SERVICES_T s;
        s.initControl = [this] {
            calls.push_back("init");
            return initCode;
        };
        s.getDeviceList = [this](std::vector<DEVICE_ITEM_T>& out) {
            ++listReads;
            out = registry;
        };
        // A revision that changes exactly when the registry's content does, as
        // the controller's does: a refresh skipped wrongly shows in every test.
        s.getDeviceListRevision = [this] {
            // Starts from the device count and folds in each of six fields as (revision × 1000003)
            // xor hash, in unsigned wrap-around arithmetic. An empty registry gives 0. Fields
            // outside these six, and contested, never change the revision.
            uint64_t revision = registry.size();
            for (const DEVICE_ITEM_T& d : registry) {
                for (const std::wstring* field : {&d.IP, &d.MAC, &d.WorkMAC, &d.Model, &d.DeviceID, &d.FW}) {
                    revision = revision * 1000003u ^ std::hash<std::wstring>{}(*field);
                }
            }
            return revision;
        };
        s.clearDevices = [this] {
            calls.push_back("clear");
            registry.clear();
        };
        s.discover = [this] { calls.push_back("discover"); };
        s.countAdapters = [this] { return adapters; };
        s.countLostAnswers = [this] { return lostAnswers; };
        s.countRefusedDevices = [this] { return refusedDevices; };
        s.registryCap = [] { return size_t{65536}; };
        s.getContested = [this] { return contested; };
        s.readStoredIp = [this] { return storedIp; };
        // The start-up test expects "netdlg", so the window runs the adapter dialog without a
        // parent there.
        s.runNetWorkDlg = [this](QWidget* parent) { calls.push_back(parent ? "netdlg-over-main" : "netdlg"); };
        s.markInstance = [this](QWidget*) { calls.push_back("mark"); };
        // Each call wraps a fresh copy of missing; its revision is not derived from the content,
        // so tests bump missingRevision by hand with each change.
        s.getMissingDevices = [this] { return std::make_shared<const std::vector<INVENTORY_DEVICE_T>>(missing); };
        s.getMissingRevision = [this] { return missingRevision; };
        // The Events window reads the rounds the window's discovery ended.
        s.eventWatch.lastRound = [this] { return lastRound; };
        s.factoryAddresses = [] { return std::vector<std::wstring>{L"192.168.1.100"}; };
        return s;
    }

    void Open() {
        window = std::make_unique<CMainWnd>(Services());
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, true));
        pm = window->GetPaintManager();
        list = window->GetDeviceList();
        ASSERT_NE(list, nullptr);
    }

    // Sends the refresh timer's notification directly, so tests advance one tick without waiting.
    void Tick() { pm->SendNotify(pm->GetRoot(), QStringLiteral("timer"), MAIN_WND_TIMER_REFRESH); }
    // The window's discovery ends a round in which every device of the registry answered.
    void EndRound() {
        // Rounds are numbered from 1, each one past the last. The round snapshots the registry as
        // it is now, with every device marked as established, and it replaces lastRound, which
        // eventWatch.lastRound hands to the Events window.
        auto ended = std::make_shared<ENDED_ROUND_T>();
        ended->round.number = lastRound ? lastRound->round.number + 1 : 1;
        ended->round.complete = true;
        ended->round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(registry);
        ended->round.established.assign(registry.size(), true);
        ended->contested = contested;
        ended->time = std::chrono::system_clock::now();
        lastRound = ended;
    }
    void Click(const char* name) {
        auto* button = pm->FindControl<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // The MACs of the rows in list order.
    std::vector<std::wstring> Shown() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < list->GetCount(); ++i) {
            out.push_back(list->GetItemAt(i)->GetText(QStringLiteral("lab_mac")).toStdWString());
        }
        return out;
    }
    QString Text(const char* name) const { return GetText(pm->FindControl(QString::fromLatin1(name))); }
    // Reads the header control's tag: the tests read 0 for an unsorted column and 1 and 2 for its
    // two directions.
    quintptr SortState(const char* name) const { return GetTag(pm->FindControl(QString::fromLatin1(name))); }
    CComboUI* Filter() const { return pm->FindControl<CComboUI>(QStringLiteral("combo_model")); }
    QWidget* View() const { return pm->FindControl(QStringLiteral("layout_device_info")); }

    fs::path folder;
    CFakePrompt prompt;
    std::deque<int> answers;
    std::vector<BOX_T> boxes;
    std::vector<std::string> calls;
    std::vector<DEVICE_ITEM_T> registry;
    // Counts registry copies; tests use it to show that an unchanged revision skips the copy.
    int listReads = 0;
    // One adapter by default, so Open() skips the adapter dialog unless a test sets another count.
    size_t adapters = 1;
    LOSS_COUNTS_T lostAnswers;
    uint64_t refusedDevices = 0;
    // Claims keyed by the MAC of the contested device.
    std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>> contested;
    std::wstring storedIp;
    std::vector<INVENTORY_DEVICE_T> missing;
    uint64_t missingRevision = 0;
    // Null until the first EndRound().
    std::shared_ptr<const ENDED_ROUND_T> lastRound;
    int initCode = 0;  // what initControl returns
    std::unique_ptr<CMainWnd> window;
    CPaintManagerUI* pm = nullptr;
    CVirtualListUI* list = nullptr;
};

}  // namespace main_wnd_test
