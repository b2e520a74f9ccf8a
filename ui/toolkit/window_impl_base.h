#pragma once

#include <memory>

#include <QPointer>
#include <QRect>
#include <QString>

#include "ui/toolkit/dialog_builder.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/ui_notify.h"

class CWindowHost;
class CWndShadow;
class QEventLoop;
class QWidget;

// How a window sits on the screen.
enum UiWindowKind {
    UI_WND_MAIN,     // top-level, frameless, resizable where the skin has a "sizebox"
    UI_WND_DIALOG,   // top-level, frameless, owned by its parent
    UI_WND_POPUP,    // drop-down: closes (code 2) when the user clicks elsewhere
    UI_WND_OVERLAY,  // covers its parent exactly, inside the parent's window
};

// Close code of a window closed by the system (Alt+F4, the window manager).
constexpr int UI_SYSTEM_CLOSE_CODE = 2;

// A skinned window: it names its layout, builds it from the skin folder when
// created, and routes its notifications through its notify map (CNotifyPump);
// clicks no entry handles go to OnClick. The skin's root may carry the custom
// attributes "caption" (l,t,r,b: the top band, bottom pixels high, drags the
// window), "sizebox" (l,t,r,b: borders that resize a main window) and
// "shadowsize", "shadowdarkness", "shadowcolor" (a drop shadow, CWndShadow).
class WindowImplBase : public INotifyUI, public CNotifyPump, public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;
    WindowImplBase(const WindowImplBase&) = delete;
    WindowImplBase& operator=(const WindowImplBase&) = delete;

    virtual QString GetWindowClassName() const = 0;
    virtual QString GetSkinFile() = 0;
    // The folder of the program, then "skin/".
    virtual QString GetSkinFolder() const;
    // Custom classes of the layout; nullptr leaves a class to the toolkit.
    QWidget* CreateControl(const QString& className, QWidget* parent) override;
    // After the layout is built and bound, before the window is shown.
    virtual void InitWindow() {}
    void Notify(TNotifyUI& msg) override;
    // Default click handling: "closebtn" closes with 1, "minbtn" minimises,
    // "maxbtn" and "restorebtn" maximise and restore.
    virtual void OnClick(TNotifyUI& msg);
    // Enter, Return, Escape and Pause (Qt::Key values) reach this first; true
    // swallows the key.
    virtual bool ResponseDefaultKeyEvent(int key);
    // Every close request (Close, the system's close) asks this first; false keeps the window open.
    virtual bool OnClose(int code);
    virtual void OnActivate(bool active);
    // After the window is gone; the object may delete itself here.
    virtual void OnFinalMessage() {}

    bool Create(QWidget* parent, const QString& title, UiWindowKind kind, bool visible = true);
    void CenterWindow();
    // Shows the window application-modal and returns its close code once it
    // closes (-1 without a window). The window is destroyed on return.
    int ShowModal();
    void Close(int code = 1);
    void ShowWindow(bool show = true, bool takeFocus = true);

    QWidget* GetHWND() const;
    QWidget* GetParentWindow() const { return m_parent; }
    CPaintManagerUI* GetPaintManager() { return &m_pm; }
    bool IsModalRunning() const { return m_loop != nullptr; }
    // Places the window so that its content (inside any shadow) takes this
    // rectangle, in screen coordinates.
    void SetContentGeometry(const QRect& rect);
    // The shadow the skin asked for, or one attached later; null without one.
    CWndShadow* GetShadow() const { return m_shadow.get(); }
    // Attaches a shadow before the window is first shown (see CWndShadow).
    bool AttachShadow(int size, int darkness, const QColor& color, int xOffset = 0, int yOffset = 0);

protected:
    CPaintManagerUI m_pm;

private:
    friend class CWindowHost;
    bool HandleCloseRequest();
    void HandleFirstShow();
    void DestroyWindow(bool final);
    bool InCaption(QWidget* control, const QPoint& globalPos) const;

    QPointer<CWindowHost> m_host;
    QPointer<QWidget> m_parent;
    UiWindowKind m_kind = UI_WND_DIALOG;
    QEventLoop* m_loop = nullptr;
    std::unique_ptr<CWndShadow> m_shadow;
    int m_closeCode = 0;
    int m_pendingCode = 0;
    bool m_hasPendingCode = false;
    bool m_closed = false;
};
