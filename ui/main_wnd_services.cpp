/*
 * Builds the main window's default services, each a function that forwards to the controller
 * singleton, the adapter list, the settings file or a dialog. It also holds helpers that accept
 * either of two combo box types through qobject_cast, and helpers that fill and read the device
 * info panel. StartChangesOrTell hands back a started change session, or shows why it could not
 * start and returns null.
 */
#include "ui/main_wnd_services.h"

#include <QVariant>

#include "controller/change_session.h"
#include "controller/control.h"
#include "shell/ini_file.h"
#include "shell/notice.h"
#include "transport/adapter_list.h"
#include "transport/net_settings.h"
#include "ui/device_info_view.h"
#include "ui/instance_window.h"
#include "ui/main/start_failure.h"
#include "ui/message_box_dlg.h"
#include "ui/model_combo.h"
#include "ui/net_work_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// The stored adapter address text is read up to this length.
constexpr size_t STORED_IP_MAX_CHARS = 2047;

}  // namespace

MAIN_WND_SERVICES_T DefaultMainWndServices() {
    MAIN_WND_SERVICES_T services;
    services.initControl = [] {
        START_FAILURE_T failure;
        // Zero from Init means the core started. Any other result passes the failure Init filled
        // in to AnswerStartFailure, which shows its notice and may start the capture library
        // installer.
        if (CControl::GetInstance()->Init(&failure) == 0) return 0;
        return AnswerStartFailure(failure, {[](const NOTICE_T& notice) { ShowNotice(notice.caption, notice.text); },
                                            StartCaptureLibraryInstaller});
    };
    services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { CControl::GetInstance()->GetDeviceList(out); };
    services.getDeviceListRevision = [] { return CControl::GetInstance()->GetDeviceListRevision(); };
    services.clearDevices = [] { CControl::GetInstance()->ClearDevices(); };
    services.discover = [] { CControl::GetInstance()->MulticastDiscoveryMsg(); };
    services.countAdapters = [] { return GetAdapterList().size(); };
    // The capture's and the queue's drop counts are passed on as they are, as the two parts of a
    // LOSS_COUNTS_T.
    services.countLostAnswers = [] {
        const DROP_COUNTS_T counts = CControl::GetInstance()->GetDropCounts();
        return LOSS_COUNTS_T{counts.capture, counts.queue};
    };
    services.countRefusedDevices = [] { return CControl::GetInstance()->RefusedDeviceCount(); };
    services.registryCap = [] { return CControl::GetInstance()->RegistryCap(); };
    services.getContested = [] { return CControl::GetInstance()->GetContestedDevices(); };
    // Reads the key "IP" from the network settings section, defaulting to an empty text and
    // reading at most STORED_IP_MAX_CHARS characters.
    services.readStoredIp = [] {
        return ReadIniString(GetNetSettingPath(), NET_SETTING_SECTION, L"IP", L"", STORED_IP_MAX_CHARS);
    };
    // DoModal returns only once the dialog is closed, and the dialog lives on this stack frame
    // until then.
    services.runNetWorkDlg = [](QWidget* parent) {
        CNetWorkDlg dialog(parent);
        dialog.DoModal();
    };
    services.startChanges = StartChangesOrTell;
    services.markInstance = [](QWidget* window) { SetInstanceWindow(window); };
    return services;
}

// A CModelCombo is tried first, then a CComboUI. Any other widget, or a CComboUI with no
// selection, gives an empty string.
QString GetModelFilterValue(QWidget* combo) {
    if (auto* filter = qobject_cast<CModelCombo*>(combo)) return QString::fromStdWString(filter->GetSelectedValue());
    auto* box = qobject_cast<CComboUI*>(combo);
    if (!box || box->GetCurSel() < 0) return {};
    return box->GetItemValue(box->GetCurSel());
}

// The "all models" entry is the one whose value is empty. If a CComboUI has no such entry, the
// selection stays as it is.
void SelectAllModels(QWidget* combo) {
    if (auto* filter = qobject_cast<CModelCombo*>(combo)) {
        filter->SelectItemByValue(std::wstring(), true);
        return;
    }
    auto* box = qobject_cast<CComboUI*>(combo);
    if (!box) return;
    const int all = box->FindValue(QString());
    if (all >= 0) box->SelectItem(all, false, true);
}

QWidget* CreateDeviceInfoPanel(CPaintManagerUI* manager, QWidget* parent) {
    return new CDeviceInfoView(manager, parent);
}

// A panel that is not a CDeviceInfoView is left unchanged.
void ShowDeviceInfo(QWidget* panel, const DEVICE_ITEM_T& device) {
    if (auto* view = qobject_cast<CDeviceInfoView*>(panel)) view->ShowDeviceInfo(device);
}

// Any other widget gives a default-constructed device.
DEVICE_ITEM_T GetShownDevice(const QWidget* panel) {
    if (auto* view = qobject_cast<const CDeviceInfoView*>(panel)) return view->GetDevice();
    return {};
}

// The session is returned only when Start reports Ready. Otherwise its message is shown and the
// session is destroyed as the function returns null.
std::unique_ptr<CChangeSession> StartChangesOrTell(QWidget* owner, const std::string& kind) {
    auto changes = std::make_unique<CChangeSession>("fennick", kind);
    if (changes->Start() == CChangeSession::Status::Ready) return changes;
    ShowMessageBox(owner, QStringLiteral("Fennick System"), QString::fromStdString(changes->Message()), MB_OK);
    return nullptr;
}
