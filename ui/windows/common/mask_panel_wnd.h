#pragma once

#include <QPointer>

#include "ui/toolkit/window_impl_base.h"

// A translucent cover over an owner window while a dialog runs over it: the
// owner is disabled while the mask exists and gets its enabled state and the
// focus back when the mask goes.
class CMaskPanelWnd : public WindowImplBase {
public:
    explicit CMaskPanelWnd(QWidget* owner);
    ~CMaskPanelWnd() override;

    // true: restores a minimised owner, creates the mask on first use and
    // places it over the owner; false: hides it.
    void Show(bool show);

    QString GetWindowClassName() const override;
    QString GetSkinFile() override;
    bool ResponseDefaultKeyEvent(int key) override;
    void OnFinalMessage() override;

private:
    QPointer<QWidget> m_hOwner;
    bool m_bOwnerEnabled = true;
};
