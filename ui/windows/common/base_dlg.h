#pragma once

#include <QPointer>
#include <QString>

#include "ui/toolkit/window_impl_base.h"

// Every dialog: a skinned window run modally over its parent, greying the
// parent out with a mask while it is open when asked to.
class CBaseDlg : public WindowImplBase {
public:
    CBaseDlg(const QString& title, QWidget* parent, bool mask);

    // Runs the dialog modally and returns its close code.
    int DoModal();

    QString GetWindowClassName() const override;
    // Enter, Pause and Escape are swallowed: no button is pressed and the
    // dialog stays open.
    bool ResponseDefaultKeyEvent(int key) override;
    QWidget* CreateControl(const QString& className, QWidget* parent) override;
    // "closebtn" closes with 2; other clicks go to the default handling.
    void OnClick(TNotifyUI& msg) override;

protected:
    QString m_strTitle;
    QPointer<QWidget> m_hParent;
    bool m_bMask;
};
