/*
 * Helpers for GUI tests: one process-wide QApplication made on first call, paths to test layouts,
 * and the first button of a name that is visible within the window's host.
 */
#include "tests/ui/ui_test_support.h"

QApplication* TestApp() {
    static int argc = 1;
    static char name[] = "fennick_ui_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt objects of other statics may outlive the tests.
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

QString TestDataFile(const QString& name) { return QStringLiteral(FENNICK_UI_TEST_DATA "/") + name; }

QPushButton* VisibleButton(WindowImplBase& window, const QString& name) {
    QWidget* host = window.GetHWND();
    if (!host) return nullptr;
    for (QPushButton* button : host->findChildren<QPushButton*>(name)) {
        if (button->isVisibleTo(host)) return button;
    }
    return nullptr;
}
