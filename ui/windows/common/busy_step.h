#pragma once

#include <functional>

class QWidget;

// Runs a step that waits on the network (a device's answer, a pause) off the
// GUI thread. Meanwhile `owner`'s window is covered by a mask that takes its
// clicks, the cursor shows that the program is busy, and the GUI thread keeps
// painting and running its timers in a local event loop. Returns once the step
// has ended. The step must not touch any control; it may run for seconds.
void RunBusyStep(QWidget* owner, const std::function<void()>& step);
