/*
 * Checks the message box dialog by installing a modal answer hook that runs while each box is
 * showing. The hook copies the box's title, message text, horizontal alignment and visible button
 * groups into a SHOWN_T, then clicks the button the case names. The code ShowMessageBox returns is
 * compared with the code that button should close with, and the recorded text and groups with what
 * the type and caption call for. TearDown removes the hook, so no later test calls a lambda whose
 * captured references have gone.
 */
#include "ui/windows/dialogs/message_box_dlg.h"

#include <QLabel>

#include "tests/ui/ui_test_support.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace {

// Filled inside the hook while the box is open, and read only after ShowMessageBox returns.
struct SHOWN_T {
    QString title;
    QString message;
    Qt::Alignment alignment;
    QStringList groups;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    void TearDown() override { SetModalAnswerHook(nullptr); }

    // Shows a box; the hook notes what it shows and clicks the visible button of that name.
    int Run(int type, const QString& text, const QString& button, SHOWN_T* shown) {
        // The lambda captures button and shown by reference, which works only because the hook
        // runs before Run returns.
        SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
            CPaintManagerUI* pm = window.GetPaintManager();
            shown->title = pm->FindControl<QLabel>(QStringLiteral("label_title"))->text();
            auto* message = pm->FindControl<QLabel>(QStringLiteral("label_msg"));
            shown->message = message->text();
            // Masked to the horizontal bits, so a vertical alignment that the layout also sets
            // does not upset the comparison with AlignHCenter or AlignLeft.
            shown->alignment = message->alignment() & Qt::AlignHorizontal_Mask;
            // Every visible group is collected, not just the first, so a type that showed the
            // default group beside its own would fail the single-group check.
            for (const char* group : {"layout_ok", "layout_ok_cancel", "layout_yes_no"}) {
                if (pm->FindControl(QString::fromLatin1(group))->isVisibleTo(window.GetHWND())) {
                    shown->groups << QString::fromLatin1(group);
                }
            }
            QPushButton* target = VisibleButton(window, button);
            if (!target) {
                ADD_FAILURE() << "no visible " << button.toStdString();
                // 99 is returned in place of nullopt and is a result no case expects, so the check
                // on Run's return fails as well.
                return 99;
            }
            target->click();
            // nullopt after the click leaves the result to the clicked button, which is what each
            // case's expected code checks.
            return std::nullopt;
        });
        return ShowMessageBox(nullptr, QStringLiteral("Caption"), text, type);
    }
};

TEST_F(MessageBoxTest, EachTypeShowsItsGroupAndEachButtonClosesWithItsCode) {
    struct CASE_T {
        int type;
        const char* button;
        int code;
        const char* group;
    } cases[] = {
        {MB_OK, "btn_ok", IDOK, "layout_ok"},
        {MB_OK, "closebtn", IDCANCEL, "layout_ok"},
        {MB_OKCANCEL, "btn_ok", IDOK, "layout_ok_cancel"},
        {MB_OKCANCEL, "btn_cancel", IDCANCEL, "layout_ok_cancel"},
        {MB_OKCANCEL, "closebtn", IDCANCEL, "layout_ok_cancel"},
        {MB_YESNO, "btn_yes", IDYES, "layout_yes_no"},
        {MB_YESNO, "btn_no", IDNO, "layout_yes_no"},
        {MB_YESNO, "closebtn", IDCANCEL, "layout_yes_no"},
        // Another type leaves the skin's default group.
        {2, "btn_ok", IDOK, "layout_ok"},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.button);
        SHOWN_T shown;
        EXPECT_EQ(Run(c.type, QStringLiteral("Text"), QString::fromLatin1(c.button), &shown), c.code);
        // Exactly one group may be visible: the one belonging to the type, or the default group
        // for a type the box does not handle.
        EXPECT_EQ(shown.groups, QStringList{QString::fromLatin1(c.group)});
        EXPECT_EQ(shown.title, QStringLiteral("Caption"));
        EXPECT_EQ(shown.message, QStringLiteral("Text"));
    }
}

TEST_F(MessageBoxTest, LongTextIsAlignedLeftAndShortTextKeepsTheLayoutAlignment) {
    SHOWN_T shortText;
    Run(MB_OK, QStringLiteral("Exporting succeeded."), QStringLiteral("btn_ok"), &shortText);
    // Short text keeps the centred alignment the layout gives the label; only the long text below
    // is switched to the left.
    EXPECT_EQ(shortText.alignment, Qt::AlignHCenter);

    const QString longText = QStringLiteral(
        "The configuration is not completed. Are you sure you want to close the pop-up window? Devices that "
        "were already sent their settings keep them.");
    SHOWN_T longShown;
    Run(MB_YESNO, longText, QStringLiteral("btn_no"), &longShown);
    EXPECT_EQ(longShown.alignment, Qt::AlignLeft);
    EXPECT_EQ(longShown.message, longText);
}

}  // namespace
