#pragma once

#include <optional>
#include <string>

#include <QApplication>
#include <QList>
#include <QPushButton>
#include <QString>

#include "ui/toolkit/window_impl_base.h"

// The one QApplication of a GUI test process (offscreen in CTest).
QApplication* TestApp();

// The folder of the test layouts.
QString TestDataFile(const QString& name);

// A visible button of that name in the window (a layout may hold hidden
// groups with buttons of the same name); nullptr when none is visible.
QPushButton* VisibleButton(WindowImplBase& window, const QString& name);

// A window built from a test layout, run with the toolkit's own machinery.
class CTestWnd : public WindowImplBase {
public:
    explicit CTestWnd(QString layout) : m_layout(std::move(layout)) {}
    QString GetWindowClassName() const override { return QStringLiteral("TestWnd"); }
    QString GetSkinFile() override { return TestDataFile(m_layout); }

private:
    QString m_layout;
};
