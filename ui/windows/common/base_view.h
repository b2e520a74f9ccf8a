#pragma once

#include <QPointer>

#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/ui_notify.h"

// Base of views embedded in a window: it listens to all of the window's
// notifications but its notify map sees only "windowinit" and those raised by
// the view itself or by its own controls.
class CBaseView : public CContainerUI, public CNotifyPump, public INotifyUI {
    Q_OBJECT
public:
    explicit CBaseView(CPaintManagerUI* manager, QWidget* parent = nullptr);
    ~CBaseView() override;

    void Notify(TNotifyUI& msg) override;

protected:
    // Whether a notification belongs to this view.
    bool IsOwnNotification(const TNotifyUI& msg) const;

    QPointer<CPaintManagerUI> m_pManager;
};
