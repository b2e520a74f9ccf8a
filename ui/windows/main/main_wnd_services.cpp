/*
 * Builds the set of callbacks the main window uses to reach the rest of the program, plus small
 * helpers for the model filter, the device information panel and change sessions. Most callbacks
 * forward to the CControl singleton, the settings file or a dialog. One GUI_INVENTORY_T is shared
 * by the callbacks that need it. It is opened only after the controller has started, fed at each
 * discovery and read for the missing devices. The helpers take a plain QWidget and act only when
 * it is of the expected class, returning empty values otherwise.
 */
#include "ui/windows/main/main_wnd_services.h"

#include <QVariant>

#include "controller/records/change_session.h"
#include "controller/core/control.h"
#include "controller/records/inventory.h"
#include "controller/records/inventory_feed.h"
#include "controller/handover/handover_export.h"
#include "controller/commands/settings_reader.h"
#include "shell/log.h"
#include "shell/ini_file.h"
#include "shell/notice.h"
#include "transport/adapter_list.h"
#include "transport/net_settings.h"
#include "ui/windows/device_view/device_info_view.h"
#include "ui/windows/common/instance_window.h"
#include "ui/logic/start_failure.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/main/model_combo.h"
#include "ui/windows/adapter/net_work_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// The stored adapter address text is read up to this length.
constexpr size_t STORED_IP_MAX_CHARS = 2047;
// How long the devices have to report their settings for a hand-over file.
constexpr auto HANDOVER_REPORT_DEADLINE = std::chrono::seconds(5);

// The window's inventory: every discovery's round goes to it (handed to its
// writer thread, never waited on), and its missing devices come back for the
// "Show missing" rows and the static IP selection. Opened with the
// controller; closed (last-seen times written) when the last copy of the
// window's services goes.
struct GUI_INVENTORY_T {
    CInventory inventory;
    // Declared after inventory, so it is destroyed first and the record callback never outlives
    // the inventory it writes to. It stays null when opening failed, which makes discover skip the
    // feed.
    std::unique_ptr<CInventoryFeed> feed;

    void Open() {
        // Repeated calls are harmless: a second Open neither reopens the inventory nor makes a
        // second feed.
        if (inventory.IsOpen()) return;
        const std::string failed = inventory.Open();
        if (!failed.empty()) {
            // Failure is only logged: the window runs on without an inventory, and the
            // missing-device callbacks then read an inventory that never opened.
            LogError(L"%s: the inventory cannot be written: %hs", L"CMainWnd", failed.c_str());
            return;
        }
        feed = std::make_unique<CInventoryFeed>(
            [](uint64_t known, CControl::HEARD_SNAPSHOT_T& out) {
                CControl::GetInstance()->GetHeardSnapshot(known, out);
            },
            [this](INVENTORY_ROUND_T round) { inventory.RecordRound(std::move(round)); }, BoundAdapterNames);
    }
};

}  // namespace

MAIN_WND_SERVICES_T DefaultMainWndServices() {
    MAIN_WND_SERVICES_T services;
    // Shared by the services' copies (the window's and its caller's).
    auto inventory = std::make_shared<GUI_INVENTORY_T>();
    services.initControl = [inventory] {
        START_FAILURE_T failure;
        // A non-zero Init means the core did not start; the failure details go to
        // AnswerStartFailure, whose result is returned as the exit code.
        if (CControl::GetInstance()->Init(&failure) != 0) {
            return AnswerStartFailure(failure, {[](const NOTICE_T& notice) { ShowNotice(notice.caption, notice.text); },
                                                StartCaptureLibraryInstaller});
        }
        // Only reached after a successful Init, since the feed's snapshot callback reads from the
        // controller.
        inventory->Open();
        return 0;
    };
    services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { CControl::GetInstance()->GetDeviceList(out); };
    services.getDeviceListRevision = [] { return CControl::GetInstance()->GetDeviceListRevision(); };
    services.clearDevices = [] { CControl::GetInstance()->ClearDevices(); };
    services.discover = [inventory] {
        // The round that ends with this request goes to the inventory first.
        if (inventory->feed) inventory->feed->OnDiscovery();
        CControl::GetInstance()->MulticastDiscoveryMsg();
    };
    services.getMissingDevices = [inventory] { return inventory->inventory.MissingDevices(); };
    services.getMissingRevision = [inventory] { return inventory->inventory.MissingRevision(); };
    services.countAdapters = [] { return GetAdapterList().size(); };
    services.countLostAnswers = [] {
        const DROP_COUNTS_T counts = CControl::GetInstance()->GetDropCounts();
        // Copies the controller's capture and queue drop counts into the window's own loss type,
        // in the same order.
        return LOSS_COUNTS_T{counts.capture, counts.queue};
    };
    services.countRefusedDevices = [] { return CControl::GetInstance()->RefusedDeviceCount(); };
    services.registryCap = [] { return CControl::GetInstance()->RegistryCap(); };
    services.getContested = [] { return CControl::GetInstance()->GetContestedDevices(); };
    // Unlike services.discover, this sends the request without handing a round to the inventory.
    services.eventWatch.discover = [] { CControl::GetInstance()->MulticastDiscoveryMsg(); };
    services.eventWatch.discoveryRound = [] { return CControl::GetInstance()->DiscoveryRound(); };
    services.eventWatch.heardSince = [](uint64_t round, std::vector<DEVICE_ITEM_T>& out) {
        CControl::GetInstance()->GetDevicesHeardSince(round, out);
    };
    services.eventWatch.contested = [] { return CControl::GetInstance()->GetContestedDevices(); };
    services.eventWatch.now = [] { return std::chrono::system_clock::now(); };
    services.factoryAddresses = [] { return ReadFactoryAddresses(GetNetSettingPath(), nullptr); };
    services.readStoredIp = [] {
        return ReadIniString(GetNetSettingPath(), NET_SETTING_SECTION, L"IP", L"", STORED_IP_MAX_CHARS);
    };
    services.runNetWorkDlg = [](QWidget* parent) {
        CNetWorkDlg dialog(parent);
        dialog.DoModal();
    };
    services.startChanges = StartChangesOrTell;
    services.readSettings = [](const std::vector<DEVICE_ITEM_T>& devices) {
        return ReadDevicesSettings(devices, HANDOVER_REPORT_DEADLINE);
    };
    services.journalRuns = [](const std::vector<HANDOVER_DEVICE_T>& devices) {
        CJournal journal;
        const std::string failed = journal.Open(CJournal::DefaultPath());
        // A journal that cannot be opened gives an empty run list, so the report lists no runs
        // instead of failing.
        if (!failed.empty()) {
            LogError(L"%s: the journal cannot be read: %hs", L"journalRuns", failed.c_str());
            return std::vector<HANDOVER_RUN_T>();
        }
        return HandoverRunsForDevices(journal, devices);
    };
    services.markInstance = [](QWidget* window) { SetInstanceWindow(window); };
    return services;
}

QString GetModelFilterValue(QWidget* combo) {
    // The model filter is tried first; a plain CComboUI falls back to the value of its current
    // entry.
    if (auto* filter = qobject_cast<CModelCombo*>(combo)) return QString::fromStdWString(filter->GetSelectedValue());
    auto* box = qobject_cast<CComboUI*>(combo);
    // No selection (index -1), or a widget of neither class, gives an empty string, the same value
    // as "All".
    if (!box || box->GetCurSel() < 0) return {};
    return box->GetItemValue(box->GetCurSel());
}

void SelectAllModels(QWidget* combo) {
    if (auto* filter = qobject_cast<CModelCombo*>(combo)) {
        filter->SelectItemByValue(std::wstring(), true);
        return;
    }
    auto* box = qobject_cast<CComboUI*>(combo);
    if (!box) return;
    const int all = box->FindValue(QString());
    // Without an entry whose value is empty, the selection stays as it was.
    if (all >= 0) box->SelectItem(all, false, true);
}

QWidget* CreateDeviceInfoPanel(CPaintManagerUI* manager, QWidget* parent) {
    return new CDeviceInfoView(manager, parent);
}

void ShowDeviceInfo(QWidget* panel, const DEVICE_ITEM_T& device) {
    // Any other kind of panel is ignored.
    if (auto* view = qobject_cast<CDeviceInfoView*>(panel)) view->ShowDeviceInfo(device);
}

DEVICE_ITEM_T GetShownDevice(const QWidget* panel) {
    if (auto* view = qobject_cast<const CDeviceInfoView*>(panel)) return view->GetDevice();
    // A panel that is not a device view gives a default-constructed device.
    return {};
}

std::unique_ptr<CChangeSession> StartChangesOrTell(QWidget* owner, const std::string& kind) {
    auto changes = std::make_unique<CChangeSession>("fennick", kind);
    // Only the Ready status hands the session to the caller. In every other case the session is
    // destroyed when this returns, after its message is shown.
    if (changes->Start() == CChangeSession::Status::Ready) return changes;
    ShowMessageBox(owner, QStringLiteral("Fennick System"), QString::fromStdString(changes->Message()), MB_OK);
    return nullptr;
}
