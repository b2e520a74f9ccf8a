#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/toolkit/ui_notify.h"

class QTimer;

// One per window: the control tree, its listeners, its timers and fonts.
// Controls built for a manager (CDialogBuilder, CListUI::Add) raise their
// notifications through it: "click" from buttons, "selectchanged" from
// checkable buttons, "textchanged" from edits as the user types, "itemselect"
// from combos and lists, "itemclick" from list elements, "dropdown" from
// combos, "timer" from timers.
class CPaintManagerUI : public QObject {
    Q_OBJECT
public:
    CPaintManagerUI();
    ~CPaintManagerUI() override;

    // The window and the root of its control tree.
    void Init(QWidget* window, QWidget* root);
    QWidget* GetPaintWindow() const { return m_window; }
    QWidget* GetRoot() const { return m_root; }

    // The first control of that name in the window (rows of lists included).
    QWidget* FindControl(const QString& name) const;
    template <class T>
    T* FindControl(const QString& name) const {
        return qobject_cast<T*>(FindControl(name));
    }
    static QWidget* FindSubControlByName(const QWidget* parent, const QString& name);

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    // Delivers to the sender's notify delegates, then to every listener in
    // the order added (the window first). Asynchronous sends are delivered
    // from the event loop, and dropped if the sender is gone by then.
    void SendNotify(TNotifyUI& msg, bool async = false);
    void SendNotify(QWidget* control, const QString& type, quintptr wParam = 0, quintptr lParam = 0,
                    bool async = false);

    // Timers by (control, id): "timer" notifications from the control with the
    // id as wParam, every period ms, until killed or the control is gone. Setting
    // a running timer again restarts it with the new period.
    bool SetTimer(QWidget* control, int id, int elapseMs);
    bool KillTimer(QWidget* control, int id);
    void KillTimer(QWidget* control);
    void RemoveAllTimers();

    // Font 0 is the window's font; font N is the root's "fontN" attribute,
    // written "pointsize[,bold]" or as QFont::toString writes it.
    QFont GetFont(int index) const;
    int MeasureTextWidth(const QString& text, int fontIndex) const;

    // Binds a control tree to this manager: connects its controls'
    // notifications and calls DoInit of its containers. Idempotent.
    void InitControls(QWidget* root);
    // The manager a control was built for, looked up through its parents.
    static CPaintManagerUI* GetManager(const QWidget* control);

    // Event filter every bound control gets; the window installs its handler.
    void SetControlEventFilter(QObject* filter) { m_controlFilter = filter; }

private:
    void BindControl(QWidget* control);
    QString VirtualWndOf(const QWidget* control) const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_root;
    QPointer<QObject> m_controlFilter;
    std::vector<INotifyUI*> m_notifiers;
    std::map<std::pair<QWidget*, int>, QTimer*> m_timers;
};

// A container whose DoInit runs once its tree is bound to a window.
class CContainerUI : public QFrame {
    Q_OBJECT
public:
    explicit CContainerUI(QWidget* parent = nullptr);
    // Appends a child control, laid out top to bottom.
    void Add(QWidget* control);
    virtual void DoInit() {}
    bool IsInited() const { return m_inited; }
    void MarkInited() { m_inited = true; }

private:
    bool m_inited = false;
};
