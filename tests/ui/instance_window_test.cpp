/*
 * Checks that a second start, asked through AskRunningCopy on the socket of a CSingleInstance that
 * passed Check, is answered with INSTANCE_ANSWER_ACTIVATE and restores the minimized window given
 * to SetInstanceWindow. Once that window is destroyed, the same ask gets an empty answer and the
 * instance reads INSTANCE_STARTING.
 */
#include "ui/windows/common/instance_window.h"

#include <filesystem>

#include <QTest>
#include <QWidget>

#include "shell/single_instance.h"
#include "tests/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(InstanceWindowTest, ASecondStartRestoresTheMarkedWindowUntilItIsGone) {
    TestApp();
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/fennick-instance-window-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        CSingleInstance instance(folder, "Fennick");
        ASSERT_TRUE(instance.Check());
        auto window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->showMinimized();
        QApplication::processEvents();
        ASSERT_TRUE(window->isMinimized());

        SetInstanceWindow(window.get(), instance);
        EXPECT_EQ(AskRunningCopy(instance.GetSocketPath(), 5000), INSTANCE_ANSWER_ACTIVATE);
        // The restore reaches the window through the event loop, so the check polls for up to ten
        // seconds instead of testing once.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMinimized(), 10000);
        EXPECT_TRUE(window->isVisible());

        // Without its window the copy no longer sends later starts anywhere.
        window.reset();
        EXPECT_EQ(instance.GetState(), INSTANCE_STARTING);
        EXPECT_EQ(AskRunningCopy(instance.GetSocketPath(), 5000), "");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
