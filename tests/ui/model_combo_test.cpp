/*
 * Tests the model filter combo inside a dialog built from a test layout. CFakeModelNames supplies
 * the names: its file map fills the combo when the layout creates it, and its live map refills the
 * combo each time the drop-down opens. Open clicks the combo and lets the event loop settle, and
 * the tests then drive the drop-down's search box and list with QTest input. Every filter change
 * is counted as an itemselect notification caught by the recorder. The fixture sets the name
 * source before it creates the host and clears it only after the host is destroyed.
 */
#include "ui/windows/main/model_combo.h"

#include <functional>
#include <memory>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/windows/common/base_dlg.h"
#include "ui/windows/main/model_combo_dlg.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/list_ui.h"

namespace {

using NameMap = std::map<std::wstring, std::wstring>;

// The catalogue as the file has it, and as the controller has it later.
class CFakeModelNames : public IModelNameSource {
public:
    NameMap ReadModelNameMap() override { return file; }
    NameMap GetModelNameMap() override { return live; }
    // Read when the combo is built, which is why the combo holds these names right after SetUp.
    NameMap file;
    // Read on each opening, so a test can add or drop names between openings and see the combo
    // rebuilt.
    NameMap live;
};

// The main window's part: a dialog whose layout names the class "ModelCombo".
class CComboHostDlg : public CBaseDlg {
public:
    CComboHostDlg() : CBaseDlg(QString(), nullptr, false) {}
    QString GetSkinFile() override { return TestDataFile(QStringLiteral("ModelComboHost.ui")); }
};

// Gives queued events three passes, so closes and posted notifications finish before a check runs.
void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class ModelComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        names.file = {{L"DoorM2", L"110"}, {L"Indoor m20", L"210"}, {L"Lift L1", L"410"}};
        names.live = names.file;
        names.live[L"Gate M2X"] = L"Gate M2X";  // learned from a device since
        // Set before Create, because the combo reads the file map while the layout builds it.
        SetModelNameSource(&names);
        host = std::make_unique<CComboHostDlg>();
        ASSERT_TRUE(host->Create(nullptr, QString(), UI_WND_DIALOG, true));
        host->CenterWindow();
        pm = host->GetPaintManager();
        // Must be added before any selection is made, or the first itemselect is missed and the
        // FilterChanges counts come out low.
        pm->AddNotifier(&recorder);
        combo = pm->FindControl<CModelCombo>(QStringLiteral("combo_model"));
        ASSERT_NE(combo, nullptr);
    }

    void TearDown() override {
        // host is checked because a test may already have destroyed the window, and then pm points
        // at a dead manager.
        if (pm && host) pm->RemoveNotifier(&recorder);
        host.reset();
        Settle();
        // Cleared after the host is gone, so nothing built afterwards can reach this fixture's
        // names.
        SetModelNameSource(nullptr);
    }

    CModelComboDlg* Open() {
        // A click is used rather than a direct call, so the combo opens through the path a user
        // takes; the result is null if nothing opened.
        QTest::mouseClick(combo, Qt::LeftButton);
        Settle();
        return combo->GetDropDown();
    }

    std::vector<QString> VisibleEntries(CListUI* list) const {
        std::vector<QString> texts;
        // Filtering hides rows instead of removing them, so only rows that are not hidden count as
        // shown.
        for (int i = 0; i < list->GetCount(); ++i) {
            if (!list->GetItemAt(i)->isHidden()) texts.push_back(GetText(list->GetItemAt(i)));
        }
        return texts;
    }

    // Every change of the filter is announced as an itemselect, so counting them counts filter
    // changes.
    size_t FilterChanges() const { return recorder.Of(QStringLiteral("itemselect")).size(); }

    CFakeModelNames names;
    std::unique_ptr<CComboHostDlg> host;
    CPaintManagerUI* pm = nullptr;
    CModelCombo* combo = nullptr;
    CNotifyRecorder recorder;
};

TEST_F(ModelComboTest, MadeFromTheFileWithAllFirstAndSelectedByExactValue) {
    // 4 is All plus the three names in the file map; Gate M2X is only in the live map and is
    // absent until the first opening.
    ASSERT_EQ(combo->GetCount(), 4);
    EXPECT_EQ(combo->GetItemText(0), QStringLiteral("All"));
    EXPECT_EQ(combo->GetItemText(1), QStringLiteral("DoorM2"));
    EXPECT_EQ(combo->GetItemText(3), QStringLiteral("Lift L1"));
    EXPECT_EQ(combo->GetCurSel(), 0);
    // All carries an empty value, which is why the empty value selects it again later.
    EXPECT_EQ(combo->GetSelectedValue(), L"");

    combo->SelectItemByValue(L"Lift L1");
    EXPECT_EQ(combo->GetSelectedValue(), L"Lift L1");
    combo->SelectItemByValue(L"lift l1");  // no such value: the selection stays
    combo->SelectItemByValue(L"Lift L1");  // unchanged: nothing to announce
    EXPECT_EQ(combo->GetCurSel(), 3);
    // Of the three calls, only the first moved the selection, so there is a single notification.
    ASSERT_EQ(FilterChanges(), 1u);
    EXPECT_EQ(recorder.Of(QStringLiteral("itemselect"))[0].sender, QStringLiteral("combo_model"));

    combo->SelectItemByValue(L"");  // what the refresh button does
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(FilterChanges(), 2u);
}

TEST_F(ModelComboTest, OpeningListsTheLearnedNamesAndKeepsTheFilter) {
    combo->SelectItemByValue(L"Lift L1");
    recorder.seen.clear();

    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    CListUI* list = dropDown->GetList();
    ASSERT_NE(list, nullptr);
    // Rebuilt from the live map in key order, so Gate M2X lands third and moves Lift L1 from entry
    // 3 to entry 4.
    EXPECT_EQ(VisibleEntries(list),
              (std::vector<QString>{QStringLiteral("All"), QStringLiteral("DoorM2"), QStringLiteral("Gate M2X"),
                                    QStringLiteral("Indoor m20"), QStringLiteral("Lift L1")}));
    // An entry's value attribute is its name, not the code the map pairs with it.
    EXPECT_EQ(GetCustomAttribute(list->GetItemAt(2), QStringLiteral("value")), QStringLiteral("Gate M2X"));
    // The same name, now one further down, stays chosen without a filter change.
    EXPECT_EQ(list->GetCurSel(), 4);
    EXPECT_EQ(combo->GetCurSel(), 4);
    EXPECT_EQ(combo->GetSelectedValue(), L"Lift L1");
    EXPECT_EQ(FilterChanges(), 0u);
    // One dropdown notification per opening; the second Activate below must not add another.
    EXPECT_EQ(recorder.Of(QStringLiteral("dropdown")).size(), 1u);
    // Focus goes to the search box, so typing right after opening filters at once.
    EXPECT_TRUE(dropDown->GetSearchBox()->hasFocus());

    // A second activation while it is open changes nothing.
    EXPECT_TRUE(combo->Activate());
    EXPECT_EQ(combo->GetDropDown(), dropDown);
    EXPECT_EQ(recorder.Of(QStringLiteral("dropdown")).size(), 1u);

    // Screen readers and automation find every part by name.
    EXPECT_FALSE(combo->accessibleName().isEmpty());
    EXPECT_EQ(dropDown->GetSearchBox()->accessibleName(), QStringLiteral("Search models"));
    EXPECT_FALSE(list->accessibleName().isEmpty());
    EXPECT_EQ(list->GetItemAt(2)->accessibleName(), QStringLiteral("Gate M2X"));
}

TEST_F(ModelComboTest, ANameThatIsGoneFallsBackToAllAndChangesTheFilter) {
    combo->SelectItemByValue(L"Lift L1");
    recorder.seen.clear();
    // The chosen Lift L1 disappears from the live map before the next opening.
    names.live = {{L"DoorM2", L"110"}};
    ASSERT_NE(Open(), nullptr);
    // Rebuilt on opening to All plus DoorM2.
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetCurSel(), 0);
    // Falling back to All is a real change of filter, so unlike the move in the previous test it
    // is announced.
    EXPECT_EQ(FilterChanges(), 1u);
}

TEST_F(ModelComboTest, TypingNarrowsAndChoosingPicksTheEntryNotTheVisibleRow) {
    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    CListUI* list = dropDown->GetList();
    QLineEdit* search = dropDown->GetSearchBox();
    ASSERT_TRUE(list && search);

    // Case-insensitive containment: "m2" matches DoorM2, Gate M2X and Indoor m20, but not Lift L1
    // or All.
    QTest::keyClicks(search, QStringLiteral("m2"));
    EXPECT_EQ(VisibleEntries(list), (std::vector<QString>{QStringLiteral("DoorM2"), QStringLiteral("Gate M2X"),
                                                          QStringLiteral("Indoor m20")}));
    // The text is now "m20", which only Indoor m20 contains.
    QTest::keyClicks(search, QStringLiteral("0"));
    EXPECT_EQ(VisibleEntries(list), std::vector<QString>{QStringLiteral("Indoor m20")});
    EXPECT_EQ(list->GetCount(), 5);  // hidden, not removed

    // The only row shown is the fourth entry.
    QPointer<QWidget> window(dropDown->GetHWND());
    // Row indices are entry indices whatever is hidden: All, DoorM2, Gate M2X, Indoor m20, Lift L1
    // puts Indoor m20 at 3, even though it is the only row shown.
    QTest::mouseClick(list->GetItemAt(3), Qt::LeftButton);
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(combo->GetSelectedValue(), L"Indoor m20");
    const auto changes = recorder.Of(QStringLiteral("itemselect"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].sender, QStringLiteral("combo_model"));
    // wParam carries the entry index chosen, here 3.
    EXPECT_EQ(changes[0].wParam, 3u);
    Settle();
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    // The QPointer going null shows that the drop-down window was deleted, not just hidden.
    EXPECT_TRUE(window.isNull());

    // Enter takes the first entry the search shows.
    dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    // Only Lift L1 contains "l1"; All has two l's but no "l1".
    QTest::keyClicks(dropDown->GetSearchBox(), QStringLiteral("l1"));
    QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(combo->GetSelectedValue(), L"Lift L1");
    EXPECT_EQ(combo->GetDropDown(), nullptr);

    // Cleared, the search shows everything again next time.
    dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    // All five entries are shown again, because each opening starts with an empty search box.
    EXPECT_EQ(VisibleEntries(dropDown->GetList()).size(), 5u);
    EXPECT_TRUE(dropDown->GetSearchBox()->text().isEmpty());
}

TEST_F(ModelComboTest, KeysOpenTheDropDownAndMoveAHighlightOnlyEnterChooses) {
    combo->SelectItemByValue(L"DoorM2");  // entry 1
    recorder.seen.clear();
    struct CASE_T {
        Qt::Key key;
        QString typed;  // what reaches the search box
    } cases[] = {{Qt::Key_Down, QString()},
                 {Qt::Key_Up, QString()},
                 {Qt::Key_End, QString()},
                 {Qt::Key_Space, QString()},
                 {Qt::Key_I, QStringLiteral("i")}};
    for (const CASE_T& c : cases) {
        combo->setFocus();
        QTest::keyClick(combo, c.key, Qt::NoModifier);
        Settle();
        CModelComboDlg* dropDown = combo->GetDropDown();
        ASSERT_NE(dropDown, nullptr) << c.key;
        EXPECT_EQ(combo->GetSelectedValue(), L"DoorM2") << c.key;
        EXPECT_EQ(FilterChanges(), 0u) << c.key;
        EXPECT_EQ(dropDown->GetSearchBox()->text(), c.typed) << c.key;
        // Escape closes without a choice, so the next case starts from a closed combo.
        QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Escape);
        Settle();
    }

    // In the drop-down the arrows move the highlight over the entries shown;
    // Enter chooses the highlighted one.
    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    CListUI* list = dropDown->GetList();
    QTest::keyClicks(dropDown->GetSearchBox(), QStringLiteral("m2"));  // DoorM2, Gate M2X, Indoor m20
    // The highlight starts on the chosen DoorM2 (entry 1), so the presses go to entry 2 (Gate
    // M2X), then entry 3 (Indoor m20); Lift L1 at entry 4 is hidden.
    QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Down);
    QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Down);
    QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Down);  // no entry shown below: stays
    EXPECT_EQ(list->GetCurSel(), 3);
    // Up works from the list as well as from the search box, and only moves the highlight.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(combo->GetDropDown(), dropDown);
    // Moving the highlight is not a choice, so there is no filter change and the drop-down stays
    // open.
    EXPECT_EQ(FilterChanges(), 0u);
    QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    EXPECT_EQ(combo->GetSelectedValue(), L"Gate M2X");
    EXPECT_EQ(FilterChanges(), 1u);
}

TEST_F(ModelComboTest, ClosingWithoutAChoiceKeepsTheFilter) {
    struct CASE_T {
        const char* what;
        std::function<void(QWidget* elsewhere, CModelComboDlg&)> close;
    } cases[] = {
        {"a click elsewhere in the window",
         [](QWidget* elsewhere, CModelComboDlg&) {
             // Through the window system, as a real click comes, so the open drop-down sees it first.
             QWidget* window = elsewhere->window();
             QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               elsewhere->mapTo(window, elsewhere->rect().center()));
         }},
        {"Escape", [](QWidget*, CModelComboDlg& d) { QTest::keyClick(d.GetSearchBox(), Qt::Key_Escape); }},
        {"another program takes the user's attention",
         [](QWidget*, CModelComboDlg&) {
             // What Qt reports when the user switches to another program.
             Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
         }},
        {"Enter while the chosen entry is shown",
         [](QWidget*, CModelComboDlg& d) { QTest::keyClick(d.GetSearchBox(), Qt::Key_Return); }},
        {"a click on the entry already chosen",
         [](QWidget*, CModelComboDlg& d) { QTest::mouseClick(d.GetList()->GetItemAt(1), Qt::LeftButton); }},
    };
    combo->SelectItemByValue(L"DoorM2");
    // Every case types "o", which leaves DoorM2 and Indoor m20 shown. The chosen DoorM2 stays
    // visible, so both Enter (first entry shown) and the click on row 1 pick it again, which
    // counts as no change.
    for (const CASE_T& c : cases) {
        recorder.seen.clear();
        CModelComboDlg* dropDown = Open();
        ASSERT_NE(dropDown, nullptr) << c.what;
        QTest::keyClicks(dropDown->GetSearchBox(), QStringLiteral("o"));
        QPointer<QWidget> window(dropDown->GetHWND());
        // btn_other is a control in the host layout outside the combo, used as the click target.
        c.close(pm->FindControl(QStringLiteral("btn_other")), *dropDown);
        Settle();
        EXPECT_EQ(combo->GetDropDown(), nullptr) << c.what;
        // Each way of closing must delete the drop-down window, not just hide it.
        EXPECT_TRUE(window.isNull()) << c.what;
        EXPECT_EQ(combo->GetSelectedValue(), L"DoorM2") << c.what;
        EXPECT_EQ(FilterChanges(), 0u) << c.what;
    }
}

TEST_F(ModelComboTest, NearTheBottomOfTheScreenTheDropDownOpensAbove) {
    const QRect work = combo->screen()->availableGeometry();
    QWidget* window = host->GetHWND();
    for (const bool nearBottom : {false, true}) {
        // With nearBottom set, the window's bottom sits on the work area's bottom, leaving no room
        // below the combo.
        window->move(work.left() + 20, nearBottom ? work.bottom() - window->height() : work.top() + 20);
        Settle();
        CModelComboDlg* dropDown = Open();
        ASSERT_NE(dropDown, nullptr);
        // Margins are removed so that the rectangle compared is the visible content, not the
        // window frame.
        const QRect content = dropDown->GetHWND()->geometry().marginsRemoved(dropDown->GetHWND()->contentsMargins());
        const QRect comboRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        EXPECT_EQ(content.left(), comboRect.left());
        EXPECT_EQ(content.width(), comboRect.width());  // no width of its own in the layout
        // 180 is the drop-box height the host layout gives the combo; the last part of this test
        // clears it to show where 260 comes from.
        EXPECT_EQ(content.height(), 180);
        if (nearBottom) {
            // QRect::bottom() is top plus height minus one, so adding one gives the edge just past
            // it; above or below, a 3-pixel gap separates drop-down and combo.
            EXPECT_EQ(content.bottom() + 1, comboRect.top() - 3);
        } else {
            EXPECT_EQ(content.top(), comboRect.bottom() + 1 + 3);
        }
        QTest::keyClick(dropDown->GetSearchBox(), Qt::Key_Escape);
        Settle();
    }

    // Without a drop-box size of the combo's own, the drop-down's layout decides
    // (skin/ModelSelectDlg.ui is 260 pixels high), not the toolkit's default.
    combo->setProperty("dropboxsize", QVariant());
    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    EXPECT_EQ(dropDown->GetHWND()->geometry().marginsRemoved(dropDown->GetHWND()->contentsMargins()).height(), 260);
}

TEST_F(ModelComboTest, AnEmptyCatalogueLeavesOnlyAll) {
    names.file.clear();
    names.live.clear();
    // The host is rebuilt because the combo reads the file map only when it is created.
    host.reset();
    host = std::make_unique<CComboHostDlg>();
    ASSERT_TRUE(host->Create(nullptr, QString(), UI_WND_DIALOG, true));
    pm = host->GetPaintManager();
    combo = pm->FindControl<CModelCombo>(QStringLiteral("combo_model"));
    ASSERT_NE(combo, nullptr);
    // Only All remains when both maps are empty.
    EXPECT_EQ(combo->GetCount(), 1);
    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    EXPECT_EQ(VisibleEntries(dropDown->GetList()), std::vector<QString>{QStringLiteral("All")});
}

TEST_F(ModelComboTest, ADisabledComboDoesNotOpenAndDestroyingItClosesItsDropDown) {
    combo->setEnabled(false);
    EXPECT_FALSE(combo->Activate());
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    combo->setEnabled(true);

    CModelComboDlg* dropDown = Open();
    ASSERT_NE(dropDown, nullptr);
    QPointer<QWidget> window(dropDown->GetHWND());
    // Removed before destruction so the recorder is not called during teardown; afterwards
    // TearDown's host check keeps it away from the destroyed pm.
    pm->RemoveNotifier(&recorder);
    host.reset();  // the window, its combo and then the drop-down
    Settle();
    EXPECT_TRUE(window.isNull());
}

}  // namespace
