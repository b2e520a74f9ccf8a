#pragma once

#include <optional>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include "ui/windows/common/base_dlg.h"
#include "ui/windows/dialogs/events_wnd.h"
#include "ui/logic/lost_answers_notice.h"
#include "ui/logic/registry_full_notice.h"
#include "ui/logic/sort_hold.h"
#include "ui/windows/main/main_wnd_services.h"
#include "ui/toolkit/virtual_list_ui.h"

class CDeviceListItem;

// Timers of the main window, on its root control.
constexpr int MAIN_WND_TIMER_REFRESH = 1;    // list refresh, every second
constexpr int MAIN_WND_TIMER_DISCOVER = 2;   // a discovery round, every five seconds
constexpr int MAIN_WND_TIMER_ASK_AGAIN = 3;  // the round's repeats, when due
constexpr int MAIN_WND_REFRESH_MS = 1000;
constexpr int MAIN_WND_DISCOVER_MS = 5000;
constexpr int MAIN_WND_ASK_AGAIN_MS = 100;

// The program's only top-level window: the found devices, one row each, with
// the model filter, the search, the two sort buttons, copy buttons in every
// row, CSV export, the device view and the dialogs it opens.
class CMainWnd : public CBaseDlg {
public:
    CMainWnd();
    explicit CMainWnd(MAIN_WND_SERVICES_T services);
    ~CMainWnd() override;

    // Creates the window titled "Fennick", centres it and runs it modally
    // until it closes; returns its close code.
    int Run();
    // The program's exit code once the window has closed: 0, or the code
    // initControl returned when the core could not start (the window then
    // closes at once).
    int ExitCode() const { return m_exitCode; }

    QString GetWindowClassName() const override;
    QString GetSkinFile() override;
    void InitWindow() override;
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // Timer 1; also after every search, filter change, sort click and the
    // refresh button.
    void RefreshDeviceList();

    void OnTimer(TNotifyUI& msg);
    void OnBtnSearchClicked(TNotifyUI& msg);
    void OnBtnRefreshClicked(TNotifyUI& msg);
    void OnBtnExportClicked(TNotifyUI& msg);
    // The hand-over file of the format chosen in combo_handover, for the rows listed.
    void OnBtnHandoverClicked(TNotifyUI& msg);
    void OnBtnIpSortClicked(TNotifyUI& msg);
    void OnBtnModelSortClicked(TNotifyUI& msg);
    void OnBtnStaticIpClicked(TNotifyUI& msg);
    void OnBtnHistoryClicked(TNotifyUI& msg);
    // Opens the Events window, or raises it when it is open.
    void OnBtnEventsClicked(TNotifyUI& msg);
    CEventsWnd* GetEventsWnd() const { return m_pEvents; }
    void OnBtnSystemSettingClicked(TNotifyUI& msg);
    void OnBtnShowDeviceInfoClicked(TNotifyUI& msg);
    void OnItemDeviceClicked(TNotifyUI& msg);
    void OnModelFilterChanged(TNotifyUI& msg);
    void OnBtnIpCopyClicked(TNotifyUI& msg);
    void OnBtnMacCopyClicked(TNotifyUI& msg);
    void OnBtnAboutClicked(TNotifyUI& msg);
    void OnBtnMiniClicked(TNotifyUI& msg);
    // The pointer over the list holds re-sorting (CSortHold).
    void OnListPointerEnter(TNotifyUI& msg);
    void OnListPointerLeave(TNotifyUI& msg);
    void OnShowMissingChanged(TNotifyUI& msg);

    CVirtualListUI* GetDeviceList() const { return m_pListDevice; }
    QString GetSearchText() const { return m_strSearch; }

private:
    void AddNotifyMap();
    void SortList();
    void UpdateSortIcon(QAbstractButton* button);
    void ShowDeviceView(const CDeviceListItem* row);
    void HideDeviceView();
    void CopyRowText(TNotifyUI& msg, bool mac);
    void UpdateLostAnswersNotice();
    void ShowDeviceCount(int count);
    // The list refresh for an order the user asked for: it sorts at once.
    void RefreshAsAsked();
    // "Show missing": takes away the missing rows that go (before the live
    // rows are refreshed), or adds those that come (after).
    void RemoveMissingRows(const std::vector<DEVICE_ITEM_T>& snapshot, const std::wstring& filter,
                           const std::wstring& search);
    void AddMissingRows();

    MAIN_WND_SERVICES_T m_services;
    int m_exitCode = 0;
    QString m_strSearch;
    QPointer<CVirtualListUI> m_pListDevice;
    QPointer<QLineEdit> m_pEditSearch;
    QPointer<QWidget> m_pComboModel;
    QPointer<QWidget> m_pDeviceInfo;
    QPointer<QAbstractButton> m_pBtnIpSort;
    QPointer<QAbstractButton> m_pBtnModelSort;
    QPointer<QComboBox> m_pComboHandover;
    // The list may be out of order: rows came or changed, or a sort button
    // changed, since the last sort. Sorting a list already in order leaves it
    // as it is, so a refresh that changed nothing skips the sort.
    bool m_bSortDirty = true;
    CSortHold m_sortHold;
    bool m_bUserSort = false;
    // What the last refresh showed: the registry's revision and the view's
    // settings. A refresh that finds them all the same has nothing to do,
    // which keeps the idle tick cheap with thousands of rows.
    struct SHOWN_STATE_T {
        uint64_t revision = 0;
        std::wstring filter;
        std::wstring search;
        int ipSort = 0;
        int modelSort = 0;
        int rows = 0;
        bool showMissing = false;
        uint64_t missingRevision = 0;
        bool operator==(const SHOWN_STATE_T&) const = default;
    };
    std::optional<SHOWN_STATE_T> m_shown;
    bool m_showMissing = false;
    // The missing devices this refresh adds rows for (RemoveMissingRows decides, AddMissingRows adds).
    std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>> m_missing;
    std::vector<size_t> m_missingAdds;
    QPointer<CEventsWnd> m_pEvents;
    CLostAnswersNotice m_lostAnswers;
    CRegistryFullNotice m_registryFull;
};
