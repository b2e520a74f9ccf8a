#pragma once

#include <functional>
#include <vector>

#include "controller/core/device_item.h"
#include "ui/windows/common/base_dlg.h"
#include "ui/logic/history.h"

class CVirtualListUI;

// The History window: the journal's runs, newest first, and the devices of
// the run selected, with Revert for that run after a confirmation. What it
// shows and does is CHistory's; timer 1 (200 ms) drives a revert's read-back
// and timer 2 (1000 ms) its confirmation, as in the static IP progress dialog.
class CHistoryDlg : public CBaseDlg {
public:
    static constexpr int TIMER_COLLECTION = 1;
    static constexpr int TIMER_CONFIRMATION = 2;

    // `devices` gives the devices found now (the controller's registry).
    using DeviceSource = std::function<std::vector<DEVICE_ITEM_T>()>;
    CHistoryDlg(QWidget* parent, DeviceSource devices, std::string journalPath = "");
    ~CHistoryDlg() override;

    QString GetSkinFile() override;
    void InitWindow() override;
    // Closing during a revert asks first; the revert then ends where it is.
    bool OnClose(int code) override;

    const CHistory& History() const { return m_history; }
    void SelectRun(long index);
    void OnBtnRevertClicked();
    void OnBtnRefreshClicked();
    void OnCollectionTick();
    void OnConfirmationTick();

private:
    void OnTimer(TNotifyUI& msg);
    void OnClickButton(TNotifyUI& msg);
    void OnItemRunClicked(TNotifyUI& msg);
    void FillRuns();
    void FillChanges();
    void UpdateButtons();
    void EndRevert();

    CHistory m_history;
    DeviceSource m_devices;
    std::string m_journalPath;
    CVirtualListUI* m_pRuns = nullptr;
    CVirtualListUI* m_pChanges = nullptr;
    QWidget* m_pSummary = nullptr;
    QWidget* m_pRunInfo = nullptr;
    QWidget* m_pRevert = nullptr;
};
