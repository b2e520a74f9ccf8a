/*
 * Runs a skinned dialog modally. DoModal can show a mask over the parent, creates the dialog under
 * the mask (or under the parent when the mask has no window), centres it and blocks until it
 * closes. The program-wide factory makes the layout's custom controls.
 */
#include "ui/windows/common/base_dlg.h"

#include "ui/windows/common/dlg_builder_callback.h"
#include "ui/windows/common/mask_panel_wnd.h"

CBaseDlg::CBaseDlg(const QString& title, QWidget* parent, bool mask)
    : m_strTitle(title), m_hParent(parent), m_bMask(mask) {}

int CBaseDlg::DoModal() {
    CMaskPanelWnd mask(m_hParent);
    if (m_bMask) mask.Show(true);
    // The mask has a window only when m_bMask was set and its creation worked. Otherwise the
    // parent is used, which is null once the parent widget has been destroyed.
    QWidget* parent = mask.GetHWND() ? mask.GetHWND() : m_hParent.data();
    // -1 tells the caller that no window was made; the mask still goes when the method returns.
    if (!Create(parent, m_strTitle, UI_WND_DIALOG, false)) return -1;
    CenterWindow();
    return ShowModal();
    // The mask goes here: the parent is enabled and focused again.
}

QString CBaseDlg::GetWindowClassName() const { return QStringLiteral("BaseDlg"); }

bool CBaseDlg::ResponseDefaultKeyEvent(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Pause || key == Qt::Key_Escape;
}

QWidget* CBaseDlg::CreateControl(const QString& className, QWidget* parent) {
    return CDlgBuilderCallback::GetInstance()->CreateControl(className, parent);
}

void CBaseDlg::OnClick(TNotifyUI& msg) {
    if (msg.pSender && msg.pSender->objectName() == QLatin1String("closebtn")) {
        Close(2);
        return;
    }
    WindowImplBase::OnClick(msg);
}
