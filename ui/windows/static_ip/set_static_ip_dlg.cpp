/*
 * The first step of the static address batch: a list of discovered devices with check boxes, sort
 * buttons, select-all and an optional address plan. m_selection decides the rows, ticks and order;
 * the dialog mirrors its results into CSetStaticIPItem rows kept in m_items by id. A refresh timer
 * calls RefreshDeviceList, which applies added, changed and marked rows and reorders the list.
 * With a plan loaded, it also re-matches the plan and schedules the plan's check. Controller
 * access goes through the services passed to the constructor. OK ends with either the ticked
 * devices in m_chosen or an accepted plan.
 */
#include "ui/windows/static_ip/set_static_ip_dlg.h"

#include <QAbstractButton>
#include <QPushButton>

#include "controller/core/control.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "transport/arp_probe.h"
#include "ui/windows/static_ip/set_static_ip_item.h"
#include "ui/windows/static_ip/set_static_ip_status_row.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

bool SenderIs(const TNotifyUI& msg, const char* name) {
    return msg.pSender && msg.pSender->objectName() == QLatin1String(name);
}

}  // namespace

namespace {

// getMissingDevices is left empty, so RefreshDeviceList marks no device as missing.
STATIC_IP_SELECTION_SERVICES_T ControllerServices() {
    STATIC_IP_SELECTION_SERVICES_T services;
    services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { CControl::GetInstance()->GetDeviceList(out); };
    services.clearDevices = [] { CControl::GetInstance()->ClearDevices(); };
    services.discover = [] { CControl::GetInstance()->MulticastDiscoveryMsg(); };
    return services;
}

}  // namespace

// Delegates with services that forward to the controller singleton.
CSetStaticIPDlg::CSetStaticIPDlg(QWidget* parent) : CSetStaticIPDlg(parent, ControllerServices()) {}

CSetStaticIPDlg::CSetStaticIPDlg(QWidget* parent, STATIC_IP_SELECTION_SERVICES_T services)
    : CBaseDlg(QString(), parent, false),
      m_services(std::move(services)),
      m_probe([](const std::vector<std::wstring>& addresses, const std::function<bool()>& stop) {
          // The empty second argument leaves ProbeAddresses at its defaults; stop lets the caller
          // end a probe early.
          return ProbeAddresses(addresses, {}, stop);
      }),
      m_relay(std::make_unique<QObject>()) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CSetStaticIPDlg::OnTimer);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CSetStaticIPDlg::OnClickButton);
    // Select-change notifications are routed by control name: the select-all box and each row's
    // box.
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_SELECTCHANGED), QStringLiteral("checkbox_all"), this,
                   &CSetStaticIPDlg::OnSelectAllChanged);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_SELECTCHANGED), QStringLiteral("checkbox_item"), this,
                   &CSetStaticIPDlg::OnItemSelectChanged);
}

CSetStaticIPDlg::~CSetStaticIPDlg() {
    // The probe's worker ends before the object its answer is posted to goes.
    StopPlanCheck();
    m_relay.reset();
    ForgetRows();
}

QString CSetStaticIPDlg::GetSkinFile() { return QStringLiteral("SetStaticIPDlg.ui"); }

void CSetStaticIPDlg::InitWindow() {
    m_pList = m_pm.FindControl<CVirtualListUI>(QStringLiteral("list_device"));
    m_pBtnIpSort = m_pm.FindControl<QPushButton>(QStringLiteral("btn_ip_sort"));
    m_pBtnModelSort = m_pm.FindControl<QPushButton>(QStringLiteral("btn_model_sort"));
    m_pCheckAll = m_pm.FindControl<QAbstractButton>(QStringLiteral("checkbox_all"));
    m_pLabSelected = m_pm.FindControl(QStringLiteral("lab_selected_count"));
    // The sort images reflect the selection's initial sort state before the first listing.
    UpdateSortImage(m_pBtnIpSort, m_selection.IpSort());
    UpdateSortImage(m_pBtnModelSort, m_selection.ModelSort());
    ShowPlan(false);
    RefreshDeviceList();
    m_pm.SetTimer(m_pm.GetRoot(), TIMER_REFRESH, REFRESH_PERIOD_MS);
}

QWidget* CSetStaticIPDlg::CreateControl(const QString& className, QWidget* parent) {
    if (QWidget* control = CreateStaticIPStatusControl(className, parent)) return control;
    return CBaseDlg::CreateControl(className, parent);
}

void CSetStaticIPDlg::OnTimer(TNotifyUI& msg) {
    if (msg.wParam == TIMER_REFRESH) {
        RefreshDeviceList();
    } else if (msg.wParam == TIMER_PLAN_COLLECTION) {
        OnPlanCollectionTick();
    }
}

void CSetStaticIPDlg::OnClickButton(TNotifyUI& msg) {
    if (SenderIs(msg, "btn_refresh")) {
        OnBtnRefreshClicked();
    } else if (SenderIs(msg, "btn_ok")) {
        OnBtnOkClicked();
    } else if (SenderIs(msg, "btn_cancel")) {
        OnBtnCancelClicked();
    } else if (SenderIs(msg, "btn_ip_sort")) {
        OnBtnIpSortClicked();
    } else if (SenderIs(msg, "btn_model_sort")) {
        OnBtnModelSortClicked();
    } else if (SenderIs(msg, "btn_load_plan")) {
        OnBtnLoadPlanClicked();
    } else if (SenderIs(msg, "btn_clear_plan")) {
        OnBtnClearPlanClicked();
    } else {
        OnClick(msg);
    }
}

void CSetStaticIPDlg::RefreshDeviceList() {
    // Without a list control, nothing is refreshed or counted.
    if (!m_pList) return;
    std::vector<DEVICE_ITEM_T> snapshot;
    if (m_services.getDeviceList) m_services.getDeviceList(snapshot);
    // Every device found is listed; one the inventory holds as missing is
    // marked as the main window marks it, and may still be chosen.
    const auto missing = m_services.getMissingDevices ? m_services.getMissingDevices() : nullptr;
    // A static empty vector, so the reference passed to Refresh stays valid when there is no
    // missing-device list.
    static const std::vector<INVENTORY_DEVICE_T> none;
    // Without a select-all box new rows keep the layout's own tick (none);
    // with a plan the plan decides the ticks.
    const bool tickNew = !m_plan.IsLoaded() && m_pCheckAll && IsSelected(m_pCheckAll);
    // Refresh returns the ids added, changed and marked, plus whether the order changed.
    const SELECTION_REFRESH_T result = m_selection.Refresh(snapshot, tickNew, missing ? *missing : none);
    for (uint64_t id : result.changed) {
        const auto found = m_items.find(id);
        // Ids in changed are expected to be in the selection, so Find is not checked for null.
        if (found != m_items.end()) found->second->SetDevice(m_selection.Find(id)->device);
    }
    for (uint64_t id : result.marked) {
        const auto found = m_items.find(id);
        const STATIC_IP_ROW_T* row = m_selection.Find(id);
        if (found != m_items.end()) found->second->SetMissing(row->missing, row->lastSeen);
    }
    for (uint64_t id : result.added) {
        const STATIC_IP_ROW_T* row = m_selection.Find(id);
        // A new row starts with the device and the tick the selection chose.
        auto* item = new CSetStaticIPItem(id, row->device, row->ticked, m_pList);
        if (row->missing) item->SetMissing(true, row->lastSeen);
        m_items.emplace(id, item);
    }
    // The list is re-sorted only when the selection reports a new order.
    if (result.reordered) PlaceRows();
    // Other devices or addresses: the plan is matched again at once, and its
    // check starts over at the first refresh that changes nothing, so a
    // discovery still bringing devices in does not restart the collection
    // (a request to every planned device) every second.
    if (m_plan.IsLoaded()) {
        if (!result.added.empty() || !result.changed.empty()) {
            MatchPlan();
            m_planCheckDue = true;
        } else if (m_planCheckDue) {
            StartPlanCheck();
        }
    }
    UpdateSelectedCount();
}

// Puts the list's elements in the order the selection decided.
void CSetStaticIPDlg::PlaceRows() {
    m_pList->SortItems(
        [this](CVirtualListItem* a, CVirtualListItem* b, void*) {
            auto* rowA = a->GetTagPointer<CSetStaticIPItem>();
            auto* rowB = b->GetTagPointer<CSetStaticIPItem>();
            if (!rowA || !rowB) return 1;
            // Rows are placed by their position in the selection, not by comparing their contents.
            const long posA = m_selection.PositionOf(rowA->Id());
            const long posB = m_selection.PositionOf(rowB->Id());
            return posA < posB ? -1 : (posA > posB ? 1 : 0);
        },
        this);
}

void CSetStaticIPDlg::OnBtnIpSortClicked() {
    if (!m_pBtnIpSort) return;
    // A click on one sort button can change the other's state too, so both images are updated.
    m_selection.ClickIpSort();
    UpdateSortImage(m_pBtnIpSort, m_selection.IpSort());
    UpdateSortImage(m_pBtnModelSort, m_selection.ModelSort());
    // The refresh re-sorts the list once the selection reports the new order.
    RefreshDeviceList();
}

void CSetStaticIPDlg::OnBtnModelSortClicked() {
    if (!m_pBtnModelSort) return;
    m_selection.ClickModelSort();
    UpdateSortImage(m_pBtnModelSort, m_selection.ModelSort());
    UpdateSortImage(m_pBtnIpSort, m_selection.IpSort());
    RefreshDeviceList();
}

void CSetStaticIPDlg::UpdateSortImage(QPushButton* button, int state) {
    if (!button) return;
    // The img_ctrl attribute names the image control. Without it, neither the image nor the
    // accessible description is updated.
    const QString target = GetCustomAttribute(button, QStringLiteral("img_ctrl"));
    if (target.isEmpty()) return;
    if (QWidget* image = m_pm.FindControl(target))
        SetBkImage(image, QString::fromWCharArray(SortIconDescription(state)));
    button->setAccessibleDescription(state == SORT_ASCENDING    ? QStringLiteral("Sorted ascending")
                                     : state == SORT_DESCENDING ? QStringLiteral("Sorted descending")
                                                                : QStringLiteral("Not sorted"));
}

void CSetStaticIPDlg::OnSelectAllChanged(TNotifyUI& msg) {
    // Reacts only to the dialog's own select-all box.
    if (!m_pList || msg.pSender != m_pCheckAll) return;
    const bool ticked = IsSelected(m_pCheckAll);
    m_selection.SetAllTicked(ticked);
    // Rows off screen have no check box to raise a notification: their ticks are set directly.
    for (const auto& [id, item] : m_items) item->SetTicked(ticked);
    UpdateSelectedCount();
}

void CSetStaticIPDlg::OnItemSelectChanged(TNotifyUI& msg) {
    // The check box on screen belongs to the row in its tag; its element keeps the tick.
    auto* item = GetTagPointer<CSetStaticIPItem>(msg.pSender);
    auto* box = qobject_cast<QAbstractButton*>(msg.pSender);
    if (item && box) {
        item->SetTicked(IsSelected(box));
        m_selection.SetTicked(item->Id(), IsSelected(box));
    }
    // The select-all box follows whether every row is now ticked.
    SetSelected(m_pCheckAll, m_selection.IsAllSelected(), false);
    UpdateSelectedCount();
}

void CSetStaticIPDlg::UpdateSelectedCount() {
    if (!m_pLabSelected) return;
    // Example: "3 of 10 selected".
    const QString text = QStringLiteral("%1 of %2 selected").arg(m_selection.TickedCount()).arg(m_selection.Count());
    SetText(m_pLabSelected, text);
    m_pLabSelected->setAccessibleName(text);
}

void CSetStaticIPDlg::ForgetRows() { m_items.clear(); }

void CSetStaticIPDlg::OnBtnRefreshClicked() {
    if (m_pList) {
        // The map is cleared before the list drops its elements.
        ForgetRows();
        m_pList->RemoveAll();
    }
    // The order matters here. The model is cleared first, and the select-all box is ticked so that
    // tickNew holds for arriving rows. Then the controller's devices are cleared and a new
    // discovery is sent, and the list is refreshed.
    m_selection.Clear();
    // Rows that answer the new discovery arrive ticked.
    SetSelected(m_pCheckAll, true, false);
    if (m_services.clearDevices) m_services.clearDevices();
    if (m_services.discover) m_services.discover();
    RefreshDeviceList();
    if (m_plan.IsLoaded()) {
        // The devices answer over the next seconds: checked once they have.
        MatchPlan();
        m_planCheckDue = true;
    }
}

void CSetStaticIPDlg::OnBtnOkClicked() {
    // With a plan loaded, OK accepts the plan instead of the ticks; if AcceptPlan fails, the
    // dialog stays open.
    if (m_plan.IsLoaded()) {
        if (AcceptPlan()) Close(1);
        return;
    }
    // m_chosen keeps the ticked devices once the dialog closes with code 1.
    m_chosen = m_selection.Chosen();
    if (m_chosen.empty()) {
        ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("Please select the devices to set as static IP."), MB_OK);
        return;
    }
    Close(1);
}

// Cancel closes with code 2.
void CSetStaticIPDlg::OnBtnCancelClicked() { Close(2); }
