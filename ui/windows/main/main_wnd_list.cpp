/*
 * Keeps the device list in step with the registry. RefreshDeviceList builds a SHOWN_STATE_T from
 * the registry revision and the view settings, and returns early when it equals the last one.
 * Otherwise it takes a snapshot, removes inventory rows that no longer belong, applies the refresh
 * plan's updates and adds, adds missing-device rows and sorts when allowed. It then numbers every
 * row and marks it as missing, shared-address or contested. Each sort head keeps its state in its
 * tag, where 0 is unsorted; a click on one head advances it and resets the other. Search, a filter
 * change and the refresh button clear the list and rebuild it.
 */
#include <QAbstractButton>
#include <QLineEdit>

#include <unordered_map>

#include "controller/plans/plan_check.h"
#include "shell/address_helpers.h"
#include "ui/windows/main/device_list_item.h"
#include "ui/logic/compare_rows.h"
#include "ui/logic/missing_rows.h"
#include "ui/logic/refresh_plan.h"
#include "ui/logic/text_fold.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

// The list's rows as the refresh plan sees them: found by MAC through the
// list's key index (the first row in list order with that key).
class CListRows : public IDeviceRows {
public:
    explicit CListRows(CVirtualListUI& list) : m_list(list) {}

    int FindRowByMac(const std::wstring& mac) const override {
        // Returns -1 when no row has the MAC's key.
        CVirtualListItem* item = m_list.FindItemByKey(CDeviceListItem::KeyOf(mac));
        return item ? item->GetIndex() : -1;
    }

    const DEVICE_ITEM_T& RowDevice(int position) const override {
        // A position with no tagged row yields this static default device, so the caller still
        // gets a reference.
        static const DEVICE_ITEM_T none;
        CVirtualListItem* item = m_list.GetItemAt(position);
        auto* row = item ? item->GetTagPointer<CDeviceListItem>() : nullptr;
        return row ? row->GetDevice() : none;
    }

private:
    CVirtualListUI& m_list;
};

// The tag holds the sort state stored by SetTag, read back as an int.
int SortState(const QAbstractButton* button) { return static_cast<int>(GetTag(button)); }

}  // namespace

void CMainWnd::RefreshDeviceList() {
    CVirtualListUI* list = m_pListDevice;
    if (!list) return;
    const std::wstring filter = GetModelFilterValue(m_pComboModel).toStdWString();
    const std::wstring search = ToUpperAscii(m_strSearch.toStdWString());
    // The search text as ToUpperAscii returns it is stored back, so the next refresh with the same
    // text compares equal to m_shown.
    m_strSearch = QString::fromStdWString(search);

    // The revision is read before the list, so a change made in between is
    // seen again by the next refresh rather than missed.
    std::optional<SHOWN_STATE_T> wanted;
    // Without getDeviceListRevision, wanted stays empty and every call does the full refresh.
    if (m_services.getDeviceListRevision) {
        // rows is the current row count, compared with the count stored after the last refresh. A
        // RemoveAll outside the refresh changes it, so that refresh is not skipped.
        wanted = SHOWN_STATE_T{m_services.getDeviceListRevision(), filter,          search, SortState(m_pBtnIpSort),
                               SortState(m_pBtnModelSort),         list->GetCount()};
        wanted->showMissing = m_showMissing;
        wanted->missingRevision = m_services.getMissingRevision ? m_services.getMissingRevision() : 0;
        if (wanted == m_shown) return;
    }

    // An empty list has no row in a place to keep: it is sorted at once.
    const bool fresh = list->GetCount() == 0;
    std::vector<DEVICE_ITEM_T> snapshot;
    if (m_services.getDeviceList) m_services.getDeviceList(snapshot);
    // Inventory rows that must go are removed before planning, so the plan's lookups never see
    // them; the rows to add wait in m_missingAdds.
    RemoveMissingRows(snapshot, filter, search);
    CListRows rows(*list);
    const REFRESH_PLAN_T plan = PlanRefresh(snapshot, rows, filter, search);
    for (const auto& [position, index] : plan.updates) {
        CVirtualListItem* item = list->GetItemAt(position);
        // Each update gives the row at that position snapshot[index]; a position with no tagged
        // row is skipped.
        if (auto* row = item ? item->GetTagPointer<CDeviceListItem>() : nullptr) row->ReplaceDevice(snapshot[index]);
    }
    // The list owns each new row through its element.
    for (size_t index : plan.adds) new CDeviceListItem(snapshot[index], list);
    // Any change marks the order dirty, and with none, SortList returns at once.
    if (!plan.updates.empty() || !plan.adds.empty() || !m_missingAdds.empty()) m_bSortDirty = true;
    AddMissingRows();

    // Sorting needs a head that is set and m_sortHold's consent. A fresh list or a refresh the
    // user asked for asks as User, and the timer asks as Tick, which the hold may defer.
    if ((SortState(m_pBtnIpSort) != 0 || SortState(m_pBtnModelSort) != 0) &&
        m_sortHold.MaySort(fresh || m_bUserSort ? CSortHold::Cause::User : CSortHold::Cause::Tick)) {
        SortList();
    }

    // Devices sharing an address are marked, also when the other one is filtered out.
    const auto shared = FindSharedAddresses(snapshot);
    // So are devices more than one host answers for.
    const std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>> contested =
        m_services.getContested ? m_services.getContested()
                                : std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>{};
    // Rows of the registry whose device the inventory holds as missing are greyed.
    std::unordered_map<std::wstring, size_t> missingByMac;
    // Missing devices are indexed by MAC only while show-missing is on; otherwise no live row is
    // marked missing.
    if (m_showMissing && m_missing) missingByMac = IndexMissingDevices(*m_missing);
    int missingRows = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = list->GetItemAt(i)->GetTagPointer<CDeviceListItem>();
        if (!row) continue;
        // Rows are numbered from 1 in list order, after any sort.
        row->SetIndex(i + 1);
        if (!row->IsInventoryRow()) {
            // A live row found by its normalized MAC is marked missing with that device's
            // last-seen text, and a row not found has the mark cleared.
            const auto gone = missingByMac.find(NormalizeMac(row->GetDevice().MAC));
            row->SetMissing(gone != missingByMac.end(),
                            gone != missingByMac.end() ? LastSeenText((*m_missing)[gone->second]) : L"");
        }
        // Missing rows of both kinds are left out of the shown count: 10 rows with 3 missing shows
        // 7.
        if (row->IsMissing()) ++missingRows;
        if (row->IsInventoryRow()) continue;  // not on the wire: shares no address, contests nothing
        row->SetSharedIp(shared.count(row->GetDevice().IP) != 0);
        const auto claims = contested.find(row->GetDevice().MAC);
        // A row with no claims gets an empty list, which clears any mark from an earlier refresh.
        row->SetContested(claims == contested.end() ? std::vector<CControl::DEVICE_CLAIM_T>{} : claims->second);
    }
    ShowDeviceCount(list->GetCount() - missingRows);
    // The state is stored with the row count after this refresh, so the next tick compares against
    // the list as it now stands.
    if (wanted) wanted->rows = list->GetCount();
    m_shown = wanted;
}

void CMainWnd::ShowDeviceCount(int count) {
    QWidget* label = m_pm.FindControl(QStringLiteral("lab_device_count"));
    if (!label) return;
    SetText(label, QString::number(count));
    // A screen reader reads the number, not only what the label is.
    label->setAccessibleName(QStringLiteral("Devices: %1").arg(count));
}

void CMainWnd::RefreshAsAsked() {
    // m_bUserSort is true only during this call, so the sort inside it asks as User.
    m_bUserSort = true;
    RefreshDeviceList();
    m_bUserSort = false;
}

void CMainWnd::OnListPointerEnter(TNotifyUI&) { m_sortHold.OnPointerEnter(); }

void CMainWnd::OnListPointerLeave(TNotifyUI&) {
    // Leaving the list forces a refresh only when OnPointerLeave returns true.
    if (!m_sortHold.OnPointerLeave()) return;
    // The order that waited: the next refresh must not be skipped as idle.
    m_shown.reset();
    RefreshDeviceList();
}

void CMainWnd::RemoveMissingRows(const std::vector<DEVICE_ITEM_T>& snapshot, const std::wstring& filter,
                                 const std::wstring& search) {
    CVirtualListUI* list = m_pListDevice;
    // Cleared first, so an early return leaves nothing for AddMissingRows to add.
    m_missingAdds.clear();
    m_missing = m_services.getMissingDevices ? m_services.getMissingDevices() : nullptr;
    std::vector<std::wstring> shown;
    // Collects the MACs of the inventory rows now listed.
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = list->GetItemAt(i)->GetTagPointer<CDeviceListItem>();
        if (row && row->IsInventoryRow()) shown.push_back(row->GetDevice().MAC);
    }
    // There is nothing to plan when no inventory row is shown and none could be added.
    if (shown.empty() && (!m_showMissing || !m_missing || m_missing->empty())) return;
    static const std::vector<INVENTORY_DEVICE_T> none;
    const MISSING_ROWS_PLAN_T plan =
        PlanMissingRows(m_missing ? *m_missing : none, m_showMissing, snapshot, shown, filter, search);
    for (const std::wstring& mac : plan.removes) {
        // Rows are removed by key, and a MAC with no row left is skipped.
        if (CVirtualListItem* item = list->FindItemByKey(CDeviceListItem::KeyOf(mac))) list->Remove(item);
    }
    // These are indices into *m_missing, used after the live rows; the shared_ptr in m_missing
    // keeps that vector alive until then.
    m_missingAdds = plan.adds;
}

void CMainWnd::AddMissingRows() {
    if (!m_missing || !m_pListDevice) return;
    for (size_t index : m_missingAdds) {
        const INVENTORY_DEVICE_T& device = (*m_missing)[index];
        // As with live rows, the list takes the new row, which is marked as an inventory row and
        // as missing with its last-seen text.
        auto* row = new CDeviceListItem(MissingRowDevice(device), m_pListDevice);
        row->SetInventoryRow();
        row->SetMissing(true, LastSeenText(device));
    }
    m_missingAdds.clear();
}

void CMainWnd::SortList() {
    // A list not marked dirty is left as it is.
    if (!m_bSortDirty || !m_pListDevice) return;
    struct SORT_STATES_T {
        int ip;
        int model;
    } states{SortState(m_pBtnIpSort), SortState(m_pBtnModelSort)};
    m_pListDevice->SortItems(
        [](CVirtualListItem* a, CVirtualListItem* b, void* userData) {
            const auto* sort = static_cast<const SORT_STATES_T*>(userData);
            if (!sort) return 0;
            return CompareRows(a->GetTagPointer<CDeviceListItem>(), b->GetTagPointer<CDeviceListItem>(), sort->ip,
                               sort->model);
        },
        &states);
    m_bSortDirty = false;
}

void CMainWnd::UpdateSortIcon(QAbstractButton* button) {
    if (!button) return;
    const QString target = GetCustomAttribute(button, QStringLiteral("img_ctrl"));
    if (target.isEmpty()) return;
    QWidget* icon = m_pm.FindControl(target);
    if (!icon) return;
    // The icon control is named by the button's img_ctrl attribute, and its background shows the
    // image for the button's current state.
    SetBkImage(icon, QString::fromWCharArray(SortIconDescription(SortState(button))));
}

void CMainWnd::OnBtnIpSortClicked(TNotifyUI&) {
    if (!m_pBtnIpSort) return;
    // The IP head's state advances with NextSortState and the model head goes to 0, so only one
    // head sorts at a time.
    SetTag(m_pBtnIpSort, static_cast<quintptr>(NextSortState(SortState(m_pBtnIpSort))));
    SetTag(m_pBtnModelSort, 0);
    UpdateSortIcon(m_pBtnIpSort);
    UpdateSortIcon(m_pBtnModelSort);
    m_bSortDirty = true;
    // The changed tag changes the shown state, so this refresh is not skipped and it sorts as
    // User.
    RefreshAsAsked();
}

void CMainWnd::OnBtnModelSortClicked(TNotifyUI&) {
    if (!m_pBtnModelSort) return;
    SetTag(m_pBtnModelSort, static_cast<quintptr>(NextSortState(SortState(m_pBtnModelSort))));
    SetTag(m_pBtnIpSort, 0);
    UpdateSortIcon(m_pBtnModelSort);
    UpdateSortIcon(m_pBtnIpSort);
    m_bSortDirty = true;
    RefreshAsAsked();
}

void CMainWnd::OnBtnSearchClicked(TNotifyUI&) {
    if (!m_pListDevice) return;
    // The box's text takes effect only on a search, not on each keystroke.
    m_strSearch = m_pEditSearch ? m_pEditSearch->text() : QString();
    // Clearing first makes each matching device a new row and changes the row count, so the
    // refresh is not skipped.
    m_pListDevice->RemoveAll();
    RefreshDeviceList();
    HideDeviceView();
}

void CMainWnd::OnModelFilterChanged(TNotifyUI&) {
    if (!m_pListDevice) return;
    m_pListDevice->RemoveAll();
    RefreshDeviceList();
    HideDeviceView();
}

void CMainWnd::OnBtnRefreshClicked(TNotifyUI&) {
    if (m_pListDevice) m_pListDevice->RemoveAll();
    // The model filter, the search box and m_strSearch are all reset before the registry is
    // cleared and a new round starts.
    SelectAllModels(m_pComboModel);
    if (m_pEditSearch) m_pEditSearch->setText(QString());
    m_strSearch.clear();
    if (m_services.clearDevices) m_services.clearDevices();
    if (m_services.discover) m_services.discover();
    // A filter returned to "All" above has listed the registry as it was
    // before it was cleared; those rows go too, so the list starts empty.
    if (m_pListDevice) m_pListDevice->RemoveAll();
    RefreshDeviceList();
    if (m_pDeviceInfo) {
        HideDeviceView();
        // The info panel is hidden and also reset with an empty device.
        ShowDeviceInfo(m_pDeviceInfo, DEVICE_ITEM_T{});
    }
}

void CMainWnd::OnBtnShowDeviceInfoClicked(TNotifyUI&) {
    if (!m_pDeviceInfo || !m_pListDevice || m_pListDevice->GetCount() == 0) return;
    // With no selection, the first row is selected and shown.
    if (m_pListDevice->GetCurSel() < 0) m_pListDevice->SelectItem(0, false, false);
    CVirtualListItem* item = m_pListDevice->GetItemAt(m_pListDevice->GetCurSel());
    ShowDeviceView(item ? item->GetTagPointer<CDeviceListItem>() : nullptr);
}

void CMainWnd::OnItemDeviceClicked(TNotifyUI& msg) { ShowDeviceView(GetTagPointer<CDeviceListItem>(msg.pSender)); }

void CMainWnd::ShowDeviceView(const CDeviceListItem* row) {
    // A device that does not answer gets no settings view, so nothing is sent to it.
    if (!row || !m_pDeviceInfo || row->IsMissing()) return;
    // The panel gets the device as this row holds it now.
    ShowDeviceInfo(m_pDeviceInfo, row->GetDevice());
    m_pDeviceInfo->setVisible(true);
}

void CMainWnd::HideDeviceView() {
    if (m_pDeviceInfo) m_pDeviceInfo->setVisible(false);
}
