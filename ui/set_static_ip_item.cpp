/*
 * Builds one row of the selection list from its layout and stores the row id and a copy of the
 * device. The element's and the check box's tags point back to the object, and its life ends with
 * the element through a destroy subscription. WriteLabels keeps the three labels and both
 * accessible names in step with the stored device, both at construction and on SetDevice.
 */
#include "ui/set_static_ip_item.h"

#include <QAbstractButton>
#include <QString>

#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"

namespace {

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CSetStaticIPItem* CSetStaticIPItem::Create(uint64_t id, const DEVICE_ITEM_T& device, bool ticked,
                                           CPaintManagerUI* manager) {
    CDialogBuilder builder;
    // The layout is built with no parent and its root is taken as the row element.
    QWidget* root = builder.Create(QStringLiteral("SetStaticIPListItem.ui"), nullptr, manager);
    auto* element = qobject_cast<CListContainerElementUI*>(root);
    // A root that is not a list element is deleted and the caller gets null.
    if (!element) {
        delete root;
        return nullptr;
    }
    auto* item = new CSetStaticIPItem(id, device, element);
    // Set before the element is listed, so no notification is raised.
    SetSelected(item->m_pCheckBox, ticked, false);
    return item;
}

CSetStaticIPItem::CSetStaticIPItem(uint64_t id, const DEVICE_ITEM_T& device, CListContainerElementUI* element)
    : m_id(id), m_device(device), m_pElement(element) {
    // The element's tag holds this object's address, so code that has only the element can reach
    // the row.
    SetTag(m_pElement, reinterpret_cast<quintptr>(this));
    SubscribeDestroy(m_pElement, this, MakeDelegate(this, &CSetStaticIPItem::OnElementDestroy));
    m_pCheckBox = qobject_cast<QAbstractButton*>(
        CPaintManagerUI::FindSubControlByName(m_pElement, QStringLiteral("checkbox_item")));
    m_pLabIp = CPaintManagerUI::FindSubControlByName(m_pElement, QStringLiteral("lab_ip"));
    m_pLabMac = CPaintManagerUI::FindSubControlByName(m_pElement, QStringLiteral("lab_mac"));
    m_pLabModel = CPaintManagerUI::FindSubControlByName(m_pElement, QStringLiteral("lab_model"));
    // The check box carries the same tag, so a tick notification from it leads straight to the
    // row; a layout without the check box simply has no tag to set.
    if (m_pCheckBox) SetTag(m_pCheckBox, reinterpret_cast<quintptr>(this));
    WriteLabels();
}

CSetStaticIPItem::~CSetStaticIPItem() {
    // With no element there is nothing to unsubscribe or untag.
    if (!m_pElement) return;
    UnsubscribeDestroy(m_pElement, this);
    SetTag(m_pElement, 0);
    if (m_pCheckBox) SetTag(m_pCheckBox, 0);
}

// The row id is kept; only the device and its texts change.
void CSetStaticIPItem::SetDevice(const DEVICE_ITEM_T& device) {
    m_device = device;
    WriteLabels();
}

void CSetStaticIPItem::WriteLabels() {
    // A label missing from the layout is skipped.
    if (m_pLabIp) SetText(m_pLabIp, FromWide(m_device.IP));
    if (m_pLabMac) SetText(m_pLabMac, FromWide(m_device.MAC));
    if (m_pLabModel) SetText(m_pLabModel, FromWide(m_device.Model));
    // The element is named "IP MAC", and the check box "Select IP MAC".
    const QString name = FromWide(m_device.IP) + QStringLiteral(" ") + FromWide(m_device.MAC);
    m_pElement->setAccessibleName(name);
    if (m_pCheckBox) m_pCheckBox->setAccessibleName(QStringLiteral("Select ") + name);
}

// The delete runs the destructor, which unsubscribes and clears the tags on the element as it is
// destroyed.
void CSetStaticIPItem::OnElementDestroy(QWidget*) { delete this; }
