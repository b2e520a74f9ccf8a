/*
 * Tests of WindowImplBase's routing of notifications, its modal run and its drop shadow.
 * CRoutingWnd logs each handler that runs and can refuse the first close request, so the tests can
 * read the order of calls from its log. The modal tests answer through SetModalAnswerHook, a hook
 * shared by all windows that TearDown clears after each test. The shadow test compares the host's
 * margins, size and pixel alpha with the content size of the FactoryDlg.ui layout.
 */
#include "ui/toolkit/window_impl_base.h"

#include <QImage>
#include <QPushButton>

#include "tests/ui/ui_test_support.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/wnd_shadow.h"

#include <gtest/gtest.h>

namespace {

// Logs what reaches its handlers; refuses the first close request when asked.
class CRoutingWnd : public CTestWnd {
public:
    // Two entries match the same click on btn_a; the test expects only the first to run. The
    // windowinit entry has an empty control name and matches that notification.
    CRoutingWnd() : CTestWnd(QStringLiteral("ToolkitWindow.ui")) {
        AddNotifyEntry(QStringLiteral("click"), QStringLiteral("btn_a"), [this](TNotifyUI&) { log << "A"; });
        AddNotifyEntry(QStringLiteral("click"), QStringLiteral("btn_a"), [this](TNotifyUI&) { log << "A again"; });
        AddNotifyEntry(QStringLiteral("windowinit"), QString(), [this](TNotifyUI&) { log << "windowinit"; });
    }
    void InitWindow() override { log << "InitWindow"; }
    void OnClick(TNotifyUI& msg) override { log << "OnClick " + msg.pSender->objectName(); }
    bool OnClose(int code) override {
        log << QStringLiteral("OnClose %1").arg(code);
        // With refuseFirstClose the first request returns false (closeRequests goes from 0 to 1)
        // and every later one returns true.
        return !refuseFirstClose || closeRequests++ > 0;
    }
    QStringList log;
    bool refuseFirstClose = false;
    int closeRequests = 0;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    // Cleared so a hook set in one test cannot answer the next test's modal run.
    void TearDown() override { SetModalAnswerHook(nullptr); }
};

TEST_F(WindowTest, FirstMatchingMapEntryHandlesAndOtherClicksReachOnClick) {
    CRoutingWnd window;
    ASSERT_TRUE(window.Create(nullptr, QStringLiteral("routing"), UI_WND_DIALOG, true));
    window.GetPaintManager()->FindControl<QPushButton>(QStringLiteral("btn_a"))->click();
    window.GetPaintManager()->FindControl<QPushButton>(QStringLiteral("btn_b"))->click();
    // InitWindow runs before the windowinit notification, and btn_b, having no map entry, reaches
    // OnClick.
    EXPECT_EQ(window.log, (QStringList{"InitWindow", "windowinit", "A", "OnClick btn_b"}));
}

TEST_F(WindowTest, ModalRunAsksOnCloseForEveryRequestAndSystemCloseGivesTwo) {
    CRoutingWnd window;
    window.refuseFirstClose = true;
    ASSERT_TRUE(window.Create(nullptr, QString(), UI_WND_DIALOG, false));
    bool openAfterRefusal = false;
    // Close(1) is refused, so the window stays visible; the host's own close then sends a second
    // request, logged as code 2, which is accepted and ends the run with UI_SYSTEM_CLOSE_CODE.
    SetModalAnswerHook([&](WindowImplBase& w) -> std::optional<int> {
        w.Close(1);
        openAfterRefusal = w.GetHWND()->isVisible();
        w.GetHWND()->close();  // as the window manager closes it
        return std::nullopt;
    });
    EXPECT_EQ(window.ShowModal(), UI_SYSTEM_CLOSE_CODE);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(window.log.contains("OnClose 1"));
    EXPECT_TRUE(window.log.contains("OnClose 2"));
    // The host is gone after the modal run ends.
    EXPECT_EQ(window.GetHWND(), nullptr);
}

TEST_F(WindowTest, HookCodeClosesTheModalWindow) {
    CRoutingWnd window;
    ASSERT_TRUE(window.Create(nullptr, QString(), UI_WND_DIALOG, false));
    // The hook's code 6 becomes the result of ShowModal.
    SetModalAnswerHook([](WindowImplBase&) -> std::optional<int> { return 6; });
    EXPECT_EQ(window.ShowModal(), 6);
    EXPECT_EQ(window.ShowModal(), -1);  // the window is gone
}

TEST_F(WindowTest, ShadowSurroundsTheContentWithTranslucentMargins) {
    CTestWnd window(QStringLiteral("FactoryDlg.ui"));
    ASSERT_TRUE(window.Create(nullptr, QString(), UI_WND_DIALOG, false));
    window.GetPaintManager()->GetRoot()->setStyleSheet(QStringLiteral("QFrame#FactoryDlg { background: white; }"));
    ASSERT_TRUE(window.AttachShadow(12, 120, Qt::black));
    window.ShowWindow();
    QWidget* host = window.GetHWND();
    EXPECT_EQ(host->contentsMargins(), QMargins(12, 12, 12, 12));
    // The 240 by 120 content plus 12 pixels on each side gives 264 by 144.
    EXPECT_EQ(host->size(), QSize(240 + 24, 120 + 24));
    const QImage shot = host->grab().toImage();
    const int middle = shot.height() / 2;
    // Column 0 is the outer edge of the 12-pixel margin and column 10 lies inside it, next to the
    // content.
    EXPECT_EQ(qAlpha(shot.pixel(0, middle)), 0);   // the far edge fades out
    EXPECT_GT(qAlpha(shot.pixel(10, middle)), 0);  // shadow next to the content
    EXPECT_LT(qAlpha(shot.pixel(10, middle)), 255);
    EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 2, middle)), 255);  // the content itself
}

}  // namespace
