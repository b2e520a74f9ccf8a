/*
 * Tests the combo controls on the fixture's layout. Entries carry a shown text and a separate
 * value. Selecting raises itemselect through the recorder only when asked and only on a real
 * change. Opening the popup goes through Activate.
 */
#include "ui/toolkit/combo_ui.h"

#include "tests/ui/toolkit/toolkit_fixture.h"

namespace {

// SetUp fills combo_pick before each test: "All" with an empty value, then X1 and X10.
class ComboTest : public ToolkitFixture {
protected:
    void SetUp() override {
        ToolkitFixture::SetUp();
        combo = pm->FindControl<CComboUI>(QStringLiteral("combo_pick"));
        ASSERT_NE(combo, nullptr);
        combo->Add(QStringLiteral("All"), QString());
        combo->Add(QStringLiteral("X1"), QStringLiteral("X1"));
        combo->Add(QStringLiteral("X10"), QStringLiteral("X10"));
    }
    CComboUI* combo = nullptr;
};

TEST_F(ComboTest, EntriesCarryValuesAndAddingSelectsNothing) {
    // Adding entries leaves nothing selected and raises nothing.
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(combo->FindValue(QStringLiteral("X10")), 2);
    // FindValue compares values case-sensitively, so "x10" is not found.
    EXPECT_EQ(combo->FindValue(QStringLiteral("x10")), -1);
    EXPECT_EQ(combo->GetItemValue(0), QString());
    EXPECT_EQ(combo->GetItemText(1), QStringLiteral("X1"));
}

TEST_F(ComboTest, SelectRaisesItemSelectOnlyWhenAskedAndWhenTheSelectionChanges) {
    // With both flags false the shown text follows the selection but no notification is raised.
    combo->SelectItem(1, false, false);
    EXPECT_EQ(combo->GetText(), QStringLiteral("X1"));
    EXPECT_TRUE(recorder.seen.empty());
    combo->SelectItem(2);
    // Selecting index 2 again changes nothing, so only one itemselect is recorded.
    combo->SelectItem(2);
    const auto selects = recorder.Of(QStringLiteral("itemselect"));
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].sender, QStringLiteral("combo_pick"));
    // wParam carries the new index (2) and lParam the previous one (1).
    EXPECT_EQ(selects[0].wParam, 2u);
    EXPECT_EQ(selects[0].lParam, 1u);
    EXPECT_FALSE(combo->SelectItem(3));
}

// A combo with its own drop-down, as custom combos have.
class COwnDropDownCombo : public CComboExUI {
public:
    using CComboExUI::CComboExUI;
    // Counts calls instead of opening anything, so the test can see showPopup reach this override.
    bool Activate() override {
        ++activations;
        return true;
    }
    int activations = 0;
};

TEST_F(ComboTest, OpeningGoesThroughActivateAndRaisesDropDown) {
    // The plain combo's popup raises exactly one dropdown notification.
    combo->showPopup();
    EXPECT_EQ(recorder.Of(QStringLiteral("dropdown")).size(), 1u);
    combo->hidePopup();

    COwnDropDownCombo own;
    own.showPopup();
    EXPECT_EQ(own.activations, 1);
}

}  // namespace
