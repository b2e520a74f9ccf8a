/*
 * Tests how CPaintManagerUI routes widget events to notifications, runs per-control timers and
 * reads fonts from the layout's root attributes. Each test acts on widgets through Qt or QTest,
 * then checks the recorder for the type, sender and parameters of what arrived, in order.
 */
#include "ui/toolkit/paint_manager.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/toolkit/combo_ui.h"

namespace {

using PaintManagerTest = ToolkitFixture;

TEST_F(PaintManagerTest, ControlsRaiseClickSelectChangedAndTypedTextChanged) {
    pm->FindControl<QPushButton>(QStringLiteral("btn_a"))->click();
    QWidget* option = pm->FindControl(QStringLiteral("checkbox_opt"));
    // Clicks at x 8 so the press lands on the box itself, giving one click and one selectchanged.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));  // on the box
    auto* edit = pm->FindControl<QLineEdit>(QStringLiteral("edit_pwd"));
    // setText and clear from code raise no textchanged, so the two typed keys give exactly two.
    edit->setText(QStringLiteral("set by code"));  // not typed: no notification
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab"));

    const auto clicks = recorder.Of(QStringLiteral("click"));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].sender, QStringLiteral("btn_a"));
    EXPECT_EQ(clicks[1].sender, QStringLiteral("checkbox_opt"));
    const auto changed = recorder.Of(QStringLiteral("selectchanged"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].sender, QStringLiteral("checkbox_opt"));
    EXPECT_EQ(recorder.Of(QStringLiteral("textchanged")).size(), 2u);
}

TEST_F(PaintManagerTest, ControlsInsideListRowsAreFoundAndRouted) {
    AddRow(QStringLiteral("first"));
    auto* button = pm->FindControl<QPushButton>(QStringLiteral("btn_row"));
    ASSERT_NE(button, nullptr);
    // Controls inside a list row report the same manager as the window.
    EXPECT_EQ(CPaintManagerUI::GetManager(button), pm);
    button->click();
    // Clicking the row raises itemselect from the list and then itemclick from the row, after the
    // button's click.
    QTest::mouseClick(pm->FindControl(QStringLiteral("item_row")), Qt::LeftButton, {}, QPoint(2, 2));

    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].type, QStringLiteral("click"));
    EXPECT_EQ(recorder.seen[0].sender, QStringLiteral("btn_row"));
    EXPECT_EQ(recorder.seen[1].type, QStringLiteral("itemselect"));
    EXPECT_EQ(recorder.seen[1].sender, QStringLiteral("list_rows"));
    EXPECT_EQ(recorder.seen[2].type, QStringLiteral("itemclick"));
    EXPECT_EQ(recorder.seen[2].sender, QStringLiteral("item_row"));
}

TEST_F(PaintManagerTest, TimersDeliverTheirIdsFromTheirControlUntilKilled) {
    QWidget* root = pm->GetRoot();
    QWidget* button = pm->FindControl(QStringLiteral("btn_a"));
    // Timer id 1 runs on the root and id 2 on the button, both every 10 ms.
    ASSERT_TRUE(pm->SetTimer(root, 1, 10));
    ASSERT_TRUE(pm->SetTimer(button, 2, 10));
    auto count = [this](const QString& sender, quintptr id) {
        int n = 0;
        for (const SEEN_T& s : recorder.Of(QStringLiteral("timer"))) n += (s.sender == sender && s.wParam == id);
        return n;
    };
    // Waits until each timer has fired at least twice. The next check shows ids never arrive from
    // the other control.
    QTRY_VERIFY_WITH_TIMEOUT(count(root->objectName(), 1) >= 2 && count(QStringLiteral("btn_a"), 2) >= 2, 5000);
    EXPECT_EQ(count(root->objectName(), 2) + count(QStringLiteral("btn_a"), 1), 0);

    EXPECT_TRUE(pm->KillTimer(root, 1));
    // A timer already killed cannot be killed again.
    EXPECT_FALSE(pm->KillTimer(root, 1));
    QTest::qWait(20);  // a tick already queued may still land
    recorder.seen.clear();
    // The button's timer keeps running while the root's stays silent.
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("btn_a"), 2) >= 3, 5000);
    EXPECT_EQ(count(root->objectName(), 1), 0);
}

TEST_F(PaintManagerTest, FontsComeFromTheRootAttributes) {
    // Font 1 comes from the root's attributes at 10 points, and an index the layout lacks falls
    // back to font 0.
    EXPECT_EQ(pm->GetFont(1).pointSizeF(), 10.0);
    EXPECT_EQ(pm->GetFont(5), pm->GetFont(0));  // no font5 in the layout
    EXPECT_LT(pm->MeasureTextWidth(QStringLiteral("ab"), 1), pm->MeasureTextWidth(QStringLiteral("abab"), 1));
}

}  // namespace
