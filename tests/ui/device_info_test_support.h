/*
 * Shared fixture for device view tests. It creates a host window that places a CDeviceInfoView in
 * the same named slot the main window uses, and installs a modal hook that records each message
 * box's title and text and answers it from a queue. Tests fill answers before an action and
 * inspect boxes afterwards; helpers find controls by name, read or replace a line edit's text, and
 * click buttons.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "tests/ui/ui_test_support.h"
#include "ui/windows/device_view/device_info_view.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

// A window that holds the device view where the main window does: a custom
// control of class "DeviceInfoView" named layout_device_info.
class CInfoHostWnd : public CTestWnd {
public:
    CInfoHostWnd() : CTestWnd(QStringLiteral("DeviceInfoHost.ui")) {}
    // Called for custom control classes; null for any other class.
    QWidget* CreateControl(const QString& className, QWidget* parent) override {
        if (className == QLatin1String("DeviceInfoView")) return new CDeviceInfoView(GetPaintManager(), parent);
        return nullptr;
    }
};

struct BOX_SEEN_T {
    std::wstring caption;
    std::wstring text;
};

// The host shown, its view, and message boxes answered from a queue (each
// one noted); a box without an answer fails the test and is cancelled.
class DeviceInfoFixture : public ::testing::Test {
public:
    void SetUp() override {
        TestApp();
        host = std::make_unique<CInfoHostWnd>();
        ASSERT_TRUE(host->Create(nullptr, QStringLiteral("host"), UI_WND_DIALOG, true));
        view = host->GetPaintManager()->FindControl<CDeviceInfoView>(QStringLiteral("layout_device_info"));
        ASSERT_NE(view, nullptr);
        // Installed after the view is found, so a failed lookup leaves no hook behind.
        SetModalAnswerHook([this](WindowImplBase& window) -> std::optional<int> {
            CPaintManagerUI* pm = window.GetPaintManager();
            const auto* title = pm->FindControl<QLabel>(QStringLiteral("label_title"));
            const auto* text = pm->FindControl<QLabel>(QStringLiteral("label_msg"));
            boxes.push_back({title ? title->text().toStdWString() : L"", text ? text->text().toStdWString() : L""});
            // An unexpected box is recorded as a failure and cancelled, so the test goes on.
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected box: " << text->text().toStdString();
                return IDCANCEL;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        host.reset();
    }

    // T defaults to QLineEdit, so Control("edit_ip") gives a line edit; the result is null when
    // the name or type does not match.
    template <class T = QLineEdit>
    T* Control(const char* name) const {
        return host->GetPaintManager()->FindControl<T>(QString::fromLatin1(name));
    }
    std::wstring Text(const char* name) const { return Control(name)->text().toStdWString(); }
    // Reads the user data stored on the control, which can differ from the text shown.
    std::wstring LastReported(const char* name) const { return GetUserData(Control<QWidget>(name)).toStdWString(); }
    void Type(const char* name, const QString& text) const {
        QLineEdit* edit = Control(name);
        // Selecting everything first makes insert replace the whole contents; an empty text clears
        // the field.
        edit->selectAll();
        edit->insert(text);
    }
    void Click(const char* name) const { Control<QAbstractButton>(name)->click(); }

    std::unique_ptr<CInfoHostWnd> host;
    CDeviceInfoView* view = nullptr;
    // Taken from the front, one for each box, in the order the boxes appear.
    std::deque<int> answers;
    std::vector<BOX_SEEN_T> boxes;
};
