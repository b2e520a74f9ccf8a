/*
 * A view that is registered with its window's paint manager from construction to destruction
 * passes only its own notifications on to its notify map.
 */
#include "ui/windows/common/base_view.h"

CBaseView::CBaseView(CPaintManagerUI* manager, QWidget* parent) : CContainerUI(parent), m_pManager(manager) {
    if (m_pManager) m_pManager->AddNotifier(this);
}

CBaseView::~CBaseView() {
    if (m_pManager) m_pManager->RemoveNotifier(this);
}

void CBaseView::Notify(TNotifyUI& msg) {
    if (IsOwnNotification(msg)) NotifyPump(msg);
}

bool CBaseView::IsOwnNotification(const TNotifyUI& msg) const {
    if (msg.sType == QLatin1String(DUI_MSGTYPE_WINDOWINIT)) return true;
    if (!msg.pSender) return false;
    if (msg.pSender == this) return true;
    // Walks up the sender's ancestors. A control inside this view counts only when the message
    // names no virtual window, or names one found within this view.
    for (const QWidget* p = msg.pSender->parentWidget(); p; p = p->parentWidget()) {
        if (p != this) continue;
        return msg.sVirtualWnd.isEmpty() || CPaintManagerUI::FindSubControlByName(this, msg.sVirtualWnd) != nullptr;
    }
    return false;
}
