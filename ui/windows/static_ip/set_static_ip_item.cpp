/*
 * Keeps one selection row's device and writes its labels, tick, missing state and plan columns
 * into the list element it appends on construction. The element and this object are tied both
 * ways: the element's tag points back here, and a destroy subscription deletes this object when
 * the element goes. The destructor undoes both links only while the element still lives, so either
 * side may go first.
 */
#include "ui/windows/static_ip/set_static_ip_item.h"

#include "ui/toolkit/virtual_list_ui.h"
#include "shell/address_helpers.h"

namespace {

const QString CHECKBOX = QStringLiteral("checkbox_item");

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CSetStaticIPItem::CSetStaticIPItem(uint64_t id, const DEVICE_ITEM_T& device, bool ticked, CVirtualListUI* list)
    : m_id(id), m_device(device), m_pElement(list->AddItem()) {
    // The tag holds this object's address, which lets widgets bound to the element find their row.
    m_pElement->SetTag(reinterpret_cast<quintptr>(this));
    m_pElement->SubscribeDestroy(this, [this](CVirtualListItem* element) { OnElementDestroy(element); });
    m_pElement->SetChecked(CHECKBOX, ticked);
    WriteLabels();
}

CSetStaticIPItem::~CSetStaticIPItem() {
    if (!m_pElement) return;
    m_pElement->UnsubscribeDestroy(this);
    m_pElement->SetTag(0);
}

void CSetStaticIPItem::SetDevice(const DEVICE_ITEM_T& device) {
    m_device = device;
    WriteLabels();
}

void CSetStaticIPItem::SetPlanView(const std::wstring& planned, const std::wstring& check) {
    m_pElement->SetText(QStringLiteral("lab_planned"), FromWide(planned));
    m_pElement->SetText(QStringLiteral("lab_check"), FromWide(check));
}

bool CSetStaticIPItem::IsTicked() const { return m_pElement->IsChecked(CHECKBOX); }

void CSetStaticIPItem::SetTicked(bool ticked) { m_pElement->SetChecked(CHECKBOX, ticked); }

void CSetStaticIPItem::SetMissing(bool missing, const std::wstring& lastSeen) {
    m_pElement->SetGreyed(missing);
    m_pElement->SetText(QStringLiteral("lab_last_seen"), FromWide(lastSeen));
}

void CSetStaticIPItem::WriteLabels() {
    m_pElement->SetText(QStringLiteral("lab_ip"), FromWide(m_device.IP));
    m_pElement->SetText(QStringLiteral("lab_mac"), FromWide(MacForDisplay(m_device.MAC)));
    m_pElement->SetText(QStringLiteral("lab_model"), FromWide(m_device.Model));
    // The key is the MAC in upper case, so "aa:bb" and "AA:BB" give the same key.
    m_pElement->SetKey(FromWide(m_device.MAC).toUpper());
}

void CSetStaticIPItem::OnElementDestroy(CVirtualListItem*) {
    // The element is going away: it no longer needs to be told.
    m_pElement = nullptr;
    // m_pElement was cleared first, so the destructor skips unsubscribing from and untagging an
    // element that is already going away.
    delete this;
}
