/*
 * Attaches event filters to a control so its key presses or left clicks reach a handler or a
 * button first. Each filter is parented to the control, so Qt deletes it along with the control. A
 * filter returns true to keep an event from the control.
 */
#include "ui/toolkit/control_events.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

class CKeyFilter : public QObject {
public:
    CKeyFilter(QWidget* control, std::function<bool(int)> handler) : QObject(control), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only key presses are handled; releases and other events pass through untouched.
        if (event->type() != QEvent::KeyPress) return false;
        // The handler may tear the control down, and this filter with it.
        const std::function<bool(int)> handler = m_handler;
        // The handler's answer decides whether the key is consumed.
        return handler(static_cast<QKeyEvent*>(event)->key());
    }

private:
    std::function<bool(int)> m_handler;
};

class CClickForwarder : public QObject {
public:
    CClickForwarder(QWidget* control, QAbstractButton* button) : QObject(control), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QWidget*>(watched);
        // A deleted button leaves the QPointer null, and a disabled button lets clicks reach the
        // control as usual.
        if (!control || !m_button || !m_button->isEnabled()) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            // The left press is swallowed so the control itself does not react; the click happens
            // on release.
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        }
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Released elsewhere: no click, as with a button.
        if (control->rect().contains(mouse->position().toPoint())) m_button->click();
        return true;
    }

private:
    QPointer<QAbstractButton> m_button;
};

}  // namespace

void OnKey(QWidget* control, std::function<bool(int key)> handler) {
    if (!control || !handler) return;
    control->installEventFilter(new CKeyFilter(control, std::move(handler)));
}

void OnEnterKey(QWidget* control, std::function<void()> action) {
    if (!action) return;
    OnKey(control, [action = std::move(action)](int key) {
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        action();
        return true;
    });
}

void ForwardClicks(QWidget* control, QAbstractButton* button) {
    if (!control || !button) return;
    control->installEventFilter(new CClickForwarder(control, button));
    // The control shows the button's cursor, so hovering it looks like hovering the button.
    control->setCursor(button->cursor());
}
