/*
 * Shows one device's network configuration and lets the user update it or reboot or reset the
 * device. Choosing a device clears the fields and sends a configuration request. The refresh timer
 * repeats the request, and the repeat timer resends attempts until the device answers. Reports are
 * parsed on a worker thread and applied on the GUI thread, and only for the device still shown.
 * Update, Reboot and Reset each check the credentials against the device, ask the user to confirm,
 * record the change in a journal session, and run the network step off the GUI thread through
 * RunStep before closing the session with the outcome.
 */
#include "ui/windows/device_view/device_info_view.h"

#include <string.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include "controller/core/control.h"
#include "shell/log.h"
#include "ui/windows/common/busy_step.h"
#include "ui/logic/device_info_form.h"
#include "ui/windows/common/dlg_builder_callback.h"
#include "ui/windows/main/main_wnd_services.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"

namespace {

// Index i names the edit kept in m_pEdits[i], so FIELD_IP must be the index of the IP edit.
constexpr const char* EDIT_NAMES[FIELD_COUNT] = {"edit_ip", "edit_gateway", "edit_subnet_mask", "edit_primary_dns",
                                                 "edit_secondary_dns"};
// U+25CF BLACK CIRCLE
constexpr char16_t PASSWORD_CHAR = 0x25CF;

constexpr const wchar_t* ORIGIN_VERIFY = L"CDeviceInfoView::VerifyUserAndPassword";
constexpr const wchar_t* ORIGIN_UPDATE = L"CDeviceInfoView::OnBtnUpdateClicked";
constexpr const wchar_t* TITLE_SYSTEM = L"Fennick System";
constexpr const wchar_t* TEXT_UPDATE_FAILED = L"Setting device configurations failed.";
constexpr const wchar_t* TEXT_NOT_RECORDED =
    L"The change could not be recorded in the journal of changes; nothing was sent.";

QString Q(const wchar_t* text) { return QString::fromWCharArray(text); }
QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// A missing control reads as empty text, and the credential and address checks then judge that
// empty text.
std::wstring TextOf(const QWidget* control) { return control ? GetText(control).toStdWString() : std::wstring(); }

// Overwrites a copy of a secret before its memory is given back.
void WipeText(std::wstring& text) {
    // explicit_bzero is not dropped as a dead store, as a plain memset before the buffer is freed
    // may be.
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// Marks the view busy for the length of a command.
class CBusyGuard {
public:
    explicit CBusyGuard(bool& busy) : m_busy(busy) { m_busy = true; }
    // Clears the flag on every way out of the command, early returns included.
    ~CBusyGuard() { m_busy = false; }
    CBusyGuard(const CBusyGuard&) = delete;
    CBusyGuard& operator=(const CBusyGuard&) = delete;

private:
    bool& m_busy;
};

}  // namespace

// Builds the layout into this container and wires the click, timer and DHCP-selection handlers by
// control name. It then registers for core reports and starts the refresh and repeat timers.
CDeviceInfoView::CDeviceInfoView(CPaintManagerUI* manager, QWidget* parent)
    : CBaseView(manager, parent), m_commands(std::make_shared<CDeviceCommands>()), m_startChanges(StartChangesOrTell) {
    setAccessibleName(QStringLiteral("Device information"));
    CDialogBuilder builder;
    if (QWidget* root =
            builder.Create(QStringLiteral("DeviceInfoView.ui"), CDlgBuilderCallback::GetInstance(), manager, this)) {
        Add(root);
    }
    // The default sender goes through the core singleton; SetRequestSender replaces it.
    m_requestSender = [](const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST keys, int mode) {
        CControl::GetInstance()->SendRequestConfigMsg(device, keys, mode);
    };

    const QString click = QString::fromLatin1(DUI_MSGTYPE_CLICK);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CDeviceInfoView::OnTimer);
    AddNotifyEntry(click, QStringLiteral("btn_hide"), this, &CDeviceInfoView::OnBtnHideClicked);
    AddNotifyEntry(click, QStringLiteral("btn_update"), this, &CDeviceInfoView::OnBtnUpdateClicked);
    AddNotifyEntry(click, QStringLiteral("btn_browse"), this, &CDeviceInfoView::OnBtnBrowseClicked);
    AddNotifyEntry(click, QStringLiteral("btn_reboot"), this, &CDeviceInfoView::OnBtnRebootClicked);
    AddNotifyEntry(click, QStringLiteral("btn_reset"), this, &CDeviceInfoView::OnBtnResetClicked);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_SELECTCHANGED), QStringLiteral("checkbox_dhcp"), this,
                   &CDeviceInfoView::OnDhcpSelectChanged);

    CControl::GetInstance()->RegisterNotify(this);
    if (m_pManager) {
        // Without a paint manager no timer runs, so requests go out only from ShowDeviceInfo.
        m_pManager->SetTimer(this, INFO_REFRESH_TIMER_ID, INFO_REFRESH_MS);
        m_pManager->SetTimer(this, INFO_REPEAT_TIMER_ID, INFO_REPEAT_MS);
    }
}

CDeviceInfoView::~CDeviceInfoView() {
    // Waits for a report being delivered; afterwards none is, and the queued
    // calls already posted die with this object.
    CControl::GetInstance()->UnregisterNotify(this);
}

// Looks the controls up by name once the layout exists. Any control that is not found stays null,
// and the uses below check for that. The DHCP box's user data starts at INFO_DHCP_INITIAL, which
// ReadForm passes on as the last reported type.
void CDeviceInfoView::DoInit() {
    m_pDhcp =
        qobject_cast<QAbstractButton*>(CPaintManagerUI::FindSubControlByName(this, QStringLiteral("checkbox_dhcp")));
    for (int i = 0; i < FIELD_COUNT; ++i) {
        m_pEdits[i] =
            qobject_cast<QLineEdit*>(CPaintManagerUI::FindSubControlByName(this, QLatin1String(EDIT_NAMES[i])));
    }
    m_pUserName =
        qobject_cast<QLineEdit*>(CPaintManagerUI::FindSubControlByName(this, QStringLiteral("edit_user_name")));
    m_pPassword =
        qobject_cast<QLineEdit*>(CPaintManagerUI::FindSubControlByName(this, QStringLiteral("edit_password")));
    m_pBrowse =
        qobject_cast<QAbstractButton*>(CPaintManagerUI::FindSubControlByName(this, QStringLiteral("btn_browse")));
    if (m_pDhcp) {
        m_pDhcp->setCheckable(true);
        SetUserData(m_pDhcp, Q(INFO_DHCP_INITIAL));
    }
    if (m_pPassword) SetPasswordChar(m_pPassword, QChar(PASSWORD_CHAR));
    UpdateAddressEdits();
    UpdateBrowseButton();
    ShowDeviceIdentity();
}

void CDeviceInfoView::ShowDeviceIdentity() {
    // Said where the user reads before Update, Reboot or Reset, and in the
    // view's name, so that nobody acts on another device than the one meant.
    const QString line = Q(DeviceIdentityLine(m_device));
    if (QWidget* label = CPaintManagerUI::FindSubControlByName(this, QStringLiteral("lab_info_device"))) {
        SetText(label, line);
        // An empty line hides the label but still gives screen readers a name.
        label->setAccessibleName(line.isEmpty() ? QStringLiteral("No device") : line);
        label->setVisible(!line.isEmpty());
    }
    setAccessibleName(line.isEmpty() ? QStringLiteral("Device information")
                                     : QStringLiteral("Device information: ") + line);
}

void CDeviceInfoView::SetRequestSender(RequestSender sender) { m_requestSender = std::move(sender); }

void CDeviceInfoView::SetSleepFunction(CDeviceCommands::SleepFunction sleep) {
    m_commands->SetSleepFunction(std::move(sleep));
}

// Starts a new request cycle: resets the attempt count, the tick clock and the answered flag, then
// sends the first attempt.
void CDeviceInfoView::SendRequest() {
    m_requestRepeats.Reset();
    m_repeatTicks = 0;
    m_requestAnswered = false;
    SendRequestAttempt();
}

void CDeviceInfoView::SendRequestAttempt() {
    // A device without a MAC (the list was refreshed) has nothing to be asked.
    if (m_device.MAC.empty() || !m_requestSender) return;
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(m_device, keys);
    // Time on the repeat schedule is counted in repeat ticks, not read from a clock. For example,
    // with a 500 ms repeat period, 3 ticks give 1500 ms.
    const auto now = std::chrono::milliseconds(static_cast<long>(m_repeatTicks) * INFO_REPEAT_MS);
    const int attempt = m_requestRepeats.Sent();
    m_requestRepeats.NoteSent(now);
    // One attempt can go out in several modes, chosen from the MAC and the attempt number; each
    // mode carries the same keys.
    for (int mode : ModesForAttempt(m_device.MAC, attempt)) m_requestSender(m_device, keys, mode);
}

void CDeviceInfoView::OnRepeatTick() {
    // Counts ticks only while a request is out and unanswered. A cycle that sent nothing (no MAC)
    // stays idle.
    if (m_requestAnswered || m_requestRepeats.Sent() == 0) return;
    ++m_repeatTicks;
    const auto now = std::chrono::milliseconds(static_cast<long>(m_repeatTicks) * INFO_REPEAT_MS);
    // The refresh takes over with a fresh request once its period has passed.
    if (now < std::chrono::milliseconds(INFO_REFRESH_MS) && m_requestRepeats.Due(now)) SendRequestAttempt();
}

void CDeviceInfoView::ShowDeviceInfo(const DEVICE_ITEM_T& device) {
    if (device.MAC == m_device.MAC) {
        // The device shown: its fields stay and nothing is sent. The list may
        // know where it answers now (it moved after an update), and later
        // requests have to go there to reach it.
        if (!device.IP.empty()) {
            m_device = device;
            ShowDeviceIdentity();
        }
        return;
    }
    // A different device: all shown values belong to the old one, so the DHCP box and the edits go
    // back to their initial values before a fresh request goes out.
    m_device = device;
    ShowDeviceIdentity();
    if (m_pDhcp) {
        SetSelected(m_pDhcp, false, true);
        SetUserData(m_pDhcp, Q(INFO_DHCP_INITIAL));
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (!m_pEdits[i]) continue;
        // The IP edit holds INFO_OBTAINING_IP as both its text and its last-reported value;
        // ReportedSettings uses this to see that no report has come yet.
        const QString initial = i == FIELD_IP ? Q(INFO_OBTAINING_IP) : QString();
        SetText(m_pEdits[i], initial);
        SetUserData(m_pEdits[i], initial);
    }
    UpdateAddressEdits();
    UpdateBrowseButton();
    SendRequest();
}

void CDeviceInfoView::OnReportConfig(std::wstring deviceKey, std::wstring, int,
                                     const std::vector<std::wstring>* items) {
    if (!items) return;
    // Worker thread, notify lock held: parse here, apply on the GUI thread,
    // and never wait for it.
    std::map<std::wstring, std::wstring> report = ParseReportItems(*items);
    // The lambda owns moved copies of the MAC and the map, so nothing on the worker's stack is
    // used after this function returns.
    QMetaObject::invokeMethod(
        this, [this, mac = std::move(deviceKey), report = std::move(report)] { ApplyReport(mac, report); },
        Qt::QueuedConnection);
}

// Drops reports for a device that is no longer shown. A matching report stops the resends even
// while the view is hidden, but only a visible view updates its fields.
void CDeviceInfoView::ApplyReport(const std::wstring& mac, const std::map<std::wstring, std::wstring>& report) {
    if (mac != m_device.MAC) return;
    m_requestAnswered = true;
    if (!IsControlVisible(this)) return;
    ApplyConfigReport(report);
}

// Takes a snapshot of what the user sees, along with each control's last reported value (kept in
// its user data), for DecideConfigReport. Missing controls are marked as not present.
INFO_FORM_T CDeviceInfoView::ReadForm() const {
    INFO_FORM_T form;
    form.dhcpPresent = m_pDhcp != nullptr;
    if (m_pDhcp) {
        form.dhcpSelected = IsSelected(m_pDhcp);
        form.dhcpLastReported = GetUserData(m_pDhcp).toStdWString();
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (!m_pEdits[i]) continue;
        form.edits[i].present = true;
        form.edits[i].text = TextOf(m_pEdits[i]);
        form.edits[i].lastReported = GetUserData(m_pEdits[i]).toStdWString();
    }
    return form;
}

// Applies only what the decision sets; an empty optional leaves its control as it is. heldIp, when
// set, becomes m_device.IP, where later requests go.
void CDeviceInfoView::ApplyConfigReport(const std::map<std::wstring, std::wstring>& report) {
    const INFO_REPORT_DECISION_T decision = DecideConfigReport(ReadForm(), report);
    if (m_pDhcp) {
        if (decision.dhcpSelected) SetSelected(m_pDhcp, *decision.dhcpSelected, true);
        if (decision.dhcpLastReported) SetUserData(m_pDhcp, Q(*decision.dhcpLastReported));
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (!m_pEdits[i]) continue;
        if (decision.text[i]) SetText(m_pEdits[i], Q(*decision.text[i]));
        if (decision.lastReported[i]) SetUserData(m_pEdits[i], Q(*decision.lastReported[i]));
    }
    if (decision.heldIp) m_device.IP = *decision.heldIp;
    UpdateBrowseButton();
}

// Timers from other senders are ignored, and so are ticks while the view is hidden, so a hidden
// view stops asking.
void CDeviceInfoView::OnTimer(TNotifyUI& msg) {
    if (msg.pSender != this || !IsControlVisible(this)) return;
    // While a command waits on the device, the view asks it nothing else.
    if (m_stepRunning) return;
    if (msg.wParam == INFO_REFRESH_TIMER_ID) SendRequest();
    if (msg.wParam == INFO_REPEAT_TIMER_ID) OnRepeatTick();
}

void CDeviceInfoView::OnDhcpSelectChanged(TNotifyUI&) { UpdateAddressEdits(); }

// With DHCP selected, all address edits are disabled; ReadAddressFields reads that state back for
// the checks on Update.
void CDeviceInfoView::UpdateAddressEdits() {
    if (!m_pDhcp) return;
    const bool editable = !IsSelected(m_pDhcp);
    for (QLineEdit* edit : m_pEdits) {
        if (edit) edit->setEnabled(editable);
    }
}

// Follows the IP edit's last reported value, not its typed text, so what the user types never
// decides where the browser goes.
void CDeviceInfoView::UpdateBrowseButton() {
    if (!m_pBrowse) return;
    const QWidget* ip = m_pEdits[FIELD_IP];
    m_pBrowse->setEnabled(ip && !DeviceWebPageUrl(GetUserData(ip).toStdWString()).empty());
}

void CDeviceInfoView::OnBtnBrowseClicked(TNotifyUI&) {
    if (!m_pEdits[FIELD_IP]) return;
    const std::wstring url = DeviceWebPageUrl(GetUserData(m_pEdits[FIELD_IP]).toStdWString());
    if (url.empty()) return;  // no address reported yet
    QDesktopServices::openUrl(QUrl(Q(url)));
}

void CDeviceInfoView::OnBtnHideClicked(TNotifyUI&) { setVisible(false); }

// Message boxes and the busy mask belong to the top-level window, not to the view.
QWidget* CDeviceInfoView::MessageOwner() const { return window(); }

std::optional<NETWORK_SETTINGS_T> CDeviceInfoView::ReportedSettings() const {
    // The IP edit's last-reported value is the placeholder until the first report.
    if (!m_pEdits[FIELD_IP] || GetUserData(m_pEdits[FIELD_IP]).toStdWString() == INFO_OBTAINING_IP) {
        return std::nullopt;
    }
    // Built only from last-reported values, as the before-state for the journal; dhcp comes from
    // comparing the reported type with TYPE_DHCP.
    NETWORK_SETTINGS_T settings;
    settings.typeValue = m_pDhcp ? GetUserData(m_pDhcp).toStdWString() : L"";
    settings.dhcp = settings.typeValue == TYPE_DHCP;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (m_pEdits[i]) settings.values[i] = GetUserData(m_pEdits[i]).toStdWString();
    }
    return settings;
}

// Sets m_stepRunning so OnTimer sends nothing during the step, then runs the step under the busy
// mask. RunBusyStep's local event loop can deliver events that destroy this view. The QPointer
// detects that, and a false return tells the caller not to touch members. The flag is cleared only
// while the view still exists.
bool CDeviceInfoView::RunStep(const std::function<void()>& step) {
    QPointer<CDeviceInfoView> alive(this);
    m_stepRunning = true;
    RunBusyStep(MessageOwner(), step);
    if (!alive) return false;
    m_stepRunning = false;
    return true;
}

CDeviceCommands::VerifyResult CDeviceInfoView::Verify(const std::wstring& user, const std::wstring& password) {
    using Result = CDeviceCommands::VerifyResult;
    // A malformed pair is reported as BuildFailed without running a step.
    if (!CheckCredentials(user, password).empty()) return Result::BuildFailed;
    // The step keeps its own references: it may outlive this view.
    const std::shared_ptr<CDeviceCommands> commands = m_commands;
    const DEVICE_ITEM_T device = m_device;
    // Starts as Refused, which is also the answer when the view is destroyed during the step.
    auto result = std::make_shared<Result>(Result::Refused);
    // The step gets its own copies of the credentials, and the password copy is wiped on the
    // worker thread once verification returns.
    auto ownUser = std::make_shared<std::wstring>(user);
    auto ownPassword = std::make_shared<std::wstring>(password);
    const bool alive = RunStep([commands, device, result, ownUser, ownPassword] {
        *result = commands->VerifyCredentials(device, *ownUser, *ownPassword, ORIGIN_VERIFY);
        WipeText(*ownPassword);
    });
    return alive ? *result : Result::Refused;
}

bool CDeviceInfoView::VerifyUserAndPassword(const std::wstring& user, const std::wstring& password) {
    return Verify(user, password) == CDeviceCommands::VerifyResult::Accepted;
}

// Reads and checks the credentials, verifies them with the device, and tells the user about any
// refusal. Returns true only when the device accepts them. The local password copy is wiped on
// each path.
bool CDeviceInfoView::CheckCredentialsStep() {
    const std::wstring user = TextOf(m_pUserName);
    std::wstring password = TextOf(m_pPassword);
    // Empty, too long or NUL-holding credentials are refused before anything is sent.
    const std::wstring refused = CheckCredentials(user, password);
    if (!refused.empty()) {
        WipeText(password);
        ShowMessageBox(MessageOwner(), Q(TITLE_SYSTEM), Q(refused), MB_OK);
        return false;
    }
    QPointer<CDeviceInfoView> alive(this);
    const CDeviceCommands::VerifyResult result = Verify(user, password);
    WipeText(password);
    if (!alive) return false;
    if (result == CDeviceCommands::VerifyResult::Accepted) return true;
    ShowMessageBox(MessageOwner(), Q(TITLE_SYSTEM), Q(CDeviceCommands::VerifyFailureText(result)), MB_OK);
    return false;
}

void CDeviceInfoView::ReadAddressFields(ADDRESS_INPUT_T fields[FIELD_COUNT]) const {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        fields[i].present = m_pEdits[i] != nullptr;
        // Whether the edit itself is enabled, while a mask may disable the whole window.
        fields[i].enabled = m_pEdits[i] && m_pEdits[i]->isEnabledTo(this);
        fields[i].text = TextOf(m_pEdits[i]);
    }
}

void CDeviceInfoView::OnBtnUpdateClicked(TNotifyUI&) {
    // Drops a second command that arrives through a nested event loop while this one is still
    // running.
    if (m_busy) return;
    QPointer<CDeviceInfoView> alive(this);
    CBusyGuard busy(m_busy);
    if (!CheckCredentialsStep() || !alive) return;

    ADDRESS_INPUT_T fields[FIELD_COUNT];
    ReadAddressFields(fields);
    // FirstInvalidField gives the index of the first bad field, or a negative number when all are
    // valid. CheckInputValid supplies the message, and the focus then goes to that edit.
    const int invalid = FirstInvalidField(fields);
    if (invalid >= 0) {
        ShowMessageBox(MessageOwner(), Q(L"Setting Device Error"), Q(CheckInputValid(fields)), MB_OK);
        if (alive && m_pEdits[invalid]) m_pEdits[invalid]->setFocus();
        return;
    }
    // The order is credentials, field checks, the user's confirmation, item building, journal
    // session, and only then the network step. After each dialog or step, the alive check stops
    // the method if the view was destroyed meanwhile.
    if (ShowMessageBox(MessageOwner(), Q(L"Update"), Q(L"Are you sure you want to update this device?"), MB_YESNO) !=
            IDYES ||
        !alive) {
        return;
    }

    const bool dhcp = m_pDhcp && IsSelected(m_pDhcp);
    struct ITEMS_T {
        CONFIG_ITEM_LIST list;
    };
    auto items = std::make_shared<ITEMS_T>();
    // A non-zero return means an address did not fit, so nothing is journaled or sent.
    if (BuildUpdateItems(m_device, dhcp, fields, items->list) != 0) {
        LogError(L"%s: an address does not fit the configuration item list.", ORIGIN_UPDATE);
        ShowMessageBox(MessageOwner(), Q(L"Result"), Q(TEXT_UPDATE_FAILED), MB_OK);
        return;
    }
    // The adapters are this update's alone until it ends, and the journal
    // holds it, with what the device reported before, before it is sent.
    std::unique_ptr<CChangeSession> changes = m_startChanges ? m_startChanges(MessageOwner(), "set") : nullptr;
    // Without a session, nothing is sent.
    if (!changes || !alive) return;
    // The entry records the settings reported before the change (nullopt before the first report)
    // and the settings built from the items.
    if (!changes->SendingCommand(0, m_device, ACTION_SETTINGS, ReportedSettings(),
                                 SettingsFromItems(m_device, items->list))) {
        ShowMessageBox(MessageOwner(), Q(L"Result"), Q(TEXT_NOT_RECORDED), MB_OK);
        return;
    }
    const std::shared_ptr<CDeviceCommands> commands = m_commands;
    const DEVICE_ITEM_T device = m_device;
    auto result = std::make_shared<CDeviceCommands::UpdateResult>(CDeviceCommands::UpdateResult::Failed);
    // If the view died during the step, the method returns without Complete and without any
    // message.
    if (!RunStep([commands, device, items, result] { *result = commands->SendUpdate(device, items->list); })) return;

    switch (*result) {
    case CDeviceCommands::UpdateResult::BuildFailed:
        changes->Complete(0, RESULT_NOT_SENT, "the update message could not be built");
        return;  // logged by the command
    case CDeviceCommands::UpdateResult::Failed:
        changes->Complete(0, RESULT_FAILED, "no acknowledgement with Result OK");
        ShowMessageBox(MessageOwner(), Q(L"Result"), Q(TEXT_UPDATE_FAILED), MB_OK);
        return;
    // This path makes no Complete call; the session ends when changes goes out of scope.
    case CDeviceCommands::UpdateResult::IdentityChanged:
        ShowMessageBox(MessageOwner(), Q(L"Result"), Q(CDeviceCommands::TEXT_IDENTITY_CHANGED), MB_OK);
        return;
    case CDeviceCommands::UpdateResult::Succeeded:
        changes->Complete(0, RESULT_SUCCESS);
        break;
    }
    ShowMessageBox(MessageOwner(), Q(L"Result"), Q(L"Setting device configurations succeeded."), MB_OK);
    // The message box can run a nested loop, so hiding waits for the alive check.
    if (alive) setVisible(false);
}

void CDeviceInfoView::OnBtnRebootClicked(TNotifyUI&) { RunRemoteCommand(REMOTE_REBOOT); }

void CDeviceInfoView::OnBtnResetClicked(TNotifyUI&) { RunRemoteCommand(REMOTE_RESET); }

// Follows the same sequence as Update, without the field checks: credentials, confirmation, a
// journal session with no before or after settings, then the command step.
void CDeviceInfoView::RunRemoteCommand(const REMOTE_COMMAND_T& what) {
    if (m_busy) return;
    QPointer<CDeviceInfoView> alive(this);
    CBusyGuard busy(m_busy);
    if (!CheckCredentialsStep() || !alive) return;
    if (ShowMessageBox(MessageOwner(), Q(what.title), Q(what.question), MB_YESNO) != IDYES || !alive) return;

    // Chosen by address: only REMOTE_RESET itself gives ACTION_RESET, and any other object, a copy
    // of REMOTE_RESET included, is journaled as a reboot.
    const char* action = &what == &REMOTE_RESET ? ACTION_RESET : ACTION_REBOOT;
    std::unique_ptr<CChangeSession> changes = m_startChanges ? m_startChanges(MessageOwner(), action) : nullptr;
    if (!changes || !alive) return;
    if (!changes->SendingCommand(0, m_device, action, std::nullopt, std::nullopt)) {
        ShowMessageBox(MessageOwner(), Q(what.title), Q(TEXT_NOT_RECORDED), MB_OK);
        return;
    }
    const std::shared_ptr<CDeviceCommands> commands = m_commands;
    const DEVICE_ITEM_T device = m_device;
    // The step reads command and logOrigin through this pointer while RunStep blocks, so what must
    // outlive the step.
    const REMOTE_COMMAND_T* command = &what;
    auto result = std::make_shared<CDeviceCommands::RemoteResult>(CDeviceCommands::RemoteResult::SendFailed);
    if (!RunStep([commands, device, command, result] {
            *result = commands->SendRemoteControl(device, command->command, command->logOrigin);
        })) {
        return;
    }
    switch (*result) {
    case CDeviceCommands::RemoteResult::BuildFailed:
        changes->Complete(0, RESULT_NOT_SENT, "the command message could not be built");
        return;  // logged by the command
    case CDeviceCommands::RemoteResult::SendFailed:
        changes->Complete(0, RESULT_NOT_SENT, "no frame left on any adapter");
        ShowMessageBox(MessageOwner(), Q(what.title), Q(what.failed), MB_OK);
        return;
    case CDeviceCommands::RemoteResult::IdentityChanged:
        ShowMessageBox(MessageOwner(), Q(what.title), Q(CDeviceCommands::TEXT_IDENTITY_CHANGED), MB_OK);
        return;
    case CDeviceCommands::RemoteResult::Sent:
        changes->Complete(0, RESULT_SUCCESS, "sent; the device does not answer it");
        break;
    }
    // Reached only after Sent, since every other case has already returned.
    ShowMessageBox(MessageOwner(), Q(what.title), Q(what.done), MB_OK);
}
