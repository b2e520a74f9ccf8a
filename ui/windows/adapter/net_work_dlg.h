#pragma once

#include <functional>
#include <vector>

#include "transport/eth_device.h"
#include "ui/windows/common/base_dlg.h"

class CComboUI;
class QLabel;

// Where the dialog's adapters come from: the system's list (GetAdapterList)
// unless a caller (the screenshot tool, tests) gives another.
using AdapterListSource = std::function<std::vector<ADAPTER_ITEM_T>()>;

// The network adapter dialog: the user chooses one adapter or "All"; a
// confirmed change is saved to the settings file and the program restarts.
class CNetWorkDlg : public CBaseDlg {
public:
    explicit CNetWorkDlg(QWidget* parent);

    void SetAdapterListSource(AdapterListSource source);

    QString GetSkinFile() override;
    void InitWindow() override;

    void OnBtnOkClicked();
    void OnBtnCancelClicked();
    // Starts a fresh copy of the program and ends this one. When the new copy
    // cannot be started, this copy goes on and tells the user.
    void RestartFennick();

private:
    void OnClickButton(TNotifyUI& msg);
    void OnItemSelect(TNotifyUI& msg);
    void SetIpText(const QString& text);

    AdapterListSource m_adapterSource;
    std::vector<ADAPTER_ITEM_T> m_adapters;
    CComboUI* m_pComboCard = nullptr;
    QLabel* m_pLabIp = nullptr;
    int m_nLastSel = 0;
};
