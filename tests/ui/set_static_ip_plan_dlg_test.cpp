/*
 * Drives the static-IP selection dialog and its progress dialog end to end against the lab
 * transport. Plan files are written to a per-test folder and handed over by a stub file prompt.
 * The tests answer each settings collection with canned device reports, fire the dialogs' timers
 * by hand, and answer the ARP probe from a map the test supplies. The fixture lists A, B and C in
 * the control singleton before every test. Each dialog runs modally through RunModalScript, and
 * every message box it raises is kept in m_boxes as "title|text" and answered OK. AnswerProbe has
 * to be called before LoadAndCheck, because the check ends with the probe.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "controller/core/control.h"
#include "shell/text_helpers.h"
#include "tests/support/device_node.h"
#include "tests/transport/lab.h"
#include "tests/transport/recording_port.h"
#include "tests/ui/static_ip_dialog_support.h"
#include "tests/ui/static_ip_requests.h"
#include "tests/ui/ui_test_support.h"
#include "transport/mac_proto_control.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

#include <gtest/gtest.h>

namespace {

// The fifth fields are the rooms that the ROOM column of a by-room plan matches on. A and B are
// the devices the plans move, and C stays out of every plan.
const DEVICE_ITEM_T A{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"1-1-101", L""};
const DEVICE_ITEM_T B{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"Indoor", L"1-1-102", L""};
const DEVICE_ITEM_T C{L"192.0.2.12", L"02AA00000003", L"02AA00000003", L"Indoor", L"1-1-103", L""};
const std::wstring HOLDER = L"02:fe:00:00:00:09";

// The second test relies on UpdateDevice replacing C's entry rather than adding a fourth one,
// since its rows stay three after C is re-added with a new IP.
void AddDevice(const DEVICE_ITEM_T& device) { CControl::GetInstance()->UpdateDevice(ToDeviceNode(device)); }

// A wired device's answer to the collection: DHCP now, in 192.0.2.0/24.
std::vector<std::wstring> Reported(const DEVICE_ITEM_T& device) {
    // Empty plan cells fall back to these values; for example, clean.csv leaves DNS1 empty, so the
    // update later sends PrimaryDNS=192.0.2.53.
    return {L"Config.Network.LAN.Type=0",           L"Config.Status.IP=" + device.IP,
            L"Config.Status.Gateway=192.0.2.1",     L"Config.Status.Netmask=255.255.255.0",
            L"Config.Status.PrimaryDNS=192.0.2.53", L"Config.Status.SecondaryDNS="};
}

// Opens whatever file the test names.
class CPlanPrompt : public IFilePrompt {
public:
    // Saving is refused; only the load-plan button's open prompt is used here.
    bool PromptSaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    // Always reports success with whatever `next` holds, so each test sets `next` before clicking
    // load.
    bool PromptOpenFile(QWidget*, const QString&, const QString&, QString& path) override {
        path = next;
        return true;
    }
    QString next;
};

// A row as the user sees it.
struct SHOWN_ROW_T {
    // These are the texts of the lab_ip, lab_planned and lab_check labels, or "(none)" when a row
    // has no such label.
    QString ip, planned, check;
    bool ticked;
    // The defaulted equality lets EXPECT_EQ compare whole rows and whole vectors of rows.
    bool operator==(const SHOWN_ROW_T&) const = default;
};

// Lets gtest print a mismatching row readably.
std::ostream& operator<<(std::ostream& out, const SHOWN_ROW_T& row) {
    return out << row.ip.toStdString() << " -> " << row.planned.toStdString() << " [" << row.check.toStdString() << "] "
               << (row.ticked ? "ticked" : "not ticked");
}

// The selection dialog over three listed devices on the lab's tool side, its
// frames recorded; plans are real files chosen through the file prompt, and
// the ARP probe is answered by the test.
class SetStaticIPPlanDlgTest : public StaticIpLabTest {
protected:
    // If the base setup stopped, no devices or folder are prepared; TearDown copes with that
    // through its empty-path check.
    void SetUp() override {
        StaticIpLabTest::SetUp();
        if (SetUpStopped()) return;
        CControl::GetInstance()->ClearDevices();
        for (const DEVICE_ITEM_T& device : {A, B, C}) AddDevice(device);
        // The folder name includes the lab's name, so each lab gets its own folder.
        m_dir = std::filesystem::temp_directory_path() / ("fennick-plan-dlg-" + m_lab.Name());
        std::filesystem::create_directories(m_dir);
        // The prompt is installed globally; TearDown removes it before the base teardown, so
        // nothing is left pointing at this fixture's m_prompt.
        SetFilePrompt(&m_prompt);
    }
    void TearDown() override {
        SetFilePrompt(nullptr);
        StaticIpLabTest::TearDown();
        CControl::GetInstance()->ClearDevices();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    // Binary mode keeps the BOM and the "\r\n" endings exactly as the test wrote them.
    QString WritePlan(const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return QString::fromStdString(path.string());
    }

    // Runs a dialog; message boxes are noted and answered OK.
    template <typename Dialog>
    int Run(Dialog& dialog, const std::function<void(Dialog&)>& script) {
        // Returns the dialog's modal result code, for example 1 after an accepted OK and IDCANCEL
        // after cancel.
        return RunModalScript<Dialog>(dialog, m_boxes, script);
    }

    // The ASSERT only returns from this helper, not from the test; a missing button still fails
    // the test but the script goes on.
    static void Click(WindowImplBase& dialog, const char* name) {
        auto* button = dialog.GetPaintManager()->FindControl<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static QString Text(WindowImplBase& dialog, const char* name) {
        auto* label = dialog.GetPaintManager()->FindControl<QLabel>(QString::fromLatin1(name));
        // A label that is missing or hidden inside its window reads as an empty string, so a
        // hidden status counts as no status.
        return label && label->isVisibleTo(label->window()) ? label->text() : QString();
    }
    static std::vector<SHOWN_ROW_T> Rows(CSetStaticIPDlg& dialog) {
        std::vector<SHOWN_ROW_T> rows;
        CVirtualListUI* list = dialog.GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
        // The virtual list builds its item widgets only on layout, so it is laid out first; a row
        // with no widget fails and is skipped.
        list->UpdateLayout();
        for (int i = 0; i < list->GetCount(); ++i) {
            QWidget* widget = list->GetItemWidget(i);
            EXPECT_NE(widget, nullptr) << i;
            if (!widget) continue;
            auto text = [widget](const char* name) {
                auto* label = widget->findChild<QLabel*>(QString::fromLatin1(name));
                return label ? label->text() : QStringLiteral("(none)");
            };
            auto* box = widget->findChild<QAbstractButton*>(QStringLiteral("checkbox_item"));
            rows.push_back({text("lab_ip"), text("lab_planned"), text("lab_check"), box && box->isChecked()});
        }
        return rows;
    }
    // Loads the plan through the button, answers the collection for the
    // planned devices and lets the probe's answer arrive.
    void LoadAndCheck(CSetStaticIPDlg& dialog, const QString& path) {
        m_prompt.next = path;
        Click(dialog, "btn_load_plan");
        // Takes the config requests the load sent, keyed by MAC, so the test can check which
        // devices were asked.
        m_collection = TakeSentRequests(*m_library.last, {A, B, C});
        for (const DEVICE_ITEM_T& device : dialog.Plan().PlannedDevices()) DeliverReport(device.MAC, Reported(device));
        CPaintManagerUI* pm = dialog.GetPaintManager();
        // Firing the collection timer by hand ends the wait for reports instead of letting it time
        // out.
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDlg::TIMER_PLAN_COLLECTION);
        // The probe answers from its worker as a queued call.
        QElapsedTimer waited;
        waited.start();
        // Waits at most 10 s for the check to finish, handling events in slices of up to 20 ms.
        while (dialog.Plan().Phase() != PlanCheckPhase::Done && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // Replaces the dialog's probe. The lambda runs on the probe's worker, so m_probed is guarded
    // by m_probedLock. Each call records the address list it was asked about, ignores its cancel
    // callback, and returns `holders`, which maps an address to the MAC holding it.
    void AnswerProbe(CSetStaticIPDlg& dialog, std::map<std::wstring, std::wstring> holders) {
        dialog.SetArpProbe([this, holders](const std::vector<std::wstring>& addresses, const std::function<bool()>&) {
            std::lock_guard<std::mutex> lock(m_probedLock);
            m_probed.push_back(addresses);
            return holders;
        });
    }

    // Each holds the path of the next plan that load will open.
    CPlanPrompt m_prompt;
    std::filesystem::path m_dir;
    std::vector<QString> m_boxes;
    // The config requests from the most recent LoadAndCheck, keyed by MAC.
    std::map<std::wstring, std::vector<SENT_T>> m_collection;
    std::mutex m_probedLock;
    // One entry for each probe call, each holding the addresses it was asked about.
    std::vector<std::vector<std::wstring>> m_probed;
};

}  // namespace

// A plan with a conflict is shown and refused with nothing sent; a clean plan
// (with an ARP warning) goes on, and the progress dialog's batch sends the
// planned values and confirms the device at its new address.
TEST_F(SetStaticIPPlanDlgTest, APlanIsCheckedShownAndOnlyACleanOneIsApplied) {
    const QString conflict = WritePlan("conflict.csv",
                                       "MAC,IP,MASK,GATEWAY,DNS1\r\n"
                                       "02:AA:00:00:00:01,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\r\n"
                                       "02AA00000002,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\r\n"
                                       "02AA0000FFFF,10.0.0.12,255.255.255.0,10.0.0.1,10.0.0.53\r\n");
    // By room, in a spreadsheet's CSV; DNS1 is left to what each device reports.
    const QString clean = WritePlan("clean.csv",
                                    "\xEF\xBB\xBFROOM,IP,\"MASK\",GATEWAY,DNS1\r\n"
                                    "1-1-101,10.0.0.10,255.255.255.0,10.0.0.1,\r\n"
                                    "1-1-102,10.0.0.11,255.255.255.0,10.0.0.1,\r\n");
    // Both plans are loaded into this one dialog in turn.
    CSetStaticIPDlg selection(nullptr);
    std::vector<SHOWN_ROW_T> before, conflicted, checked;
    QString conflictProblems, conflictStatus, cleanStatus;
    std::map<std::wstring, std::vector<SENT_T>> conflictCollection, afterRefusedOk;
    bool openAfterRefusal = false;
    const int code = Run<CSetStaticIPDlg>(selection, [&](CSetStaticIPDlg& dialog) {
        before = Rows(dialog);
        // The probe finds no holder, so the refusal comes only from the plan's own conflict.
        AnswerProbe(dialog, {});
        LoadAndCheck(dialog, conflict);
        conflictCollection = m_collection;
        conflicted = Rows(dialog);
        conflictStatus = Text(dialog, "lab_plan_status");
        conflictProblems = Text(dialog, "lab_plan_problems");
        // The conflict refuses OK: the dialog stays open, one box is raised and nothing is sent.
        Click(dialog, "btn_ok");
        openAfterRefusal = dialog.IsModalRunning();
        afterRefusedOk = TakeSentRequests(*m_library.last, {A, B, C});

        AnswerProbe(dialog, {{L"10.0.0.11", HOLDER}});
        LoadAndCheck(dialog, clean);
        checked = Rows(dialog);
        cleanStatus = Text(dialog, "lab_plan_status");
        Click(dialog, "btn_ok");
    });

    // Without a plan the rows are as they always were.
    ASSERT_EQ(before.size(), 3u);
    // With no plan loaded, the row has no planned or check label, and every row stays ticked.
    EXPECT_EQ(before[0], (SHOWN_ROW_T{"192.0.2.10", "(none)", "(none)", true}));
    // The collection asks only the planned devices.
    EXPECT_EQ(conflictCollection.size(), 2u);
    // One config request each, from the single collection.
    EXPECT_EQ(conflictCollection[A.MAC].size(), 1u);
    EXPECT_EQ(conflictCollection[A.MAC][0].id, MSG_REQUEST_CONFIG_ID);
    EXPECT_EQ(conflicted,
              (std::vector<SHOWN_ROW_T>{
                  {"192.0.2.10", "10.0.0.10", "OK", true},
                  {"192.0.2.11", "10.0.0.10", "the address 10.0.0.10 is also planned for line 2 (02AA00000001)", true},
                  {"192.0.2.12", "", "Not in the plan", false},
              }));
    EXPECT_EQ(conflictStatus, QStringLiteral("Plan conflict.csv: 2 devices of 3 rows, 2 problems"));
    EXPECT_EQ(conflictProblems, QStringLiteral("line 4, MAC 02AA0000FFFF: no discovered device has this MAC"));
    EXPECT_TRUE(openAfterRefusal);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_TRUE(m_boxes[0].startsWith(
        QStringLiteral("Address Plan|The plan cannot be applied; nothing was sent. Correct these problems")))
        << m_boxes[0].toStdString();
    EXPECT_TRUE(afterRefusedOk.empty());

    // The probe was asked about the planned addresses no device uses, once each.
    ASSERT_EQ(m_probed.size(), 2u);
    EXPECT_EQ(m_probed[0], (std::vector<std::wstring>{L"10.0.0.10"}));
    EXPECT_EQ(m_probed[1], (std::vector<std::wstring>{L"10.0.0.10", L"10.0.0.11"}));
    EXPECT_EQ(checked,
              (std::vector<SHOWN_ROW_T>{
                  {"192.0.2.10", "10.0.0.10", "OK", true},
                  {"192.0.2.11", "10.0.0.11",
                   "warning: the address 10.0.0.11 answers ARP from 02:fe:00:00:00:09: another host holds it", true},
                  {"192.0.2.12", "", "Not in the plan", false},
              }));
    EXPECT_EQ(cleanStatus, QStringLiteral("Plan clean.csv: 2 devices of 2 rows, 1 warning, ready to apply"));
    // Still only the refusal box: the ARP warning raised no box of its own.
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(code, 1);
    const std::vector<DEVICE_ITEM_T> chosen = selection.GetChosenDevices();
    // The chosen devices are the planned ones, in plan order.
    ASSERT_EQ(chosen, (std::vector<DEVICE_ITEM_T>{A, B}));
    ASSERT_EQ(selection.GetPlannedValues().size(), 2u);

    // The progress dialog runs the batch with the planned values.
    CSetStaticIPDetailDlg progress(chosen, selection.GetPlannedValues(), selection.GetPlanCheck(), nullptr);
    std::map<std::wstring, std::vector<SENT_T>> configured, asked;
    std::vector<CStaticIpBatch::RowState> states;
    std::vector<QString> progressRows;
    Run<CSetStaticIPDetailDlg>(progress, [&](CSetStaticIPDetailDlg& dialog) {
        // Reads what each progress row shows as its current address and its planned address.
        CVirtualListUI* list = dialog.GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
        list->UpdateLayout();
        for (int i = 0; i < list->GetCount(); ++i) {
            QWidget* widget = list->GetItemWidget(i);
            progressRows.push_back(widget->findChild<QLabel*>(QStringLiteral("lab_ip"))->text() + " -> " +
                                   widget->findChild<QLabel*>(QStringLiteral("lab_planned"))->text());
        }
        // The progress dialog runs its own collection; those requests are discarded, and only the
        // answers matter.
        TakeSentRequests(*m_library.last, chosen);
        for (const DEVICE_ITEM_T& device : chosen) DeliverReport(device.MAC, Reported(device));
        CPaintManagerUI* pm = dialog.GetPaintManager();
        // Ending the collection makes the batch send each device its update.
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDetailDlg::TIMER_COLLECTION);
        configured = TakeSentRequests(*m_library.last, chosen);
        // The confirmation timer makes the batch ask each device for its settings again.
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER),
                       CSetStaticIPDetailDlg::TIMER_CONFIRMATION);
        // The confirmation asks each device at its planned address.
        DEVICE_ITEM_T movedA = A;
        movedA.IP = L"10.0.0.10";
        // Only A is taken here, under its planned address 10.0.0.10.
        asked = TakeSentRequests(*m_library.last, {movedA});
        // Both answer from their new addresses with the planned settings.
        for (const auto& [device, ip] : {std::pair{A, L"10.0.0.10"}, std::pair{B, L"10.0.0.11"}}) {
            // The last argument delivers the report from the device's new address. Type=2 and the
            // planned IP are what let each row count as confirmed.
            DeliverReport(device.MAC,
                          {L"Config.Network.LAN.Type=2", std::wstring(L"Config.Status.IP=") + ip,
                           L"Config.Status.Gateway=10.0.0.1", L"Config.Status.Netmask=255.255.255.0",
                           L"Config.Status.PrimaryDNS=192.0.2.53", L"Config.Status.SecondaryDNS="},
                          ip);
        }
        // Lets the queued report handling run before the row states are read.
        QCoreApplication::processEvents();
        states = {dialog.Progress().State(0), dialog.Progress().State(1)};
        // Closes the dialog; with every row finished, closing raises no box.
        dialog.OnBtnOkClicked();
    });
    EXPECT_EQ(progressRows, (std::vector<QString>{"192.0.2.10 -> 10.0.0.10", "192.0.2.11 -> 10.0.0.11"}));
    const std::string prefix = "Config.Network.LAN.";
    EXPECT_EQ(configured[A.MAC].size(), 1u);
    if (!configured[A.MAC].empty()) {
        EXPECT_EQ(configured[A.MAC][0].id, MSG_UPDATE_CONFIG_ID);
        EXPECT_EQ(configured[A.MAC][0].items,
                  (std::vector<std::string>{prefix + "Type=2", prefix + "StaticIP=10.0.0.10",
                                            prefix + "DefaultGateway=10.0.0.1", prefix + "SubnetMask=255.255.255.0",
                                            prefix + "PrimaryDNS=192.0.2.53", prefix + "SecondaryDNS="}));
    }
    ASSERT_EQ(configured[B.MAC].size(), 1u);
    EXPECT_EQ(configured[B.MAC][0].items[1], prefix + "StaticIP=10.0.0.11");
    ASSERT_EQ(asked[A.MAC].size(), 1u);
    EXPECT_EQ(asked[A.MAC][0].id, MSG_REQUEST_CONFIG_ID);
    EXPECT_EQ(states,
              (std::vector<CStaticIpBatch::RowState>{CStaticIpBatch::STATE_SUCCESS, CStaticIpBatch::STATE_SUCCESS}));
    EXPECT_EQ(m_boxes.size(), 1u);  // closing asked nothing: every row had finished
}

// A device that takes a planned address while the plan is loaded: the rows
// wait while the list changes, and the check runs again once it has settled.
TEST_F(SetStaticIPPlanDlgTest, AChangedListIsCheckedAgainOnceItSettles) {
    // Plain "\n" endings and MACs without separators; B is planned onto 10.0.0.11.
    const QString clean = WritePlan("clean.csv",
                                    "MAC,IP,MASK,GATEWAY,DNS1\n"
                                    "02AA00000001,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\n"
                                    "02AA00000002,10.0.0.11,255.255.255.0,10.0.0.1,10.0.0.53\n");
    CSetStaticIPDlg selection(nullptr);
    std::vector<SHOWN_ROW_T> changed, rechecked;
    size_t askedWhileChanging = 0;
    std::map<std::wstring, std::vector<SENT_T>> askedOnceSettled;
    const int code = Run<CSetStaticIPDlg>(selection, [&](CSetStaticIPDlg& dialog) {
        AnswerProbe(dialog, {});
        LoadAndCheck(dialog, clean);
        CPaintManagerUI* pm = dialog.GetPaintManager();
        auto refresh = [&] {
            pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDlg::TIMER_REFRESH);
        };
        DEVICE_ITEM_T renewed = C;
        renewed.IP = L"10.0.0.11";
        AddDevice(renewed);
        // The first refresh sees the list change: the planned rows go back to "Checking..." and
        // nothing is asked yet.
        refresh();
        changed = Rows(dialog);
        askedWhileChanging = TakeSentRequests(*m_library.last, {A, B, C}).size();
        refresh();  // nothing changed since: the check starts over
        askedOnceSettled = TakeSentRequests(*m_library.last, {A, B, C});
        // Only the planned devices A and B answer the new collection.
        for (const DEVICE_ITEM_T& device : {A, B}) DeliverReport(device.MAC, Reported(device));
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDlg::TIMER_PLAN_COLLECTION);
        QElapsedTimer waited;
        waited.start();
        while (dialog.Plan().Phase() != PlanCheckPhase::Done && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        rechecked = Rows(dialog);
        // OK is refused because B's address is now in use. That is the one box; cancel then ends
        // the run with IDCANCEL.
        Click(dialog, "btn_ok");
        Click(dialog, "btn_cancel");
    });
    EXPECT_EQ(code, IDCANCEL);
    // The renewed C is now listed first, so B's row is at index 2.
    EXPECT_EQ(changed, (std::vector<SHOWN_ROW_T>{
                           {"10.0.0.11", "", "Not in the plan", false},
                           {"192.0.2.10", "10.0.0.10", "Checking...", true},
                           {"192.0.2.11", "10.0.0.11", "Checking...", true},
                       }));
    EXPECT_EQ(askedWhileChanging, 0u);
    EXPECT_EQ(askedOnceSettled.size(), 2u);
    EXPECT_EQ(rechecked[2],
              (SHOWN_ROW_T{"192.0.2.11", "10.0.0.11",
                           "the address 10.0.0.11 is in use by device 02AA00000003 (ROOM 1-1-103), which the plan does "
                           "not move",
                           true}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Address Plan|The plan cannot be applied")))
        << m_boxes[0].toStdString();
}

// The batch checks what it collected itself before it sends: a device whose
// kept gateway changed since the dialog's check is refused, nothing is sent
// and the box says why.
TEST_F(SetStaticIPPlanDlgTest, TheBatchRefusesWhatNoLongerPassesTheCheck) {
    const QString plan = WritePlan("keeps.csv", "MAC,IP\n02AA00000001,192.0.2.50\n");
    CSetStaticIPDlg selection(nullptr);
    ASSERT_EQ(Run<CSetStaticIPDlg>(selection,
                                   [&](CSetStaticIPDlg& dialog) {
                                       AnswerProbe(dialog, {});
                                       LoadAndCheck(dialog, plan);
                                       Click(dialog, "btn_ok");
                                   }),
              1);
    CSetStaticIPDetailDlg progress(selection.GetChosenDevices(), selection.GetPlannedValues(), selection.GetPlanCheck(),
                                   nullptr);
    std::map<std::wstring, std::vector<SENT_T>> configured;
    // Starts as CONFIGURING, so reading FAILED proves the batch changed the state.
    CStaticIpBatch::RowState state = CStaticIpBatch::STATE_CONFIGURING;
    Run<CSetStaticIPDetailDlg>(progress, [&](CSetStaticIPDetailDlg& dialog) {
        TakeSentRequests(*m_library.last, {A});
        std::vector<std::wstring> moved = Reported(A);
        moved[2] = L"Config.Status.Gateway=10.0.0.1";
        DeliverReport(A.MAC, moved);
        CPaintManagerUI* pm = dialog.GetPaintManager();
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDetailDlg::TIMER_COLLECTION);
        QCoreApplication::processEvents();
        configured = TakeSentRequests(*m_library.last, {A});
        // A's row is read before closing, after the refused check.
        state = dialog.Progress().State(0);
        dialog.OnBtnOkClicked();
    });
    EXPECT_TRUE(configured.empty());
    EXPECT_EQ(state, CStaticIpBatch::STATE_FAILED);
    EXPECT_EQ(m_boxes, (std::vector<QString>{QStringLiteral(
                           "Address Plan|The plan no longer passes its check; nothing was sent:\n\nline 2, MAC "
                           "02AA00000001: the address 192.0.2.50 is outside the subnet of mask 255.255.255.0 and "
                           "gateway 10.0.0.1")}));
}

// What is picked as a plan but is no plan file (a named pipe, a folder, a
// device) is refused at once and named for what it is; nothing is loaded and
// the dialog stays usable. A reader that blocked on the pipe would be let go
// by the watchdog, and the test would fail rather than hang.
TEST_F(SetStaticIPPlanDlgTest, AFileThatIsNoPlanIsRefusedByNameAtOnce) {
    // The folder name ends in .csv too, so only the kind of file can make the dialog refuse it.
    const std::filesystem::path pipe = m_dir / "pipe.csv";
    const std::filesystem::path folder = m_dir / "folder.csv";
    // The FIFO is owner-only and has no writer; a plain open for reading on it would block.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    // Gives the dialog up to 300 × 100 ms = 30 s. Past that, it marks itself released and opens
    // the FIFO non-blocking for read and write, which lets a reader stuck in open go on; closing
    // it then gives that reader end-of-file.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done) return;
        released = true;
        const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        if (writer >= 0) close(writer);
    });
    CSetStaticIPDlg selection(nullptr);
    bool loaded = true;
    Run<CSetStaticIPDlg>(selection, [&](CSetStaticIPDlg& dialog) {
        // Each path is loaded in turn, and each refusal adds one box in that order.
        for (const std::string& path : {pipe.string(), folder.string(), std::string("/dev/zero")}) {
            m_prompt.next = QString::fromStdString(path);
            Click(dialog, "btn_load_plan");
        }
        // None of the three refused files left a plan loaded.
        loaded = dialog.Plan().IsLoaded();
        Click(dialog, "btn_cancel");
    });
    // Stops the watchdog before joining it; otherwise the join would wait out the full 30 s.
    done = true;
    watchdog.join();
    // Set only if the watchdog had to free a blocked reader.
    EXPECT_FALSE(released) << "loading the named pipe blocked";
    EXPECT_FALSE(loaded);
    EXPECT_EQ(
        m_boxes,
        (std::vector<QString>{
            QStringLiteral("Address Plan|The file pipe.csv cannot be used as a plan:\n\n") +
                QString::fromStdString(pipe.string()) + QStringLiteral(" is a named pipe (FIFO), not a plan file"),
            QStringLiteral("Address Plan|The file folder.csv cannot be used as a plan:\n\n") +
                QString::fromStdString(folder.string()) + QStringLiteral(" is a folder, not a plan file"),
            QStringLiteral("Address Plan|The file zero cannot be used as a plan:\n\n/dev/zero is a character "
                           "device, not a plan file"),
        }));
}
