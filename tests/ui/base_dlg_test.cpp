/*
 * Tests CBaseDlg's modal behaviour toward its parent window. Each test gets a shown, active 520 by
 * 400 parent whose one button counts clicks, so a click that reaches it during a dialog shows up.
 * A modal hook inspects the parent while the dialog runs and then answers or clicks, and the test
 * compares the parent's state during and after the dialog. Cases cover masking, restoring a
 * minimised parent, keys that must neither press nor close, a drop-down popup, a dialog without a
 * mask or parent, and a parent disabled beforehand.
 */
#include "ui/windows/common/base_dlg.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace {

// A dialog without a mask of its own.
class CPlainDlg : public CBaseDlg {
public:
    explicit CPlainDlg(QWidget* parent) : CBaseDlg(QStringLiteral("plain"), parent, false) {}
    // Builds its window from a .ui file under the test data.
    QString GetSkinFile() override { return TestDataFile(QStringLiteral("FactoryDlg.ui")); }
};

class BaseDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        parent = std::make_unique<QWidget>();
        parent->resize(520, 400);
        button = new QPushButton(QStringLiteral("parent button"), parent.get());
        QObject::connect(button, &QPushButton::clicked, [this]() { ++parentClicks; });
        parent->show();
        parent->activateWindow();
        // Lets the parent finish showing and activating before a test begins.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The hook is cleared before the parent is destroyed.
        SetModalAnswerHook(nullptr);
        parent.reset();
    }
    // Null when the parent has no MaskPanel child.
    QWidget* Mask() const { return parent->findChild<QWidget*>(QStringLiteral("MaskPanel")); }

    std::unique_ptr<QWidget> parent;
    QPushButton* button = nullptr;
    int parentClicks = 0;
};

TEST_F(BaseDlgTest, MaskedParentIsDisabledAndCoveredWhileTheDialogRunsAndFocusedAfter) {
    bool enabledDuring = true;
    bool covered = false;
    SetModalAnswerHook([&](WindowImplBase&) -> std::optional<int> {
        enabledDuring = parent->isEnabled();
        // The mask must be shown and cover exactly the parent's area.
        covered = Mask() && Mask()->isVisible() && Mask()->geometry() == parent->rect();
        // Clicking the parent while masked must not reach its button; parentClicks stays 0.
        QTest::mouseClick(button, Qt::LeftButton);
        return IDOK;
    });
    EXPECT_EQ(ShowMessageBox(parent.get(), QStringLiteral("c"), QStringLiteral("t"), MB_OK), IDOK);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(covered);
    EXPECT_EQ(parentClicks, 0);
    EXPECT_TRUE(parent->isEnabled());
    EXPECT_TRUE(!Mask() || !Mask()->isVisible());
    // QTRY_COMPARE retries for a while, since activation arrives as later events.
    QTRY_COMPARE(QApplication::activeWindow(), parent.get());
}

TEST_F(BaseDlgTest, MinimisedParentIsRestoredBeforeItIsMasked) {
    parent->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(parent->isMinimized());
    bool minimisedDuring = true;
    SetModalAnswerHook([&](WindowImplBase&) -> std::optional<int> {
        minimisedDuring = parent->isMinimized();
        return IDCANCEL;
    });
    ShowMessageBox(parent.get(), QStringLiteral("c"), QStringLiteral("t"), MB_OK);
    EXPECT_FALSE(minimisedDuring);
}

TEST_F(BaseDlgTest, EnterPauseAndEscapeNeitherPressAButtonNorClose) {
    bool openAfterKeys = false;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        QPushButton* yes = VisibleButton(window, QStringLiteral("btn_yes"));
        yes->setAutoDefault(true);  // as a skin may make it: Enter would press it
        yes->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Pause}) {
            QTest::keyClick(yes, key);
            // Each key goes both to the focused button and to the window itself.
            QTest::keyClick(window.GetHWND(), key);
        }
        openAfterKeys = window.GetHWND() && window.GetHWND()->isVisible();
        // Only the No button closes the box, so IDNO shows that no key answered it first.
        VisibleButton(window, QStringLiteral("btn_no"))->click();
        return std::nullopt;
    });
    EXPECT_EQ(ShowMessageBox(parent.get(), QStringLiteral("c"), QStringLiteral("t"), MB_YESNO), IDNO);
    EXPECT_TRUE(openAfterKeys);
}

TEST_F(BaseDlgTest, EscapeDoesNotCloseADropDownDialog) {
    CPlainDlg dialog(parent.get());
    // A non-modal popup; Escape goes straight to its window.
    ASSERT_TRUE(dialog.Create(parent.get(), QString(), UI_WND_POPUP, true));
    QTest::keyClick(dialog.GetHWND(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.GetHWND() && dialog.GetHWND()->isVisible());
}

TEST_F(BaseDlgTest, DialogWithoutMaskStillFocusesItsParentWhenItCloses) {
    bool masked = true;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        // Set if a mask exists or the parent was disabled; a plain dialog must do neither.
        masked = Mask() != nullptr || !parent->isEnabled();
        VisibleButton(window, QStringLiteral("closebtn"))->click();
        return std::nullopt;
    });
    CPlainDlg dialog(parent.get());
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_FALSE(masked);
    QTRY_COMPARE(QApplication::activeWindow(), parent.get());
}

TEST_F(BaseDlgTest, ParentDisabledBeforeTheMaskStaysDisabled) {
    parent->setEnabled(false);
    SetModalAnswerHook([](WindowImplBase&) -> std::optional<int> { return IDOK; });
    ShowMessageBox(parent.get(), QStringLiteral("c"), QStringLiteral("t"), MB_OK);
    // Closing the dialog must not enable a parent that was disabled before it opened.
    EXPECT_FALSE(parent->isEnabled());
}

TEST_F(BaseDlgTest, DialogWithoutParentRunsUnmasked) {
    SetModalAnswerHook([](WindowImplBase& window) -> std::optional<int> {
        // The answer depends on the parent, so IDYES proves the dialog had none.
        return window.GetParentWindow() == nullptr ? IDYES : IDNO;
    });
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("c"), QStringLiteral("t"), MB_YESNO), IDYES);
}

}  // namespace
