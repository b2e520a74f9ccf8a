/*
 * Tests of CVirtualListUI, which keeps items as data and gives row widgets only to the items on
 * screen. The fixture shows a window with one virtual list, sets ToolkitRow.ui as its item layout
 * and checks the 32-pixel row height. Add appends an item with its label text, an upper-cased key
 * and a tag, and Shown reads the label a row widget displays. The tests cover the widget pool
 * following the scroll, tags and notifications of row widgets, the key index after sorting,
 * re-keying and removal, teardown by RemoveAll, reuse of widgets across items, and the accessible
 * table view.
 */
#include "ui/toolkit/virtual_list_ui.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/toolkit/control_ui.h"

namespace {

// A window holding one virtual list whose rows come from the toolkit's test
// row (a label lab_name and a button btn_row, 32 pixels high).
class VirtualListTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        window = std::make_unique<CTestWnd>(QStringLiteral("VirtualListWindow.ui"));
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("list"), UI_WND_DIALOG, true));
        pm = window->GetPaintManager();
        pm->AddNotifier(&recorder);
        list = pm->FindControl<CVirtualListUI>(QStringLiteral("list_rows"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->SetItemLayout(TestDataFile(QStringLiteral("ToolkitRow.ui"))));
        // The first test derives its count of visible rows from this height.
        ASSERT_EQ(list->GetRowHeight(), 32);
    }
    void TearDown() override {
        if (pm) pm->RemoveNotifier(&recorder);
        window.reset();
    }

    // The key is the upper-cased name, so FindItemByKey("A") finds an item added as "a".
    CVirtualListItem* Add(const QString& name, quintptr tag = 0) {
        CVirtualListItem* item = list->AddItem();
        item->SetText(QStringLiteral("lab_name"), name);
        item->SetKey(name.toUpper());
        item->SetTag(tag);
        return item;
    }

    static QString Shown(QWidget* row) {
        auto* label = row ? row->findChild<QLabel*>(QStringLiteral("lab_name")) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }

    std::unique_ptr<CTestWnd> window;
    CPaintManagerUI* pm = nullptr;
    CVirtualListUI* list = nullptr;
    CNotifyRecorder recorder;
};

TEST_F(VirtualListTest, OnlyRowsOnScreenHaveWidgetsAndTheyFollowTheScroll) {
    for (int i = 0; i < 2000; ++i) Add(QStringLiteral("row %1").arg(i));
    // For example, a 400-pixel viewport gives 400 / 32 = 12 whole rows, and the pool may hold up
    // to 14 widgets to cover partly shown rows at the top and bottom.
    const int visible = list->viewport()->height() / 32;
    EXPECT_LE(list->GetPoolSize(), visible + 2);
    EXPECT_EQ(Shown(list->GetItemWidget(0)), QStringLiteral("row 0"));
    // The last of the 2000 items is off screen, so it has no widget.
    EXPECT_EQ(list->GetItemWidget(1999), nullptr);

    list->EnsureVisible(1999);
    EXPECT_EQ(Shown(list->GetItemWidget(1999)), QStringLiteral("row 1999"));
    // After the scroll to the end, item 0 is off screen and no longer has a widget, while the pool
    // stays within the same bound.
    EXPECT_EQ(list->GetItemWidget(0), nullptr);
    EXPECT_LE(list->GetPoolSize(), visible + 2);
    // A change to a row on screen shows at once.
    list->GetItemAt(1998)->SetText(QStringLiteral("lab_name"), QStringLiteral("changed"));
    EXPECT_EQ(Shown(list->GetItemWidget(1998)), QStringLiteral("changed"));
}

TEST_F(VirtualListTest, RowWidgetAndItsButtonsCarryTheItemTagAndRaiseItsNotifications) {
    int rowA = 0, rowB = 0;
    // The tags are addresses of local ints and are only compared, never followed.
    Add(QStringLiteral("a"), reinterpret_cast<quintptr>(&rowA));
    Add(QStringLiteral("b"), reinterpret_cast<quintptr>(&rowB));
    // Index 1 is the item named "b".
    QWidget* widget = list->GetItemWidget(1);
    ASSERT_NE(widget, nullptr);
    auto* button = widget->findChild<QAbstractButton*>(QStringLiteral("btn_row"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetTag(widget), reinterpret_cast<quintptr>(&rowB));
    EXPECT_EQ(GetTag(button), reinterpret_cast<quintptr>(&rowB));

    // A click inside the row widget is expected to raise exactly one itemselect with the index 1
    // in wParam, one itemclick sent by item_row, and to make 1 the current selection.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    const auto selects = recorder.Of(QStringLiteral("itemselect"));
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].wParam, 1u);
    const auto clicks = recorder.Of(QStringLiteral("itemclick"));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].sender, QStringLiteral("item_row"));
    EXPECT_EQ(list->GetCurSel(), 1);

    QWidget* clickedSender = nullptr;
    // The recorder keeps only the sender's object name, so this notifier keeps the sender widget
    // itself, whose tag the test needs to read.
    struct CATCH_T : INotifyUI {
        QWidget** out;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType == QLatin1String("click")) *out = msg.pSender;
        }
    } catcher;
    catcher.out = &clickedSender;
    pm->AddNotifier(&catcher);
    button->click();
    // Unregistered before catcher leaves scope.
    pm->RemoveNotifier(&catcher);
    ASSERT_NE(clickedSender, nullptr);
    EXPECT_EQ(GetTag(clickedSender), reinterpret_cast<quintptr>(&rowB));
}

TEST_F(VirtualListTest, KeyIndexFindsTheFirstItemInListOrder) {
    // The keys become "B", "A", "A", and the first "A" in list order is the item named first.
    Add(QStringLiteral("b"));
    CVirtualListItem* first = Add(QStringLiteral("a"));
    CVirtualListItem* second = Add(QStringLiteral("a"));
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("A")), first);
    // After a sort that puts the second one above, it is the first match.
    list->SortItems([second](CVirtualListItem* x, CVirtualListItem* y,
                             void*) { return (x == second ? 0 : 1) - (y == second ? 0 : 1); },
                    nullptr);
    // The comparator gives -1 when x is second and y is not (0 - 1), so second moves to index 0.
    EXPECT_EQ(list->GetItemAt(0), second);
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("A")), second);
    // Re-keying takes second out of the "A" entries, so first is again the only match.
    second->SetKey(QStringLiteral("C"));
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("A")), first);
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("C")), second);
    list->Remove(first);
    // Only second (at index 0) and the "b" item remain, so "b" is at index 1.
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("A")), nullptr);
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("B")), list->GetItemAt(1));
}

TEST_F(VirtualListTest, RemoveAllDestroysEveryRowAndItsButtonsNoLongerReachIt) {
    // A row object owned by its item, as windows keep them.
    struct ROW_T {
        // Ties the row object to its item: the item's tag holds the object's address, and the
        // item's destroy callback deletes it.
        ROW_T(CVirtualListItem* it, int* count) : item(it), destroyed(count) {
            item->SetTag(reinterpret_cast<quintptr>(this));
            item->SubscribeDestroy(this, [this](CVirtualListItem*) { delete this; });
        }
        ~ROW_T() {
            // Drops the subscription and clears the tag before counting one destruction.
            item->UnsubscribeDestroy(this);
            item->SetTag(0);
            ++*destroyed;
        }
        CVirtualListItem* item;
        int* destroyed;
    };
    int destroyed = 0;
    // Each object is deleted only by its item's destroy callback, so 50 deletions are expected
    // after RemoveAll.
    for (int i = 0; i < 50; ++i) new ROW_T(Add(QString::number(i)), &destroyed);
    // QPointer turns null if the widget is deleted.
    QPointer<QWidget> widget = list->GetItemWidget(0);
    ASSERT_TRUE(widget);
    auto* button = widget->findChild<QAbstractButton*>(QStringLiteral("btn_row"));
    // A selection at index 2 lets the test check that RemoveAll resets it to -1.
    list->SelectItem(2, false, false);

    list->RemoveAll();
    EXPECT_EQ(destroyed, 50);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
    // The button is still read after RemoveAll, so the test expects the pooled widget to survive,
    // hidden and with tag 0.
    EXPECT_EQ(GetTag(button), 0u);
    EXPECT_FALSE(IsControlVisible(button));
    EXPECT_EQ(list->FindItemByKey(QStringLiteral("1")), nullptr);
}

TEST_F(VirtualListTest, ARowWidgetReusedForAnotherItemShowsOnlyThatItemsValues) {
    Add(QStringLiteral("named"));
    CVirtualListItem* bare = list->AddItem();  // sets nothing: the layout's own text shows
    // The layout's own label text is empty.
    EXPECT_EQ(Shown(list->GetItemWidget(1)), QString());
    list->SortItems(
        [bare](CVirtualListItem* x, CVirtualListItem* y, void*) { return (x == bare ? 0 : 1) - (y == bare ? 0 : 1); },
        nullptr);
    // After the sort the bare item is first; a widget that showed "named" may now serve it, and it
    // must still show the layout's empty text.
    EXPECT_EQ(Shown(list->GetItemWidget(0)), QString());
    EXPECT_EQ(Shown(list->GetItemWidget(1)), QStringLiteral("named"));
}

TEST_F(VirtualListTest, ScreenReadersSeeCheckBoxesAndMarksOfTheRowLayoutAsCells) {
    // A row layout with a checkbox named checkbox_pick and a mark label named lab_flag.
    ASSERT_TRUE(list->SetItemLayout(TestDataFile(QStringLiteral("ToolkitCheckRow.ui"))));
    CVirtualListItem* first = Add(QStringLiteral("one"), 11);
    // Tag 22 lets the last check find which item's widget holds the toggled box.
    Add(QStringLiteral("two"), 22)->SetText(QStringLiteral("lab_flag"), QStringLiteral("!"));
    first->SetChecked(QStringLiteral("checkbox_pick"), true);
    // The list must expose a table interface for screen readers.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 2);  // the mark belongs to the name's cell
    EXPECT_EQ(table->columnDescription(0), QStringLiteral("Pick"));
    EXPECT_EQ(table->columnDescription(1), QStringLiteral("Name"));

    // Cells are addressed as (row, column): column 0 is the Pick box, column 1 the name.
    QAccessibleInterface* pick = table->cellAt(0, 0);
    EXPECT_EQ(pick->text(QAccessible::Name), QStringLiteral("Pick"));
    EXPECT_TRUE(pick->state().checkable);
    EXPECT_TRUE(pick->state().checked);
    EXPECT_FALSE(table->cellAt(1, 0)->state().checked);
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("two"));
    // Setting lab_flag to "!" on row two gives its name cell this description, while row one, with
    // no mark, has an empty one.
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Description), QStringLiteral("Flagged: Needs a look"));
    EXPECT_TRUE(table->cellAt(0, 1)->text(QAccessible::Description).isEmpty());

    // Toggling a cell clicks its row's box, as the user's click would.
    ASSERT_TRUE(
        table->cellAt(1, 0)->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The toggle action is expected to raise exactly one click, sent by checkbox_pick, from the
    // widget whose tag is row two's 22.
    table->cellAt(1, 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    const auto clicks = recorder.Of(QStringLiteral("click"));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].sender, QStringLiteral("checkbox_pick"));
    EXPECT_EQ(GetTag(list->GetItemWidget(1)->findChild<QWidget*>(QStringLiteral("checkbox_pick"))), 22u);
}

}  // namespace
