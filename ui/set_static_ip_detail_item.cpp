/*
 * Builds one row of the progress list from its layout and ties the object's life to the row
 * element through a destroy subscription. The IP, MAC and model labels are written once, from the
 * object's own copy of the device. SetState then rewrites the status label's text, tag and "state"
 * property, the element's "failed" property and the element's accessible name.
 */
#include "ui/set_static_ip_detail_item.h"

#include <QStyle>

#include "controller/static_ip_batch.h"
#include "ui/set_static_ip_progress.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"

namespace {

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// Style sheet rules select on properties: re-read them after a change.
void Repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace

CSetStaticIPDetailItem* CSetStaticIPDetailItem::Create(const DEVICE_ITEM_T& device, int state,
                                                       CPaintManagerUI* manager) {
    CDialogBuilder builder;
    // The layout is built with no parent; the root returned here is the row element.
    QWidget* root = builder.Create(QStringLiteral("SetStaticIPStatusListItem.ui"), nullptr, manager);
    auto* element = qobject_cast<CListContainerElementUI*>(root);
    // A root that is not a list element, or no root at all, is deleted and the caller gets null;
    // deleting a null pointer does nothing.
    if (!element) {
        delete root;
        return nullptr;
    }
    // From here the element owns the item: OnElementDestroy deletes it.
    auto* item = new CSetStaticIPDetailItem(device, element);
    item->SetState(state);
    return item;
}

CSetStaticIPDetailItem::CSetStaticIPDetailItem(const DEVICE_ITEM_T& device, CListContainerElementUI* element)
    : m_device(device), m_pElement(element) {
    SetTag(m_pElement, reinterpret_cast<quintptr>(this));
    SubscribeDestroy(m_pElement, this, MakeDelegate(this, &CSetStaticIPDetailItem::OnElementDestroy));
    // The text pointers point into m_device, the copy this object holds, not into the caller's
    // device.
    const struct {
        const char* name;
        const std::wstring* text;
    } labels[] = {{"lab_ip", &m_device.IP}, {"lab_mac", &m_device.MAC}, {"lab_model", &m_device.Model}};
    for (const auto& label : labels) {
        // A label missing from the layout is skipped.
        if (QWidget* control = CPaintManagerUI::FindSubControlByName(m_pElement, QString::fromLatin1(label.name))) {
            SetText(control, FromWide(*label.text));
        }
    }
    // The status label may be absent; SetState checks for it before each use.
    m_pLabStatus = CPaintManagerUI::FindSubControlByName(m_pElement, QStringLiteral("lab_status"));
}

// Unsubscribing first means a later destroy of the element cannot call back into a deleted object,
// and clearing the tag leaves no pointer to it on the element.
CSetStaticIPDetailItem::~CSetStaticIPDetailItem() {
    UnsubscribeDestroy(m_pElement, this);
    SetTag(m_pElement, 0);
}

void CSetStaticIPDetailItem::SetState(int state) {
    m_nState = state;
    // The int is cast to RowState without a range check; StateText receives whatever value the
    // caller passed.
    const auto rowState = static_cast<CStaticIpBatch::RowState>(state);
    const QString text = FromWide(CSetStaticIPProgress::StateText(rowState));
    if (m_pLabStatus) {
        SetTag(m_pLabStatus, static_cast<quintptr>(state));
        SetText(m_pLabStatus, text);
        m_pLabStatus->setProperty("state", QString::number(state));
        Repolish(m_pLabStatus);
    }
    const bool failed = state == CStaticIpBatch::STATE_FAILED;
    // The element is repolished only when its "failed" value actually flips, unlike the status
    // label, which is repolished on every call.
    if (m_pElement->property("failed").toBool() != failed) {
        m_pElement->setProperty("failed", failed);
        Repolish(m_pElement);
    }
    m_pElement->setAccessibleName(FromWide(m_device.IP) + QStringLiteral(" ") + FromWide(m_device.MAC) +
                                  QStringLiteral(": ") + text);
}

// The destructor runs as part of this delete, so it unsubscribes and clears the tag on the element
// that is being destroyed.
void CSetStaticIPDetailItem::OnElementDestroy(QWidget*) { delete this; }
