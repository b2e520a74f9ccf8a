#pragma once

#include <functional>

#include <QRect>
#include <QString>
#include <QtGlobal>

class QAbstractButton;
class QLineEdit;
class QPixmap;
class QWidget;
struct TNotifyUI;

// Operations on controls. A control is any QWidget of a window built from a
// skin layout; it is found by its object name (CPaintManagerUI::FindControl).
// Visible, enabled, focus and parent are Qt's own (setVisible, setEnabled,
// setFocus, parentWidget); what Qt has no word for lives here.

// Tag: a pointer-sized value kept per control (0 until set).
void SetTag(QWidget* control, quintptr tag);
quintptr GetTag(const QWidget* control);
template <class T>
T* GetTagPointer(const QWidget* control) {
    return reinterpret_cast<T*>(GetTag(control));
}

// User data: a text kept per control ("" until set).
void SetUserData(QWidget* control, const QString& data);
QString GetUserData(const QWidget* control);

// Text of labels, buttons, edits, combos (their current entry) and list label
// elements; "" for other controls.
QString GetText(const QWidget* control);
void SetText(QWidget* control, const QString& text);

// Visible within its window, whether or not the window itself is shown.
bool IsControlVisible(const QWidget* control);

// Attributes by name: "text", "visible", "enabled", "tooltip", "bkimage" and
// "align" (left, center, right) change the control; any other name is kept
// as a custom attribute. Custom attributes come from the dynamic properties
// of the layout file too, and are read back by name ("" when absent).
void SetAttribute(QWidget* control, const QString& name, const QString& value);
QString GetCustomAttribute(const QWidget* control, const QString& name);

// Background image from a description such as
// "file='img/inc.png' dest='11,15,26,32'": the file (relative to the skin
// folder) drawn into the dest rectangle (control coordinates, left,top,right,
// bottom; the whole control without one), optionally from a source rectangle
// of the image. An empty description removes the image. False when the file
// cannot be loaded (the image is then removed).
bool SetBkImage(QWidget* control, const QString& description);
QString GetBkImage(const QWidget* control);

// A parsed image description; ok is false for text that is not one.
struct BK_IMAGE_DESC_T {
    bool ok = false;
    QString file;
    QRect dest;    // null when absent
    QRect source;  // null when absent
};
BK_IMAGE_DESC_T ParseImageDescription(const QString& description);

// Option (check box): selected state; setting it raises "selectchanged" only
// when asked to and only when the state changes.
bool IsSelected(const QAbstractButton* option);
void SetSelected(QAbstractButton* option, bool selected, bool triggerEvent = true);

// Edit: a password character hides the text; a null character shows it again.
void SetPasswordChar(QLineEdit* edit, QChar passwordChar);

// Destroy and notify events of a control, with delegates keyed by their
// subscriber so each can unsubscribe itself. Destroy delegates run once, just
// before the control is deleted by the toolkit (a list emptied, a window
// closed), parents before their children. Notify delegates see every
// notification the control raises, before the window does.
using ControlDestroyDelegate = std::function<void(QWidget* control)>;
using ControlNotifyDelegate = std::function<void(TNotifyUI& msg)>;
void SubscribeDestroy(QWidget* control, const void* subscriber, ControlDestroyDelegate delegate);
void UnsubscribeDestroy(QWidget* control, const void* subscriber);
void SubscribeNotify(QWidget* control, const void* subscriber, ControlNotifyDelegate delegate);
void UnsubscribeNotify(QWidget* control, const void* subscriber);
template <class T>
ControlDestroyDelegate MakeDelegate(T* object, void (T::*method)(QWidget*)) {
    return [object, method](QWidget* control) { (object->*method)(control); };
}

// Runs the destroy delegates of a control and all its descendants (each at
// most once).
void FireDestroyEvents(QWidget* root);
// Fires the destroy events, takes the control out of its window at once and
// deletes it when control returns to the event loop (it may be the sender of
// the notification being handled).
void DestroyControl(QWidget* control);
// Runs the control's notify delegates for a notification it raised.
void FireNotifyEvent(QWidget* control, TNotifyUI& msg);

// Skin folder of the program: the folder that holds it, then "skin/".
QString GetSkinFolder();
// Loads an image of the skin folder; the "@2x" variant when the screen is dense
// and the skin has one.
QPixmap LoadSkinPixmap(const QString& relativePath, qreal devicePixelRatio);
