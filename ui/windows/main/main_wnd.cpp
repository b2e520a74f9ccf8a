/*
 * Builds and drives the main device-list window. The constructor registers the notify entries that
 * route each control message, by message type and control name, to a member handler. InitWindow
 * binds the skin's controls, fills the hand-over combo, sets the first sort to IP ascending,
 * starts the refresh and discovery timers and asks for a first discovery round. All outside work
 * goes through the MAIN_WND_SERVICES_T callbacks, and each one this window calls is tested before
 * the call, so a window given only some services still runs. Timer ticks refresh the list and the
 * footer notice or start a discovery round. The buttons open modal dialogs under a mask panel, or
 * the Events window, which is not modal.
 */
#include "ui/windows/main/main_wnd.h"

#include <memory>

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "controller/records/change_session.h"
#include "controller/handover/handover_formats.h"
#include "ui/windows/dialogs/about_dlg.h"
#include "ui/windows/dialogs/events_wnd.h"
#include "ui/windows/dialogs/history_dlg.h"
#include "ui/logic/compare_rows.h"
#include "ui/windows/common/mask_panel_wnd.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/toolkit/control_events.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

// Builds the click message type as a QString on each call, which keeps the many click entries
// below short.
QString Click() { return QString::fromLatin1(DUI_MSGTYPE_CLICK); }

}  // namespace

// Delegates to the services constructor with whatever DefaultMainWndServices() supplies.
CMainWnd::CMainWnd() : CMainWnd(DefaultMainWndServices()) {}

// The services are taken by value and moved into the member, and the handler map is filled before
// Run creates the window.
CMainWnd::CMainWnd(MAIN_WND_SERVICES_T services) : CBaseDlg(QString(), nullptr, true), m_services(std::move(services)) {
    AddNotifyMap();
}

CMainWnd::~CMainWnd() = default;

// The timer entry gives no control name; OnTimer tells the timers apart by msg.wParam. The list
// and checkbox entries use their own message types: mouse enter and leave, and selection change.
void CMainWnd::AddNotifyMap() {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CMainWnd::OnTimer);
    AddNotifyEntry(Click(), QStringLiteral("btn_mini"), this, &CMainWnd::OnBtnMiniClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_search"), this, &CMainWnd::OnBtnSearchClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_refresh"), this, &CMainWnd::OnBtnRefreshClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_export"), this, &CMainWnd::OnBtnExportClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_handover"), this, &CMainWnd::OnBtnHandoverClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_ip_sort"), this, &CMainWnd::OnBtnIpSortClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_model_sort"), this, &CMainWnd::OnBtnModelSortClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_static_ip"), this, &CMainWnd::OnBtnStaticIpClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_history"), this, &CMainWnd::OnBtnHistoryClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_events"), this, &CMainWnd::OnBtnEventsClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_system_setting"), this, &CMainWnd::OnBtnSystemSettingClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_show_device_info"), this, &CMainWnd::OnBtnShowDeviceInfoClicked);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMCLICK), QStringLiteral("item_device"), this,
                   &CMainWnd::OnItemDeviceClicked);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMSELECT), QStringLiteral("combo_model"), this,
                   &CMainWnd::OnModelFilterChanged);
    AddNotifyEntry(Click(), QStringLiteral("btn_ip_copy"), this, &CMainWnd::OnBtnIpCopyClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_mac_copy"), this, &CMainWnd::OnBtnMacCopyClicked);
    AddNotifyEntry(Click(), QStringLiteral("btn_about"), this, &CMainWnd::OnBtnAboutClicked);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_MOUSEENTER), QStringLiteral("list_device"), this,
                   &CMainWnd::OnListPointerEnter);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_MOUSELEAVE), QStringLiteral("list_device"), this,
                   &CMainWnd::OnListPointerLeave);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_SELECTCHANGED), QStringLiteral("checkbox_show_missing"), this,
                   &CMainWnd::OnShowMissingChanged);
}

int CMainWnd::Run() {
    // Returns -1 when creation fails. Otherwise the window is centred and ShowModal blocks until
    // it closes, and its result is returned.
    if (!Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, false)) return -1;
    CenterWindow();
    return ShowModal();
}

QString CMainWnd::GetWindowClassName() const { return QStringLiteral("Fennick"); }

QString CMainWnd::GetSkinFile() { return QStringLiteral("MainWnd.ui"); }

// Only the DeviceInfoView class is built here, as the device info panel tied to m_pm; every other
// class goes to the base dialog.
QWidget* CMainWnd::CreateControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("DeviceInfoView")) return CreateDeviceInfoPanel(&m_pm, parent);
    return CBaseDlg::CreateControl(className, parent);
}

void CMainWnd::InitWindow() {
    QWidget* window = GetHWND();
    if (window) window->setWindowIcon(QIcon(GetSkinFolder() + QStringLiteral("img/icon.png")));

    // Without exactly one adapter the user chooses before anything is sent.
    if (m_services.countAdapters && m_services.countAdapters() != 1 && m_services.readStoredIp &&
        m_services.readStoredIp().empty() && m_services.runNetWorkDlg) {
        // Runs only when all three callbacks exist, the adapter count is not one (zero or several)
        // and the stored IP reads back empty. With a stored IP the dialog is skipped even when
        // there are several adapters.
        m_services.runNetWorkDlg(nullptr);
    }
    if (m_services.initControl) {
        // A nonzero result is kept for ExitCode(), and the window closes before any control is
        // bound or any timer starts.
        m_exitCode = m_services.initControl();
        if (m_exitCode != 0) {
            Close();
            return;
        }
    }

    // The controls are held in QPointer members, which read null once the widget is destroyed; the
    // handlers test them before use.
    m_pListDevice = m_pm.FindControl<CVirtualListUI>(QStringLiteral("list_device"));
    m_pEditSearch = m_pm.FindControl<QLineEdit>(QStringLiteral("edit_search"));
    m_pComboModel = m_pm.FindControl(QStringLiteral("combo_model"));
    m_pDeviceInfo = m_pm.FindControl(QStringLiteral("layout_device_info"));
    m_pBtnIpSort = m_pm.FindControl<QAbstractButton>(QStringLiteral("btn_ip_sort"));
    m_pBtnModelSort = m_pm.FindControl<QAbstractButton>(QStringLiteral("btn_model_sort"));
    if (m_pListDevice) m_pListDevice->SetItemLayout(QStringLiteral("DeviceListItem.ui"));
    // The sort icon beside a head's text sorts as the head does.
    for (QAbstractButton* head : {m_pBtnIpSort.data(), m_pBtnModelSort.data()}) {
        // The icon's control name is read from the head's img_ctrl attribute, and clicks on that
        // control are forwarded to the head.
        if (head) ForwardClicks(m_pm.FindControl(GetCustomAttribute(head, QStringLiteral("img_ctrl"))), head);
    }
    // Enter in the search box searches, as the button does.
    OnEnterKey(m_pEditSearch, [this] {
        // The button is looked up again at each Enter and clicked, so Enter runs whatever the
        // button's click runs.
        if (auto* search = m_pm.FindControl<QAbstractButton>(QStringLiteral("btn_search"))) search->click();
    });
    m_pComboHandover = m_pm.FindControl<QComboBox>(QStringLiteral("combo_handover"));
    if (m_pComboHandover) {
        // NetBox needs the names of its site and manufacturer: fennickctl export takes them.
        for (const HANDOVER_FORMAT_INFO_T& info : HandoverFormats()) {
            if (info.format != HandoverFormat::Netbox) {
                // Each item's data is the format's integer value; OnBtnHandoverClicked casts
                // currentData() back to the format.
                m_pComboHandover->addItem(QString::fromUtf8(info.title), static_cast<int>(info.format));
            }
        }
    }

    // The sort state lives in each head's tag: here IP is ascending and model is 0, which is
    // unsorted.
    SetTag(m_pBtnIpSort, static_cast<quintptr>(SORT_ASCENDING));
    SetTag(m_pBtnModelSort, 0);
    UpdateSortIcon(m_pBtnIpSort);
    UpdateSortIcon(m_pBtnModelSort);

    if (QWidget* root = m_pm.GetRoot()) {
        // Both timers are set on the root control: the refresh every 1000 ms and a discovery round
        // every 5000 ms.
        m_pm.SetTimer(root, MAIN_WND_TIMER_REFRESH, MAIN_WND_REFRESH_MS);
        m_pm.SetTimer(root, MAIN_WND_TIMER_DISCOVER, MAIN_WND_DISCOVER_MS);
    }
    // The list starts empty and marked dirty, so the first refresh sorts. The count reads 0 until
    // the first refresh tick, one second after the discovery round asked for below.
    if (m_pListDevice) m_pListDevice->RemoveAll();
    m_bSortDirty = true;
    ShowDeviceCount(0);
    if (m_services.discover) m_services.discover();

    // Typing goes to the search box first.
    if (m_pEditSearch) m_pEditSearch->setFocus();

    // markInstance receives the created window, and only when both the callback and the window
    // exist.
    if (m_services.markInstance && window) m_services.markInstance(window);
}

void CMainWnd::OnTimer(TNotifyUI& msg) {
    // Timer ids other than the two named here are ignored.
    if (msg.wParam == MAIN_WND_TIMER_REFRESH) {
        RefreshDeviceList();
        UpdateLostAnswersNotice();
    } else if (msg.wParam == MAIN_WND_TIMER_DISCOVER) {
        if (m_services.discover) m_services.discover();
    }
}

// A list that misses answers must not pass for the whole site: the footer
// says so for a few seconds after answers were lost.
void CMainWnd::UpdateLostAnswersNotice() {
    // Without countLostAnswers the label is not touched and keeps whatever it last showed.
    if (!m_services.countLostAnswers) return;
    // OnTick turns the current count into the text to show now, which is empty when there is
    // nothing to show.
    std::wstring shown = m_lostAnswers.OnTick(m_services.countLostAnswers());
    // A full list is no whole list either; both notices share the footer.
    if (m_services.countRefusedDevices && m_services.registryCap) {
        const std::wstring full = m_registryFull.OnTick(m_services.countRefusedDevices(), m_services.registryCap());
        // The separator is added only when both texts are present: lost text A and full text B
        // give "A; B", while B alone gives "B".
        if (!full.empty()) shown += (shown.empty() ? L"" : L"; ") + full;
    }
    const QString text = QString::fromStdWString(shown);
    auto* notice = m_pm.FindControl<QLabel>(QStringLiteral("lab_lost_notice"));
    if (!notice) return;
    notice->setText(text);
    notice->setAccessibleName(text);
    // The label is visible only while it has text.
    notice->setVisible(!text.isEmpty());
}

void CMainWnd::OnBtnStaticIpClicked(TNotifyUI&) {
    HideDeviceView();
    // One mask over the window for both dialogs; it goes at the end of this
    // scope, which enables and focuses the window again.
    CMaskPanelWnd mask(GetHWND());
    mask.Show(true);
    // The dialogs are owned by the mask's window when it has one, else by the main window.
    QWidget* owner = mask.GetHWND() ? mask.GetHWND() : GetHWND();
    std::vector<DEVICE_ITEM_T> chosen;
    std::vector<CStaticIpBatch::SETTINGS_T> planned;
    CSetStaticIPDlg::PlanCheck check;
    {
        // It lists what this window counts: the same registry and the same missing devices.
        CSetStaticIPDlg selection(owner,
                                  STATIC_IP_SELECTION_SERVICES_T{m_services.getDeviceList, m_services.getMissingDevices,
                                                                 m_services.clearDevices, m_services.discover});
        // Any result other than 1 cancels the whole action before a session is started or anything
        // is sent.
        if (selection.DoModal() != 1) return;
        // The choices are copied out inside this block, so the selection dialog is destroyed
        // before the progress dialog opens.
        chosen = selection.GetChosenDevices();
        planned = selection.GetPlannedValues();
        check = selection.GetPlanCheck();
    }
    // The adapters are this batch's alone from before its first change to its end.
    std::unique_ptr<CChangeSession> changes;
    if (m_services.startChanges) {
        // The session is named "apply" when the selection produced an address plan, else
        // "static-ip". A null session from a set startChanges stops here; without startChanges the
        // batch runs with no session.
        changes = m_services.startChanges(owner, planned.empty() ? "static-ip" : "apply");
        if (!changes) return;
    }
    // With an address plan the batch sends the planned values, not the current ones.
    std::unique_ptr<CSetStaticIPDetailDlg> progress =
        planned.empty()
            ? std::make_unique<CSetStaticIPDetailDlg>(std::move(chosen), owner)
            : std::make_unique<CSetStaticIPDetailDlg>(std::move(chosen), std::move(planned), std::move(check), owner);
    // The progress dialog takes the session, so the session lasts until that dialog is destroyed
    // when this method returns.
    if (changes) progress->SetChangeSession(std::move(changes));
    progress->DoModal();
}

void CMainWnd::OnBtnHistoryClicked(TNotifyUI&) {
    HideDeviceView();
    CMaskPanelWnd mask(GetHWND());
    mask.Show(true);
    QWidget* owner = mask.GetHWND() ? mask.GetHWND() : GetHWND();
    // The callback is copied into the lambda instead of capturing this. The dialog can call it
    // without the window, and it yields an empty list when getDeviceList is unset.
    const auto getDeviceList = m_services.getDeviceList;
    CHistoryDlg history(owner, [getDeviceList] {
        std::vector<DEVICE_ITEM_T> devices;
        if (getDeviceList) getDeviceList(devices);
        return devices;
    });
    history.DoModal();
}

void CMainWnd::OnBtnEventsClicked(TNotifyUI&) {
    // m_pEvents is a QPointer, so once the window closes and deletes itself it reads null. The
    // next click then builds a new window with freshly read options.
    if (!m_pEvents) {
        CConflictWatch::OPTIONS_T options;
        // When the callback is unset, options.factoryAddresses keeps its default.
        if (m_services.factoryAddresses) options.factoryAddresses = m_services.factoryAddresses();
        // A window of its own (not modal), closed with the main window.
        m_pEvents = new CEventsWnd(GetHWND(), m_services.eventWatch, options);
        m_pEvents->setAttribute(Qt::WA_DeleteOnClose);
    }
    // show, raise and activateWindow also bring an already open window to the front.
    m_pEvents->show();
    m_pEvents->raise();
    m_pEvents->activateWindow();
}

void CMainWnd::OnBtnSystemSettingClicked(TNotifyUI&) {
    // The network dialog from start-up, now owned by the main window; nothing happens without the
    // callback.
    if (m_services.runNetWorkDlg) m_services.runNetWorkDlg(GetHWND());
}

void CMainWnd::OnBtnAboutClicked(TNotifyUI&) {
    CAboutDlg about(GetHWND());
    about.DoModal();
}

void CMainWnd::OnShowMissingChanged(TNotifyUI&) {
    auto* toggle = m_pm.FindControl<QAbstractButton>(QStringLiteral("checkbox_show_missing"));
    // A missing checkbox counts as unchecked.
    m_showMissing = toggle && toggle->isChecked();
    // m_showMissing is part of the shown state, so after a change this refresh is not skipped as
    // idle.
    RefreshDeviceList();
}

void CMainWnd::OnBtnMiniClicked(TNotifyUI&) {
    if (QWidget* window = GetHWND()) window->showMinimized();
}
