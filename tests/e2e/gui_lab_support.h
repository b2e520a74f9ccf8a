#pragma once

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "ui/toolkit/window_impl_base.h"

// What the GUI lab tests share: the application, a wait that keeps the
// windows' timers running, and a click on a control found by name.

inline QApplication* GuiLabApp() {
    static int argc = 1;
    static char name[] = "gui_lab_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Runs the event loop (the windows' timers included) until `done` or the time is up.
inline bool WaitWithEvents(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

inline void Click(WindowImplBase& window, const char* name) {
    auto* button = window.GetPaintManager()->FindControl<QAbstractButton>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}
