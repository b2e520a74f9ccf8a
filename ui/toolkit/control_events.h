#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

// Input of a control routed to an action. Each helper installs a filter that
// lives as long as the control and runs before the window's own handling.

// A key pressed in the control goes to the handler first, which answers
// whether it took the key (the control then never sees it).
void OnKey(QWidget* control, std::function<bool(int key)> handler);

// Return or Enter in the control runs the action (an edit's search, say),
// where the window would otherwise swallow the key.
void OnEnterKey(QWidget* control, std::function<void()> action);

// A left click on the control clicks the button, as a click on the button
// itself would: an icon beside a button's text is part of the button.
void ForwardClicks(QWidget* control, QAbstractButton* button);
