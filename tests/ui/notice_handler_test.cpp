/*
 * Checks that the installed notice handler turns ShowNotice calls into message boxes shown on the
 * GUI thread, in the order raised, whether the call comes from the GUI thread or a worker.
 */
#include "ui/windows/common/notice_handler.h"

#include <atomic>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QThread>

#include "shell/notice.h"
#include "tests/ui/ui_test_support.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(NoticeHandlerTest, CoreNoticesAppearAsMessageBoxesOnTheGuiThreadFromAnyThread) {
    QApplication* app = TestApp();
    InstallNoticeHandler();
    QStringList shown;
    bool onGuiThread = true;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        CPaintManagerUI* pm = window.GetPaintManager();
        shown << pm->FindControl<QLabel>(QStringLiteral("label_title"))->text() + ": " +
                     pm->FindControl<QLabel>(QStringLiteral("label_msg"))->text();
        onGuiThread &= QThread::currentThread() == app->thread();
        return 1;
    });

    ShowNotice(L"Fennick", L"CommUdp Socket init failed.");
    std::atomic<bool> done{false};
    std::thread worker([&done]() {
        ShowNotice(L"Fennick", L"No network adapter can be used.");
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();

    // Both hooks are cleared before the checks, as they refer to this test's locals.
    SetModalAnswerHook(nullptr);
    SetNoticeHook(nullptr);
    EXPECT_EQ(shown, (QStringList{"Fennick: CommUdp Socket init failed.", "Fennick: No network adapter can be used."}));
    EXPECT_TRUE(onGuiThread);
}

}  // namespace
