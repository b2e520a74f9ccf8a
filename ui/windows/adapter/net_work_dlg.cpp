/*
 * Runs the network adapter dialog by applying the decisions of FillNetWork, BuildIpListText,
 * DecideOk and DecideCancel to its Qt controls. InitWindow finds the combo and IP label, reads the
 * stored setting and the adapter list from m_adapterSource, fills the controls and remembers the
 * adapters in m_adapters. Selecting an entry redraws the label from m_adapters, with m_nLastSel
 * skipping repeats. OK compares the choice with the stored values and, after a confirmation,
 * writes it and restarts the program; Cancel either closes or runs the OK path. The handlers
 * return early while either control is missing, so InitWindow must find both first.
 */
#include "ui/windows/adapter/net_work_dlg.h"

#include <QLabel>

#include "shell/ini_file.h"
#include "shell/log.h"
#include "shell/program_restart.h"
#include "shell/single_instance.h"
#include "transport/adapter_list.h"
#include "transport/net_settings.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/adapter/net_work_choice.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"

namespace {

// Origin names put into log lines and passed to the restart.
constexpr const wchar_t* ORIGIN_OK = L"CNetWorkDlg::OnBtnOkClicked";
constexpr const wchar_t* ORIGIN_RESTART = L"CNetWorkDlg::RestartFennick";

// Reads one key of the network setting section, "" when absent, cut at maxChars; OK and Cancel
// read with different caps taken from the header.
std::wstring ReadStored(const wchar_t* key, size_t maxChars) {
    return ReadIniString(GetNetSettingPath(), NET_SETTING_SECTION, key, L"", maxChars);
}

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// GetAdapterList is the default adapter source; click and itemselect notifications from any sender
// reach the two handlers, which sort out the sender themselves.
CNetWorkDlg::CNetWorkDlg(QWidget* parent) : CBaseDlg(QString(), parent, true), m_adapterSource(GetAdapterList) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CNetWorkDlg::OnClickButton);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMSELECT), QString(), this, &CNetWorkDlg::OnItemSelect);
}

void CNetWorkDlg::SetAdapterListSource(AdapterListSource source) {
    // An empty source restores the default, so m_adapterSource can always be called.
    m_adapterSource = source ? std::move(source) : AdapterListSource(GetAdapterList);
}

QString CNetWorkDlg::GetSkinFile() { return QStringLiteral("NetWorkDlg.ui"); }

void CNetWorkDlg::InitWindow() {
    m_pComboCard = m_pm.FindControl<CComboUI>(QStringLiteral("Network_Combo_Card"));
    m_pLabIp = m_pm.FindControl<QLabel>(QStringLiteral("lab_network_ip"));
    // When the skin lacks either control the dialog stays empty.
    if (!m_pComboCard || !m_pLabIp) return;

    // Old entries and the old label are cleared before anything is filled in.
    m_pComboCard->RemoveAll();
    SetIpText(QString());
    const NET_SETTING_T stored = ReadNetSetting();
    m_adapters = m_adapterSource();
    const NET_WORK_FILL_T fill = FillNetWork(stored, m_adapters);
    for (const NET_WORK_ITEM_T& item : fill.items) m_pComboCard->Add(FromWide(item.text), FromWide(item.value));
    m_pComboCard->SelectItem(fill.selection, false, fill.notifySelection);
    SetIpText(FromWide(fill.ipText));
    // A failed write of the refreshed "All" setting is only logged; the dialog still opens.
    if (fill.writeSetting && WriteNetSetting(fill.setting) != 0) {
        LogError(L"%s: cannot write %s", L"CNetWorkDlg::InitWindow", GetNetSettingPath().c_str());
    }
    // Taken from the combo after selecting, so OnItemSelect ignores a repeat of this entry.
    m_nLastSel = m_pComboCard->GetCurSel();
}

void CNetWorkDlg::SetIpText(const QString& text) {
    if (!m_pLabIp) return;
    SetText(m_pLabIp, text);
    // Read as "IP address: 10.0.0.1、10.0.0.2" by screen readers.
    m_pLabIp->setAccessibleName(QStringLiteral("IP address: ") + text);
}

void CNetWorkDlg::OnClickButton(TNotifyUI& msg) {
    // A null sender gives an empty name and falls through to the generic OnClick.
    const QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (name == QLatin1String("btn_ok")) {
        OnBtnOkClicked();
    } else if (name == QLatin1String("btn_cancel")) {
        OnBtnCancelClicked();
    } else {
        OnClick(msg);
    }
}

void CNetWorkDlg::OnItemSelect(TNotifyUI& msg) {
    // Notifications from any control other than the adapter combo are ignored.
    if (!m_pComboCard || !m_pLabIp || msg.pSender != m_pComboCard) return;
    const int selection = m_pComboCard->GetCurSel();
    if (selection == m_nLastSel) return;
    // The label is rebuilt from the adapters read in InitWindow, not from a new list; an index
    // outside the entries gives an empty label.
    SetIpText(FromWide(BuildIpListText(m_adapters, selection)));
    m_nLastSel = selection;
}

void CNetWorkDlg::OnBtnOkClicked() {
    if (!m_pComboCard || !m_pLabIp) return;
    NET_SETTING_T chosen;
    // Interface is the displayed text (the adapter description, its name, or "All"), while
    // AdapterName is the value kept with the selected entry.
    chosen.Interface = m_pComboCard->GetText().toStdWString();
    chosen.AdapterName = m_pComboCard->GetItemValue(m_pComboCard->GetCurSel()).toStdWString();
    // IP is taken from the label, so it is the address list shown for the current selection.
    chosen.IP = m_pLabIp->text().toStdWString();
    const std::wstring storedInterface = ReadStored(L"Interface", NET_WORK_OK_INTERFACE_MAX_CHARS);
    const std::wstring storedAdapterName = ReadStored(L"AdapterName", NET_WORK_OK_ADAPTER_NAME_MAX_CHARS);
    // An unchanged choice closes with result 1 and writes nothing.
    if (DecideOk(chosen, storedInterface, storedAdapterName) == NET_WORK_CLOSE) {
        Close(1);
        return;
    }
    if (ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("If you change the network interface card, Fennick will automatically restart."),
                       MB_OKCANCEL) != IDOK) {
        // Declining the confirmation leaves the dialog open and nothing saved.
        return;
    }
    if (WriteNetSetting(chosen) != 0) {
        // Restarting now would bring the old choice back without a word.
        LogError(L"%s: cannot write %s", ORIGIN_OK, GetNetSettingPath().c_str());
        ShowMessageBox(GetHWND(), QStringLiteral("Fennick System"),
                       QStringLiteral("The network interface could not be saved to %1. Fennick keeps running with the "
                                      "current network interface.")
                           .arg(FromWide(GetNetSettingPath())),
                       MB_OK);
        return;
    }
    LogInfo(L"%s:Get strIP:%s, strInterface:%s", ORIGIN_OK, chosen.IP.c_str(), chosen.Interface.c_str());
    // Reached only after the choice is saved, so even a failed restart leaves the new interface in
    // the settings file.
    RestartFennick();
}

void CNetWorkDlg::OnBtnCancelClicked() {
    // Only whether an interface is stored matters here, so a shorter read cap is enough.
    if (DecideCancel(ReadStored(L"Interface", NET_WORK_CANCEL_INTERFACE_MAX_CHARS)) == NET_WORK_CLOSE) {
        Close(2);
        return;
    }
    // On a first start Cancel goes through the whole OK path, confirmation included.
    OnBtnOkClicked();
}

void CNetWorkDlg::RestartFennick() {
    // A result of 0 means the restart went ahead and the dialog is left as it is; any other result
    // shows the message and then closes with result 1.
    if (RestartProgram(GetFennickInstance(), ORIGIN_RESTART) == 0) return;
    ShowMessageBox(GetHWND(), QStringLiteral("Fennick System"),
                   QStringLiteral("Fennick could not restart itself. The new network interface is saved and takes "
                                  "effect the next time you start Fennick."),
                   MB_OK);
    Close(1);
}
