#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QLabel>
#include <QString>

#include "tests/transport/lab.h"
#include "tests/transport/recording_port.h"
#include "tests/ui/ui_test_support.h"
#include "transport/mac_proto_control.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

// What the static IP dialogs' window tests share: running a dialog under a
// script, and the lab's tool side with the transport's frames recorded.

// Runs `dialog` modally; `script` drives it once it shows. Each message box on
// the way is noted in `boxes` as "title|text" and answered with `answer()`,
// or OK when no answer is given. The hook stays set until the test resets it.
template <typename Dialog>
int RunModalScript(Dialog& dialog, std::vector<QString>& boxes, const std::function<void(Dialog&)>& script,
                   const std::function<int()>& answer = {}) {
    SetModalAnswerHook([&boxes, &script, &answer](WindowImplBase& window) -> std::optional<int> {
        if (dynamic_cast<MessageBoxDlg*>(&window)) {
            CPaintManagerUI* pm = window.GetPaintManager();
            boxes.push_back(pm->FindControl<QLabel>(QStringLiteral("label_title"))->text() + u'|' +
                            pm->FindControl<QLabel>(QStringLiteral("label_msg"))->text());
            return answer ? answer() : IDOK;
        }
        script(static_cast<Dialog&>(window));
        return std::nullopt;
    });
    return dialog.DoModal();
}

// A test on the lab's tool side: the transport runs on a recording capture
// library, so every frame a dialog sends can be read back. Skipped where no
// lab can be made. A derived SetUp calls this one first and returns when it
// skipped or failed.
class StaticIpLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_lab.Up());
        ASSERT_TRUE(m_lab.EnterTool());
        CMacProtoControl::GetInstance()->SetCaptureLibrary(&m_library);
        ASSERT_EQ(CMacProtoControl::GetInstance()->Init(), 0);
        ASSERT_NE(m_library.last, nullptr);
    }
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        CMacProtoControl::GetInstance()->Stop();
        CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
        m_lab.Leave();
    }
    bool SetUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    CTestLab m_lab;
    RecordingLibrary m_library;
};
