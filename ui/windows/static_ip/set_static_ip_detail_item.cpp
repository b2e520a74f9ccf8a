/*
 * One row of the progress list, bound to a device and to a single list element. The constructor
 * appends the element and stores this item's address in the element's tag. It subscribes to the
 * element's destruction, and when the element goes the item deletes itself. If the item is
 * destroyed first, its destructor unsubscribes and clears the tag, so the element no longer points
 * at freed memory.
 */
#include "ui/windows/static_ip/set_static_ip_detail_item.h"

#include "ui/logic/set_static_ip_progress.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "shell/address_helpers.h"

namespace {

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CSetStaticIPDetailItem::CSetStaticIPDetailItem(const DEVICE_ITEM_T& device, int state, CVirtualListUI* list)
    : m_device(device), m_pElement(list->AddItem()) {
    // The tag lets code that holds only the element reach this item.
    m_pElement->SetTag(reinterpret_cast<quintptr>(this));
    m_pElement->SubscribeDestroy(this, [this](CVirtualListItem* element) { OnElementDestroy(element); });
    // The key is the MAC in upper case, so keys compare regardless of the MAC's case.
    m_pElement->SetKey(FromWide(m_device.MAC).toUpper());
    m_pElement->SetText(QStringLiteral("lab_ip"), FromWide(m_device.IP));
    m_pElement->SetText(QStringLiteral("lab_mac"), FromWide(MacForDisplay(m_device.MAC)));
    m_pElement->SetText(QStringLiteral("lab_model"), FromWide(m_device.Model));
    SetState(state);
}

CSetStaticIPDetailItem::~CSetStaticIPDetailItem() {
    // Null once OnElementDestroy has run; the element is then gone and must not be touched.
    if (!m_pElement) return;
    m_pElement->UnsubscribeDestroy(this);
    m_pElement->SetTag(0);
}

void CSetStaticIPDetailItem::SetState(int state) {
    m_nState = state;
    // The int is cast back to RowState to pick the status text.
    m_pElement->SetText(QStringLiteral("lab_status"),
                        FromWide(CSetStaticIPProgress::StateText(static_cast<CStaticIpBatch::RowState>(state))));
}

void CSetStaticIPDetailItem::SetPlannedAddress(const std::wstring& address) {
    m_pElement->SetText(QStringLiteral("lab_planned"), FromWide(address));
}

void CSetStaticIPDetailItem::OnElementDestroy(CVirtualListItem*) {
    // The pointer is cleared before delete this, so the destructor skips the dying element.
    // Nothing may use the item after this call.
    m_pElement = nullptr;
    delete this;
}
