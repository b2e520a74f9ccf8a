#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "controller/device_item.h"
#include "ui/base_dlg.h"
#include "ui/set_static_ip_selection.h"

class CVirtualListUI;
class CSetStaticIPItem;
class QAbstractButton;
class QPushButton;

// The first step of the static address batch: every found device with a
// tick, refreshed from the registry every second; OK hands on the ticked
// devices in on-screen order (close code 1), Cancel closes with 2.
class CSetStaticIPDlg : public CBaseDlg {
public:
    static constexpr int TIMER_REFRESH = 1;
    static constexpr int REFRESH_PERIOD_MS = 1000;
    static constexpr const char* ROW_LAYOUT = "SetStaticIPListItem.ui";

    explicit CSetStaticIPDlg(QWidget* parent);
    ~CSetStaticIPDlg() override;

    QString GetSkinFile() override;
    void InitWindow() override;

    // The devices chosen with OK, in on-screen order.
    std::vector<DEVICE_ITEM_T> GetChosenDevices() const { return m_chosen; }
    // What the dialog shows, for callers that inspect it.
    const CSetStaticIPSelection& Selection() const { return m_selection; }

    void RefreshDeviceList();
    void OnBtnRefreshClicked();
    void OnBtnOkClicked();
    void OnBtnCancelClicked();
    void OnBtnIpSortClicked();
    void OnBtnModelSortClicked();

private:
    void OnTimer(TNotifyUI& msg);
    void OnClickButton(TNotifyUI& msg);
    void OnSelectAllChanged(TNotifyUI& msg);
    void OnItemSelectChanged(TNotifyUI& msg);
    void UpdateSortImage(QPushButton* button, int state);
    void UpdateSelectedCount();
    void ForgetRows();
    void PlaceRows();

    CSetStaticIPSelection m_selection;
    std::unordered_map<uint64_t, CSetStaticIPItem*> m_items;  // rows by id; the list's elements own them
    std::vector<DEVICE_ITEM_T> m_chosen;
    CVirtualListUI* m_pList = nullptr;
    QPushButton* m_pBtnIpSort = nullptr;
    QPushButton* m_pBtnModelSort = nullptr;
    QAbstractButton* m_pCheckAll = nullptr;
    QWidget* m_pLabSelected = nullptr;
};
