/*
 * Binds a device row to one element of the virtual list. The constructor appends the element,
 * stores the row's address in its tag and subscribes to the element's destruction, at which the
 * row deletes itself. WriteLabels copies the device into the labels, rebuilds the sort key and
 * sets the element's key to the upper-case MAC, so it runs after every change to m_device. The
 * index, contested and missing setters skip writing when nothing shown would change. CompareRows
 * orders rows by their cached sort keys.
 */
#include "ui/windows/main/device_list_item.h"

#include "ui/logic/compare_rows.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "shell/address_helpers.h"
#include "ui/logic/contested_row.h"

namespace {

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CDeviceListItem::CDeviceListItem(const DEVICE_ITEM_T& device, CVirtualListUI* list) : m_device(device) {
    m_pElement = list->AddItem();
    // Lets code that holds only the element find the row; the destructor sets the tag back to 0.
    m_pElement->SetTag(reinterpret_cast<quintptr>(this));
    // The subscription is keyed by the row, so the destructor can remove exactly this one.
    m_pElement->SubscribeDestroy(this, [this](CVirtualListItem* element) { OnElementDestroy(element); });
    WriteLabels();
}

CDeviceListItem::~CDeviceListItem() {
    if (m_pElement) {
        // When the row goes by some other path, this keeps the element's later destruction from
        // deleting it again.
        m_pElement->UnsubscribeDestroy(this);
        m_pElement->SetTag(0);
    }
}

void CDeviceListItem::SetIndex(int index) {
    // Rewritten after every refresh; a number that stays needs no new text.
    if (index == m_nIndex) return;
    m_nIndex = index;
    m_pElement->SetText(QStringLiteral("lab_index"), QString::number(static_cast<unsigned int>(index)));
}

void CDeviceListItem::ReplaceDevice(const DEVICE_ITEM_T& device) {
    m_device = device;
    WriteLabels();
}

void CDeviceListItem::SetSharedIp(bool shared) {
    // An empty text clears the warning sign.
    m_pElement->SetText(QStringLiteral("lab_ip_shared"), shared ? QStringLiteral("\u26A0") : QString());
}

void CDeviceListItem::SetContested(const std::vector<CControl::DEVICE_CLAIM_T>& claims) {
    // Most rows are never contested: they keep nothing for it.
    const bool contested = claims.size() > 1;
    if (!contested && !m_contested) return;
    m_contested = contested;
    m_pElement->SetText(QStringLiteral("lab_mac_contested"), FromWide(ContestedMarker(claims)));
    const std::wstring tip = ContestedToolTip(m_device.MAC, claims);
    // An empty tooltip text is passed as a null QString.
    m_pElement->SetToolTip(QStringLiteral("lab_mac_contested"), tip.empty() ? QString() : FromWide(tip));
}

void CDeviceListItem::SetMissing(bool missing, const std::wstring& lastSeen) {
    // Most rows never miss: they keep nothing for it.
    if (!missing && !m_missing) return;
    m_missing = missing;
    // The greying and the last-seen text are written together, so they are either both shown or
    // both cleared.
    m_pElement->SetGreyed(missing);
    m_pElement->SetText(QStringLiteral("lab_last_seen"), missing ? FromWide(lastSeen) : QString());
}

QString CDeviceListItem::GetIpText() const { return m_pElement->GetText(QStringLiteral("lab_ip")); }

QString CDeviceListItem::GetMacText() const { return m_pElement->GetText(QStringLiteral("lab_mac")); }

void CDeviceListItem::OnElementDestroy(CVirtualListItem* element) {
    // The destruction of any other element is ignored. After the delete, nothing in the row may be
    // touched.
    if (element != m_pElement) return;
    delete this;
}

QString CDeviceListItem::KeyOf(const std::wstring& mac) {
    // Straight into the key, with no copy on the way: a refresh asks this
    // for every device it lists.
    QString key = FromWide(mac);
    for (QChar& c : key) {
        // Only ASCII a to z are raised; digits, separators and other characters stay. Example:
        // "00:1a:2b" becomes "00:1A:2B".
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
    }
    return key;
}

void CDeviceListItem::WriteLabels() {
    // Rebuilt before the labels, so sorting always follows the device the row shows.
    m_sortKey = MakeSortKey(m_device);
    m_pElement->SetText(QStringLiteral("lab_ip"), FromWide(m_device.IP));
    m_pElement->SetText(QStringLiteral("lab_mac"), FromWide(MacForDisplay(m_device.MAC)));
    m_pElement->SetText(QStringLiteral("lab_model"), FromWide(m_device.Model));
    m_pElement->SetText(QStringLiteral("lab_room_num"), FromWide(m_device.DeviceID));
    m_pElement->SetText(QStringLiteral("lab_firmware"), FromWide(m_device.FW));
    m_pElement->SetKey(KeyOf(m_device.MAC));
}

int CompareRows(const CDeviceListItem* a, const CDeviceListItem* b, int ipSort, int modelSort) {
    // Either row null gives 1, so it is never placed first.
    if (!a || !b) return 1;
    return CompareSortKeys(a->GetSortKey(), b->GetSortKey(), ipSort, modelSort);
}
