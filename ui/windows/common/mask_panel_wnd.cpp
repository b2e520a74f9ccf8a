/*
 * Covers an owner widget with an overlay window. Show creates the overlay once, records whether
 * the owner was enabled, disables it, and then fits the overlay to the owner's content area. The
 * destructor and OnFinalMessage give back the recorded enabled state, and the destructor also
 * reactivates the owner's window and gives it the focus.
 */
#include "ui/windows/common/mask_panel_wnd.h"

#include <QWidget>

CMaskPanelWnd::CMaskPanelWnd(QWidget* owner) : m_hOwner(owner) {}

CMaskPanelWnd::~CMaskPanelWnd() {
    if (m_hOwner) {
        m_hOwner->setEnabled(m_bOwnerEnabled);
        m_hOwner->window()->activateWindow();
        m_hOwner->setFocus();
    }
    ShowWindow(false);
}

void CMaskPanelWnd::Show(bool show) {
    if (!show) {
        ShowWindow(false);
        return;
    }
    if (!m_hOwner) return;
    QWidget* ownerWindow = m_hOwner->window();
    if (ownerWindow->isMinimized()) ownerWindow->showNormal();
    if (!GetHWND()) {
        if (!Create(m_hOwner, QStringLiteral("MaskPanel"), UI_WND_OVERLAY, false)) return;
        // Recorded before disabling, so a mask over an owner that was already disabled restores it
        // as disabled.
        m_bOwnerEnabled = m_hOwner->isEnabled();
        m_hOwner->setEnabled(false);
        GetHWND()->setEnabled(false);
    }
    // Set on each Show, so an owner resized since the last Show is covered again.
    GetHWND()->setGeometry(m_hOwner->contentsRect());
    ShowWindow(true, false);
}

QString CMaskPanelWnd::GetWindowClassName() const { return QStringLiteral("MaskPanel"); }

QString CMaskPanelWnd::GetSkinFile() { return QStringLiteral("MaskPanel.ui"); }

bool CMaskPanelWnd::ResponseDefaultKeyEvent(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Pause || key == Qt::Key_Escape;
}

void CMaskPanelWnd::OnFinalMessage() {
    if (m_hOwner) m_hOwner->setEnabled(m_bOwnerEnabled);
}
