#pragma once

class CSingleInstance;
class QWidget;

// Marks `window` as the running copy's main window, as the last step of its
// init: from then on a second start of the program brings it to the front
// (restored when minimised, its open dialog above it) and ends. The mark goes
// when the window does.
void SetInstanceWindow(QWidget* window);
void SetInstanceWindow(QWidget* window, CSingleInstance& instance);
