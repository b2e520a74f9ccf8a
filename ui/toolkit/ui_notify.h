#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QtGlobal>

class QWidget;

// Notification types the windows route through their notify maps.
inline constexpr char DUI_MSGTYPE_WINDOWINIT[] = "windowinit";
inline constexpr char DUI_MSGTYPE_CLICK[] = "click";
inline constexpr char DUI_MSGTYPE_ITEMCLICK[] = "itemclick";
inline constexpr char DUI_MSGTYPE_ITEMSELECT[] = "itemselect";
inline constexpr char DUI_MSGTYPE_SELECTCHANGED[] = "selectchanged";
inline constexpr char DUI_MSGTYPE_TEXTCHANGED[] = "textchanged";
inline constexpr char DUI_MSGTYPE_TIMER[] = "timer";
inline constexpr char DUI_MSGTYPE_DROPDOWN[] = "dropdown";
inline constexpr char DUI_MSGTYPE_MOUSEENTER[] = "mouseenter";
inline constexpr char DUI_MSGTYPE_MOUSELEAVE[] = "mouseleave";

// One notification: its type, the control that raised it, the virtual-window
// name of the nearest enclosing control that carries a "virtualwnd" attribute,
// and two parameters ("timer": wParam is the timer id; "itemselect": wParam
// the new index, lParam the previous one).
struct TNotifyUI {
    QString sType;
    QString sVirtualWnd;
    QWidget* pSender = nullptr;
    quintptr wParam = 0;
    quintptr lParam = 0;
};

// A listener of a paint manager's notifications.
class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// A notify map: entries of (type, control name or empty for any control,
// handler). The first entry, in the order added, whose type matches and whose
// name is empty or equals the sender's name handles the notification.
class CNotifyPump {
public:
    using Handler = std::function<void(TNotifyUI& msg)>;

    virtual ~CNotifyPump() = default;

    void AddNotifyEntry(const QString& type, const QString& controlName, Handler handler);
    template <class T>
    void AddNotifyEntry(const QString& type, const QString& controlName, T* object, void (T::*method)(TNotifyUI&)) {
        AddNotifyEntry(type, controlName, [object, method](TNotifyUI& msg) { (object->*method)(msg); });
    }
    // True when an entry handled the notification.
    bool NotifyPump(TNotifyUI& msg);

private:
    struct Entry {
        QString type;
        QString controlName;
        Handler handler;
    };
    std::vector<Entry> m_entries;
};
