#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/records/change_session.h"
#include "controller/core/control_notify.h"
#include "controller/commands/device_commands.h"
#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"
#include "controller/core/repeated_request.h"
#include "protocol/config_items.h"
#include "ui/windows/common/base_view.h"

class QAbstractButton;
class QLineEdit;
struct INFO_FORM_T;

// The panel of the main window that shows one device's network settings,
// keeps them fresh while it is visible, and writes, reboots and resets the
// device once it has accepted the user name and password typed in.
// Reports arrive on the controller's worker thread; they reach the controls
// only through a queued call.
class CDeviceInfoView : public CBaseView, public CControlBaseNotify {
    Q_OBJECT
public:
    // Builds DeviceInfoView.ui inside the view, registers for reports and
    // starts the refresh and repeat timers.
    explicit CDeviceInfoView(CPaintManagerUI* manager, QWidget* parent = nullptr);
    // Unregisters before anything else goes, so no report reaches a dead view.
    ~CDeviceInfoView() override;

    void DoInit() override;

    // Shows a device (the same MAC again keeps the fields and sends nothing).
    void ShowDeviceInfo(const DEVICE_ITEM_T& device);
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }

    // Worker thread: parses the items and posts them to the GUI thread.
    void OnReportConfig(std::wstring deviceKey, std::wstring ip, int port,
                        const std::vector<std::wstring>* items) override;
    // GUI thread: a parsed report for `mac`, applied when it is the device
    // shown and the view is visible.
    void ApplyReport(const std::wstring& mac, const std::map<std::wstring, std::wstring>& report);
    void ApplyConfigReport(const std::map<std::wstring, std::wstring>& report);

    // Has the device check the credentials (up to 5 s; the window stays
    // alive but takes no input meanwhile).
    bool VerifyUserAndPassword(const std::wstring& user, const std::wstring& password);

    void OnTimer(TNotifyUI& msg);
    void OnBtnHideClicked(TNotifyUI& msg);
    void OnBtnUpdateClicked(TNotifyUI& msg);
    void OnBtnBrowseClicked(TNotifyUI& msg);
    void OnBtnRebootClicked(TNotifyUI& msg);
    void OnBtnResetClicked(TNotifyUI& msg);
    void OnDhcpSelectChanged(TNotifyUI& msg);

    // Seams for tests: what sends the configuration request in the payload
    // form `mode` (the controller by default) and the pauses of the commands.
    using RequestSender = std::function<void(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST keys, int mode)>;
    void SetRequestSender(RequestSender sender);
    void SetSleepFunction(CDeviceCommands::SleepFunction sleep);
    // What takes the adapter locks and opens the journal before a change
    // (StartChangesOrTell by default): nullptr after telling the user why.
    using ChangeStarter = std::function<std::unique_ptr<CChangeSession>(QWidget* owner, const std::string& kind)>;
    void SetChangeStarter(ChangeStarter starter) { m_startChanges = std::move(starter); }

private:
    // A fresh request for the device shown, then its repeats while unanswered.
    void SendRequest();
    void SendRequestAttempt();
    void OnRepeatTick();
    void UpdateAddressEdits();
    void UpdateBrowseButton();
    void ShowDeviceIdentity();
    INFO_FORM_T ReadForm() const;
    void ReadAddressFields(ADDRESS_INPUT_T fields[FIELD_COUNT]) const;
    // The credentials step: false after telling the user why.
    bool CheckCredentialsStep();
    CDeviceCommands::VerifyResult Verify(const std::wstring& user, const std::wstring& password);
    // Runs a network step off the GUI thread (RunBusyStep); false when the
    // view was destroyed meanwhile.
    bool RunStep(const std::function<void()>& step);
    void RunRemoteCommand(const REMOTE_COMMAND_T& what);
    QWidget* MessageOwner() const;
    // The settings the device last reported; nullopt before its first report.
    std::optional<NETWORK_SETTINGS_T> ReportedSettings() const;

    QAbstractButton* m_pDhcp = nullptr;
    QLineEdit* m_pEdits[FIELD_COUNT] = {};
    QLineEdit* m_pUserName = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QAbstractButton* m_pBrowse = nullptr;

    DEVICE_ITEM_T m_device;
    // Shared with a running step, which may outlive a view torn down under it.
    std::shared_ptr<CDeviceCommands> m_commands;
    RequestSender m_requestSender;
    ChangeStarter m_startChanges;
    CRepeatSchedule m_requestRepeats;  // of the last request, counted in repeat ticks
    int m_repeatTicks = 0;
    bool m_requestAnswered = true;
    bool m_busy = false;         // a command runs: no other action of the view starts
    bool m_stepRunning = false;  // a network step runs off this thread
};
